// The processor's features, asked once.
#include <CpuFeatures.h>

#include <atomic>

namespace {

std::atomic<bool> gHeldBelowAvx512{false};

}  // namespace

void cpu_hold_below_avx512(bool held)
{
	gHeldBelowAvx512.store(held, std::memory_order_relaxed);
}

bool cpu_has_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
	static const bool supported = __builtin_cpu_supports("avx2");
	return supported;
#else
	return false;
#endif
}

bool cpu_has_avx512_vnni()
{
#if defined(__x86_64__) || defined(__i386__)
	// The compiler's test also asks the system whether it keeps the 512-bit state.
	static const bool supported = __builtin_cpu_supports("avx512f")
		&& __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
		&& __builtin_cpu_supports("avx512vnni");
	return supported && !gHeldBelowAvx512.load(std::memory_order_relaxed);
#else
	return false;
#endif
}

bool cpu_has_avx512_vbmi()
{
#if defined(__x86_64__) || defined(__i386__)
	static const bool supported = __builtin_cpu_supports("avx512f")
		&& __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
		&& __builtin_cpu_supports("avx512vbmi");
	return supported && !gHeldBelowAvx512.load(std::memory_order_relaxed);
#else
	return false;
#endif
}
