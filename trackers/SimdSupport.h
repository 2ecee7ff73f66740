#pragma once

// Which wider instruction sets the processor offers, for the few loops that have a path for
// them beside their SSE2 or scalar one. Worked out once, when the program starts, so the
// audio thread meets no guarded initialisation.

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define AMBRIN_AVX_PATHS 1
#endif

namespace ambrin {

#if defined(AMBRIN_AVX_PATHS)
inline const bool kProcessorHasAvx = (__builtin_cpu_init(), __builtin_cpu_supports("avx") != 0);
inline const bool kProcessorHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#endif

} // namespace ambrin
