#include "trackers/CandidateFrameUpdate.h"

#include "trackers/BowedCandidates.h"
#include "trackers/NoteSetSearch.h"
#include "trackers/Pitch.h"
#include "trackers/TrackerNotes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace ambrin {

namespace {

constexpr double kMatchRatio = 1.04;   // a note follows a pitch less than 4 % away
constexpr double kRestrikeRatio = 1.03; // and is struck again when it also changes semitone
constexpr float kForgetDistance = 0.5f; // semitones around a fading note's pitch

// Ids of the notes continued or admitted in one update: every note of the frame and every
// chosen pitch can add at most one each.
class IdSet
{
public:
    void Add(std::int32_t id) noexcept
    {
        if (count < ids.size())
            ids[count++] = id;
    }
    bool Contains(std::int32_t id) const noexcept
    {
        return std::find(ids.begin(), ids.begin() + std::ptrdiff_t(count), id) != ids.begin() + std::ptrdiff_t(count);
    }

private:
    std::array<std::int32_t, TidewellFrame::kMaxNotes * NoteSet::kCapacity + NoteSet::kCapacity> ids{};
    std::size_t count = 0;
};

double frequencyRatio(double a, double b) noexcept
{
    return std::max(a, b) / std::min(a, b);
}

bool anyHarmonicAbove(const HarmonicMeasurement& m, float fader) noexcept
{
    return std::any_of(std::begin(m.entries), std::end(m.entries),
        [fader](const HarmonicEntry& e) { return e.measuredLevel > fader; });
}

// The continued note takes the whole measurement and this frame's pitch, level and
// brightness; unlike UpdateHarmonics its brightness may rise again.
void continueNote(NoteRecord& note, const HarmonicMeasurement& m, float pitch, float frequency, float level) noexcept
{
    std::copy(std::begin(m.entries), std::end(m.entries), note.harmonics);
    note.pitchRing.Append(frequency < 1.0f ? 0.0f : pitch);
    note.levelRing.Append(level);
    note.brightnessRing.Append(HarmonicBrightness(note.harmonics));
    ++note.age;
}

void forgetSetsNear(NoteSetHistory& history, float pitch) noexcept
{
    history.setHistory0.RemoveIf([pitch](const NoteSetScores::Entry& e) {
        return std::any_of(e.key.begin(), e.key.end(), [pitch](float p) { return std::fabs(p - pitch) <= kForgetDistance; });
    });
}

float heldLevel(const NoteRecord& note) noexcept
{
    return std::max(note.levelRing.Latest(), 1.0f);
}

} // namespace

void StampCandidateFrame(TidewellFrame& candidates, int lowestNote, double sampleRate) noexcept
{
    candidates.lowestNote = lowestNote;
    candidates.highestNote = lowestNote + 48;
    candidates.sourceFlags = 2;
    candidates.frameMs = float(256.0 / sampleRate * 1000.0);
}

void UpdateCandidateFrame(const CandidateSpectra& spectra, const NoteSet& chosen, NoteSetHistory& history,
    TidewellFrame& candidates) noexcept
{
    const double binsPerHz = 4096.0 / spectra.sampleRate;
    const float fader = LevelAboveFloor(spectra.noiseFloorDb, 1.0);
    IdSet continued;

    for (const float p : chosen)
    {
        const float f = PitchToFrequency(p);
        if (f > kHighestCandidateHz)
            continue;
        bool consumed = false;
        const int count = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes);
        for (int j = 0; j < count; ++j)
        {
            NoteRecord& note = candidates.notes[j];
            const float latest = note.pitchRing.Latest();
            const double ratio = frequencyRatio(f, PitchToFrequency(latest));
            if (!(ratio < kMatchRatio || std::lround(latest) == RoundedNote(p)))
                continue;
            consumed = true;

            HarmonicMeasurement m{};
            const float level = MeasureHarmonics(spectra.mediumSpectrum, &m, f, binsPerHz);
            const bool continues =
                anyHarmonicAbove(m, fader) && level >= 0.5f * std::max(note.levelRing.Back(8), 1.0f);
            if (!continues)
            {
                forgetSetsNear(history, p);
                continue;
            }
            if (std::abs(std::lround(latest) - std::lround(p)) == 1 && ratio > kRestrikeRatio)
                note.Start(p, level, &m);
            else
                continueNote(note, m, p, f, level);
            continued.Add(note.id);
        }
        if (consumed)
            continue;

        HarmonicMeasurement m{};
        const float level = MeasureHarmonics(spectra.shortSpectrum, &m, f, binsPerHz);
        if (level > 1.0f)
            if (const NoteRecord* admitted = AdmitMeasuredNote(candidates, m, level, f))
                continued.Add(admitted->id);
    }

    for (int j = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes) - 1; j >= 0; --j)
        if (!continued.Contains(candidates.notes[j].id))
            candidates.RemoveNote(j);

    while (candidates.noteCount > kCandidateNotes)
    {
        int weakest = 0;
        for (int j = 1; j < candidates.noteCount; ++j)
            if (heldLevel(candidates.notes[j]) < heldLevel(candidates.notes[weakest]))
                weakest = j;
        candidates.RemoveNote(weakest);
    }
}

} // namespace ambrin
