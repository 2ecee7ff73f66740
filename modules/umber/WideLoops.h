#pragma once

// Whether the Umber modules run their loops on AVX vectors: where the processor has AVX. The
// wide loops do the same operations as the portable ones in the same order (no fused
// multiply-add), so both give the same samples; a test turns the wide loops off to check that.
//
// Where the processor also has FMA, the splitter voice's wide loops fuse multiplies and adds,
// sum in a tree and run its partials as a two-term recurrence: the same sound, rounded
// differently (within a few millionths of the output's peak). Tests turn it off to check the
// unfused loops against the portable ones. Set only before audio runs.

#include "engine/core/SimdSupport.h"

namespace ambrin {

#if defined(AMBRIN_AVX_PATHS)
inline bool g_wideUmberLoops = kProcessorHasAvx;
inline bool g_fusedUmberLoops = kProcessorHasAvx && kProcessorHasFma;
#endif

} // namespace ambrin
