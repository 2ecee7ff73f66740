#include "trackers/CandidateFrameUpdate.h"

#include "trackers/BowedCandidates.h"
#include "trackers/BowedNoteSetSearch.h"
#include "trackers/Pitch.h"
#include "trackers/SpectrumNoise.h"
#include "trackers/TrackerNotes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace ambrin {

namespace {

constexpr double kMatchRatio = 1.04;          // a note follows a pitch less than 4 % away
constexpr double kRestrikeRatio = 1.03;       // and is struck again when it also changes semitone
constexpr float kForgetDistance = 0.5f;       // semitones around a fading note's pitch
constexpr float kConfirmedChainLength = 1.5f; // two peaks, or one peak in two frames running
constexpr float kSteadyAfterFade = 0.75f;     // of the level eight frames before
constexpr int kFadeLookBack = 8;
// A note younger than this (the medium window's length) whose pitch has settled on the
// neighbouring semitone is struck again there: a bowed attack often slides into its note.
constexpr int kOnsetFrames = 8;
constexpr float kRebowRise = 1.3f; // see bowedAgain
constexpr float kRebowDip = 0.65f;
// Beside a second note a third or more away (a double stop; not the other note of a trill)
// the level beats with the partner's partials, often by more than a third: a stroke there
// must fall further.
constexpr float kRebowDipInPair = 0.5f;
constexpr float kDoubleStopInterval = 2.5f; // semitones
constexpr int kRebowFrames = 8;
constexpr float kVibratoReach = 0.6f; // semitones from a note's number that its vibrato may swing
constexpr int kVibratoAge = 32;       // frames: vibrato grows on a held note, not a trill's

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

double frequencyRatio(double a, double b) noexcept { return std::max(a, b) / std::min(a, b); }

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

// During its onset, a note whose pitch lies on the neighbouring semitone, more than 3 % from
// the note it started as.
bool slidIntoNeighbour(const NoteRecord& note, float pitch, float frequency) noexcept
{
    return note.age < kOnsetFrames && std::abs(RoundedNote(pitch) - note.note) == 1 &&
           frequencyRatio(frequency, PitchToFrequency(float(note.note))) > kRestrikeRatio;
}

// A note bowed again at its own pitch (a repeated note, the returning note of a trill): its
// level has risen by kRebowRise over its lowest of the last kRebowFrames frames, and that
// lowest lies below kRebowDip of the highest before it in the pressure ring (the last 20
// frames). Without this the ring of the last stroke carries straight into the next and the
// new stroke is never heard. Only a fall before the rise counts: a note swelling under the
// bow, as sampled strings do after their attack, is not bowed again.
bool bowedAgain(const NoteRecord& note, float level, float dip) noexcept
{
    if (note.age < NoteValueRing::kSize)
        return false;
    float low = level;
    int lowest = -1;
    for (int k = 0; k < kRebowFrames; ++k)
        if (note.levelRing.Back(k) < low)
        {
            low = note.levelRing.Back(k);
            lowest = k;
        }
    float high = 0.0f;
    for (int k = lowest + 1; k < NoteValueRing::kSize; ++k)
        high = std::max(high, note.levelRing.Back(k));
    return level >= kRebowRise * low && low <= dip * high;
}

// Whether the frame's other note lies a double stop's interval from note j.
bool besideDoubleStopPartner(const TidewellFrame& candidates, int j) noexcept
{
    if (candidates.noteCount != 2)
        return false;
    const float a = candidates.notes[j].pitchRing.Latest();
    const float b = candidates.notes[1 - j].pitchRing.Latest();
    return std::fabs(a - b) >= kDoubleStopInterval;
}

void forgetSetsNear(NoteSetHistory& history, float pitch) noexcept
{
    history.setHistory0.RemoveIf([pitch](const NoteSetScores::Entry& e) {
        return std::any_of(e.key.begin(), e.key.end(),
                           [pitch](float p) { return std::fabs(p - pitch) <= kForgetDistance; });
    });
}

float heldLevel(const NoteRecord& note) noexcept { return std::max(note.levelRing.Latest(), 1.0f); }

bool confirmedBySpectrum(const CandidateSpectra& spectra, float pitch) noexcept
{
    if (spectra.chainLengthAverage == nullptr)
        return true;
    const int k = RoundedNote(pitch);
    return k >= 0 && k < kNoteCount && spectra.chainLengthAverage[k] >= kConfirmedChainLength;
}

FadedNotes::Entry* rememberFaded(FadedNotes& faded, const NoteRecord& note, float pitch, float level) noexcept
{
    // A full list keeps the newer fade: two notes at most fade in one frame.
    FadedNotes::Entry* slot = &faded.entries[0];
    for (FadedNotes::Entry& e : faded.entries)
        if (!e.active)
        {
            slot = &e;
            break;
        }
    slot->active = true;
    slot->pitch = pitch;
    slot->levels = note.levelRing;
    slot->levels.Append(level);
    slot->unchosen = 0;
    return slot;
}

FadedNotes::Entry* fadedNear(FadedNotes& faded, float pitch) noexcept
{
    for (FadedNotes::Entry& e : faded.entries)
        if (e.active && std::fabs(e.pitch - pitch) <= kForgetDistance)
            return &e;
    return nullptr;
}

// Follows a faded note's pitch one more frame; true once its level has stopped falling, when
// it may start a note again.
bool recoveredFromFade(FadedNotes::Entry& e, const CandidateSpectra& spectra, float pitch, float frequency,
                       double binsPerHz) noexcept
{
    const float level = MeasureHarmonics(spectra.mediumSpectrum, nullptr, frequency, binsPerHz);
    e.levels.Append(level);
    e.pitch = pitch;
    return level >= kSteadyAfterFade * std::max(e.levels.Back(kFadeLookBack), 1.0f);
}

// Whether the remembered sets hold the pair of note `note` and a chosen pitch's note.
bool pairedWithChosen(const NoteSetHistory& history, const NoteSet& chosen, int note) noexcept
{
    for (const auto& e : history.setHistory0)
        if (e.key.size() == 2)
            for (int i = 0; i < 2; ++i)
                if (RoundedNote(e.key[i]) == note && std::any_of(chosen.begin(), chosen.end(), [&](float p) {
                        return RoundedNote(p) == RoundedNote(e.key[1 - i]);
                    }))
                    return true;
    return false;
}

// Whether a continued note of the frame sits on the same semitone as `note`: holding it would
// keep one note twice.
bool sharesNoteWithContinued(const TidewellFrame& candidates, const IdSet& continued, const NoteRecord& note) noexcept
{
    const int count = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes);
    const long own = std::lround(note.pitchRing.Latest());
    return std::any_of(candidates.notes, candidates.notes + count, [&](const NoteRecord& other) {
        return &other != &note && continued.Contains(other.id) && std::lround(other.pitchRing.Latest()) == own;
    });
}

// The hold of HeldNotes: continues the frame's notes that no chosen pitch continued, while
// they qualify, and forgets the notes that were not held this frame. When the choice brings
// a new pitch (`pairs` given) only a note that the remembered sets pair with a chosen pitch
// is held: the choice flipping from one note of a double stop to the other.
void holdDroppedNotes(const CandidateSpectra& spectra, const NoteSet& chosen, const NoteSetHistory* pairs, float fader,
                      double binsPerHz, HeldNotes& held, IdSet& continued, TidewellFrame& candidates) noexcept
{
    HeldNotes next;
    int kept = 0;
    const int count = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes);
    for (int j = 0; j < count; ++j)
    {
        NoteRecord& note = candidates.notes[j];
        if (continued.Contains(note.id) || note.age < kHoldMinimumAge || kept >= kCandidateNotes ||
            sharesNoteWithContinued(candidates, continued, note))
            continue;
        int frames = 0;
        int limit = kHoldFrames;
        for (const HeldNotes::Entry& e : held.entries)
            if (e.id == note.id && e.frames > 0)
            {
                frames = e.frames;
                limit = e.limit;
            }
        if (frames == 0 && note.age >= kLongHoldAge &&
            std::any_of(candidates.notes, candidates.notes + count,
                        [&](const NoteRecord& n) { return n.id != note.id && n.age >= kLongHoldAge; }))
            limit = kLongHoldFrames;
        if (frames >= limit)
            continue;
        const float pitch = note.pitchRing.Latest();
        if (pairs != nullptr && !pairedWithChosen(*pairs, chosen, RoundedNote(pitch)))
            continue;
        const float f = PitchToFrequency(pitch);
        HarmonicMeasurement m{};
        const float level = MeasureHarmonics(spectra.mediumSpectrum, &m, f, binsPerHz);
        if (!anyHarmonicAbove(m, fader) || level < kHoldLevel * std::max(note.levelRing.Back(8), 1.0f))
            continue;
        continueNote(note, m, pitch, f, level);
        continued.Add(note.id);
        next.entries[kept++] = {note.id, frames + 1, limit};
    }
    held = next;
}

bool isLowered(const LoweredNotes* lowered, std::int32_t id) noexcept
{
    return lowered != nullptr && id != 0 &&
           std::find(std::begin(lowered->ids), std::end(lowered->ids), id) != std::end(lowered->ids);
}

// The chosen pitch an octave above a lowered note of the frame is that note's pitch.
float lowerIfOctaveOfLowered(const LoweredNotes* lowered, const TidewellFrame& candidates, float p) noexcept
{
    const int count = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes);
    for (int j = 0; j < count; ++j)
    {
        const NoteRecord& note = candidates.notes[j];
        if (isLowered(lowered, note.id) && std::lround(note.pitchRing.Latest()) == RoundedNote(p) - 12)
            return p - 12.0f;
    }
    return p;
}

// Whether the lone young note followed at `p` is better heard an octave lower (see LoweredNotes).
bool octaveBelowHolds(const CandidateSpectra& spectra, const NoteSet& chosen, const TidewellFrame& candidates,
                      const NoteRecord& note, float p) noexcept
{
    if (spectra.chainLengthAverage == nullptr || chosen.size() != 1 || candidates.noteCount != 1 ||
        note.age >= kOctaveCheckFrames)
        return false;
    const int k = RoundedNote(p);
    if (!OnLowestStrings(k, candidates.lowestNote))
        return false;
    const float below = spectra.chainLengthAverage[k - 12];
    if (!(below >= kLowOctaveChainLength && below > spectra.chainLengthAverage[k]))
        return false;
    if (k - 19 < 28)
        return true;
    // Above the bass's range the octave below must sound its own fundamental: a fifth and a
    // tenth above a note fill that note's octave below's harmonics as well.
    const double binsPerHz = 4096.0 / spectra.sampleRate;
    const auto peak = [&](float pitch) {
        const long bin = std::lround(double(PitchToFrequency(pitch)) * binsPerHz);
        float most = 0.0f;
        for (long b = std::max(1L, bin - 1); b <= bin + 1; ++b)
            most = std::max(most, spectra.mediumSpectrum[b]);
        return most;
    };
    return peak(p - 12.0f) >= kLowFundamentalShare * peak(p);
}

// Whether a note of the frame follows a chosen pitch other than p: p would sound beside it.
bool besideFollowedNote(const TidewellFrame& candidates, const NoteSet& chosen, float p) noexcept
{
    const int count = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes);
    return std::any_of(chosen.begin(), chosen.end(), [&](float q) {
        if (std::fabs(q - p) <= kForgetDistance)
            return false;
        const float g = PitchToFrequency(q);
        return std::any_of(candidates.notes, candidates.notes + count, [&](const NoteRecord& n) {
            const float latest = n.pitchRing.Latest();
            return frequencyRatio(g, PitchToFrequency(latest)) < kMatchRatio || std::lround(latest) == RoundedNote(q);
        });
    });
}

void rememberDropped(DroppedNotes& dropped, const NoteRecord& note) noexcept
{
    // A full list keeps the newer: two notes at most end in one frame.
    DroppedNotes::Entry* slot = &dropped.entries[0];
    for (DroppedNotes::Entry& e : dropped.entries)
        if (!e.active)
        {
            slot = &e;
            break;
        }
    float held = 0.0f;
    for (int k = 0; k < NoteValueRing::kSize; ++k)
        held = std::max(held, note.levelRing.Back(k));
    *slot = {true, note.pitchRing.Latest(), held, 0};
}

// Whether a chosen pitch near a dropped note sounds as a new stroke (see DroppedNotes); true
// when no dropped note is near.
bool struckAgainAfterDrop(const DroppedNotes& dropped, const CandidateSpectra& spectra, float pitch, float frequency,
                          double binsPerHz) noexcept
{
    for (const DroppedNotes::Entry& e : dropped.entries)
        if (e.active && std::fabs(e.pitch - pitch) <= kForgetDistance)
            return MeasureHarmonics(spectra.mediumSpectrum, nullptr, frequency, binsPerHz) >= kRestrokeShare * e.held;
    return true;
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
                          FadedNotes& faded, TidewellFrame& candidates, HeldNotes* held, LoweredNotes* lowered,
                          DroppedNotes* dropped) noexcept
{
    const double binsPerHz = 4096.0 / spectra.sampleRate;
    const float fader = LevelAboveFloor(spectra.noiseFloorDb, 1.0);
    IdSet continued;
    IdSet leftAsItWas;     // notes that faded or followed a pitch twice: not dropped by the choice
    bool newPitch = false; // a chosen pitch that no note of the frame follows
    // Faded notes that no chosen pitch follows this frame are let go at the end.
    bool followed[kCandidateNotes] = {};
    const auto follow = [&faded, &followed](const FadedNotes::Entry* e) { followed[e - faded.entries] = true; };

    LoweredNotes nextLowered;
    int loweredCount = 0;
    const auto keepLowered = [&](std::int32_t id) {
        if (lowered != nullptr && loweredCount < kCandidateNotes)
            nextLowered.ids[loweredCount++] = id;
    };

    for (const float chosenPitch : chosen)
    {
        const float p = lowerIfOctaveOfLowered(lowered, candidates, chosenPitch);
        const float f = PitchToFrequency(p);
        if (f > kHighestCandidateHz)
            continue;
        bool consumed = false;
        const int count = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes);
        const auto matches = [&](const NoteRecord& note) {
            const float latest = note.pitchRing.Latest();
            return frequencyRatio(f, PitchToFrequency(latest)) < kMatchRatio || std::lround(latest) == RoundedNote(p);
        };
        // Two notes that follow one pitch are one note twice (a slide onto a note that the
        // frame holds already): only the older goes on.
        int keeper = -1;
        for (int j = 0; j < count; ++j)
            if (matches(candidates.notes[j]) && (keeper < 0 || candidates.notes[j].age > candidates.notes[keeper].age))
                keeper = j;
        for (int j = 0; j < count; ++j)
        {
            NoteRecord& note = candidates.notes[j];
            if (!matches(note))
                continue;
            consumed = true;
            if (j != keeper)
            {
                leftAsItWas.Add(note.id);
                continue;
            }
            const float latest = note.pitchRing.Latest();
            const double ratio = frequencyRatio(f, PitchToFrequency(latest));

            HarmonicMeasurement m{};
            const float level = MeasureHarmonics(spectra.mediumSpectrum, &m, f, binsPerHz);
            const bool continues = anyHarmonicAbove(m, fader) && level >= 0.5f * std::max(note.levelRing.Back(8), 1.0f);
            if (!continues)
            {
                leftAsItWas.Add(note.id);
                forgetSetsNear(history, p);
                follow(rememberFaded(faded, note, p, level));
                continue;
            }
            // A pitch wavering about the half-semitone between the note and its neighbour, back
            // on the note's own number, is the same note: striking it again would repeat it.
            // So is a pitch within vibrato's reach of the note's number: a held note's pitch
            // often stays where the hold left it while the vibrato goes on, and the next
            // chosen pitch, near the swing's far end, jumps across the half-semitone.
            const bool stepped = std::abs(std::lround(latest) - std::lround(p)) == 1 && ratio > kRestrikeRatio &&
                                 RoundedNote(p) != note.note &&
                                 (note.age < kVibratoAge || std::fabs(p - float(note.note)) > kVibratoReach);
            const bool wasLowered = isLowered(lowered, note.id);
            if (lowered != nullptr && !wasLowered && octaveBelowHolds(spectra, chosen, candidates, note, p) &&
                (dropped == nullptr ||
                 struckAgainAfterDrop(*dropped, spectra, p - 12.0f, PitchToFrequency(p - 12.0f), binsPerHz)))
            {
                HarmonicMeasurement below{};
                const float lowP = p - 12.0f;
                const float belowLevel =
                    MeasureHarmonics(spectra.mediumSpectrum, &below, PitchToFrequency(lowP), binsPerHz);
                note.Start(lowP, std::max(belowLevel, level), &below);
                keepLowered(note.id);
            }
            else
            {
                if (stepped || slidIntoNeighbour(note, p, f) ||
                    bowedAgain(note, level, besideDoubleStopPartner(candidates, j) ? kRebowDipInPair : kRebowDip))
                    note.Start(p, level, &m);
                else
                    continueNote(note, m, p, f, level);
                if (wasLowered)
                    keepLowered(note.id);
            }
            continued.Add(note.id);
        }
        if (consumed)
            continue;

        if (FadedNotes::Entry* e = fadedNear(faded, p))
        {
            follow(e);
            if (!recoveredFromFade(*e, spectra, p, f, binsPerHz))
                continue;
            e->active = false;
        }
        if (!confirmedBySpectrum(spectra, p))
            continue;
        if (spectra.noise != nullptr && MeasureHarmonics(spectra.mediumSpectrum, nullptr, f, binsPerHz) <
                                            kNoiseMargin * spectra.noise->NoteNoise(f, binsPerHz))
            continue;
        if (dropped != nullptr && besideFollowedNote(candidates, chosen, p) &&
            !struckAgainAfterDrop(*dropped, spectra, p, f, binsPerHz))
            continue;
        HarmonicMeasurement m{};
        const float level = MeasureHarmonics(spectra.shortSpectrum, &m, f, binsPerHz);
        newPitch = true;
        if (level > 1.0f)
            if (const NoteRecord* admitted = AdmitMeasuredNote(candidates, m, level, f))
                continued.Add(admitted->id);
    }

    for (int i = 0; i < kCandidateNotes; ++i)
    {
        FadedNotes::Entry& e = faded.entries[i];
        if (followed[i] || !e.active)
            e.unchosen = 0;
        else if (++e.unchosen > kFadeGraceFrames)
            e.active = false;
        else
            e.levels.Append(MeasureHarmonics(spectra.mediumSpectrum, nullptr, PitchToFrequency(e.pitch), binsPerHz));
    }

    if (held != nullptr)
        holdDroppedNotes(spectra, chosen, newPitch ? &history : nullptr, fader, binsPerHz, *held, continued,
                         candidates);
    if (lowered != nullptr)
    {
        // A lowered note held over a gap stays lowered.
        for (const std::int32_t id : lowered->ids)
            if (id != 0 && continued.Contains(id) && !isLowered(&nextLowered, id))
                keepLowered(id);
        *lowered = nextLowered;
    }

    if (dropped != nullptr)
        for (DroppedNotes::Entry& e : dropped->entries)
            e.active = e.active && ++e.frames < kDroppedFrames;
    for (int j = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes) - 1; j >= 0; --j)
        if (!continued.Contains(candidates.notes[j].id))
        {
            if (dropped != nullptr && !leftAsItWas.Contains(candidates.notes[j].id))
                rememberDropped(*dropped, candidates.notes[j]);
            candidates.RemoveNote(j);
        }

    while (candidates.noteCount > kCandidateNotes)
    {
        int weakest = 0;
        for (int j = 1; j < candidates.noteCount; ++j)
            if (heldLevel(candidates.notes[j]) < heldLevel(candidates.notes[weakest]))
                weakest = j;
        if (dropped != nullptr)
            rememberDropped(*dropped, candidates.notes[weakest]);
        candidates.RemoveNote(weakest);
    }
}

} // namespace ambrin
