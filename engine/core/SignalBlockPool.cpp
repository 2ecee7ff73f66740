/*
 * Hands out zeroed signal blocks from one fixed static pool per block type, without locks. Acquire
 * takes a slot index, first from the returned ones and then from those never used, and constructs
 * the block in that slot. When the slots run out, a real-time thread gets a shared overflow block
 * and other threads get a heap block. Release tells the three origins apart by address, so callers
 * hand back each block the same way.
 */
#include "engine/core/SignalBlockPool.h"

#include "engine/core/RealtimeThread.h"

#include <atomic>
#include <cstring>
#include <new>

namespace ambrin {

namespace {

// Lock-free allocation of slot indices 0..capacity-1: a free list (a Treiber stack) of
// returned indices, and a bump counter for indices never handed out, so a pool needs no
// initialisation and lives in zero-initialised static storage. The free list's head packs a
// version tag into its upper half so that an index popped and pushed again between another
// thread's read and its compare-and-swap cannot be mistaken for the old head (ABA).
class SlotIndexStack
{
public:
    constexpr SlotIndexStack(std::atomic<std::uint32_t>* links_, std::uint32_t capacity_) noexcept
        : links(links_), capacity(capacity_)
    {
    }

    // Returned indices are preferred, so the fresh counter grows only when the free list is found
    // empty.
    bool Take(std::uint32_t& index) noexcept { return PopFree(index) || TakeFresh(index); }
    void Give(std::uint32_t index) noexcept;
    std::int32_t InUse() const noexcept { return inUse.load(std::memory_order_relaxed); }

private:
    bool PopFree(std::uint32_t& index) noexcept;
    bool TakeFresh(std::uint32_t& index) noexcept;

    // Tag 2 with link 7 packs to 0x0000000200000007. The tag wraps after 2^32 changes, as the
    // shift drops its higher bits.
    static constexpr std::uint64_t Tagged(std::uint64_t tag, std::uint32_t link) noexcept { return (tag << 32) | link; }
    static constexpr std::uint64_t Tag(std::uint64_t head) noexcept { return head >> 32; }

    // Links are index + 1; 0 ends the list.
    std::atomic<std::uint32_t>* links;
    std::uint32_t capacity;
    std::atomic<std::uint64_t> freeHead{0};
    std::atomic<std::uint32_t> fresh{0};
    std::atomic<std::int32_t> inUse{0};
};

// Pushes the index on the free list. With the head at tag 3, link 2, giving index 5 stores 2 in
// links[5] and makes the head tag 4, link 6. The caller must own the index: giving it twice would
// corrupt the list.
void SlotIndexStack::Give(std::uint32_t index) noexcept
{
    inUse.fetch_sub(1, std::memory_order_relaxed);
    std::uint64_t head = freeHead.load(std::memory_order_relaxed);
    std::uint64_t replacement;
    do
    {
        // The link is written before the exchange publishes the index, and the release order makes
        // it visible to the thread that pops it. A failed exchange reloads head, so the link is
        // written again.
        links[index].store(static_cast<std::uint32_t>(head), std::memory_order_relaxed);
        replacement = Tagged(Tag(head) + 1, index + 1);
    } while (!freeHead.compare_exchange_weak(head, replacement, std::memory_order_release, std::memory_order_relaxed));
}

bool SlotIndexStack::PopFree(std::uint32_t& index) noexcept
{
    std::uint64_t head = freeHead.load(std::memory_order_acquire);
    // Only the lower half tells whether the list is empty; the tag above it keeps counting even
    // then.
    while (static_cast<std::uint32_t>(head) != 0)
    {
        const std::uint32_t top = static_cast<std::uint32_t>(head) - 1;
        // Another thread may pop top and reuse its link before the exchange below. The value read
        // here is then stale, but the head's tag has changed, so the exchange fails and the loop
        // starts over from the new head.
        const std::uint64_t replacement = Tagged(Tag(head) + 1, links[top].load(std::memory_order_relaxed));
        if (freeHead.compare_exchange_weak(head, replacement, std::memory_order_acquire, std::memory_order_acquire))
        {
            index = top;
            inUse.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

// Uses a compare-and-swap rather than a plain increment so that failed calls leave the counter at
// capacity instead of pushing it on. Relaxed order is enough, as a fresh index carries no data
// from another thread.
bool SlotIndexStack::TakeFresh(std::uint32_t& index) noexcept
{
    std::uint32_t taken = fresh.load(std::memory_order_relaxed);
    while (taken < capacity)
    {
        if (fresh.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed))
        {
            index = taken;
            inUse.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

// N blocks in static storage, handed out through a SlotIndexStack.
template <typename Block, std::uint32_t N>
class Pool
{
public:
    Block* Acquire() noexcept
    {
        std::uint32_t index;
        if (indices.Take(index))
            return new (&storage[index]) Block(); // value-initialised: zeroed
        if (!RealtimeThreadScope::IsRealtimeThread())
            return new Block(); // exhausted: the heap, value-initialised (zeroed)
        // A real-time thread must not wait on the heap, so it gets the one overflow block. Every
        // such call clears and returns the same block, so its content lasts only until the next
        // one.
        overflows.fetch_add(1, std::memory_order_relaxed);
        std::memset(static_cast<void*>(&overflow), 0, sizeof overflow);
        return &overflow;
    }

    void Release(Block* block) noexcept
    {
        // The overflow block lies outside storage, so it must be ruled out before the InPool test,
        // which would otherwise send it to delete.
        if (block == nullptr || block == &overflow)
            return;
        if (!InPool(block))
        {
            delete block;
            return;
        }
        // A block starts at offset 0 of its slot, so the pointer difference is the slot index. No
        // destructor runs; the next Acquire constructs over the old content.
        indices.Give(static_cast<std::uint32_t>(reinterpret_cast<Slot*>(block) - storage));
    }

    bool InPool(const Block* block) const noexcept
    {
        const auto* p = reinterpret_cast<const unsigned char*>(block);
        const auto* begin = reinterpret_cast<const unsigned char*>(storage);
        return p >= begin && p < begin + sizeof storage;
    }

    // Counts pool slots only, not heap blocks or uses of the overflow block.
    std::int32_t InUse() const noexcept { return indices.InUse(); }
    std::int64_t Overflows() const noexcept { return overflows.load(std::memory_order_relaxed); }
    bool IsOverflow(const Block* block) const noexcept { return block == &overflow; }

private:
    // Raw bytes with the block's size and alignment, so no Block exists in a slot until Acquire
    // constructs one there.
    struct alignas(Block) Slot
    {
        unsigned char bytes[sizeof(Block)];
    };

    std::atomic<std::uint32_t> links[N]{};
    Slot storage[N]{};
    SlotIndexStack indices{links, N};
    Block overflow{};
    std::atomic<std::int64_t> overflows{0};
};

// One pool for each block type, sized by that type's kSlots. constinit turns a change that would
// need construction at run time into a compile error.
template <typename Block>
Pool<Block, SignalBlockPool<Block>::kSlots>& PoolOf() noexcept
{
    // Constant-initialised: no construction runs, so the pool is usable from any static
    // initialiser and costs no start-up work.
    static constinit Pool<Block, SignalBlockPool<Block>::kSlots> pool;
    return pool;
}

} // namespace

template <typename Block>
Block* SignalBlockPool<Block>::Acquire() noexcept
{
    return PoolOf<Block>().Acquire();
}

template <typename Block>
void SignalBlockPool<Block>::Release(Block* block) noexcept
{
    PoolOf<Block>().Release(block);
}

template <typename Block>
bool SignalBlockPool<Block>::InPool(const Block* block) noexcept
{
    return PoolOf<Block>().InPool(block);
}

template <typename Block>
std::int32_t SignalBlockPool<Block>::InUse() noexcept
{
    return PoolOf<Block>().InUse();
}

template <typename Block>
bool SignalBlockPool<Block>::IsOverflow(const Block* block) noexcept
{
    return PoolOf<Block>().IsOverflow(block);
}

template <typename Block>
std::int64_t SignalBlockPool<Block>::Overflows() noexcept
{
    return PoolOf<Block>().Overflows();
}

// Sums over the same block types as the instantiations below; a new type has to be added in both
// places to be usable and counted.
std::int64_t SignalBlockPools::Overflows() noexcept
{
    return SignalBlockPool<MonoBlock>::Overflows() + SignalBlockPool<StereoBlock>::Overflows() +
           SignalBlockPool<QuadPairBlock>::Overflows() + SignalBlockPool<MultiChannelBlock>::Overflows() +
           SignalBlockPool<HeldVectorBlock>::Overflows() + SignalBlockPool<PartialsBlock>::Overflows();
}

// The member templates are defined only in this source file, so other translation units link
// against these instantiations.
template struct SignalBlockPool<MonoBlock>;
template struct SignalBlockPool<StereoBlock>;
template struct SignalBlockPool<QuadPairBlock>;
template struct SignalBlockPool<MultiChannelBlock>;
template struct SignalBlockPool<HeldVectorBlock>;
template struct SignalBlockPool<PartialsBlock>;

} // namespace ambrin
