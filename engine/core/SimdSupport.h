#pragma once

// Which wider instruction sets the processor offers, for the few loops that have a path for
// them beside their SSE2 or scalar one. Worked out once, when the program starts, so the
// audio thread meets no guarded initialisation. AMBRIN_PORTABLE_LOOPS builds the SSE2 and
// scalar paths alone, so that a test program can check them on a machine that has AVX.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(AMBRIN_PORTABLE_LOOPS)
#include <immintrin.h>
#define AMBRIN_AVX_PATHS 1
#endif

namespace ambrin {

#if defined(AMBRIN_AVX_PATHS)
inline const bool kProcessorHasAvx = (__builtin_cpu_init(), __builtin_cpu_supports("avx") != 0);
inline const bool kProcessorHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
inline const bool kProcessorHasFma = (__builtin_cpu_init(), __builtin_cpu_supports("fma") != 0);
#endif

} // namespace ambrin
