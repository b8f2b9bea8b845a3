// What the processor offers beyond the baseline the library is compiled for. Private to the
// library.
#ifndef SUPPORT_CPU_FEATURES_H
#define SUPPORT_CPU_FEATURES_H

// True when the processor runs AVX2 instructions; functions compiled for that target are
// called only then, so the library still runs on plain x86-64.
bool cpu_has_avx2();

#endif
