#include "modules/control/ControllerRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

// Message i carries i in its three bytes and a check byte, so a message put together from
// two different pushes shows.
ControllerMessage Encode(std::uint32_t i)
{
    ControllerMessage m;
    m.status = static_cast<std::uint8_t>(0xB0 | (i & 0x0F));
    m.data1 = static_cast<std::uint8_t>((i >> 4) & 0x7F);
    m.data2 = static_cast<std::uint8_t>((i >> 11) & 0x7F);
    m.spare = static_cast<std::uint8_t>(m.status ^ m.data1 ^ m.data2 ^ 0x5A);
    return m;
}

bool Intact(const ControllerMessage& m)
{
    return m.IsControlChange() && m.spare == static_cast<std::uint8_t>(m.status ^ m.data1 ^ m.data2 ^ 0x5A);
}

std::uint32_t Decode(const ControllerMessage& m)
{
    return (m.status & 0x0Fu) | (static_cast<std::uint32_t>(m.data1) << 4) |
           (static_cast<std::uint32_t>(m.data2) << 11);
}

TEST(ControllerRing, FullRingKeepsTheNewestMessages)
{
    ControllerMessageRing ring;
    for (std::uint32_t i = 0; i < 250; ++i)
        ring.Push(Encode(i));
    EXPECT_EQ(ring.Ready(), 199);
    ControllerMessage m;
    for (std::uint32_t expected = 51; expected < 250; ++expected)
    {
        ASSERT_TRUE(ring.Pop(m));
        EXPECT_EQ(Decode(m), expected);
    }
    EXPECT_FALSE(ring.Pop(m));
}

// The input thread overruns the ring while the audio thread pops: every popped message is
// whole, none comes twice or out of order, and the newest arrive.
TEST(ControllerRing, DroppingTheOldestNeverTearsAConcurrentPop)
{
    constexpr std::uint32_t kMessages = 1u << 18;
    ControllerMessageRing ring;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < kMessages; ++i)
            ring.Push(Encode(i));
        done.store(true);
    });

    std::uint32_t last = 0;
    bool any = false;
    std::uint32_t received = 0;
    ControllerMessage m;
    for (;;)
    {
        const bool finished = done.load();
        while (ring.Pop(m))
        {
            ASSERT_TRUE(Intact(m));
            const std::uint32_t i = Decode(m);
            ASSERT_TRUE(!any || i > last) << i << " after " << last;
            last = i;
            any = true;
            ++received;
        }
        if (finished)
            break;
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(last, kMessages - 1);
    EXPECT_GT(received, 0u);
    EXPECT_LE(received, kMessages);
}

} // namespace

} // namespace ambrin
