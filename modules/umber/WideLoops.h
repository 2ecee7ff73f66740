#pragma once

// Whether the Umber modules run their loops on AVX vectors: where the processor has AVX. The
// wide loops do the same operations as the portable ones in the same order (no fused
// multiply-add), so both give the same samples; a test turns the wide loops off to check that.
// Set only before audio runs.

#include "trackers/SimdSupport.h"

namespace ambrin {

#if defined(AMBRIN_AVX_PATHS)
inline bool g_wideUmberLoops = kProcessorHasAvx;
#endif

} // namespace ambrin
