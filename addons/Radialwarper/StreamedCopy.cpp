#include "StreamedCopy.h"

#include <CpuFeatures.h>

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace {

const int64 kVectorWords = sizeof(__m256i) / sizeof(uint32);

// Copies the words whose target is aligned for a streaming store, eight at a time; returns
// the number copied, the rest being left to the caller.
__attribute__((target("avx2"))) int64 copy_words_streamed_avx2(uint32* to, const uint32* from,
	int64 count)
{
	int64 k = 0;
	// The words before the first aligned target.
	while (k < count && reinterpret_cast<uintptr_t>(to + k) % sizeof(__m256i) != 0) {
		to[k] = from[k];
		k++;
	}
	for (; k + kVectorWords <= count; k += kVectorWords)
		_mm256_stream_si256(reinterpret_cast<__m256i*>(to + k),
			_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k)));
	_mm_sfence();
	return k;
}

}  // namespace

void copy_words_streamed(uint32* to, const uint32* from, int64 count)
{
	int64 done = cpu_has_avx2() ? copy_words_streamed_avx2(to, from, count) : 0;
	std::memcpy(to + done, from + done, (size_t)(count - done) * sizeof(uint32));
}
