#pragma once

// Second phase of the bowed-string tracker's frame step: which notes sound in this frame.
// A handful of note sets (silence, the strongest single notes, pairs of a strong note with
// the notes its harmonics do not explain, and the best remembered sets) are scored against
// the medium spectrum, each is linked to its best compatible set of the previous frame, and
// the set with the highest accumulated value is chosen. Accumulated values decay by 10 % per
// frame; a second note or a new note has to earn its place against penalties.

#include "engine/core/NoteFrame.h"
#include "trackers/BowedCandidates.h"
#include "trackers/NoteSet.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace ambrin {

class SpectralFrontEnd;

using NoteSetScores = NoteSetMap<float>; // proposals: score; remembered sets: value

struct LinkedNoteSet
{
    NoteSet predecessor;
    float value = 0.0f;
};
using LinkedNoteSets = NoteSetMap<LinkedNoteSet>;

// A single note one or two octaves from the single note chosen last counts its score at this
// weight when it links: a low string's note and its octave often score nearly alike, and
// without it the choice flipped between them from frame to frame, each flip a new note.
inline constexpr float kOctaveSwitchWeight = 0.85f;

// The remembered maps of the tracker state, oldest to newest.
struct NoteSetHistory
{
    NoteSetScores setHistory2;
    NoteSetScores setHistory1;
    NoteSetScores setHistory0;
};

// Medium-spectrum scores of note sets already worked out in one frame's search: proposals
// are scored again by the support checks, which also score the same single pitches (and
// their fifths, octaves and twelfths) many times. Keyed by the exact pitches in order.
class SetScoreMemo
{
public:
    static constexpr int kCapacity = 64;

    const double* Find(const NoteSet& set) const noexcept
    {
        const std::uint64_t key = KeyOf(set);
        for (int i = 0; i < count; ++i)
            if (keys[i] == key && std::equal(sets[i].begin(), sets[i].end(), set.begin(), set.end()))
                return &scores[i];
        return nullptr;
    }
    void Add(const NoteSet& set, double score) noexcept
    {
        if (count < kCapacity)
        {
            keys[count] = KeyOf(set);
            sets[count] = set;
            scores[count++] = score;
        }
    }

private:
    // Equal sets have equal keys (-0 is taken as 0), so comparing keys first passes over
    // nearly every other set at one comparison.
    static std::uint64_t KeyOf(const NoteSet& set) noexcept
    {
        const auto bits = [&set](int i) {
            return i < set.size() ? std::uint64_t(std::bit_cast<std::uint32_t>(set[i] + 0.0f)) : std::uint64_t(0);
        };
        return (bits(0) << 32 | bits(1)) ^ std::uint64_t(set.size());
    }

public:
    // Whether a pitch stands as a new note depends on the frame and the pitch alone; pairs
    // and the single note ask it again for the same pitch.
    const std::uint8_t* FindStanding(float pitch) const noexcept
    {
        for (int i = 0; i < standingCount; ++i)
            if (std::bit_cast<std::uint32_t>(standingPitches[i]) == std::bit_cast<std::uint32_t>(pitch))
                return &standing[i];
        return nullptr;
    }
    void AddStanding(float pitch, std::uint8_t stands) noexcept
    {
        if (standingCount < kStandingCapacity)
        {
            standingPitches[standingCount] = pitch;
            standing[standingCount++] = stands;
        }
    }

private:
    static constexpr int kStandingCapacity = 16;

    std::uint64_t keys[kCapacity];
    NoteSet sets[kCapacity];
    double scores[kCapacity];
    int count = 0;
    float standingPitches[kStandingCapacity];
    std::uint8_t standing[kStandingCapacity];
    int standingCount = 0;
};

// What one frame's search reads: the scan's tables and region maps, and the spectra.
struct SetSearchContext
{
    double sampleRate = 0.0;
    int lowestNote = 0;
    int highestNote = 0;
    const float* mediumSpectrum = nullptr;
    const float* shortSpectrum = nullptr;
    const std::int32_t* mediumRegionOf = nullptr;
    const std::int32_t* shortRegionOf = nullptr;
    const NoteCandidateTables* tables = nullptr;
    SetScoreMemo* scores = nullptr; // when set, medium scores are kept there
    // The candidate notes of the last frame, when the caller has them.
    const TidewellFrame* candidates = nullptr;

    static SetSearchContext Of(const SpectralFrontEnd& dft, double sampleRate, int lowestNote, int highestNote,
                               const CandidateWorkspace& work, const NoteCandidateTables& tables) noexcept;

    double MediumScore(const NoteSet& set) const noexcept;
};

// The strongest and the second note by strength. A stronger note replaces the first and a
// note above the second but not above the first replaces the second; the first is not
// moved down to second.
struct TopNotes
{
    int first = -1, second = -1; // note indices, -1 for none
    float firstHz = 0.0f, secondHz = 0.0f;
    float firstStrength = 0.0f, secondStrength = 0.0f;
};
TopNotes FindTopNotes(const NoteCandidateTables& tables) noexcept;

// How strongly note k stands out of the chain of note `reference`: (sqrt(F) * total) *
// (sqrt(F) * own), total and own the summed square roots of its chain's peaks, own only over
// the peaks 20 Hz or more from every peak of the reference chain. 0 for the reference itself
// and for notes without a chain or at or below 20 Hz.
double Salience(const NoteCandidateTables& tables, int reference, int k) noexcept;

// This frame's proposals with their scores.
void ProposeNoteSets(const SetSearchContext& context, const NoteSetHistory& history, NoteSetScores& proposals);

// Links every proposal to its best predecessor in history.setHistory0 and fills `next` with
// the proposals that linked (and always the empty set).
void LinkProposals(const SetSearchContext& context, const NoteSetScores& proposals, const NoteSetHistory& history,
                   LinkedNoteSets& next);

struct SetChoice
{
    NoteSet chosen;
    float value = 0.0f; // its accumulated value this frame
};

// The whole phase: proposals, linking, the choice, and the shift of the remembered maps
// (the newest takes the linked sets with their values times 0.9).
SetChoice SearchNoteSets(const SetSearchContext& context, NoteSetHistory& history);

} // namespace ambrin
