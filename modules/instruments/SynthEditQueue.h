#pragma once

#include "engine/core/LockFreeRing.h"
#include "modules/instruments/SynthProgram.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ambrin {

// Program and parameter changes of a built-in synthesiser on their way from the threads that
// make them (the generic panel, state loading, patch saving) to the audio thread that renders.
//
// The editing side keeps a whole program table of its own: the panel's names, values and
// texts come from it, never from the engine the audio thread is using. A change is made to
// that copy and queued in a single-producer single-consumer ring; at the start of a block the
// audio thread applies what is queued to its engine, so no block renders from a half-written
// record or half-recomputed values. Editing threads are serialised by a mutex.
//
// A change that finds the ring full stays in the copy and the queue falls back to
// resynchronising: no further change is queued, and at its next block the audio thread, if a
// try-lock of the mutex succeeds, drops what is queued and takes the whole copy instead. The
// audio thread never waits for the mutex; while it is held the resynchronisation waits for the
// next block.
template <int Parameters, int Programs>
class SynthEditQueue
{
public:
    using Program = SynthProgram<Parameters>;
    static constexpr std::int32_t kCapacity = 128;

    struct Edit
    {
        enum Kind : std::int32_t
        {
            Select, // program becomes current
            Value,  // parameter of program takes value
            Record, // program's record is replaced by record
        };
        Kind kind = Select;
        std::int32_t program = 0;
        std::int32_t parameter = 0;
        float value = 0.0f;
        Program record{};
    };

    // Before any other thread uses the queue.
    void Reset(const Program (&programs)[Programs], int currentProgram) noexcept
    {
        std::copy(std::begin(programs), std::end(programs), table);
        current = currentProgram;
        resync.store(false);
        ring.Reset();
    }

    // Editing side. Each answers false, changing nothing, for an index outside the table or a
    // value that is not finite; values are clamped to 0..1.
    bool SelectProgram(int index)
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (index < 0 || index >= Programs)
            return false;
        current = index;
        Edit e;
        e.kind = Edit::Select;
        e.program = index;
        Queue(e);
        return true;
    }

    // Sets a parameter of the current program.
    bool SetValue(int parameter, double value)
    {
        const std::lock_guard<std::mutex> hold(lock);
        float v = 0.0f;
        if (parameter < 0 || parameter >= Parameters || !ToParameterValue(value, v))
            return false;
        table[current].values[parameter] = v;
        Edit e;
        e.kind = Edit::Value;
        e.program = current;
        e.parameter = parameter;
        e.value = v;
        Queue(e);
        return true;
    }

    // Makes index current and replaces its record; values that are not finite keep the
    // record's own, the others are clamped to 0..1, the name is taken byte for byte.
    bool ReplaceProgram(int index, const Program& record)
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (index < 0 || index >= Programs)
            return false;
        Program& p = table[index];
        for (int i = 0; i < Parameters; ++i)
            ToParameterValue(record.values[i], p.values[i]);
        std::copy(std::begin(record.name), std::end(record.name), p.name);
        current = index;
        Edit e;
        e.kind = Edit::Record;
        e.program = index;
        e.record = p;
        Queue(e);
        e.kind = Edit::Select;
        Queue(e);
        return true;
    }

    // f(table, current) under the lock, on the editing side's copy; its result.
    template <class F>
    auto Read(F&& f)
    {
        const std::lock_guard<std::mutex> hold(lock);
        return f(static_cast<const Program(&)[Programs]>(table), current);
    }

    // Audio side: every queued change, oldest first, handed to apply(const Edit&); after an
    // overflow, the whole copy handed to replace(table, current) instead.
    template <class Apply, class Replace>
    void Drain(Apply&& apply, Replace&& replace) noexcept
    {
        Edit e;
        while (ring.Pop(e))
            apply(e);
        if (!resync.load(std::memory_order_acquire) || !lock.try_lock())
            return;
        while (ring.Pop(e))
        {
        }
        replace(static_cast<const Program(&)[Programs]>(table), current);
        resync.store(false, std::memory_order_release);
        lock.unlock();
    }

    std::int32_t Waiting() const noexcept { return ring.Ready(); }
    bool Resynchronising() const noexcept { return resync.load(); }

private:
    // Under the lock.
    void Queue(const Edit& e)
    {
        if (!resync.load(std::memory_order_relaxed) && !ring.Push(e))
            resync.store(true, std::memory_order_release);
    }

    std::mutex lock;
    Program table[Programs]{};
    int current = 0;
    std::atomic<bool> resync{false};
    LockFreeRing<Edit, kCapacity> ring;
};

} // namespace ambrin
