/*
 * Scales blocks in place, with each stereo block clamping its own count so that no loop runs past
 * the arrays.
 */
#include "engine/core/SignalBlocks.h"

namespace ambrin {

void StereoBlock::ApplyGain(float gain) noexcept
{
    const int n = ClampSignalCount(count);
    for (int i = 0; i < n; ++i)
        left[i] *= gain;
    for (int i = 0; i < n; ++i)
        right[i] *= gain;
}

void MultiChannelBlock::ApplyGain(float gain) noexcept
{
    for (StereoBlock& pair : pairs)
        pair.ApplyGain(gain);
}

} // namespace ambrin
