#pragma once

// The guitar input's recognisers, handed between threads. A spare set per mode is kept ready
// and refilled on the message thread; a mode change on the audio thread swaps a spare set in
// atomically and parks the replaced one in a retire slot that the message thread empties, so
// the audio thread neither allocates nor frees recognisers. With no spare ready (or no free
// retire slot) the old set runs on until the next service.

#include "recognition/RecognitionProcessor.h"

#include <array>
#include <atomic>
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
};

class RecogniserExchange
{
public:
    static constexpr int kKinds = 3;
    static constexpr int kRetireSlots = 8;

    // A set of recognisers for a kind, a rate and a GATE value (allocates: not on the audio thread).
    static std::shared_ptr<RecogniserSet> BuildSet(int kind, int sampleRate, float gate);

    // Audio thread: swaps in the spare set of `kind` when one is ready for `sampleRate`, with
    // its threshold set. No allocation, no freeing. True when the set changed.
    bool SwapIn(int kind, int sampleRate, float threshold) noexcept;
    // Message thread: frees retired sets and builds missing spares for the rate.
    void Service(int sampleRate, float gate);
    // Preparation: makes sure a spare of `kind` exists for the rate.
    void EnsureSpare(int kind, int sampleRate, float gate);
    // Any thread but the audio thread: the threshold of the running and the spare recognisers.
    void ApplyThreshold(float threshold) noexcept;

    std::shared_ptr<RecognitionProcessor> Main() const noexcept { return main.load(); }
    std::shared_ptr<RecognitionProcessor> Secondary() const noexcept { return secondary.load(); }

private:
    void ReleaseOffAudio(std::shared_ptr<RecogniserSet> set) noexcept;

    std::atomic<bool> swapping{false}; // the audio thread is inside a swap
    std::atomic<std::shared_ptr<RecogniserSet>> current;
    std::atomic<std::shared_ptr<RecognitionProcessor>> main;
    std::atomic<std::shared_ptr<RecognitionProcessor>> secondary;
    std::array<std::atomic<std::shared_ptr<RecogniserSet>>, kKinds> spares; // by kind - 1
    std::array<std::atomic<std::shared_ptr<RecogniserSet>>, kRetireSlots> retired;
};

} // namespace ambrin
