#include "trackers/RecogniserExchange.h"

#include "engine/core/NoteFrame.h"
#include "engine/core/OffAudioService.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// GCC 12's atomic shared pointer unlocks after a load with a relaxed store, so the race
// detector sees its internal pointer read unordered with the next writer's swap (a known
// report of the library, not of its users). Our own accesses stay checked.
extern "C" const char* __tsan_default_suppressions() { return "race:std::_Sp_atomic\n"; }
#endif

namespace ambrin {
namespace {

// Holds the off-audio service's thread inside its Service until released, so that nothing
// empties a retire ring behind the test's back.
class StalledService final : public OffAudioService::Task
{
public:
    StalledService()
    {
        OffAudioService::Add(this);
        entered.wait(false);
    }
    ~StalledService() override
    {
        released = true;
        OffAudioService::Remove(this);
    }
    void Service() override
    {
        entered = true;
        entered.notify_all();
        while (!released.load())
            std::this_thread::yield();
    }

private:
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
};

std::vector<float> Tone(int rate, double hz)
{
    std::vector<float> samples(256);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.05 * std::sin(2.0 * M_PI * hz * double(i) / double(rate)));
    return samples;
}

TEST(RecogniserExchange, SwapsInOnlyASpareOfTheRateAndRetiresTheReplacedSet)
{
    RecogniserExchange exchange;
    EXPECT_FALSE(exchange.SwapIn(2, 44100, 0.1f)); // nothing built yet
    EXPECT_FALSE(exchange.SwapIn(0, 44100, 0.1f));
    exchange.Service(48000, 0.2f);
    EXPECT_FALSE(exchange.SwapIn(2, 44100, 0.1f)); // spares of another rate
    EXPECT_EQ(exchange.Main(), nullptr);
    exchange.Service(44100, 0.2f);

    EXPECT_TRUE(exchange.SwapIn(2, 44100, 0.3f));
    const std::shared_ptr<RecognitionProcessor> poly = exchange.Main();
    ASSERT_NE(poly, nullptr);
    EXPECT_NE(exchange.Secondary(), nullptr);
    EXPECT_FLOAT_EQ(poly->GetThreshold(), 0.3f);
    EXPECT_FALSE(exchange.SwapIn(2, 44100, 0.3f)); // its spare is used up until the next service

    const std::weak_ptr<RecognitionProcessor> replaced = poly;
    {
        const StalledService stalled;
        {
            test::AllocationCounter counter;
            EXPECT_TRUE(exchange.SwapIn(1, 44100, 0.3f));
            EXPECT_EQ(counter.count(), 0);
        }
        EXPECT_EQ(exchange.Secondary(), nullptr);
        EXPECT_EQ(poly.use_count(), 2); // this copy and the retired set: the swap freed nothing
    }
    exchange.Service(44100, 0.2f);
    EXPECT_EQ(poly.use_count(), 1);
    EXPECT_TRUE(exchange.SwapIn(2, 44100, 0.3f)); // refilled
}

// A mode change races the message thread's service (spares rebuilt for a new rate, retired
// sets freed, the threshold set) and the panel's copies of the running recogniser; the audio
// thread runs whichever recognisers it holds.
TEST(RecogniserExchange, ModeChangesRaceTheServiceAndThePanel)
{
    RecogniserExchange exchange;
    exchange.Service(44100, 0.2f);
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::atomic<int> rate{44100};

    std::thread audio([&] {
        const std::vector<float> a = Tone(44100, 220.0);
        TidewellFrame frame;
        RecognitionResult result;
        int kind = 0;
        for (int i = 0; !done.load() || i < 64; ++i)
        {
            const int wanted = 1 + (i / 3) % 3;
            if (wanted != kind && exchange.SwapIn(wanted, rate.load(), 0.1f))
            {
                kind = wanted;
                swaps.fetch_add(1);
            }
            if (const std::shared_ptr<RecognitionProcessor> main = exchange.Main())
                main->Process(a.data(), 256, 0, &frame, &result);
            if (const std::shared_ptr<RecognitionProcessor> hint = exchange.Secondary())
                hint->Process(a.data(), 256, 0, &frame, &result);
        }
    });
    std::thread panel([&] {
        float sum = 0.0f;
        while (!done.load())
            if (const std::shared_ptr<RecognitionProcessor> main = exchange.Main())
                sum += main->GetThreshold() + main->GetMeter() * 0.0f;
        EXPECT_GE(sum, 0.0f);
    });

    // At least 12 passes, and on until the audio side has swapped twice: on a loaded machine
    // every pass may end before the audio thread first asks.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int pass = 0; pass < 12 || (swaps.load() < 2 && std::chrono::steady_clock::now() < giveUp); ++pass)
    {
        if (pass % 4 == 3)
            rate.store(rate.load() == 44100 ? 48000 : 44100); // every spare rebuilt
        exchange.Service(rate.load(), 0.2f);
        exchange.ApplyThreshold(0.1f);
        std::this_thread::yield();
    }
    done.store(true);
    audio.join();
    panel.join();
    exchange.Service(rate.load(), 0.2f);
    EXPECT_GT(swaps.load(), 1);
}

} // namespace
} // namespace ambrin
