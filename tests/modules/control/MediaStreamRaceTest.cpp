// The media stream's hand-over between its decoder and the audio thread, with the decoder on a
// thread of its own (also under ThreadSanitizer): through seeks into the head, past it and
// reads faster than the decoder, every sample read is either silence or the file's sample at
// the read position.

#include "modules/control/MediaStream.h"
#include "tests/modules/instruments/sampler/MemoryReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

constexpr int kRate = 48000;

TEST(MediaStreamRaceTest, ReadsAreTheFileOrSilenceWhileTheDecoderRuns)
{
    const int frames = 12 * kRate;
    std::vector<std::vector<float>> channels(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i)
    {
        channels[0][static_cast<std::size_t>(i)] = static_cast<float>(i + 1) / frames;
        channels[1][static_cast<std::size_t>(i)] = -static_cast<float>(i + 1) / frames;
    }
    MediaStream stream(std::make_unique<ambrin::test::MemoryReader>(channels, kRate), kRate);
    ASSERT_TRUE(stream.NeedsReadAhead());

    std::atomic<bool> stop{false};
    std::thread decoder([&] {
        while (!stop.load())
            if (stream.useTimeSlice() != 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
    });

    const std::int64_t seeks[] = {0, 100, 2 * kRate, 3 * kRate - 64, 5 * kRate, 3 * kRate, 9 * kRate, 0};
    std::vector<float> left(256), right(256);
    int played = 0;
    int playedAhead = 0; // beyond the decoded head
    int wrong = 0;
    for (std::size_t k = 0; k < std::size(seeks) && wrong == 0; ++k)
    {
        stream.Seek(seeks[k]);
        for (int block = 0; block < 200; ++block)
        {
            const std::int64_t at = stream.ReadPosition();
            stream.Read(left.data(), right.data(), 256);
            for (int i = 0; i < 256; ++i)
            {
                const std::int64_t p = at + i;
                const float expected = p < frames ? channels[0][static_cast<std::size_t>(p)] : 0.0f;
                const float l = left[static_cast<std::size_t>(i)];
                const float r = right[static_cast<std::size_t>(i)];
                if (l == 0.0f && r == 0.0f)
                    continue;
                if (l != expected || r != -expected)
                {
                    ADD_FAILURE() << "at " << p << ": " << l << ", " << r << " for " << expected;
                    ++wrong;
                    break;
                }
                ++played;
                playedAhead += p >= stream.HeadLength();
            }
            // Every other stretch runs at twice the pace of real time, the rest far faster.
            if (k % 2 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(2600));
        }
    }
    stop = true;
    decoder.join();
    EXPECT_GT(played, 0);
    EXPECT_GT(playedAhead, kRate);
}

} // namespace

} // namespace ambrin
