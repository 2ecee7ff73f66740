#pragma once

// The single-note recogniser: the same front end, search, support test, attribution and
// frame writer as the polyphonic one, with a much smaller frame: the previous best hypothesis
// is the only parent, its children are silence, its notes without the decayed ones and the
// strongest candidate alone, and new notes pass three checks before they are reported.
// Process allocates nothing and may run on the audio thread; construction, ResetForSampleRate
// and SetPolyphonyLimit build a spectrum processor and belong off it (preparation time).

#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/HarmonicAttribution.h"
#include "recognition/NoteSetSearch.h"
#include "recognition/PitchCandidates.h"
#include "recognition/RecognitionProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ambrin {

// The hypothesis lists of the last 100 frames; only the newest is read.
class MonophonicFilter
{
public:
    static constexpr int kFrames = 100;

    MonophonicFilter() noexcept;
    virtual ~MonophonicFilter();

    MonophonicHypothesisList lists[kFrames];
};

class GuitarMonoRecognitionProcessor final : public RecognitionProcessor, public TemporalTracking
{
public:
    explicit GuitarMonoRecognitionProcessor(int sampleRate);
    ~GuitarMonoRecognitionProcessor() override;

    bool Process(const float* samples, int count, int channel, TidewellFrame* frame,
                 RecognitionResult* result) override;
    float GetMeter() override { return meter; }
    float GetNoteMeter(int note) override { return note >= 0 && note < 128 ? noteMeter[note] : 0.0f; }
    float GetThreshold() override { return threshold.load(); }
    void SetThreshold(float value) override { threshold.store(value); }
    float GetLevel() override { return level.load(); }

    // Pushes the samples; on a completed hop fills both spectra (1024 magnitudes each) and
    // binWidthCopy and returns true. binWidth is written on every call with a processor.
    bool Feed(const float* samples, int count, float spectrum[1024], float spectrumCopy[1024], double* binWidth,
              double* binWidthCopy) noexcept;
    // Replaces out by the open strings with the given lowest one; reads nothing of this.
    void ListOpenStrings(int lowestNote, std::vector<std::int32_t>& out);
    void SetInputGain(float gain) { inputGain = gain; }
    void SetNoteWeight(int note, float weight);
    void SetExtraValue(int value) { extraValue = value; }
    void SetPolyphonyLimit(int limit);
    void ExtraSlot() {}
    void SetExtraFlag(bool flag) { extraFlag = flag; }

    // Clears three feature histories and the hold-backs and builds a spectrum processor for
    // the rate; a rate in no family keeps the previous processor.
    void ResetForSampleRate(int rate);

    // The analysis of the last frame.
    const PitchCandidates& LastCandidates() const noexcept { return work->candidates; }

    // State, public for the tests.
    MonophonicFilter filter;
    std::int32_t historyIndex = 0;
    std::int32_t frameCounter = 0;
    NoteMask previousBest = 0;
    NoteMask previousOutput = 0;
    std::uint8_t previousAges[92] = {}; // the note ages the last frame was written with
    std::int32_t holdBack[92] = {};
    FeatureRing magnitudeHistory;
    FeatureRing compressedHistory;
    FeatureRing whitenedHistory;
    FeatureRing onsetHistory;
    std::shared_ptr<GuitarSpectrumProcessor> spectrumProcessor;
    float inputGain = 0.33f;
    SharedFloat threshold{0.15f};
    SharedFloat level{0.0f};
    float meter = 0.0f;
    float noteMeter[128] = {};
    float noteWeight[128] = {};
    std::int32_t polyphonyLimit = 6;
    std::int32_t extraValue = 3;
    bool extraFlag = true;
    std::int32_t sampleRate = 0;
    std::int32_t baseRate = 0;
    std::int32_t pendingSamples = 0;
    float energy = 0.0f;
    float hopMs = 5.8f;

private:
    struct FrameWork
    {
        float spectrum[1024];
        float spectrumCopy[1024];
        double binWidth;
        double binWidthCopy;
        PitchCandidates candidates;
        HarmonicTable ownedBins;
        HarmonicLevelTable attributedLevels;
    };

    std::unique_ptr<FrameWork> work;
};

} // namespace ambrin
