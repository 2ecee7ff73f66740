#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ambrin {

// The transport of one block: what the engine computes every block and what modules read
// for beat-synchronous behaviour. The module API hands out copies of this record, so its
// layout is fixed.
struct TransportState
{
    std::int32_t blockIndex = 0;
    std::int32_t tempo = 120; // beats per minute
    bool playing = false;
    std::int32_t recording = 0;
    std::uint8_t numerator = 4; // time signature
    std::uint8_t denominator = 4;
    double beatPosition = 0.0; // musical position in quarter notes
    double beatClock = 4.0;    // free-running beat counter
};

static_assert(offsetof(TransportState, recording) == 12);
static_assert(offsetof(TransportState, numerator) == 16);
static_assert(offsetof(TransportState, beatPosition) == 24);
static_assert(sizeof(TransportState) == 40);

// A transport record written by the audio thread and read from any thread. Every field is
// an atomic of its own: a reader on another thread may see fields of two consecutive blocks
// side by side (the record is taken as it is, without a lock), but never a torn field.
class SharedTransport
{
public:
    SharedTransport() noexcept { Store(TransportState{}); }
    SharedTransport(const SharedTransport&) = delete;
    SharedTransport& operator=(const SharedTransport&) = delete;

    TransportState Load() const noexcept
    {
        TransportState t;
        t.blockIndex = blockIndex.load(std::memory_order_relaxed);
        t.tempo = tempo.load(std::memory_order_relaxed);
        t.playing = playing.load(std::memory_order_relaxed);
        t.recording = recording.load(std::memory_order_relaxed);
        t.numerator = numerator.load(std::memory_order_relaxed);
        t.denominator = denominator.load(std::memory_order_relaxed);
        t.beatPosition = beatPosition.load(std::memory_order_relaxed);
        t.beatClock = beatClock.load(std::memory_order_relaxed);
        return t;
    }

    void Store(const TransportState& t) noexcept
    {
        blockIndex.store(t.blockIndex, std::memory_order_relaxed);
        tempo.store(t.tempo, std::memory_order_relaxed);
        playing.store(t.playing, std::memory_order_relaxed);
        recording.store(t.recording, std::memory_order_relaxed);
        numerator.store(t.numerator, std::memory_order_relaxed);
        denominator.store(t.denominator, std::memory_order_relaxed);
        beatPosition.store(t.beatPosition, std::memory_order_relaxed);
        beatClock.store(t.beatClock, std::memory_order_relaxed);
    }

    std::int32_t BlockIndex() const noexcept { return blockIndex.load(std::memory_order_relaxed); }
    // A plain overwrite that the next block replaces again.
    void SetBlockIndex(std::int32_t value) noexcept { blockIndex.store(value, std::memory_order_relaxed); }
    double BeatClock() const noexcept { return beatClock.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> blockIndex;
    std::atomic<std::int32_t> tempo;
    std::atomic<bool> playing;
    std::atomic<std::int32_t> recording;
    std::atomic<std::uint8_t> numerator;
    std::atomic<std::uint8_t> denominator;
    std::atomic<double> beatPosition;
    std::atomic<double> beatClock;

    static_assert(std::atomic<double>::is_always_lock_free);
};

// The program-wide copy of the engine's transport, rewritten by the engine's block. Slot
// evaluation, module panels and effects read its beat clock.
extern SharedTransport publishedTransport;

} // namespace ambrin
