#pragma once

// The guitar input's recognisers, handed between threads through the one hand-over
// (ObjectHandOver): a spare set per mode is kept ready for the current rate and refilled off
// the audio thread (the module's service task, Prepare, the panel); a mode change on the
// audio thread adopts the spare of its mode, and the replaced set leaves through the retire
// ring, so the audio thread neither allocates nor frees recognisers. With no spare ready the
// old set runs on until one is.

#include "engine/core/ObjectHandOver.h"
#include "recognition/RecognitionProcessor.h"

#include <cstdint>
#include <memory>

namespace ambrin {

// The recognisers of one mode, built together for one sample rate.
struct RecogniserSet
{
    std::int32_t kind = 0; // 1 monophonic, 2 polyphonic without bends, 3 polyphonic expressive
    int sampleRate = 0;
    std::shared_ptr<RecognitionProcessor> main;
    std::shared_ptr<RecognitionProcessor> secondary; // the pitch hint; null for kind 1

    void SetThreshold(float threshold) const noexcept;
};

class RecogniserExchange
{
public:
    static constexpr int kKinds = 3;

    // A set of recognisers for a kind, a rate and a GATE value (allocates: not on the audio thread).
    static std::unique_ptr<RecogniserSet> BuildSet(int kind, int sampleRate, float gate);

    // Audio thread: adopts the spare set of `kind` when one is ready for `sampleRate`, with
    // its threshold set. No allocation, no freeing, no lock. True when the set changed.
    bool SwapIn(int kind, int sampleRate, float threshold) noexcept;
    // The running set's recognisers for the audio thread (null before the first set).
    RecognitionProcessor* MainOnAudio() const noexcept;
    RecognitionProcessor* SecondaryOnAudio() const noexcept;

    // Off the audio thread: frees what the audio thread retired and builds a spare for every
    // kind that has none for the rate.
    void Service(int sampleRate, float gate);
    // Off the audio thread: makes sure a spare of `kind` exists for the rate.
    void EnsureSpare(int kind, int sampleRate, float gate);
    // Any thread but the audio thread: the threshold of the running and the spare recognisers.
    void ApplyThreshold(float threshold);

    // Shared copies for panels and tests (not the audio thread).
    std::shared_ptr<RecognitionProcessor> Main() const;
    std::shared_ptr<RecognitionProcessor> Secondary() const;
    // The rate the running set was built for (0 before the first set).
    int SampleRate() const;

private:
    ObjectHandOver<RecogniserSet, kKinds> sets; // slot kind - 1 holds that kind's spare
};

} // namespace ambrin
