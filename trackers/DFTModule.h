#pragma once

// The spectral front end as a module: built on its owner's module API (kind 0, never placed in
// a patch on its own, draws nothing), prepared and fed by its owner, read by the owner's
// tracker.

#include "engine/core/NoteFrame.h"
#include "engine/modules/TidewellModule.h"
#include "trackers/SpectralFrontEnd.h"

namespace ambrin {

class DFTModule : public TidewellModule, public SpectralFrontEnd
{
public:
    explicit DFTModule(ModuleAPI& api);

    void Prepare(int code, int sampleRate, int blockSize) override;

    using SpectralFrontEnd::ProcessAudio;
    // Analyses the value's samples, channels summed (a missing value or missing samples count
    // as silence); returns the module's own frame, which never changes.
    TidewellFrame* ProcessAudio(SignalValue* audio, TidewellFrame* frame) override;

    TidewellFrame frame;
};

} // namespace ambrin
