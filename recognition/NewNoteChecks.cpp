#include "recognition/NewNoteChecks.h"

#include "recognition/NoteSupport.h"

namespace ambrin {

namespace {

bool OnSlope(const float* w, int b) noexcept
{
    auto falling = [&](int first) {
        return first >= 0 && first + 2 < PitchCandidates::kBins && w[first] >= w[first + 1]
            && w[first + 1] >= w[first + 2];
    };
    return falling(b - 2) || falling(b - 1) || falling(b);
}

} // namespace

bool FailsRegionCover(const PitchCandidates& pc, NoteMask set) noexcept
{
    float levels[kRegionSlots] = {};
    CollectRegionLevels(pc, levels, set);
    float claimed = 0.0f;
    for (float v : levels)
        claimed += v;
    float peaks = 0.0f;
    for (int i = 0; i < pc.peakBins.size(); ++i)
        if (pc.binMask[pc.peakBins[i]] <= 0.0f && levels[i] > 0.0f)
            peaks += pc.whitened[pc.peakBins[i]];
    return (peaks == 0.0f && claimed <= 0.0f) || (peaks != 0.0f && claimed / peaks < 0.75f);
}

bool FailsSlopes(const PitchCandidates& pc, int note) noexcept
{
    if (!IsMaskNote(note))
        return false;
    int sloped = 0;
    int looked = 0;
    for (int h = 1; h <= 11; ++h)
    {
        const int b = pc.harmonicBins[note][h];
        if (b <= 0 || b >= PitchCandidates::kBins)
            break;
        ++looked;
        sloped += pc.binMask[b] == 0.0f && OnSlope(pc.whitened, b);
    }
    return looked > 0 && float(sloped) < 0.499f * float(looked);
}

} // namespace ambrin
