/*
 * Checks an arena whose one entry point, Reallocate(pointer, old size, new size), allocates for a
 * null pointer, frees for a new size of 0 and resizes otherwise. The first test keeps a shadow
 * list of live blocks, each filled with a known byte, and compares it with the arena through a
 * long random mix. The second pins down rounding, refusals and shrinking with fixed sizes. The old
 * size passed in has to be the one last asked for, so the tests carry it beside the pointer.
 */
#include "modules/notes/ScriptMemoryArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace ambrin {

namespace {

struct Block
{
    std::uint8_t* data;
    std::size_t size;
    std::uint8_t fill;
};

bool Intact(const Block& b)
{
    for (std::size_t i = 0; i < b.size; ++i)
        if (b.data[i] != b.fill)
            return false;
    return true;
}

TEST(ScriptMemoryArenaTest, RandomUseKeepsEveryBlocksBytesAndJoinsTheBlockAgainWhenAllIsFree)
{
    ScriptMemoryArena arena(1 << 20);
    ASSERT_EQ(arena.Capacity(), std::size_t{1} << 20);
    // Fixed seed and plain % on mt19937, whose output the standard defines, so a failing step
    // comes back on the next run.
    std::mt19937 random(7);
    std::vector<Block> live;
    int refused = 0;
    for (int step = 0; step < 20000; ++step)
    {
        // More allocations than frees, so that the arena fills.
        const int r = static_cast<int>(random() % 10);
        const int action = r < 5 ? 0 : (r < 7 ? 1 : 2);
        // Sizes start at 1, since a new size of 0 would free the block instead of resizing it.
        const std::size_t size = random() % 4 == 0 ? 1 + random() % 20000 : 1 + random() % 200;
        const auto fill = static_cast<std::uint8_t>(random());
        // An empty list also turns frees and resizes into allocations, which keeps random() %
        // live.size() from dividing by 0.
        if (action == 0 || live.empty())
        {
            auto* p = static_cast<std::uint8_t*>(arena.Reallocate(nullptr, 0, size));
            if (p == nullptr)
            {
                ++refused;
                continue;
            }
            ASSERT_TRUE(arena.Owns(p));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
        }
        else
        {
            const std::size_t k = random() % live.size();
            Block& b = live[k];
            ASSERT_TRUE(Intact(b)) << step;
            if (action == 1)
            {
                arena.Reallocate(b.data, b.size, 0);
                // Erased after the call, because b refers into live and would name another element
                // once this one is gone.
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            }
            else
            {
                auto* p = static_cast<std::uint8_t*>(arena.Reallocate(b.data, b.size, size));
                if (p == nullptr)
                {
                    // Null is accepted for growth alone; the old block then stays valid, so b is
                    // left as it was and its bytes are checked again later.
                    ASSERT_GT(size, b.size) << "shrinking never fails";
                    ++refused;
                    continue;
                }
                const std::size_t kept = std::min(size, b.size);
                for (std::size_t i = 0; i < kept; ++i)
                    ASSERT_EQ(p[i], b.fill);
                std::memset(p, fill, size);
                b = {p, size, fill};
            }
        }
    }
    for (const Block& b : live)
        ASSERT_TRUE(Intact(b));
    EXPECT_GT(refused, 0) << "the mix should fill the arena at times";
    for (const Block& b : live)
        arena.Reallocate(b.data, b.size, 0);
    EXPECT_EQ(arena.Used(), 0u);
    void* whole = arena.Reallocate(nullptr, 0, arena.Capacity());
    EXPECT_NE(whole, nullptr) << "every buddy joined again";
    EXPECT_EQ(arena.Reallocate(nullptr, 0, 1), nullptr);
    arena.Reallocate(whole, arena.Capacity(), 0);
}

TEST(ScriptMemoryArenaTest, SizesBeyondTheArenaAreRefusedAndShrinkingStaysInPlace)
{
    ScriptMemoryArena arena(100000); // rounded up to 128 kB
    EXPECT_EQ(arena.Capacity(), std::size_t{1} << 17);
    EXPECT_EQ(arena.Reallocate(nullptr, 0, arena.Capacity() + 1), nullptr);
    EXPECT_EQ(arena.Reallocate(nullptr, 0, SIZE_MAX), nullptr);
    EXPECT_EQ(arena.Reallocate(nullptr, 0, 0), nullptr);
    void* big = arena.Reallocate(nullptr, 0, 60000);
    ASSERT_NE(big, nullptr);
    // 60000 takes a block of 65536 and, after the shrink, 100 takes one of 128; Used counts the
    // rounded sizes.
    EXPECT_EQ(arena.Used(), std::size_t{1} << 16);
    EXPECT_EQ(arena.Reallocate(big, 60000, 100), big);
    EXPECT_EQ(arena.Used(), 128u);
    // The halves given back are usable.
    void* other = arena.Reallocate(nullptr, 0, 30000);
    EXPECT_NE(other, nullptr);
    arena.Reallocate(other, 30000, 0);
    arena.Reallocate(big, 100, 0);
    EXPECT_EQ(arena.Used(), 0u);
}

} // namespace

} // namespace ambrin
