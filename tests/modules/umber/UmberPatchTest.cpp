// The splitter as the player runs it: "Umber AMP" at the player's resynthesis entry 3, the
// Harmonics and Bow MOD modules at engine-parameter hosts, a fake tracker reporting one note,
// and the output stage splitting the splitter's transient (left) and tonal (right) outputs
// over chains 0 and 1.

#include "engine/core/LoadData.h"
#include "engine/player/TidewellPlayer.h"
#include "modules/umber/BowModModule.h"
#include "modules/umber/UmberAmpModule.h"
#include "modules/umber/UmberControls.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/modules/umber/UmberRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

constexpr int kHarmonicsHost = 13;
constexpr int kBowHost = 14;

class UmberPatchTest : public ::testing::TestWithParam<std::tuple<int, int>>
{
protected:
    UmberPatchTest()
    {
        rig.Place(TidewellPlayer::kTrackerEntry, tracker);
        rig.Place(TidewellPlayer::kResynthesisEntry, std::make_shared<UmberAmpProcessor>(rig.services, 3));
        LoadData none;
        rig.Place(kHarmonicsHost, std::make_shared<UmberHarmonicsProcessor>(rig.services, kHarmonicsHost, none));
        for (int c = 0; c < 2; ++c)
        {
            auto module = PassThrough(c == 0 ? "transient" : "tonal");
            chains[c].reserve(48000 * 3);
            module->onAudio = [this, c](SignalValue* value, TidewellFrame*) -> TidewellFrame* {
                float mixed[kSignalBlockSize];
                value->MixToBuffer(mixed);
                chains[c].insert(chains[c].end(), mixed, mixed + value->count);
                return nullptr;
            };
            rig.AddChain({rig.Place(6 + c, module)});
        }
        WriteRecognisedFrame(tracker->frame, {{4321, 57.0f}});
        for (HarmonicEntry& h : tracker->frame.notes[0].harmonics)
            h.measuredLevel = 0.3f;
    }

    void AddBowMod()
    {
        LoadData none;
        rig.Place(kBowHost, std::make_shared<UmberRoamProcessor>(rig.services, kBowHost, none));
    }
    void SetHarmonic(int slot, float x)
    {
        rig.services.grid.GetEditRow(kHarmonicsHost)[slot].StoreValue(x);
        rig.services.grid.PublishGrid();
        ASSERT_TRUE(rig.services.grid.CopyPendingGrid());
    }
    // The 220 Hz tone of five harmonics (0.1 each) for the given seconds, where the note ends,
    // then a 330 Hz tone; whole blocks.
    void Play(double seconds, double silenceAfter)
    {
        const auto samples = static_cast<std::size_t>((seconds + silenceAfter) * rate);
        const std::size_t total = (samples + static_cast<std::size_t>(block) - 1) / static_cast<std::size_t>(block) *
                                  static_cast<std::size_t>(block);
        input.resize(total);
        for (std::size_t n = 0; n < total; ++n)
        {
            // After the note another sound, which no voice should touch once the voice is gone.
            const double t = static_cast<double>(n) / rate;
            double x = 0.2 * std::sin(2.0 * M_PI * 330.0 * t);
            if (n < static_cast<std::size_t>(seconds * rate))
            {
                x = 0.0;
                for (int h = 1; h <= 5; ++h)
                    x += 0.1 * std::sin(2.0 * M_PI * 220.0 * h * t);
            }
            input[n] = static_cast<float>(x);
        }
        noteEnd = static_cast<std::size_t>(seconds * rate);
        for (std::size_t start = 0; start < total; start += static_cast<std::size_t>(block))
        {
            tracker->answers = start < noteEnd;
            SignalValue in = MonoValue(block, [&](int i) { return input[start + static_cast<std::size_t>(i)]; });
            ASSERT_EQ(rig.Run(in, output, rate), 1);
        }
    }
    double Level(int chain, int harmonic, double from, double to) const
    {
        return AmplitudeAt(chains[chain], 220.0 * harmonic, rate, static_cast<std::size_t>(from * rate),
                           static_cast<std::size_t>(to * rate));
    }

    const int rate = std::get<0>(GetParam());
    const int block = std::get<1>(GetParam());
    PlayerRig rig;
    std::shared_ptr<FakeTracker> tracker = std::make_shared<FakeTracker>(0);
    StereoBlock output{};
    std::vector<float> chains[2];
    std::vector<float> input;
    std::size_t noteEnd = 0;
};

TEST_P(UmberPatchTest, TheTonalChainCarriesTheNotesHarmonicsAndHarmonicsSlidersShapeThem)
{
    AddBowMod();
    SetHarmonic(2, 0.45f); // unity
    Play(1.0, 0.0);
    ASSERT_EQ(chains[1].size(), input.size());
    for (int h = 1; h <= 5; ++h)
    {
        SCOPED_TRACE(h);
        const double tonal = Level(1, h, 0.5, 1.0);
        const double transient = Level(0, h, 0.5, 1.0);
        EXPECT_NEAR(Db(tonal / (h == 2 ? 0.1 : 0.119)), 0.0, 1.0);
        EXPECT_LT(Db(transient / tonal), -30.0);
    }

    // H2 at 0: (2 * 0.1 / 1.1)^2, 29.6 dB down. Every other band's skirt passes 440 Hz 30 dB
    // or more down, and together they reach -16 dB, so the other sliders are at 0 in both runs;
    // harmonics 9 .. 11 have no slider, and their skirts still hold the drop to about 26 dB.
    auto harmonic2 = [&](float x) {
        chains[0].clear();
        chains[1].clear();
        for (int s = 1; s <= 8; ++s)
            SetHarmonic(s, 0.0f);
        SetHarmonic(2, x);
        Play(1.0, 0.0);
        return Level(1, 2, 0.5, 1.0);
    };
    const double unity = harmonic2(0.45f);
    EXPECT_NEAR(Db(unity / 0.1), 0.0, 1.0);
    const double drop = Db(harmonic2(0.0f) / unity);
    EXPECT_LT(drop, -25.0);
    EXPECT_GT(drop, -30.6);
}

TEST_P(UmberPatchTest, WithoutBowModTheSplitterLetsTheInputThroughAgainSoonAfterTheNoteEnds)
{
    Play(0.5, 0.6);
    ASSERT_EQ(chains[0].size(), input.size());
    EXPECT_GT(Level(1, 1, 0.25, 0.5), 0.05);
    // The voice releases over 2.25 x 100 ms; the next block passes the input untouched.
    const std::size_t from = noteEnd + static_cast<std::size_t>(0.230 * rate) + static_cast<std::size_t>(block);
    for (std::size_t n = from; n < input.size(); ++n)
    {
        ASSERT_EQ(chains[0][n], input[n]) << n;
        ASSERT_EQ(chains[1][n], 0.0f) << n;
    }
}

TEST_P(UmberPatchTest, BlocksThroughThePlayerAllocateNothing)
{
    AddBowMod();
    Play(0.3, 0.0); // warm: the voice is made and the chains' captures have their room
    SignalValue in = MonoValue(block, [](int i) { return 0.1 * std::sin(0.06 * i); });
    AllocationCounter counter;
    for (int b = 0; b < 40; ++b)
        rig.Run(in, output, rate);
    EXPECT_EQ(counter.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, UmberPatchTest,
                         ::testing::Combine(::testing::Values(44100, 48000), ::testing::Values(128, 256)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& p) {
                             return std::to_string(std::get<0>(p.param)) + "Hz" + std::to_string(std::get<1>(p.param));
                         });

} // namespace

} // namespace ambrin
