#pragma once

#include "engine/core/SignalBlocks.h"

namespace ambrin {

// What additive resynthesis keeps of a chain between blocks, per partial: the phase measured
// in the previous block, the signed amplitude it ended with, and the synthesis phase in
// radians (kept at or below 2 pi).
struct ResynthState
{
    float lastPhase[kSignalBlockSize] = {};
    float lastAmplitude[kSignalBlockSize] = {};
    float runningPhase[kSignalBlockSize] = {};
};

// Writes 256 samples of additive resynthesis of partials 1..255 (partial 0 is never used).
// Each partial's phase advance over the block is the measured phase difference unwrapped to
// the multiple of 2 pi nearest to what its frequency predicts at 44,100 Hz (fixed, whatever
// the sample rate), so the synthesis phase runs on continuously from block to block; its
// amplitude ramps linearly from the previous block's, with alternating signs by partial.
// pitchRatio scales every phase step and the ramp.
void ResynthesizePartials(const PartialsBlock& block, ResynthState& state, float* out, float pitchRatio) noexcept;

// Single-precision cosines of n phases, four at a time (any n; phases of any sign).
void CosineBlock(const float* phases, float* out, int n) noexcept;

} // namespace ambrin
