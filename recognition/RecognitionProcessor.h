#pragma once

// What both recognisers share: the abstract interface the guitar input module drives, the
// per-note feature histories of their base, and the side record of one analysis frame.

#include "recognition/NoteMask.h"

#include <atomic>
#include <cstdint>

namespace ambrin {

struct TidewellFrame;

// The per-frame side record of a recogniser, written only when Process returns true. The
// caller clears it before each call.
struct RecognitionResult
{
    NoteMask mask = 0;   // notes reported in this frame
    float energy = 0.0f; // RMS of the recogniser's STFT input history
    double hopMs = 0.0;  // samples consumed since the previous frame, in ms
    bool changed = false;
    float amplitude[128] = {};   // by MIDI note: salience of each accepted candidate
    float spectralChange = 0.0f; // polyphonic recogniser only
    float setFit = 0.0f;         // fit of the reported set, polyphonic recogniser only
};

// The last 20 frames of one per-note feature: value[n][k] is note n (MIDI 28 + n) at ring
// position k, index the position of the newest frame.
struct FeatureRing
{
    static constexpr int kFrames = 20;

    float value[kMaskNoteCount][kFrames] = {};
    std::int32_t index = 0;

    void Push(const float v[kMaskNoteCount]) noexcept
    {
        index = (index + 1) % kFrames;
        for (int n = 0; n < kMaskNoteCount; ++n)
            value[n][index] = v[n];
    }

    // The value of note index n (MIDI - 28) pushed framesBack pushes before the newest.
    float Back(int n, int framesBack) const noexcept
    {
        return value[n][((index - framesBack) % kFrames + kFrames) % kFrames];
    }

    float Newest(int n) const noexcept { return value[n][index]; }

    // Twenty all-zero frames: everything 0 and the index back where it started.
    void Clear() noexcept
    {
        const float zeros[kMaskNoteCount] = {};
        for (int i = 0; i < kFrames; ++i)
            Push(zeros);
    }
};

// Per-note feature histories of the base of both recognisers, in this order.
struct TemporalTracking
{
    FeatureRing compressedRing;
    FeatureRing rootRing;
    FeatureRing magnitudeRing;
    FeatureRing whitenedRing;
    FeatureRing minimumRing;
    FeatureRing onsetRing;

    TemporalTracking() noexcept;
};

class RecognitionProcessor
{
public:
    RecognitionProcessor() = default;
    virtual ~RecognitionProcessor();
    RecognitionProcessor(const RecognitionProcessor&) = delete;
    RecognitionProcessor& operator=(const RecognitionProcessor&) = delete;

    // samples: count mono samples (256), mixed down and scaled by the caller; channel is not
    // used. True when the samples completed a hop and a new analysis frame was produced:
    // then frame's notes and result are written. False leaves both untouched.
    virtual bool Process(const float* samples, int count, int channel, TidewellFrame* frame,
                         RecognitionResult* result) = 0;
    virtual float GetMeter() = 0;
    virtual float GetNoteMeter(int note) = 0;
    // Threshold and level may be used from the user-interface thread.
    virtual float GetThreshold() = 0;
    virtual void SetThreshold(float threshold) = 0;
    virtual float GetLevel() = 0;
    virtual void SetModes(int followPitchMode, int matchByPitchMode);
    virtual int ExtensionSlot1();
    virtual int ExtensionSlot2();
    virtual int ExtensionSlot3();
    virtual int ExtensionSlot4();
    virtual int ExtensionSlot5();
    virtual int ExtensionSlot6();

    // Above 0: the frame writer follows the pitch of a single note; not 0: harmonic levels
    // are keyed by a record's newest pitch.
    std::int32_t followPitch = 0;
    // Above 0: the re-attack test is keyed by a record's newest pitch, not its note.
    std::int32_t matchByPitch = 0;
};

// A float shared with the user-interface thread: one relaxed atomic, no lock.
class SharedFloat
{
public:
    explicit SharedFloat(float v) noexcept : value(v) {}
    float load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(float v) noexcept { value.store(v, std::memory_order_relaxed); }

private:
    std::atomic<float> value;
};

} // namespace ambrin
