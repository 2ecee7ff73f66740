#pragma once

// The string trackers' frame step: candidate stage, note sweep, confirmation of the top note
// as a one-note set, and the frame update that continues, re-strikes, admits, releases and
// finally limits the frame's notes (one under the single-string rules, two under the
// edition-20 rules for edition code 20). Audio thread: allocates nothing, takes no lock.

#include "engine/core/NoteFrame.h"
#include "trackers/StringChains.h"

#include <cstdint>

namespace ambrin {

class SpectralFrontEnd;

struct StringFrameInputs
{
    StringRules rules = StringRules::SingleString;
    double sampleRate = 0.0;
    int lowestNote = 28;
    int highestNote = 76;
    float gateThreshold = 0.0f; // edition-20 rules only
    int editionCode = 20;       // edition-20 rules only
};

struct StringFrameOutcome
{
    bool ran = false;           // false: no spectra or no rate yet, nothing but the stamp
    int confirmedNote = -1;     // the note the confirmation let through, -1 for none
    float gateIndicator = 0.0f; // edition-20 rules: the top note's chainScore
};

// One frame step on the front end's current spectra into `frame`, which holds the tracker's
// notes from frame to frame. Stamps the frame's range (28..76), flags and duration.
StringFrameOutcome TrackStringFrame(const SpectralFrontEnd& dft, const StringFrameInputs& in, FinalTrackerState& state,
                                    TidewellFrame& frame) noexcept;

// The confirmation stage alone: the note confirmed from the sweep's top note, -1 for none.
int ConfirmTopNote(const SpectralFrontEnd& dft, const StringFrameInputs& in, const SweepResult& sweep,
                   FinalTrackerState& state, float& gateIndicator) noexcept;

// The frame update alone, for a confirmed note (-1 for none).
void UpdateStringFrame(const SpectralFrontEnd& dft, const StringFrameInputs& in, int confirmedNote,
                       FinalTrackerState& state, TidewellFrame& frame) noexcept;

} // namespace ambrin
