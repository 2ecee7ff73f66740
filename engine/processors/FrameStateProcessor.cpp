/*
 * Turns each note of a frame into callbacks, keeping no state between calls.
 */
#include "engine/processors/FrameStateProcessor.h"

#include <algorithm>

namespace ambrin {

void MidiTransformer::TransformFrame(const TidewellFrame& frame, const std::vector<std::int32_t>&)
{
    const int count = std::clamp(frame.noteCount, 0, TidewellFrame::kMaxNotes);
    for (int i = 0; i < count; ++i)
    {
        const NoteRecord& n = frame.notes[i];
        const float latest = n.levelRing.Latest();
        const float pressure = latest > 1.0f ? latest : 1.0f; // a NaN reads as 1.0
        // The player's new voices arrive with age 1; passing the same frame twice would start them
        // twice.
        if (n.age == 1)
            NoteStarted(n.id, n.note, pressure);
        NotePressure(n.id, n.note, pressure);
        // A pitch of 59.75 on note 60 gives -0.25.
        NoteBend(n.id, n.note, static_cast<double>(n.pitchRing.Latest()) - n.note);
    }
}

} // namespace ambrin
