// The Viduvu's display hand-over: a writer publishing as fast as it can and a reader taking
// copies at the same time; the reader never sees a copy half written, and both sides go on.
// Also built under ThreadSanitizer.

#include "modules/umber/viduvu/DisplayExchange.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace ambrin {

namespace {

struct Picture
{
    std::array<int, 512> values{};
};

TEST(ViduvuDisplayExchange, AReaderNeverSeesACopyBeingWrittenAndNeitherSideWaits)
{
    Viduvu::DisplayExchange<Picture> exchange;
    std::atomic<bool> done{false};
    int published = 0;
    int skipped = 0;
    std::thread writer([&] {
        for (int n = 1; n <= 20000; ++n)
        {
            if (exchange.Publish([n](Picture& p) { p.values.fill(n); }))
                ++published;
            else
                ++skipped;
        }
        done = true;
    });
    int reads = 0;
    int newest = 0;
    Picture seen;
    while (!done.load() || reads == 0)
    {
        if (!exchange.Read(seen))
            continue;
        ++reads;
        for (const int v : seen.values)
            ASSERT_EQ(v, seen.values[0]);
        ASSERT_GE(seen.values[0], newest) << "copies arrive in order";
        newest = seen.values[0];
    }
    writer.join();
    EXPECT_GT(published, 0);
    EXPECT_EQ(published + skipped, 20000);
    EXPECT_GT(reads, 0);
    ASSERT_TRUE(exchange.Read(seen)); // the writer is gone: the newest copy stays
    EXPECT_GE(seen.values[0], newest);
}

TEST(ViduvuDisplayExchange, AHeldCopyIsNotOverwritten)
{
    Viduvu::DisplayExchange<Picture> exchange;
    Picture out;
    EXPECT_TRUE(exchange.Read(out));
    EXPECT_EQ(out.values[0], 0);
    EXPECT_TRUE(exchange.Publish([](Picture& p) { p.values.fill(1); }));
    EXPECT_TRUE(exchange.Publish([](Picture& p) { p.values.fill(2); }));
    EXPECT_TRUE(exchange.Read(out));
    EXPECT_EQ(out.values[0], 2);
}

} // namespace

} // namespace ambrin
