/*
 * Lets four threads write to one LogQueue while a fifth reads, then splits the collected text into
 * lines and counts them by writer. Each writer repeats a letter of its own, so a line mixed from
 * two writers is recognised. The writers are joined before done is set, and the reader before the
 * test pops the rest, so one thread at a time reads.
 */
#include "engine/player/LogQueue.h"
#include "engine/core/RealtimeThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

// Writers on several threads, one of them an audio thread, while the console reads: every
// line arrives whole; only the audio thread may have dropped lines.
TEST(LogQueueTest, LinesOfManyThreadsArriveWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 400;
    LogQueue queue;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&queue, t] {
            // Declared outside the if so that the scope lasts for the whole writing loop.
            std::unique_ptr<RealtimeThreadScope> realtime;
            if (t == 0)
                realtime = std::make_unique<RealtimeThreadScope>();
            const std::string line(30, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                queue.PushLine(line);
        });
    std::string text;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char c = 0;
        while (!done.load())
            while (queue.Pop(c))
                text += c;
    });
    for (auto& w : writers)
        w.join();
    done = true;
    reader.join();
    // The reader may see done and leave with characters still queued.
    for (char c = 0; queue.Pop(c);)
        text += c;

    int lines[kThreads] = {};
    for (std::size_t start = 0; start < text.size();)
    {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        ASSERT_EQ(line, std::string(30, line.empty() ? '?' : line[0]));
        ++lines[line[0] - 'a'];
        start = end + 1;
    }
    EXPECT_LE(lines[0], kLines);
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(lines[t], kLines) << t;
}

} // namespace

} // namespace ambrin
