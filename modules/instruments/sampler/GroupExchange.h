#pragma once

// Hands loaded groups of sample data to the audio thread and takes them back once it no longer
// plays them, without a lock or a release on the audio thread.
//
// Other threads publish a group per layer; the audio thread takes the published pointers at the
// start of each block and reports at its end the oldest generation it still plays (the layers'
// groups and those its voices hold). An exchanged group is released only when a block that
// began after the exchange reported an oldest generation above the group's: that block could
// no longer take it from its layer, and no voice held it.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ambrin {

// Group: any type with a std::uint64_t generation, set from NextGeneration before publishing.
template <class Group, int Layers>
class GroupExchange
{
public:
    using Taken = std::array<const Group*, Layers>;
    static constexpr std::uint64_t kNoneInUse = std::numeric_limits<std::uint64_t>::max();

    // Any thread but the audio thread.
    std::uint64_t NextGeneration() noexcept { return nextGeneration.fetch_add(1); }

    void Publish(int layer, std::shared_ptr<const Group> group)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::shared_ptr<const Group> old = std::exchange(current[static_cast<std::size_t>(layer)], group);
        published[static_cast<std::size_t>(layer)].store(group.get());
        if (old != nullptr)
            retired.push_back({std::move(old), blocksStarted.load()});
        CollectLocked();
    }

    std::shared_ptr<const Group> Current(int layer) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return current[static_cast<std::size_t>(layer)];
    }

    void CollectRetired()
    {
        std::lock_guard<std::mutex> guard(lock);
        CollectLocked();
    }

    // The layers' groups and the exchanged ones not yet released.
    int HeldCount() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<int>(retired.size()) +
               static_cast<int>(
                   std::count_if(current.begin(), current.end(), [](const auto& g) { return g != nullptr; }));
    }

    // Audio thread: the groups to play in this block; returns the block's number for EndBlock.
    std::uint64_t BeginBlock(Taken& taken) noexcept
    {
        const std::uint64_t block = blocksStarted.fetch_add(1) + 1;
        for (int l = 0; l < Layers; ++l)
            taken[static_cast<std::size_t>(l)] = published[static_cast<std::size_t>(l)].load();
        return block;
    }

    // Audio thread: the oldest generation the block played or its voices still hold
    // (kNoneInUse for none).
    void EndBlock(std::uint64_t block, std::uint64_t oldestInUse) noexcept
    {
        reportedOldest.store(oldestInUse, std::memory_order_release);
        reportedBlock.store(block, std::memory_order_release);
    }

private:
    struct Retired
    {
        std::shared_ptr<const Group> group;
        std::uint64_t exchangedAt;
    };

    void CollectLocked()
    {
        // The block number first: the oldest generation read after it is that block's or a later one's.
        const std::uint64_t block = reportedBlock.load(std::memory_order_acquire);
        const std::uint64_t oldest = reportedOldest.load(std::memory_order_acquire);
        std::erase_if(retired, [&](const Retired& r) { return block > r.exchangedAt && r.group->generation < oldest; });
    }

    mutable std::mutex lock;
    std::array<std::shared_ptr<const Group>, Layers> current;
    std::vector<Retired> retired;
    std::array<std::atomic<const Group*>, Layers> published{};
    std::atomic<std::uint64_t> nextGeneration{1};
    std::atomic<std::uint64_t> blocksStarted{0};
    std::atomic<std::uint64_t> reportedBlock{0};
    std::atomic<std::uint64_t> reportedOldest{0};
};

} // namespace ambrin
