/*
 * Checks the queue that carries commands and messages from threads that must not allocate to the
 * one that acts on them. One test pushes and pops on a single thread, the other runs two writers
 * against one reader. Both hold that a record is either delivered whole and in order or counted by
 * Dropped.
 */
#include "engine/api/AudioThreadRequests.h"

#include "engine/core/RealtimeThread.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using Kind = AudioThreadRequest::Kind;

TEST(AudioThreadRequests, RecordsKeepTheirFieldsAndTextsThatDoNotFitAreDropped)
{
    AudioThreadRequests requests;
    const std::string tooLong(AudioThreadRequest::kTextSize, 'x');
    // Counting starts after tooLong is built, because that string allocates. The three pushes, the
    // refused one included, must then allocate nothing.
    ambrin::test::AllocationCounter counter;
    EXPECT_TRUE(requests.Push(Kind::Command, 7, 3, "+1"));
    EXPECT_TRUE(requests.Push(Kind::Message, 0, 0, "Error: Too high buffersize!"));
    EXPECT_FALSE(requests.Push(Kind::Command, 0, 3, tooLong));
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(requests.Dropped(), 1);

    AudioThreadRequest r;
    ASSERT_TRUE(requests.Pop(r));
    EXPECT_EQ(r.kind, Kind::Command);
    EXPECT_EQ(r.value, 7);
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(r.Text(), "+1");
    ASSERT_TRUE(requests.Pop(r));
    EXPECT_EQ(r.kind, Kind::Message);
    EXPECT_EQ(r.Text(), "Error: Too high buffersize!");
    EXPECT_FALSE(requests.Pop(r));
}

TEST(AudioThreadRequests, AnAudioThreadAndTheTimerHandOverInOrderWhileAnotherThreadWrites)
{
    // The audio thread writes numbered commands, a second writer (the message thread's own
    // reload requests) writes too, and the timer reads them all: every record arrives whole
    // and once, each writer's in its order, or is counted as dropped.
    constexpr int kEach = 20000;
    AudioThreadRequests requests;
    std::atomic<bool> writing{true};
    std::atomic<int> received{0};
    // The vector and the two bools need no lock: the timer thread alone uses them until it is
    // joined. Starting at -1 lets each writer's first value, 0, pass as greater.
    std::vector<int> last(2, -1);
    bool inOrder = true;
    bool whole = true;
    std::thread timer([&] {
        AudioThreadRequest r;
        for (;;)
        {
            // The flag is read before the queue is emptied. Once it reads false both writers have
            // been joined, so this last drain finds everything left. Read after the drain, it
            // could miss records pushed in between.
            const bool more = writing.load();
            while (requests.Pop(r))
            {
                const int writer = r.type;
                inOrder = inOrder && (writer == 0 || writer == 1) && r.value > last[writer];
                last[writer] = r.value;
                whole = whole && r.Text() == std::to_string(r.value);
                received.fetch_add(1);
            }
            if (!more)
                break;
            std::this_thread::yield();
        }
    });
    const auto writer = [&](int id) {
        const RealtimeThreadScope realtime; // bounded spins on the writers' lock
        for (int i = 0; i < kEach; ++i)
            requests.Push(Kind::Command, i, id, std::to_string(i));
    };
    std::thread audio(writer, 0);
    std::thread other(writer, 1);
    audio.join();
    other.join();
    writing = false;
    timer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(whole);
    EXPECT_EQ(received.load() + requests.Dropped(), 2 * kEach);
    EXPECT_GT(received.load(), 0);
}

} // namespace

} // namespace ambrin
