#include "ui/KeyQueue.h"
#include "ui/RawInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ambrin {

namespace {

// The key queue and the mouse record cross from the message thread to the sprite thread:
// these run both sides at once (and under ThreadSanitizer in the sanitized build).

TEST(InputThreads, KeysArriveWholeInOrderWhileTheProducerRunsAhead)
{
    KeyQueue queue;
    constexpr int kKeys = 200000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 1; i <= kKeys; ++i)
            queue.Push({i, i ^ 0x5555, i + 7});
        done = true;
    });

    int last = 0;
    int received = 0;
    KeyPressList keys;
    bool finished = false;
    while (!finished)
    {
        finished = done.load();
        keys.clear();
        queue.Drain(keys);
        ASSERT_LE(keys.size(), static_cast<std::size_t>(KeyQueue::kMaxWaiting));
        for (const Keys::KeyPress& k : keys)
        {
            ASSERT_GT(k.keyCode, last);
            ASSERT_EQ(k.modifiers, k.keyCode ^ 0x5555) << "torn key " << k.keyCode;
            ASSERT_EQ(k.character, k.keyCode + 7) << "torn key " << k.keyCode;
            last = k.keyCode;
            ++received;
        }
    }
    producer.join();
    EXPECT_EQ(last, kKeys); // the newest key is never lost
    EXPECT_GT(received, 0);
}

TEST(InputThreads, TheMouseRecordIsFormedWhileTheEditorWritesIt)
{
    RawInput raw;
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < 20000; ++i)
        {
            raw.Move(i % 500, i % 300);
            raw.Press();
            if (i % 3 == 0)
                raw.Drag(i % 7, -(i % 5));
            raw.Release(i % 3 == 0);
            raw.Wheel(0.0f, 1.0f);
        }
        done = true;
    });
    InputSnapshot view, previous;
    float wheel = 0.0f;
    while (!done.load())
    {
        raw.FormSnapshot(view, previous);
        wheel += view.wheelY;
    }
    editor.join();
    raw.FormSnapshot(view, previous);
    wheel += view.wheelY;
    EXPECT_FLOAT_EQ(wheel, 20000.0f); // every wheel step handed out exactly once
}

} // namespace

} // namespace ambrin
