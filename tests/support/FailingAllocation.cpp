// Replaces the array forms of operator new and delete for this test program; they allocate
// with malloc as usual unless a failure is armed.
#include "FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> sBytesToFail{0};

}  // namespace

void test::fail_next_array_allocation_of(size_t bytes)
{
	sBytesToFail.store(bytes);
}

void* operator new[](size_t bytes)
{
	size_t armed = bytes;
	if (bytes != 0 && sBytesToFail.compare_exchange_strong(armed, 0))
		throw std::bad_alloc();
	void* memory = std::malloc(bytes != 0 ? bytes : 1);
	if (memory == nullptr)
		throw std::bad_alloc();
	return memory;
}

void operator delete[](void* memory) noexcept
{
	std::free(memory);
}

void operator delete[](void* memory, size_t) noexcept
{
	std::free(memory);
}
