#pragma once

#include "engine/core/RealtimeThread.h"
#include "engine/core/SpinLock.h"
#include "engine/core/TextFifo.h"

#include <cstdint>
#include <string_view>

namespace ambrin {

// The console's log queue: 100,000 characters of whole lines written from any thread (the
// audio thread too) and read one character at a time by the console view. Writers take a
// spin lock for the length of their line, so lines never mix and the ring has one writer at
// a time. A real-time thread that cannot take it within a bounded spin (another writer
// preempted in its line) drops its line rather than wait; other threads wait their turn. A
// full ring drops its oldest characters.
class LogQueue
{
public:
    static constexpr int kWriterSpins = 4096;

    // The text and a line feed; false when a real-time thread dropped the line.
    bool PushLine(std::string_view text) noexcept
    {
        if (!RealtimeThreadScope::IsRealtimeThread())
            writers.lock();
        else if (!writers.TryLockFor(kWriterSpins))
            return false;
        for (const char c : text)
            fifo.Push(c);
        fifo.Push('\n');
        writers.unlock();
        return true;
    }

    // The reader: the oldest character; false when the queue is empty.
    bool Pop(char& c) noexcept { return fifo.Pop(c); }

    std::int32_t Ready() const noexcept { return fifo.Ready(); }

private:
    SpinLock writers;
    TextFifo fifo;
};

} // namespace ambrin
