/*
 * Tests the string and MIDI rings used to pass data between threads, first on one thread and then
 * with a producer and a consumer. Push and Pop return 1 on success and 0 when the ring is full or
 * empty; they neither wait nor overwrite, so the caller decides whether to retry or to drop
 * something.
 */
#include "engine/core/MidiMessageFifo.h"
#include "engine/core/StringFifo.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ambrin {

namespace {

TEST(JuceRings, CapacitiesAreTheSystemsOwn)
{
    EXPECT_EQ(StringFifo::capacity, 100);
    EXPECT_EQ(MidiMessageFifo::capacity, 1000);

    MidiMessageFifo queue;
    int stored = 0;
    while (queue.Push(juce::MidiMessage::noteOn(1, 60, 0.5f)) == 1)
        ++stored;
    // One slot stays free, so a capacity of 1000 stores 999 messages.
    EXPECT_EQ(stored, 999);
}

TEST(JuceRings, FullMidiRingRefusesAndProducerCanDropTheOldest)
{
    // By the same rule a ring of 4 is full after three notes.
    BasicMidiMessageFifo<4> queue;
    for (int note = 60; note < 63; ++note)
        EXPECT_EQ(queue.Push(juce::MidiMessage::noteOn(1, note, 0.5f)), 1);
    const juce::MidiMessage fourth = juce::MidiMessage::noteOn(1, 63, 0.5f);
    EXPECT_EQ(queue.Push(fourth), 0);

    // The output modules' policy: pop one into a scratch message, then push again.
    juce::MidiMessage scratch;
    ASSERT_EQ(queue.Pop(scratch), 1);
    EXPECT_EQ(scratch.getNoteNumber(), 60);
    EXPECT_EQ(queue.Push(fourth), 1);

    juce::MidiMessage out;
    for (int note : {61, 62, 63})
    {
        ASSERT_EQ(queue.Pop(out), 1);
        EXPECT_EQ(out.getNoteNumber(), note);
    }
    EXPECT_EQ(queue.Pop(out), 0);
}

TEST(JuceRings, PoppingAnEmptyStringRingLeavesTheTextAlone)
{
    BasicStringFifo<4> fifo;
    juce::String text("unchanged");
    EXPECT_EQ(fifo.Pop(text), 0);
    EXPECT_EQ(text, "unchanged");

    EXPECT_EQ(fifo.Push("one"), 1);
    EXPECT_EQ(fifo.Push("two"), 1);
    EXPECT_EQ(fifo.Push("three"), 1);
    EXPECT_EQ(fifo.Push("four"), 0);
    for (const char* expected : {"one", "two", "three"})
    {
        ASSERT_EQ(fifo.Pop(text), 1);
        EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(fifo.Pop(text), 0);
    EXPECT_EQ(text, "three");
}

// System-exclusive messages own heap storage: they must cross threads whole and in order.
TEST(JuceRings, MidiRingUnderTwoThreadsKeepsLargeMessagesWhole)
{
    constexpr int kTotal = 20000;
    BasicMidiMessageFifo<16> queue;
    std::thread producer([&] {
        // Byte b of message i is (i + b) & 0x7f, which keeps it within the seven bits of MIDI
        // data. For i = 100 the first byte is 100 and the last is 139 & 127 = 11.
        std::vector<juce::uint8> payload(40);
        for (int i = 0; i < kTotal; ++i)
        {
            for (std::size_t b = 0; b < payload.size(); ++b)
                payload[b] = static_cast<juce::uint8>((i + static_cast<int>(b)) & 0x7f);
            const juce::MidiMessage m =
                juce::MidiMessage::createSysExMessage(payload.data(), static_cast<int>(payload.size()));
            // Retries while the ring is full, so no message is lost and the consumer can count on
            // all of them.
            while (queue.Push(m) == 0)
                std::this_thread::yield();
        }
    });
    // Failures are gathered and checked after the join: leaving the test early would destroy a
    // thread that is still joinable, which ends the program.
    bool whole = true;
    juce::MidiMessage m;
    // The index moves on only after a successful pop, so it always names the message expected
    // next.
    for (int i = 0; i < kTotal;)
    {
        if (queue.Pop(m) == 0)
        {
            std::this_thread::yield();
            continue;
        }
        const juce::uint8* data = m.getSysExData();
        whole = whole && m.isSysEx() && m.getSysExDataSize() == 40 && data[0] == (i & 0x7f) &&
                data[39] == ((i + 39) & 0x7f);
        ++i;
    }
    producer.join();
    EXPECT_TRUE(whole);
}

} // namespace

} // namespace ambrin
