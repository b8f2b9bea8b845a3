// Makes one chosen array allocation of the test program fail, to show how the code under test
// recovers from it.
#ifndef TESTS_SUPPORT_FAILING_ALLOCATION_H
#define TESTS_SUPPORT_FAILING_ALLOCATION_H

#include <cstddef>

namespace test {

// The next array `new` of exactly `bytes` bytes throws std::bad_alloc; every other allocation
// goes through as usual. 0 disarms it.
void fail_next_array_allocation_of(size_t bytes);

}  // namespace test

#endif
