#pragma once

#include "engine/core/NoteRecord.h"
#include "engine/core/VoiceRenderer.h"
#include "modules/umber/expressor/StateVariableSection.h"

#include <array>
#include <cstdint>

namespace ambrin {

class ScriptedNHXEffect;

// One note of a scripted band-splitting effect. Every sample eight band-pass filters tuned to
// harmonics 1 .. 8 of the note run over the signal handed on from the voice before; their
// signals and levels go to the effect's voice entry, which rewrites the first band as the
// note's output, and the harmonics (times the voice's envelope) are taken out of the signal
// handed on. The envelope rises linearly over the fade-in time and falls by 80 dB over the
// release time.
//
// Audio thread only; nothing here allocates. Voices are made up front (VoicePool) and reset
// when taken.
class ScriptedVoiceRenderer final : public TidewellFrame::VoiceRenderer
{
public:
    static constexpr int kBands = 8;

    explicit ScriptedVoiceRenderer(const ScriptedNHXEffect* effect_) noexcept;

    // The state of a newly made voice, with the release factor of the effect's current rate
    // and release time.
    void Reset() noexcept;

    void Restart() override;
    void Update(const NoteRecord& record, const EngineParameters* parameters) override;
    // first receives the note's output, second what is left of the residual sample.
    bool RenderSample(const NoteRecord& record, int mode, double* first, double* second, float input,
                      float residual) override;
    void Release() override
    {
        if (releasePoint == 0)
            releasePoint = count;
    }
    bool IsFinished() override { return finished; }
    std::int32_t ReleasePoint() override { return releasePoint; }

    struct Band : StateVariableSection
    {
        double g = 0.0;
        double attack = 0.0, release = 0.0, level = 0.0; // the band's level follower
    };

    NoteRecord record{};   // the module's copy of the voice's note, renewed every block
    bool present = false;  // the module's per-block mark: the voice's note is in the frame
    bool starting = false; // the first sample of a (re)started note is still to come
    const ScriptedNHXEffect* effect;

    std::int32_t count = 0;
    std::int32_t releasePoint = 0;
    bool finished = false;
    std::array<Band, kBands> bands{};
    double envelope = 0.0;
    double releaseFactor = 0.0;
};

} // namespace ambrin
