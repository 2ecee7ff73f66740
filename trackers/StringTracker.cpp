/*
 * Runs one audio frame of string tracking from spectra to the notes held in a TidewellFrame.
 * Candidate lists feed the note sweep, the sweep's top result is confirmed against the energy it
 * explains, and the confirmed note then updates, restarts or adds a record while unconfirmed
 * records are measured again or removed. The steps share FinalTrackerState and must run in that
 * order, because the sweep clears and refills the per-note tables that the later steps read. The
 * set map and chain-length averages carry evidence from one frame to the next.
 */
#include "trackers/StringTracker.h"

#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"
#include "trackers/TrackerNotes.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr int kFrameSamples = 256;
constexpr float kMatchRatio = 1.04f;
constexpr float kRestrikeRatio = 1.03f;
constexpr float kAdmitLimitHz = 3000.0f;
constexpr int kEvaluatedSetNotes = 6;

float frequencyRatio(float a, float b) noexcept { return std::max(a, b) / std::min(a, b); }

bool validNote(int n) noexcept { return n >= 0 && n < kStringNotes; }

// Removes notes of the frame while it holds more than `limit`: the one of the smallest
// max(latest level, 1), the first such in frame order.
void reduceTo(TidewellFrame& frame, int limit) noexcept
{
    while (frame.noteCount > limit && frame.noteCount > 0)
    {
        int weakest = 0;
        // Levels under 1 count as equal: 0.9 followed by 0.2 both read 1, and the strict
        // comparison below then removes the first.
        float weakestLevel = std::max(frame.notes[0].levelRing.Latest(), 1.0f);
        for (int i = 1; i < frame.noteCount; ++i)
        {
            const float level = std::max(frame.notes[i].levelRing.Latest(), 1.0f);
            if (level < weakestLevel)
            {
                weakest = i;
                weakestLevel = level;
            }
        }
        frame.RemoveNote(weakest);
    }
}

bool longPeakNear(const PeakList& peaks, float f) noexcept
{
    for (const SpectralPeak& p : peaks)
        if (p.frequency > 0.0f && frequencyRatio(p.frequency, f) < kRestrikeRatio)
            return true;
    return false;
}

} // namespace

// Returns the confirmed MIDI note or -1, and replaces the set map even when nothing is confirmed.
// gateIndicator is written only under the edition-20 rules.
int ConfirmTopNote(const SpectralFrontEnd& dft, const StringFrameInputs& in, const SweepResult& sweep,
                   FinalTrackerState& state, float& gateIndicator) noexcept
{
    const bool single = in.rules == StringRules::SingleString;
    const DFTSpectra& spectra = dft.spectra;
    const StringCandidateStage& c = state.candidates;
    // A frequency below 1 Hz gives note 0, which the test for top > 0 turns away.
    const int top = sweep.loudestFrequency >= 1.0f ? RoundedNote(PitchOfFrequency(sweep.loudestFrequency)) : 0;

    NoteSetMap<float> local;
    if (top > 0 && sweep.largestScore > 0.0f && validNote(top))
    {
        bool enters = true;
        if (!single)
        {
            // Counts the harmonics up to about 1500 Hz and asks for more chain peaks than
            // `needed`. Note 69 (440 Hz) gives h = 3 and so takes at least four peaks; note 40
            // (82.4 Hz) gives h = 18, capped to 4, and takes five.
            const double h = std::floor(1500.0 / (6.875 * std::exp((top + 3.0) / 12.0 * kLn2Tracker)) + 0.5);
            const std::size_t needed = h >= 4.0 ? 4 : h == 3.0 ? 3 : 2;
            enters = state.noteChain[std::size_t(top)].size() > needed;
        }
        if (enters)
        {
            const float key = float(top);
            const bool medium = !single || top < 46;
            // The candidate stage leaves this map unbuilt, so it has to be made before the
            // evaluation below reads it.
            if (!medium)
                MapNoteSetRegions(spectra.shortSpectrum, in.sampleRate, state.candidates.shortRegionOf);
            const double v =
                EvaluateNoteSet(&key, &key + 1, medium ? spectra.mediumSpectrum : spectra.shortSpectrum,
                                medium ? c.mediumRegionOf.data() : c.shortRegionOf.data(), state, in.sampleRate);
            local.Assign(NoteSet{key}, float(v));
        }
    }

    for (auto& s : local)
    {
        // Adds the best value of the previous frame's sets, whichever note they hold. With an
        // empty map the sum is dropped and the value is 0, so a frame without an entering note
        // restarts the accumulation.
        float best = 0.0f;
        for (const auto& p : state.setMap)
        {
            const float v = p.value + s.value;
            if (v >= best)
                best = v;
        }
        s.value = best;
    }
    state.setMap = local;

    const NoteSetMap<float>::Entry* winner = nullptr;
    float winning = 0.0f;
    for (const auto& e : local)
        if (e.value >= winning)
        {
            winner = &e;
            winning = e.value;
        }

    if (winner != nullptr)
    {
        if (single)
        {
            // After an empty map the value is 0 and fails here, so a note needs an entry from the
            // frame before. The average halves before each chain length is added and tends to
            // twice a steady length: three peaks give 3, 4.5, 5.25 and pass on the third frame,
            // while two peaks stay below 4.
            if (float(double(winner->value) / c.explainable) < 0.2f ||
                state.chainLengthAverage[std::size_t(top)] < 5.0f)
                winner = nullptr;
        }
        else
        {
            // Evaluated afresh because the winner's value includes earlier frames, while this test
            // concerns the current spectrum alone.
            const double v = EvaluateNoteSet(winner->key.begin(), winner->key.end(), spectra.mediumSpectrum,
                                             c.mediumRegionOf.data(), state, in.sampleRate);
            if (v / c.explainable < 0.25)
                winner = nullptr;
        }
    }
    if (!single)
        gateIndicator = validNote(top) ? state.chainScores[std::size_t(top)] : 0.0f;

    // Single-string entries stay in the map at 0: their presence lets the next frame's value
    // through, but their strength is forgotten. Edition-20 values fade by a tenth per frame.
    for (auto& e : state.setMap)
        e.value = single ? e.value * 0.0f : float(double(e.value) * 0.9);

    if (winner == nullptr || winner->key.empty())
        return -1;
    // One-note sets: the set's only note.
    const int confirmed = RoundedNote(winner->key[0]);
    // EvaluateNoteSet gives 0 for more than six notes, so a larger set capacity would make full
    // sets explain nothing.
    static_assert(kEvaluatedSetNotes == NoteSet::kCapacity);
    return validNote(confirmed) ? confirmed : -1;
}

// Applies the confirmed note n to the frame; with n = -1 every record goes through the release
// test.
void UpdateStringFrame(const SpectralFrontEnd& dft, const StringFrameInputs& in, int n, FinalTrackerState& state,
                       TidewellFrame& frame) noexcept
{
    const bool single = in.rules == StringRules::SingleString;
    const DFTSpectra& spectra = dft.spectra;
    const double binsPerHz = 4096.0 / in.sampleRate;
    std::int32_t keptIds[TidewellFrame::kMaxNotes + 1];
    int keptCount = 0;

    if (validNote(n))
    {
        const float nominal = StringNoteFrequency(n);
        const float filed = state.noteFrequency[std::size_t(n)];
        const float fq = filed != 0.0f ? filed : nominal;
        bool matched = false;
        for (int i = 0; i < frame.noteCount; ++i)
        {
            NoteRecord& record = frame.notes[i];
            const float r = PitchToFrequency(record.pitchRing.Latest());
            const float ratio = frequencyRatio(fq, r);
            const bool matches = single ? (ratio < kMatchRatio || record.note == n) : std::abs(record.note - n) <= 1;
            if (!matches)
                continue;
            matched = true;
            HarmonicMeasurement measurement{};
            const float a = MeasureHarmonics(spectra.mediumSpectrum, &measurement, nominal, binsPerHz);
            const float pitch = PitchOfFrequency(fq);
            // A neighbouring note more than 3 % away starts the record anew instead of bending its
            // pitch. Under the single-string rules only ratios between 1.03 and 1.04 get here, as
            // a different note must match by ratio.
            if (std::abs(record.note - n) == 1 && ratio > kRestrikeRatio)
                record.Start(pitch, a, &measurement);
            else if (single)
            {
                std::copy(std::begin(measurement.entries), std::end(measurement.entries), record.harmonics);
                record.pitchRing.Append(pitch);
                record.levelRing.Append(a);
                // Brightness is computed from the record's harmonics, so they must be copied in
                // first.
                record.brightnessRing.Append(HarmonicBrightness(record.harmonics));
                ++record.age;
            }
            else
                record.UpdateHarmonics(measurement, pitch, a);
            // The id is read after a possible Start, so it is the record's current one.
            if (keptCount < TidewellFrame::kMaxNotes)
                keptIds[keptCount++] = record.id;
        }
        // Admission needs a frequency filed by this sweep; the nominal one serves only for
        // matching and measuring.
        const bool admissible = single ? (filed > 0.0f && filed <= kAdmitLimitHz) : filed > 0.0f;
        if (!matched && admissible)
            if (const NoteRecord* added = AdmitNote(frame, spectra.shortSpectrum, filed, binsPerHz))
                keptIds[keptCount++] = added->id;
    }

    // Release: ids first, then each record looked up, since removals shift the records.
    std::int32_t released[TidewellFrame::kMaxNotes];
    int releasedCount = 0;
    for (int i = 0; i < frame.noteCount; ++i)
        if (std::find(keptIds, keptIds + keptCount, frame.notes[i].id) == keptIds + keptCount)
            released[releasedCount++] = frame.notes[i].id;
    const double floorDb = dft.noiseFloorDb;
    // One decibel above the floor as a linear level: a floor of -60 dB gives about 0.00112. At
    // -100 dB or less it is 0, so any positive level counts as audible.
    const float threshold = floorDb + 1.0 > -100.0 ? std::pow(10.0f, float((floorDb + 1.0) * 0.05)) : 0.0f;
    for (int k = 0; k < releasedCount; ++k)
    {
        int index = 0;
        while (index < frame.noteCount && frame.notes[index].id != released[k])
            ++index;
        if (index == frame.noteCount)
            continue;
        NoteRecord& record = frame.notes[index];
        const float f = PitchToFrequency(record.pitchRing.Latest());
        HarmonicMeasurement measurement{};
        const float a = MeasureHarmonics(spectra.mediumSpectrum, &measurement, f, binsPerHz);
        const bool noChain = !validNote(record.note) || state.noteChain[std::size_t(record.note)].empty();
        const float earlier = std::max(record.levelRing.Back(8), 1.0f);
        bool remove;
        if (single)
        {
            bool audible = false;
            for (const HarmonicEntry& h : measurement.entries)
                audible = audible || h.measuredLevel > threshold;
            // With an earlier level of 10, a measured 4 removes the record only if no chain was
            // filed for its note; anything under 2 removes it regardless.
            remove = !audible || a < 2.0f || (a < 0.5f * earlier && noChain);
        }
        else
            remove = 0.5f * earlier > std::max(record.levelRing.Latest(), 1.0f) &&
                     !longPeakNear(state.candidates.longPeaks, f) && noChain;
        if (remove)
            frame.RemoveNote(index);
        else
            record.UpdateHarmonics(measurement, PitchOfFrequency(f), a);
    }

    reduceTo(frame, !single && in.editionCode == 20 ? 2 : 1);
}

StringFrameOutcome TrackStringFrame(const SpectralFrontEnd& dft, const StringFrameInputs& in, FinalTrackerState& state,
                                    TidewellFrame& frame) noexcept
{
    frame.lowestNote = 28;
    frame.highestNote = 76;
    frame.sourceFlags = 2;
    StringFrameOutcome outcome;
    // Without a usable rate or medium spectrum the notes and tracker state stay untouched, though
    // the frame's range and flags are already set.
    if (!(in.sampleRate > 0.0) || dft.spectra.mediumSpectrum == nullptr)
        return outcome;
    // 256 samples last about 5.8 ms at 44.1 kHz.
    frame.frameMs = float(double(kFrameSamples) / in.sampleRate * 1000.0);

    BuildStringCandidates(dft.spectra, dft.noiseFloorDb, in.sampleRate, in.rules, in.editionCode, state.candidates);
    const SweepResult sweep =
        RunNoteSweep(dft, in.sampleRate, in.lowestNote, in.highestNote, in.gateThreshold, in.rules, state);
    outcome.confirmedNote = ConfirmTopNote(dft, in, sweep, state, outcome.gateIndicator);
    UpdateStringFrame(dft, in, outcome.confirmedNote, state, frame);
    outcome.ran = true;
    return outcome;
}

} // namespace ambrin
