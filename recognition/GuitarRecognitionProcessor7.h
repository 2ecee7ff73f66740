#pragma once

// The polyphonic recogniser: mono instrument audio in blocks of 256 samples becomes, once per
// hop of its short-time transform, a note frame of up to six notes and a side record. Per
// frame it analyses a spectrum, keeps per-note feature histories, detects onsets, carries a
// beam of note-set hypotheses and applies caution rules before reporting a set, then writes
// the frame. Everything a frame needs is allocated at construction: Process allocates
// nothing, takes no lock and may run on the audio thread.

#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/HarmonicAttribution.h"
#include "recognition/NoteSetSearch.h"
#include "recognition/PitchCandidates.h"
#include "recognition/Playability.h"
#include "recognition/RecognitionProcessor.h"

#include <cstdint>
#include <memory>

namespace ambrin {

// Keeps the previous frame's hypothesis list.
class NonRealTimeFilter
{
public:
    explicit NonRealTimeFilter(TemporalTracking* tracking) noexcept;
    virtual ~NonRealTimeFilter();

    TemporalTracking* tracking;
    PolyphonicHypothesisList list;
};

class GuitarRecognitionProcessor7 final : public RecognitionProcessor, public TemporalTracking
{
public:
    // Builds the spectrum processor for the rate's family; a rate in no family makes every
    // Process call return false.
    explicit GuitarRecognitionProcessor7(int sampleRate);
    ~GuitarRecognitionProcessor7() override;

    bool Process(const float* samples, int count, int channel, TidewellFrame* frame,
                 RecognitionResult* result) override;
    float GetMeter() override { return 0.5f; }
    float GetNoteMeter(int) override { return 0.5f; }
    float GetThreshold() override { return threshold.load(); }
    void SetThreshold(float value) override { threshold.store(value); }
    float GetLevel() override { return level.load(); }

    // State, public for the tests and the module's panel.
    const std::int32_t sampleRate;
    std::int32_t baseRate = 0;
    std::shared_ptr<GuitarSpectrumProcessor> spectrum;
    SharedFloat threshold{0.15f};
    SharedFloat level{0.0f};
    const std::int32_t polyphonyLimit = 6;
    float energy = 0.0f;
    float hopMs = 5.8f;
    std::int32_t riseCountdown[92] = {};
    std::int32_t dominanceCountdown[92] = {};
    NoteSalience onsetCandidates[64] = {}; // (strength, note) of this frame's rising notes
    std::int32_t onsetCandidateCount = 0;
    NonRealTimeFilter filter;
    std::int32_t frameCounter = 0;
    PlayabilityLimits tuning;
    std::uint8_t recheckYoungNotes = 1;
    float decayNeighbourRatio = 2.0f;
    std::uint8_t holdOldNotes = 1;
    NoteMask maskHistory[20] = {};
    std::int32_t maskHistoryIndex = 0;
    NoteMask previousBestMask = 0;
    std::int32_t holdCount[92] = {};
    float changeHistory[50] = {};
    std::int32_t changeHistoryIndex = 0;
    float previousEnvelope[1024] = {};
    PlayabilityLimits lowestStringTuning;

    // The newest entry of the mask history and of the change history, j frames back.
    // The analysis of the last frame.
    const PitchCandidates& LastCandidates() const noexcept { return work->candidates; }

    NoteMask MaskBack(int j) const noexcept { return maskHistory[((maskHistoryIndex - j) % 20 + 20) % 20]; }
    float ChangeBack(int j) const noexcept { return changeHistory[((changeHistoryIndex - j) % 50 + 50) % 50]; }

private:
    // The working values of one frame, kept here so that a frame touches no heap and little
    // stack. They carry nothing from one frame to the next.
    struct FrameWork
    {
        float magnitude[1024];    // A: the STFT magnitudes
        float root[1024];         // B: their signed square roots
        float onsetStrength[116]; // X, by MIDI note
        float onsetWeight[92];    // W, by MIDI note
        float decayRatio[92];     // Q, by MIDI note
        int additions[8];
        int additionCount;
        double binWidthHz;
        GuitarSpectrumProcessor* processor; // held by Process for the frame
        PitchCandidates candidates;
        PolyphonicHypothesisList children;
        HarmonicTable ownedBins;
        HarmonicLevelTable attributedLevels;
        float envelope[1024];
    };

    void ComputeFeatures() noexcept;
    void DetectOnsets() noexcept;
    // The note decision of one frame: the search, the best set, the caution rules, the
    // result and the frame.
    void DecideNotes(TidewellFrame& frame, RecognitionResult& result) noexcept;
    float SpectralChange() noexcept;

    std::unique_ptr<FrameWork> work;
};

} // namespace ambrin
