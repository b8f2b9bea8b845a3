// What the processor offers beyond the baseline the code is compiled for: the one place that
// the library and the add-ons ask before they run code compiled for a wider target. Every
// wider form gives the same bits as the plain one. The environment variable
// ADDON_HOST_VECTORS=plain or =avx2 holds a process to the plain or AVX2 forms, so that they
// can be tested and timed on a processor that has wider ones.
#ifndef SUPPORT_CPU_FEATURES_H
#define SUPPORT_CPU_FEATURES_H

// True when the processor runs AVX2 instructions; functions compiled for that target are
// called only then, so the library and the add-ons still run on plain x86-64. Asked once.
bool cpu_has_avx2();

// True when the processor runs 512-bit vectors with byte and word lanes and the word
// multiply-accumulate (AVX-512 F, BW, VL and VNNI), and the system saves their registers.
bool cpu_has_avx512_vnni();

// True when the processor runs 512-bit vectors with byte and word lanes and byte permutes
// across a whole vector (AVX-512 F, BW, VL and VBMI), and the system saves their registers.
bool cpu_has_avx512_vbmi();

// For tests: while held, the AVX-512 queries answer false, so that the narrower forms run
// and can be compared on a machine that has the wider ones.
void cpu_hold_below_avx512(bool held);

#endif
