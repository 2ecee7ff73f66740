#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/effects/dsp/VALadderFilter.h"

namespace ambrin {

struct LoadData;

// The "VA Ladder": a fixed tone stage without settings. One VALadderFilter as a four-pole
// lowpass at a nominal 500 Hz with a light fixed resonance and strong output saturation
// (every output sample is tanh(7.35 x the lowpass output)), on the mono signal or the left
// channel of a stereo one, whose result goes to both channels. Panel, slots and state are the
// module base's.
//
// Prepare and ProcessAudio run on the audio thread and allocate nothing.
class VALadderModule : public TidewellModule
{
public:
    static constexpr double kCutoffHz = 500.0;
    static constexpr double kResonanceOffset = 0.388;
    static constexpr double kDrive = 1.0;
    static constexpr double kDriveOffset = 0.1;

    explicit VALadderModule(ModuleAPI& api);

    // Configures the filter for the rate and clears its states.
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    VALadderFilter filter;
};

class VALadderProcessor : public ModuleHostProcessor
{
public:
    VALadderProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
