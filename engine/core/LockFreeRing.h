#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace ambrin {

// What a push does when the ring is full.
enum class RingFullPolicy
{
    Refuse,     // store only what fits (nothing for a single element)
    DropOldest, // discard the oldest element to make room (single elements only)
};

// The one index discipline behind every ring that carries data between two threads: one
// producer thread, one consumer thread, fixed capacity, storage inline, no lock, no call that
// blocks and no allocation except what copying an element does itself.
//
// readIndex is the slot of the oldest unread element, writeIndex the slot the next element
// goes to. One slot always stays free, so equal indices mean empty and at most Capacity - 1
// elements are stored. A writer copies its elements first (at most two contiguous runs) and
// then publishes the new writeIndex with one atomic store; a reader mirrors that on
// readIndex. Each side reads the other side's index once before copying.
//
// With RingFullPolicy::DropOldest the producer, finding the ring full, advances readIndex
// itself. That makes readIndex the one index written by both threads, so both move it only by
// compare-and-swap: the consumer reads the oldest element and then tries to advance readIndex
// past it; if the producer dropped that element meanwhile, the swap fails and the consumer
// reads again from the new oldest element, so it never returns an element twice or one that
// was overwritten. For the same reason the producer may write a slot that the consumer is
// still reading speculatively, so slots of such rings are atomics (relaxed). readIndex carries
// a generation count in its upper half so that a consumer stalled while the producer laps the
// whole ring cannot mistake the lapped index for its own (ABA).
template <typename T, std::int32_t Capacity, RingFullPolicy Policy = RingFullPolicy::Refuse>
class LockFreeRing
{
    static_assert(Capacity >= 2, "a ring needs a free slot beside its elements");
    static constexpr bool ElementsFit()
    {
        if constexpr (Policy == RingFullPolicy::Refuse)
            return true;
        else if constexpr (!std::is_trivially_copyable_v<T>)
            return false;
        else
            return std::atomic<T>::is_always_lock_free;
    }
    static_assert(ElementsFit(), "a drop-oldest ring needs elements that are lock-free atomics");

    static constexpr bool kDrops = Policy == RingFullPolicy::DropOldest;
    using Slot = std::conditional_t<kDrops, std::atomic<T>, T>;

public:
    static constexpr std::int32_t capacity = Capacity;

    LockFreeRing() = default;
    LockFreeRing(const LockFreeRing&) = delete;
    LockFreeRing& operator=(const LockFreeRing&) = delete;

    // Elements waiting: for the consumer at least this many (the producer only adds), for
    // the producer at most this many.
    std::int32_t Ready() const noexcept
    {
        return Distance(IndexOf(readCursor.load(std::memory_order_acquire)),
                        writeIndex.load(std::memory_order_acquire));
    }

    // Free slots: for the producer at least this many, for the consumer at most.
    std::int32_t FreeSpace() const noexcept { return Capacity - 1 - Ready(); }

    // Producer thread only; never blocks, allocates nothing beyond copying a T.
    // Stores min(n, free space) elements from items; returns how many.
    std::int32_t Write(const T* items, std::int32_t n) noexcept(std::is_nothrow_copy_assignable_v<T>) requires(!kDrops)
    {
        const std::int32_t w = writeIndex.load(std::memory_order_relaxed);
        const std::int32_t r = IndexOf(readCursor.load(std::memory_order_acquire));
        AssumeIndex(w);
        AssumeIndex(r);
        const std::int32_t stored = std::clamp(n, 0, Capacity - 1 - Distance(r, w));
        if (stored == 0)
            return 0;
        const std::int32_t firstRun = std::min(stored, Capacity - w);
        std::copy_n(items, firstRun, slots + w);
        if (stored > firstRun)
            std::copy_n(items + firstRun, stored - firstRun, slots);
        writeIndex.store(Advance(w, stored), std::memory_order_release);
        return stored;
    }

    // Consumer thread only; never blocks, allocates nothing beyond copying a T.
    // Copies min(n, waiting) elements into out, oldest first; returns how many.
    std::int32_t Read(T* out, std::int32_t n) noexcept(std::is_nothrow_copy_assignable_v<T>) requires(!kDrops)
    {
        const std::uint64_t cursor = readCursor.load(std::memory_order_relaxed);
        const std::int32_t r = IndexOf(cursor);
        const std::int32_t w = writeIndex.load(std::memory_order_acquire);
        AssumeIndex(w);
        AssumeIndex(r);
        const std::int32_t taken = std::clamp(n, 0, Distance(r, w));
        if (taken == 0)
            return 0;
        const std::int32_t firstRun = std::min(taken, Capacity - r);
        std::copy_n(slots + r, firstRun, out);
        if (taken > firstRun)
            std::copy_n(slots, taken - firstRun, out + firstRun);
        readCursor.store(NextCursor(cursor, taken), std::memory_order_release);
        return taken;
    }

    // Producer thread only; never blocks, allocates nothing beyond copying a T.
    // One element. Refuse: false when full. DropOldest: always stored.
    bool Push(const T& item) noexcept(std::is_nothrow_copy_assignable_v<T>)
    {
        if constexpr (!kDrops)
        {
            // Not through Write: its two-run copy of a lone element trips g++'s bounds analysis.
            const std::int32_t w = writeIndex.load(std::memory_order_relaxed);
            const std::int32_t r = IndexOf(readCursor.load(std::memory_order_acquire));
            if (Distance(r, w) >= Capacity - 1)
                return false;
            slots[w] = item;
            writeIndex.store(Advance(w, 1), std::memory_order_release);
            return true;
        }
        else
        {
            const std::int32_t w = writeIndex.load(std::memory_order_relaxed);
            const std::int32_t next = Advance(w, 1);
            std::uint64_t cursor = readCursor.load(std::memory_order_acquire);
            // Full: discard the oldest. A failed swap means the consumer took an element
            // meanwhile (or we must retry a spurious failure); either way look again.
            while (IndexOf(cursor) == next &&
                   !readCursor.compare_exchange_weak(cursor, NextCursor(cursor, 1), std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
            {
            }
            slots[w].store(item, std::memory_order_relaxed);
            writeIndex.store(next, std::memory_order_release);
            return true;
        }
    }

    // Consumer thread only; never blocks, allocates nothing beyond copying a T.
    // The oldest element; false when empty (out unchanged).
    bool Pop(T& out) noexcept(std::is_nothrow_copy_assignable_v<T>)
    {
        if constexpr (!kDrops)
        {
            const std::uint64_t cursor = readCursor.load(std::memory_order_relaxed);
            const std::int32_t r = IndexOf(cursor);
            if (r == writeIndex.load(std::memory_order_acquire))
                return false;
            out = slots[r];
            readCursor.store(NextCursor(cursor, 1), std::memory_order_release);
            return true;
        }
        else
        {
            std::uint64_t cursor = readCursor.load(std::memory_order_acquire);
            for (;;)
            {
                const std::int32_t r = IndexOf(cursor);
                if (r == writeIndex.load(std::memory_order_acquire))
                    return false;
                const T item = slots[r].load(std::memory_order_relaxed);
                if (readCursor.compare_exchange_weak(cursor, NextCursor(cursor, 1), std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
                {
                    out = item;
                    return true;
                }
            }
        }
    }

    // Only while neither thread uses the ring (set-up, tear-down). Empties it.
    void Reset() noexcept
    {
        readCursor.store(0, std::memory_order_relaxed);
        writeIndex.store(0, std::memory_order_relaxed);
    }

    std::int32_t ReadIndex() const noexcept { return IndexOf(readCursor.load(std::memory_order_acquire)); }
    std::int32_t WriteIndex() const noexcept { return writeIndex.load(std::memory_order_acquire); }

private:
    // Both indices only ever take values 0..Capacity-1; telling the compiler lets it prove
    // the copies in bounds.
    static void AssumeIndex(std::int32_t i) noexcept
    {
        if (i < 0 || i >= Capacity)
            __builtin_unreachable();
    }
    static constexpr std::int32_t Distance(std::int32_t from, std::int32_t to) noexcept
    {
        const std::int32_t d = to - from;
        return d < 0 ? d + Capacity : d;
    }
    static constexpr std::int32_t Advance(std::int32_t index, std::int32_t n) noexcept
    {
        return (index + n) % Capacity;
    }
    static constexpr std::int32_t IndexOf(std::uint64_t cursor) noexcept
    {
        return static_cast<std::int32_t>(cursor & 0xffffffffu);
    }
    static constexpr std::uint64_t NextCursor(std::uint64_t cursor, std::int32_t n) noexcept
    {
        const std::uint64_t generation = (cursor >> 32) + 1;
        return (generation << 32) | static_cast<std::uint32_t>(Advance(IndexOf(cursor), n));
    }

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    std::atomic<std::uint64_t> readCursor{0}; // readIndex in the lower half, generation above
    std::atomic<std::int32_t> writeIndex{0};
    Slot slots[Capacity]{};
};

} // namespace ambrin
