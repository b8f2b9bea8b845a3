// The processor's features, asked once.
#include <CpuFeatures.h>

bool cpu_has_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
	static const bool supported = __builtin_cpu_supports("avx2");
	return supported;
#else
	return false;
#endif
}
