#pragma once

#include "engine/core/NoteFrame.h"

#include <cstdint>

namespace ambrin {

// A per-note voice that a module keeps for one note of its frames. The module copies the
// note's record into the voice every frame, calls Update once per frame and RenderSample
// once per sample, releases the voice when its note ends and deletes it once it reports
// itself finished. The unnamed operations keep their slots for voices that answer them.
struct TidewellFrame::VoiceRenderer
{
    virtual ~VoiceRenderer() = default;

    // The voice's note started again: a new record of age 1 on an existing voice.
    virtual void Restart() = 0;
    virtual double ReservedVoiceQueryA() { return 0.0; }
    // Once per frame, before the frame's samples; parameters may be null.
    virtual void Update(const NoteRecord& record, const EngineParameters* parameters) = 0;
    virtual int ReservedVoiceQueryB() { return 0; }
    virtual int ReservedVoiceQueryC() { return 0; }
    virtual int ReservedVoiceQueryD() { return 0; }
    // One sample: mode 1 for the first sample of a new note, else 2; first and second
    // receive the voice's two outputs.
    virtual bool RenderSample(const NoteRecord& record, int mode, double* first, double* second, float input,
                              float secondInput) = 0;
    virtual int ReservedVoiceQueryE() { return 0; }
    virtual void ReservedVoiceAction() {}
    // Records the voice's sample count as its release point unless one is recorded.
    virtual void Release() = 0;
    virtual bool IsFinished() = 0;
    // The recorded release point; 0 while the voice is playing.
    virtual std::int32_t ReleasePoint() = 0;
};

} // namespace ambrin
