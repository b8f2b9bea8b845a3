// The processor's features, asked once, and the widest forms the process lets itself use.
#include <CpuFeatures.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> gHeldBelowAvx512{false};

// The widest vectors that ADDON_HOST_VECTORS allows: "plain" (the baseline the code is
// compiled for), "avx2" or "avx512"; anything else, or nothing, allows all the processor has.
enum class VectorWidth { kPlain, kAvx2, kAvx512 };

VectorWidth allowed_width()
{
	static const VectorWidth width = [] {
		const char* value = std::getenv("ADDON_HOST_VECTORS");
		if (value != nullptr && std::strcmp(value, "plain") == 0)
			return VectorWidth::kPlain;
		if (value != nullptr && std::strcmp(value, "avx2") == 0)
			return VectorWidth::kAvx2;
		return VectorWidth::kAvx512;
	}();
	return width;
}

bool avx512_allowed()
{
	return allowed_width() == VectorWidth::kAvx512
		&& !gHeldBelowAvx512.load(std::memory_order_relaxed);
}

}  // namespace

void cpu_hold_below_avx512(bool held)
{
	gHeldBelowAvx512.store(held, std::memory_order_relaxed);
}

bool cpu_has_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
	static const bool supported = __builtin_cpu_supports("avx2");
	return supported && allowed_width() != VectorWidth::kPlain;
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
	return supported && avx512_allowed();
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
	return supported && avx512_allowed();
#else
	return false;
#endif
}
