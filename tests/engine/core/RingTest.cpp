/*
 * Exercises the rings that pass characters, samples and plain values between one producer and one
 * consumer. Two ways of dealing with a full ring are covered: the text ring drops its oldest
 * element, while the others refuse what does not fit and report how much they stored.
 * Single-threaded tests pin down capacity, wrap-around and failed pops. The threaded ones push
 * numbered values, so that a lost, repeated or reordered element shows up as a break in the
 * sequence.
 */
#include "engine/core/LockFreeRing.h"
#include "engine/core/SampleFifo.h"
#include "engine/core/TextFifo.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

std::string Drain(BasicTextFifo<4>& fifo)
{
    std::string s;
    char c;
    while (fifo.Pop(c))
        s += c;
    return s;
}

// The capacity counts places, not elements: one place stays free, so a ring holds at most capacity
// - 1 elements, as the next tests show.
TEST(Rings, CapacitiesAreTheSystemsOwn)
{
    EXPECT_EQ(TextFifo::capacity, 100000);
    EXPECT_EQ(SampleFifo::capacity, 1024);
}

TEST(Rings, FullTextRingDropsItsOldestCharacter)
{
    BasicTextFifo<4> fifo;
    char c = 'x';
    // Popping from an empty ring fails and leaves the caller's variable as it was.
    EXPECT_FALSE(fifo.Pop(c));
    EXPECT_EQ(c, 'x');
    for (char ch : std::string("abc"))
        fifo.Push(ch);
    EXPECT_EQ(fifo.Ready(), 3);
    EXPECT_EQ(fifo.FreeSpace(), 0);
    // Three of the four places are in use, which is full, so storing d pushes out a. In the same
    // way only the last three of the ten digits below remain.
    fifo.Push('d');
    EXPECT_EQ(fifo.Ready(), 3);
    EXPECT_EQ(Drain(fifo), "bcd");

    for (char ch : std::string("0123456789"))
        fifo.Push(ch);
    EXPECT_EQ(Drain(fifo), "789");
}

TEST(Rings, LogQueueKeepsTheNewestText)
{
    auto fifo = std::make_unique<TextFifo>();
    // 100010 characters go in and 99999 stay, so the first 11 are gone and the oldest one left is
    // number 11, the letter l.
    for (int i = 0; i < TextFifo::capacity + 10; ++i)
        fifo->Push(static_cast<char>('a' + i % 26));
    EXPECT_EQ(fifo->Ready(), TextFifo::capacity - 1);
    char c;
    ASSERT_TRUE(fifo->Pop(c));
    EXPECT_EQ(c, static_cast<char>('a' + 11 % 26)); // the first 11 characters were dropped
}

TEST(Rings, FullRefusingRingStoresNothing)
{
    LockFreeRing<int, 4> ring;
    EXPECT_TRUE(ring.Push(1));
    EXPECT_TRUE(ring.Push(2));
    EXPECT_TRUE(ring.Push(3));
    // The refused 4 must not disturb the queue: 1, 2 and 3 still come out in order. The failed pop
    // after them leaves v at 3.
    EXPECT_FALSE(ring.Push(4));
    int v = 0;
    for (int expected : {1, 2, 3})
    {
        ASSERT_TRUE(ring.Pop(v));
        EXPECT_EQ(v, expected);
    }
    EXPECT_FALSE(ring.Pop(v));
    EXPECT_EQ(v, 3);
}

TEST(Rings, SampleRingStoresWhatFits)
{
    SampleFifo fifo;
    std::vector<float> block(1024);
    std::iota(block.begin(), block.end(), 0.0f);

    // Without a count, Push and Pop handle a block of 128 samples.
    EXPECT_EQ(fifo.Push(block.data()), 128);
    EXPECT_EQ(fifo.Ready(), 128);
    // Seven blocks make 896 samples, and 104 more make 1000. Of the next block only 1023 - 1000 =
    // 23 samples fit, and after that none.
    for (int i = 0; i < 6; ++i)
        fifo.Push(block.data());
    EXPECT_EQ(fifo.Push(block.data(), 104), 104);
    ASSERT_EQ(fifo.Ready(), 1000);
    EXPECT_EQ(fifo.Push(block.data()), 23);
    EXPECT_EQ(fifo.Push(block.data()), 0);
    EXPECT_EQ(fifo.Ready(), 1023);

    std::vector<float> out(1024, -1.0f);
    // The request exceeds the size of out; the 1023 samples available limit what is written. The
    // last one is 22, the end of the block that was cut short, and the -1 behind it shows that
    // nothing was written further on.
    EXPECT_EQ(fifo.Pop(out.data(), 2000), 1023);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1022], 22.0f);
    EXPECT_EQ(out[1023], -1.0f);
    EXPECT_EQ(fifo.Pop(out.data()), 0);
    EXPECT_EQ(fifo.Push(block.data(), -5), 0);
}

TEST(Rings, SampleIndicesWrapAfterEightBlocks)
{
    SampleFifo fifo;
    std::vector<float> in(128), out(128);
    // Eight blocks of 128 samples are exactly 1024, so both indices arrive back at 0.
    for (int block = 0; block < 8; ++block)
    {
        std::iota(in.begin(), in.end(), static_cast<float>(block * 128));
        ASSERT_EQ(fifo.Push(in.data()), 128);
        ASSERT_EQ(fifo.Pop(out.data()), 128);
        ASSERT_EQ(out, in);
    }
    EXPECT_EQ(fifo.Ready(), 0);
    EXPECT_EQ(fifo.ReadIndex(), 0);
    EXPECT_EQ(fifo.WriteIndex(), 0);
}

TEST(Rings, RunsSplitAcrossTheEndKeepTheirOrder)
{
    BasicSampleFifo<100> fifo;
    float next = 0.0f;
    float expected = 0.0f;
    std::vector<float> in(100), out(100);
    for (int round = 0; round < 200; ++round)
    {
        // Run lengths vary from 1 to 90 and requests from 0 to 96 in a ring that holds 99 samples,
        // so runs begin at changing places and cross the end.
        const int n = 1 + (round * 37) % 90;
        for (int i = 0; i < n; ++i)
            in[i] = next + i;
        const int stored = fifo.Push(in.data(), n);
        // Only stored samples advance next. Those refused are sent again in the following round,
        // which keeps the expected sequence free of gaps.
        next += stored;
        const int taken = fifo.Pop(out.data(), (round * 53) % 97);
        for (int i = 0; i < taken; ++i)
            ASSERT_EQ(out[i], expected++);
    }
}

TEST(Rings, SamplesAndCharactersMoveWithoutAllocating)
{
    SampleFifo samples;
    auto text = std::make_unique<BasicTextFifo<64>>();
    std::vector<float> block(128, 0.5f);
    ambrin::test::AllocationCounter counter;
    char c;
    for (int i = 0; i < 1000; ++i)
    {
        samples.Push(block.data());
        samples.Pop(block.data());
        for (char ch : {'l', 'o', 'g', '\n'})
            text->Push(ch); // fills the ring, then drops its oldest
        if (i % 3 == 0)
            text->Pop(c);
    }
    EXPECT_EQ(counter.count(), 0);
}

// One producer and one consumer thread: everything pushed arrives, once and in order.
TEST(Rings, SampleRingUnderTwoThreadsLosesAndReordersNothing)
{
    // Every integer up to this total has an exact float value, so comparing for equality is
    // reliable.
    constexpr int kTotal = 300000;
    BasicSampleFifo<1024> fifo;
    std::thread producer([&] {
        std::vector<float> run(128);
        int sent = 0;
        int round = 0;
        while (sent < kTotal)
        {
            const int n = std::min(1 + (round++ * 29) % 128, kTotal - sent);
            for (int i = 0; i < n; ++i)
                run[i] = static_cast<float>(sent + i);
            int done = 0;
            // Push may store only part of a run; the rest is offered again from where it stopped.
            while (done < n)
            {
                const int stored = fifo.Push(run.data() + done, n - done);
                done += stored;
                if (stored == 0)
                    std::this_thread::yield();
            }
            sent += n;
        }
    });
    std::vector<float> out(128);
    int received = 0;
    int round = 0;
    bool ordered = true;
    while (received < kTotal)
    {
        const int taken = fifo.Pop(out.data(), 1 + (round++ * 41) % 128);
        for (int i = 0; i < taken; ++i)
            ordered = ordered && out[i] == static_cast<float>(received + i);
        received += taken;
        if (taken == 0)
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(fifo.Ready(), 0);
}

TEST(Rings, TextRingUnderTwoThreadsLosesAndReordersNothingWhileNotFull)
{
    constexpr int kTotal = 200000;
    BasicTextFifo<64> fifo;
    std::thread producer([&] {
        for (int i = 0; i < kTotal; ++i)
        {
            // The text ring would drop characters when full, so the producer waits for room first.
            // As the only producer it can rely on the result: the consumer can only add free space
            // before the push.
            while (fifo.FreeSpace() == 0)
                std::this_thread::yield();
            // The sequence repeats after 251 characters, which is no multiple of the ring's 64
            // places, so a slip by a whole ring length would be noticed.
            fifo.Push(static_cast<char>(i % 251));
        }
    });
    int received = 0;
    bool ordered = true;
    char c;
    while (received < kTotal)
    {
        if (fifo.Pop(c))
            ordered = ordered && c == static_cast<char>(received++ % 251);
        else
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(ordered);
}

// The producer never waits, so it keeps dropping the oldest element while the consumer
// reads: whatever the consumer gets must be in order, without repeats, and end with the
// last element pushed.
TEST(Rings, DroppingRingUnderTwoThreadsNeverRepeatsOrReorders)
{
    constexpr std::uint32_t kTotal = 300000;
    LockFreeRing<std::uint32_t, 64, RingFullPolicy::DropOldest> ring;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        // Numbering starts at 1, so the first element received already exceeds the initial 0 in
        // last.
        for (std::uint32_t i = 1; i <= kTotal; ++i)
            ring.Push(i);
        done = true;
    });
    std::uint32_t last = 0;
    std::uint32_t received = 0;
    bool increasing = true;
    for (;;)
    {
        // The flag must be read before the pop. If it was set and the pop then finds nothing, the
        // ring is truly empty; read afterwards, it could hide elements pushed between the failed
        // pop and the check.
        const bool finished = done.load();
        std::uint32_t v;
        if (ring.Pop(v))
        {
            increasing = increasing && v > last;
            last = v;
            ++received;
            continue;
        }
        if (finished)
            break;
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(increasing);
    EXPECT_EQ(last, kTotal);
    EXPECT_GT(received, 0u);
}

} // namespace

} // namespace ambrin
