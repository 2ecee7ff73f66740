/*
 * Checks the spectrum effect by sending silence and sines through a processor and reading back the
 * 256 values it displays, where a smaller value means a louder band. Audio fills the display,
 * while painting handles the mouse press that toggles the freeze and emits the grid and curve
 * sprites. The fixture joins the two sides: tests set a sample rate, run blocks, then compare
 * display snapshots or inspect the sprites collected by the fake API. The sample rate has to be
 * set before the audio runs for the measured values to be expected.
 */
#include "modules/effects/SpectrumModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "render/CurveSprite.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

class SpectrumTest : public ::testing::Test
{
protected:
    SpectrumModule& Of(SpectrumProcessor& p) { return *static_cast<SpectrumModule*>(p.module); }
    SpectrumModule& spectrum() { return Of(processor); }
    std::vector<float> Display(SpectrumProcessor& p)
    {
        // The display's elements are read through load(), so they are copied into plain floats
        // that can be compared as a whole vector.
        std::vector<float> v;
        for (const auto& d : Of(p).display)
            v.push_back(d.load());
        return v;
    }
    void Paint(InputSnapshot mouse = {})
    {
        processor.Refresh();
        processor.Paint(area, mouse, {}, nullptr);
    }
    void Press()
    {
        InputSnapshot s;
        // The point (200, 300) lies inside the area, which spans x 100 to 700 and y 200 to 550, so
        // the press counts as one on the curve.
        s.x = 200;
        s.y = 300;
        s.down = 1;
        s.pressed = 1;
        Paint(s);
    }
    static int Loudest(const std::vector<float>& display)
    {
        // The scale is inverted, with 1 at the bottom, so the loudest band is the smallest value;
        // on a tie the lowest band wins.
        return static_cast<int>(std::min_element(display.begin(), display.end()) - display.begin());
    }

    // Declaration order matters: the processor is constructed from api and state, so both must
    // come before it.
    FakeMainAPI api;
    LoadData state;
    SpectrumProcessor processor{api, 8, state};
    SpriteEntry area{0, 100.0f, 200.0f, 600.0f, 350.0f};
};

TEST_F(SpectrumTest, SilenceShowsTheBottomOfTheScale)
{
    EXPECT_EQ(processor.GetName(), "Spectrum");
    EXPECT_EQ(spectrum().GetPanelStyle().width, 6.0f);
    EXPECT_EQ(Display(processor), std::vector<float>(256, 0.0f)) << "nothing measured yet";
    processor.SetSampleRate(44100, 256);
    RunMono(processor, std::vector<float>(512, 0.0f));
    // Measured silence gives 1 in all bands, unlike the 0 that stands there before the first
    // block.
    EXPECT_EQ(Display(processor), std::vector<float>(256, 1.0f));
    EXPECT_NEAR(spectrum().frequencies[0], 280.0, 1e-4);
    EXPECT_NEAR(spectrum().frequencies[255], 5000.0, 1e-3);
}

TEST_F(SpectrumTest, ASinePeaksOnTheBandNearestItsFrequency)
{
    for (const int rate : {44100, 48000})
        for (const double f : {500.0, 1000.0, 3000.0})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, sine " << f);
            processor.SetSampleRate(rate, 256);
            RunMono(processor, Sine(f, rate, 8192, 0.5));
            // Bands are spaced evenly in log frequency from 280 Hz at 0 to 5000 Hz at 255. For
            // 1000 Hz this gives 112.6, and the tolerance of half a band then accepts band 113
            // alone.
            const double expected = 255.0 * std::log(f / 280.0) / std::log(5000.0 / 280.0);
            EXPECT_NEAR(Loudest(Display(processor)), expected, 0.5 + 1e-9);
            const std::vector<float> d = Display(processor);
            EXPECT_LT(d[static_cast<std::size_t>(Loudest(d))], 0.3f);
            EXPECT_GT(d[0] + d[255], 0.8f) << "bands far away stay low";
        }
}

TEST_F(SpectrumTest, APressFreezesTheCurveWhileTheBankRuns)
{
    LoadData other;
    // A second processor hears the same audio but is never pressed, so it shows what the display
    // would hold without the freeze.
    SpectrumProcessor reference{api, 9, other};
    processor.SetSampleRate(48000, 256);
    reference.SetSampleRate(48000, 256);
    const std::vector<float> low = Sine(600, 48000, 4096, 0.4);
    const std::vector<float> high = Sine(2500, 48000, 2048, 0.4);
    RunMono(processor, low);
    RunMono(reference, low);

    Press();
    EXPECT_TRUE(spectrum().frozen.load());
    const std::vector<float> frozen = Display(processor);
    RunMono(processor, high);
    RunMono(reference, high);
    EXPECT_EQ(Display(processor), frozen);

    Press();
    EXPECT_FALSE(spectrum().frozen.load());
    // One block after the release must be enough to match the reference. That works only if the
    // frozen processor kept analysing the high sine in the meantime.
    const std::vector<float> last = Sine(2500, 48000, 256, 0.4);
    RunMono(processor, last);
    RunMono(reference, last);
    EXPECT_EQ(Display(processor), Display(reference)) << "the current spectrum at once";

    InputSnapshot taken;
    taken.x = 200;
    taken.y = 300;
    taken.down = taken.pressed = 1;
    // This press is inside the area but marked as handled; the next one is unhandled but at x 50,
    // left of the area's edge at 100.
    taken.handled = 1;
    Paint(taken);
    InputSnapshot outside;
    outside.x = 50;
    outside.y = 300;
    outside.down = outside.pressed = 1;
    Paint(outside);
    EXPECT_FALSE(spectrum().frozen.load()) << "a press already taken, or outside, changes nothing";
}

TEST_F(SpectrumTest, OnlyMonoAndStereoAreAnalysedAndTheAudioPassesBitForBit)
{
    processor.SetSampleRate(44100, 256);
    const std::vector<float> x = Sine(1000, 44100, 1024, 0.7);
    EXPECT_EQ(RunMono(processor, x), x);
    const std::vector<float> y = Sine(777, 44100, 1024, 0.3);
    const StereoSignal out = RunStereo(processor, {x, y});
    EXPECT_EQ(out.left, x);
    EXPECT_EQ(out.right, y);

    const std::vector<float> before = Display(processor);
    SignalValue many(256);
    MultiChannelBlock* m = many.MakeMultiChannel();
    // A loud block of an unsupported kind: had it been analysed, the display would differ from the
    // copy taken before.
    std::fill(std::begin(m->pairs[0].left), std::end(m->pairs[0].left), 0.9f);
    TidewellFrame frame;
    EXPECT_EQ(processor.ProcessAudio(&many, &frame), &frame);
    EXPECT_EQ(Display(processor), before);
    EXPECT_EQ(m->pairs[0].left[7], 0.9f);
}

TEST_F(SpectrumTest, TheGridAndTheCurveArePlacedOnTheLogarithmicAxis)
{
    processor.SetSampleRate(44100, 256);
    RunMono(processor, Sine(1000, 44100, 2048, 0.5));
    Paint();

    const std::vector<SpriteEntry>& sprites = processor.api.GetSprites();
    std::vector<const SpriteEntry*> grid;
    // The null check keeps untextured sprites from matching if the grid texture itself were null.
    for (const SpriteEntry& s : sprites)
        if (s.texture != nullptr && s.texture == spectrum().gridTexture)
            grid.push_back(&s);
    ASSERT_EQ(grid.size(), 28u + 3u);
    // Band i is drawn at i/256 of the width, hence the factor 255/256. For 1000 Hz the result is
    // 0.440, or x = 364 in this area.
    const auto place = [](double f) { return std::log(f / 280.0) / std::log(5000.0 / 280.0) * 255.0 / 256.0; };
    // k runs on through both loops, so the order is checked too: 28 thin lines from 300 to 3000
    // Hz, then three wide ones. Subtracting half the width centres each line on its frequency.
    std::size_t k = 0;
    for (int f = 300; f <= 3000; f += 100, ++k)
    {
        EXPECT_NEAR(grid[k]->x, area.x + (place(f) - 0.001) * area.w, 1e-3) << f;
        EXPECT_NEAR(grid[k]->w, 0.002 * area.w, 1e-4);
        EXPECT_EQ(grid[k]->y, area.y);
        EXPECT_EQ(grid[k]->h, area.h);
    }
    for (const double f : {1000.0, 2000.0, 3000.0})
    {
        EXPECT_NEAR(grid[k]->x, area.x + (place(f) - 0.004) * area.w, 1e-3) << f;
        EXPECT_NEAR(grid[k]->w, 0.008 * area.w, 1e-4);
        ++k;
    }
    EXPECT_FALSE(spectrum().gridTexture->IsEmpty()) << "the name plate paints the grid texture";

    std::vector<const SpriteEntry*> curves;
    for (const SpriteEntry& s : sprites)
        if (s.kind == static_cast<int>(SpriteKind::ValueLine))
            curves.push_back(&s);
    ASSERT_EQ(curves.size(), 1u);
    const CurveSpriteData curve = ReadCurveSprite(*curves[0]);
    EXPECT_EQ(curve.count, 256);
    // Compares addresses: the sprite points into the module's shown array instead of carrying its
    // own values.
    EXPECT_EQ(curve.values, spectrum().shown.data());
    EXPECT_NEAR(curve.thickness, 0.01f * area.h / 700.0f, 1e-7);
    EXPECT_EQ(curves[0]->colour, 0xff008000u);
    EXPECT_EQ(spectrum().shown[100], spectrum().display[100].load());
}

TEST_F(SpectrumTest, PrepareAndBlocksAllocateNothing)
{
    SignalValue value(256);
    TidewellFrame frame;
    // Counting starts after the value and frame exist, so it covers just the prepares, including a
    // change of rate, and the blocks.
    AllocationCounter counter;
    for (const int rate : {44100, 48000})
    {
        processor.SetSampleRate(rate, 256);
        for (int block = 0; block < 10; ++block)
        {
            MonoBlock* mono = value.ToMono();
            mono->samples[block] = 0.5f;
            processor.ProcessAudio(&value, &frame);
        }
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
