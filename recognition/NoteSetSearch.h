#pragma once

// The recognisers' beam search over note sets. A hypothesis is a note set with the ages of
// its notes, the held harmonic levels of its first six notes and an accumulated score; each
// frame the recogniser proposes children of the previous frame's best hypotheses and these
// operations score them by how much of the frame's spectral energy they explain, list them,
// drop a note that is too weak beside the others and add a re-attack version of a held note
// struck again. Nothing here allocates.

#include "recognition/NoteMask.h"
#include "recognition/PitchCandidates.h"
#include "recognition/RecognitionProcessor.h"

#include <cstdint>

namespace ambrin {

struct NoteSetHypothesis
{
    std::int32_t frameTag = 0; // the recogniser's frame counter when it was made
    NoteMask parentMask = 0;
    NoteMask mask = 0;
    double score = 0.0;
    std::uint8_t age[kMaskNoteCount] = {}; // by MIDI - 28; 0 = absent; saturates at 255
    float levels[6][11] = {};              // held levels of harmonics 1..11 of the first six notes
};

// A bounded list; hypotheses are never removed during a frame.
template <int Capacity>
struct HypothesisList
{
    static constexpr int capacity = Capacity;

    NoteSetHypothesis hypotheses[Capacity];
    std::int32_t count = 0;

    // The single empty hypothesis with score 1.0 that a recogniser starts from.
    void ResetToEmptyHypothesis() noexcept
    {
        hypotheses[0] = NoteSetHypothesis{};
        hypotheses[0].score = 1.0;
        count = 1;
    }

    // The first hypothesis with the highest score; null for an empty list.
    const NoteSetHypothesis* Best() const noexcept
    {
        const NoteSetHypothesis* best = nullptr;
        for (int i = 0; i < count; ++i)
            if (best == nullptr || hypotheses[i].score > best->score)
                best = &hypotheses[i];
        return best;
    }
};

inline constexpr int kPolyphonicListSize = 25;
inline constexpr int kMonophonicListSize = 6;
using PolyphonicHypothesisList = HypothesisList<kPolyphonicListSize>;
using MonophonicHypothesisList = HypothesisList<kMonophonicListSize>;

// Ages from the parent (null: none): a single note sliding a semitone keeps its age + 1,
// otherwise every note of mask gets its age in the parent + 1, saturating at 255.
void InitNoteSetHypothesis(NoteSetHypothesis& h, std::int32_t frameTag, NoteMask parentMask, NoteMask mask,
                           const std::uint8_t* parentAge) noexcept;

// fresh[1..11]: the note's freshly attributed levels, raised to (hold) or capped at (decay)
// the parent's held levels of the same note; nothing when the parent lacks the note.
void HoldParentLevels(const NoteSetHypothesis& parent, int note, float fresh[12]) noexcept;
void DecayParentLevels(const NoteSetHypothesis& parent, int note, float fresh[12]) noexcept;

// A steady rise of the note's root and compressed harmonic sums over three frames ending
// framesBack frames ago.
bool IsRisingAt(const TemporalTracking& tracking, int note, int framesBack) noexcept;

// Sorting in descending score.
inline bool CompareHypothesisScore(const NoteSetHypothesis& a, const NoteSetHypothesis& b) noexcept
{
    return a.score > b.score;
}

// The polyphonic search: scores mask as a child of parent and lists it (a listed mask is
// replaced only by a higher score). reattackNote 0 = none.
void EvaluateNoteSet(PolyphonicHypothesisList& list, const TemporalTracking& tracking, std::int32_t frameTag,
                     NoteMask parentMask, NoteMask mask, const NoteSetHypothesis& parent, PitchCandidates& pc,
                     bool holdOldNotes, int reattackNote) noexcept;

// The monophonic variant; returns the hypothesis that holds the mask afterwards, or null
// when nothing was stored.
const NoteSetHypothesis* EvaluateMonoNoteSet(MonophonicHypothesisList& list, std::int32_t frameTag, NoteMask parentMask,
                                             NoteMask mask, const NoteSetHypothesis& parent, PitchCandidates& pc,
                                             bool skipReattack, int reattackNote) noexcept;

} // namespace ambrin
