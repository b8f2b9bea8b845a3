// Runs the library's narrower vector forms on a machine that has AVX-512, so that tests
// compare both against their plain definitions.
#ifndef TESTS_SUPPORT_VECTOR_FORMS_H
#define TESTS_SUPPORT_VECTOR_FORMS_H

#include <CpuFeatures.h>

namespace test {

// While it lives, and `held` is true, the AVX-512 forms stand aside.
class BelowAvx512 {
public:
	explicit BelowAvx512(bool held) { cpu_hold_below_avx512(held); }
	~BelowAvx512() { cpu_hold_below_avx512(false); }
	BelowAvx512(const BelowAvx512&) = delete;
	BelowAvx512& operator=(const BelowAvx512&) = delete;
};

}  // namespace test

#endif
