#pragma once

// What the bowed-string tracker's frame step keeps between frames, and its per-frame
// working storage (reserved once, so a frame step allocates nothing).

#include "trackers/BowedCandidates.h"
#include "trackers/BowedNoteSetSearch.h"
#include "trackers/CandidateFrameUpdate.h"
#include "trackers/SpectrumNoise.h"

namespace ambrin {

struct TrackerState
{
    NoteCandidateTables notes; // per-note tables and chain-length averages
    CandidateWorkspace work;   // peak lists and region maps of the current frame
    NoteSetHistory sets;       // remembered note sets, oldest to newest
    FadedNotes faded;          // notes that ended by fading, while their pitch is still chosen
    HeldNotes held;            // notes held over a gap in the choice
    LoweredNotes lowered;      // notes struck again an octave below the choice
    DroppedNotes dropped;      // notes the choice left while they sounded
    SpectrumNoise noise;       // the medium spectrum's noise, tracked
};

} // namespace ambrin
