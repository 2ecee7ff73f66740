// The shared voice engine of the samplers: region loading and rebasing, conversion to the
// engine's rate, and voices rendered block by block from scripted note frames.

#include "modules/instruments/sampler/SamplerVoices.h"

#include "engine/grid/ParameterSlot.h"
#include "tests/modules/instruments/SynthTestSupport.h"
#include "tests/modules/instruments/sampler/SamplerTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Positions count samples of the file. With the default loop of 0, 0 the region has no loop, and
// an end of 0 makes LoadRegionSamples take the file's length.
SampleRegion Region(std::int32_t start, std::int32_t end, std::int32_t loopStart = 0, std::int32_t loopEnd = 0)
{
    SampleRegion r;
    r.sampleStart = start;
    r.sampleEnd = end;
    r.loopStart = loopStart;
    r.loopEnd = loopEnd;
    return r;
}

// A sawtooth that repeats every 1000 samples, so a value tells which file sample it came from:
// sample 57 is 0.057 on the first channel and -0.0285 on the second. Values stay below full scale,
// so a test that wants a channel discarded has to write a larger one itself.
MemoryReader Ramp(int frames, int channels = 1, double rate = 44100.0)
{
    std::vector<std::vector<float>> data(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            data[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                static_cast<float>((i % 1000) / 1000.0) * (c == 0 ? 1.0f : -0.5f);
    return MemoryReader(std::move(data), rate);
}

// The cases stand on both sides of each limit: a span of 2,000,001 is refused, 1,920,000 to
// 2,000,000 loads without reading, 101 to 1,919,999 is read, and 100 loads without reading.
TEST(SamplerVoicesTest, TheSpanDecidesWhetherARegionLoadsAndWhetherItsDataIsRead)
{
    struct Case
    {
        std::int32_t end;
        bool result;
        bool read;
    } cases[] = {
        {2000001, false, false}, {2000000, true, false}, {1920000, true, false},
        {1919999, true, true},   {101, true, true},      {100, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.end);
        // The file has 4000 frames, far fewer than the longest spans. The region's end is not cut
        // to it: for the end 1,919,999 the data length is still expected to be 1,920,299.
        MemoryReader reader = Ramp(4000, 2);
        SampleRegion r = Region(0, c.end);
        ASSERT_EQ(LoadRegionSamples(r, reader), c.result);
        if (!c.result)
        {
            EXPECT_EQ(r.sampleEnd, c.end); // nothing changed
            EXPECT_EQ(r.leftSamples, nullptr);
            continue;
        }
        EXPECT_EQ(r.leftSamples != nullptr, c.read);
        EXPECT_EQ(r.rightSamples != nullptr, c.read);
        // A rate of 0 goes with a region that loaded without data, so success alone does not mean
        // that there are samples to play.
        EXPECT_EQ(r.sampleRate, c.read ? 44100.0f : 0.0f);
        EXPECT_EQ(reader.reads > 0, c.read);
        if (c.read)
        {
            // The data hold 300 zeros after the region's end. For the end 101 that makes 401
            // samples, with 101 to 400 zero although the file goes on with 0.101 there.
            EXPECT_EQ(r.dataLength, c.end + 300);
            EXPECT_FLOAT_EQ(r.leftSamples[57], 0.057f);
            EXPECT_FLOAT_EQ(r.rightSamples[57], -0.0285f);
            const bool padded = std::all_of(r.leftSamples.get() + c.end, r.leftSamples.get() + c.end + 300,
                                            [](float v) { return v == 0.0f; });
            EXPECT_TRUE(padded);
        }
    }
}

TEST(SamplerVoicesTest, ReadingStartsAtSampleStartAndAChannelAboveFullScaleIsDiscarded)
{
    MemoryReader reader = Ramp(5000, 2);
    // Sample 3000 lies inside the region 2500 to 4000, so the peak is met while reading. It costs
    // the region its right channel, and the left one is kept.
    reader.channels[1][3000] = -1.5f;
    SampleRegion r = Region(2500, 4000);
    ASSERT_TRUE(LoadRegionSamples(r, reader));
    ASSERT_NE(r.leftSamples, nullptr);
    EXPECT_FLOAT_EQ(r.leftSamples[0], 0.5f); // file sample 2500
    EXPECT_EQ(r.rightSamples, nullptr);
    EXPECT_EQ(r.sampleStart, 0);
    EXPECT_EQ(r.sampleEnd, 1500);

    MemoryReader mono = Ramp(5000, 1);
    // With a single channel above full scale no data are left at all, yet the load still succeeds
    // and the end is still taken from the file.
    mono.channels[0][10] = 1.01f;
    SampleRegion m = Region(0, 0); // end 0: the file's length
    ASSERT_TRUE(LoadRegionSamples(m, mono));
    EXPECT_EQ(m.sampleEnd, 5000);
    EXPECT_EQ(m.leftSamples, nullptr);

    MemoryReader failing = Ramp(5000, 1);
    // A failed read is not a refusal: the region loads, but without samples and with a rate of 0,
    // like one whose span was not read.
    failing.failReads = true;
    SampleRegion f = Region(0, 1000);
    ASSERT_TRUE(LoadRegionSamples(f, failing));
    EXPECT_EQ(f.leftSamples, nullptr);
    EXPECT_EQ(f.sampleRate, 0.0f);
}

TEST(SamplerVoicesTest, PositionsAreRebasedOntoTheReadData)
{
    // Positions that lie after the start have it subtracted: 1000 to 5000 with the loop 2000 to
    // 4000 becomes 0 to 4000 with the loop 1000 to 3000. A loop start of 500 would become -500 and
    // is held at 0.
    struct Case
    {
        SampleRegion in;
        std::int32_t end, loopStart, loopEnd;
    } cases[] = {
        {Region(1000, 5000), 4000, 0, 0},                   // no loop
        {Region(1000, 5000, 2000, 4000), 4000, 1000, 3000}, // loop inside
        {Region(1000, 5000, 500, 4000), 4000, 0, 3000},     // loop start before the start
        {Region(1000, 5000, 4000, 4000), 4000, 0, 3000},    // loop start not below its end
        {Region(1000, 5000, 0, 800), 4000, 0, 800},         // loop end before the start stays
        {Region(0, 1000, 0, 3000), 1000, 0, 3000},          // the span reaches the loop end
        {Region(0, 1000, 900, 1000), 1000, 0, 1000},        // loop start within 300 of the span
        {Region(0, 1000, 600, 1000), 1000, 600, 1000},      // 600 + 300 < 1000
        {Region(0, 100000, 10, 1920000), 100000, 0, 48000}, // a loop end from 1,920,000 on
        {Region(0, 30000, 10, 1950000), 30000, 0, 1950000}, // 0..48,000, then cut to the span
        {Region(0, 1000, 10, 3000000), 1000, 10, 3000000},  // too long: nothing changes
    };
    // The last two: the span of the first is 1,950,000 (no read, loop replaced, span holds it);
    // the second is refused.
    for (const Case& c : cases)
    {
        // Loading rewrites the region in place, so it works on a copy and c.in stays available for
        // the trace and for the refused case.
        SampleRegion r = c.in;
        MemoryReader reader = Ramp(6000);
        const bool loaded = LoadRegionSamples(r, reader);
        SCOPED_TRACE(std::to_string(c.in.sampleStart) + " " + std::to_string(c.in.sampleEnd) + " " +
                     std::to_string(c.in.loopStart) + " " + std::to_string(c.in.loopEnd));
        EXPECT_EQ(loaded, c.in.loopEnd != 3000000);
        EXPECT_EQ(r.sampleEnd, c.end);
        EXPECT_EQ(r.loopStart, c.loopStart);
        // The expected 1950000 in the table only marks its row. The loop end really checked there
        // is 48000, because the replacement loop is not cut any shorter by its long span.
        EXPECT_EQ(r.loopEnd, c.loopEnd == 1950000 ? 48000 : c.loopEnd);
        // After a load the data begin at the region's start, so the start becomes 0. A refused
        // region must keep the one it had.
        EXPECT_EQ(r.sampleStart, loaded ? 0 : c.in.sampleStart);
    }
}

TEST(SamplerVoicesTest, ConversionStepsLengthsAndPositionsFollowTheRates)
{
    // Converting needs a real difference in rate: 0.4 Hz is left alone, and so is 22,050 onto
    // 8000, a step of about 2.76. The low-pass is expected at step 0.5, but not at 0.91875 or
    // 1.088.
    struct Case
    {
        float regionRate;
        double engineRate;
        bool converted;
        bool filtered;
    } cases[] = {
        {22050.0f, 44100.0, true, true},   {44100.0f, 48000.0, true, false}, {48000.0f, 44100.0, true, false},
        {44100.4f, 44100.0, false, false}, {22050.0f, 8000.0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.regionRate) + " onto " + std::to_string(c.engineRate));
        MemoryReader reader(std::vector<std::vector<float>>{Sine(20000, 440.0, c.regionRate)}, c.regionRate);
        std::vector<SampleRegion> regions{Region(0, 20000, 1000, 19000)};
        ASSERT_TRUE(LoadRegionSamples(regions[0], reader));
        // ResampleRegions replaces the samples, so the input is copied first. It includes the 300
        // zeros after the end, which the interpolation also reads.
        const std::vector<float> original(regions[0].leftSamples.get(), regions[0].leftSamples.get() + 20300);
        ResampleRegions(regions, c.engineRate);
        const SampleRegion& r = regions[0];
        if (!c.converted)
        {
            EXPECT_EQ(r.sampleRate, c.regionRate);
            EXPECT_EQ(r.sampleEnd, 20000);
            EXPECT_EQ(r.dataLength, 20300);
            continue;
        }
        // The step s is the number of input samples per output sample. From 22,050 onto 44,100 it
        // is 0.5, so the end 20000 becomes 40000 and the loop 1000 to 19000 becomes 2000 to 38000.
        // From 44,100 onto 48,000 it is 0.91875, and the end is 21768.7, rounded to 21769.
        const double s = c.regionRate / c.engineRate;
        const auto n = static_cast<std::int32_t>(std::floor(20000 / s + 0.5));
        EXPECT_EQ(r.sampleRate, static_cast<float>(c.engineRate));
        EXPECT_EQ(r.sampleEnd, n);
        // One sample more than the new end is kept, so that position n itself can still be read.
        EXPECT_EQ(r.dataLength, n + 1);
        EXPECT_EQ(r.loopStart, static_cast<std::int32_t>(std::floor(1000 / s + 0.5)));
        EXPECT_EQ(r.loopEnd, static_cast<std::int32_t>(std::floor(19000 / s + 0.5)));
        // The expected data come from the same two functions, called in the same order, and are
        // compared bit for bit. This pins the step, the input length and the cutoff of 0.5 * s
        // that ResampleRegions uses; the quality of the functions themselves is tested separately
        // below.
        std::vector<float> expected = InterpolateChannel(original.data(), 20300, s, n + 1);
        if (c.filtered)
            LowPassChannel(expected, 0.5 * s);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.leftSamples.get()));
    }
}

TEST(SamplerVoicesTest, TheInterpolatorHasNoDelayAndTheLowPassIsAButterworthAtItsCutoff)
{
    // A polynomial of degree 4 is reproduced exactly at the scaled positions.
    std::vector<float> poly(400);
    auto p = [](double x) { return 1e-10 * (x - 100) * (x - 150) * (x - 200) * (x - 250) + 0.001 * x; };
    for (int i = 0; i < 400; ++i)
        poly[static_cast<std::size_t>(i)] = static_cast<float>(p(i));
    for (double step : {0.5, 0.25, 2.0 / 3.0, 1.0})
    {
        const std::vector<float> out = InterpolateChannel(poly.data(), 400, step, 200);
        // The first ten outputs are left out, because near the start of the data there are too few
        // earlier samples to interpolate from.
        for (int j = 10; j < 200; j += 7)
            EXPECT_NEAR(out[static_cast<std::size_t>(j)], p(j * step), 2e-4) << step << " at " << j;
    }

    // A click lands at its scaled position: exactly at step 0.5, within a sample (the rounding
    // of the removed delay to whole outputs) from 44.1 onto 48 kHz.
    std::vector<float> click(3000, 0.0f);
    click[1000] = 1.0f;
    // Output j reads input position j * 0.5, so the click at input 1000 belongs at output 2000. A
    // delay left in by the interpolator would move the peak.
    const std::vector<float> doubled = InterpolateChannel(click.data(), 3000, 0.5, 6000);
    EXPECT_EQ(std::max_element(doubled.begin(), doubled.end()) - doubled.begin(), 2000);
    EXPECT_FLOAT_EQ(doubled[2000], 1.0f);
    std::vector<SampleRegion> regions{Region(0, 3000)};
    MemoryReader reader(std::vector<std::vector<float>>{click}, 44100.0);
    ASSERT_TRUE(LoadRegionSamples(regions[0], reader));
    ResampleRegions(regions, 48000.0);
    const float* out = regions[0].leftSamples.get();
    const auto peak = std::max_element(out, out + regions[0].dataLength) - out;
    EXPECT_NEAR(static_cast<double>(peak), 1000 / 0.91875, 1.0);

    // The low-pass: unity at DC, -3 dB at the cutoff, from zero state.
    for (double cutoff : {0.25, 0.1})
    {
        const int count = 20000;
        std::vector<float> dc(count, 0.5f);
        LowPassChannel(dc, cutoff);
        EXPECT_NEAR(dc.back(), 0.5, 1e-5);
        // At a rate of 1 the frequency is in cycles per sample, the unit of the cutoff, so the
        // tone lies exactly on the cutoff.
        std::vector<float> tone = Sine(count, cutoff, 1.0, 1.0);
        LowPassChannel(tone, cutoff);
        // The RMS is taken over the second half, after the filter has settled. Times the root of 2
        // it is the amplitude of a sine, which at -3 dB is 0.707 of the input's 1.0.
        EXPECT_NEAR(Rms(tone, count / 2, count) * std::numbers::sqrt2, std::sqrt(0.5), 2e-3) << cutoff;
    }
    // Values this small have to come out as exactly zero and not merely as something smaller.
    std::vector<float> tiny(10, 5e-9f);
    LowPassChannel(tiny, 0.25);
    EXPECT_EQ(tiny[0], 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Voices

// A row whose pressure, brightness and glide are constants.
struct ConstantRow
{
    explicit ConstantRow(float pressure = 1.0f, float brightness = 1.0f, float glide = 0.5f)
    {
        // The voice engine gets the cells as a plain array, so these indices must agree with the
        // ones it reads. The other 21 cells keep their default value.
        cells[3].StoreValue(pressure);
        cells[4].StoreValue(brightness);
        cells[5].StoreValue(glide);
    }
    ParameterSlot cells[24];
};

// A voice engine that plays one region for every note, rendered block by block.
struct VoiceRig
{
    explicit VoiceRig(SampleRegion r, double rate_ = 44100.0, SamplerBlockOptions o = {})
        : region(std::move(r)), rate(rate_), options(o)
    {
        value.count = 256;
    }

    // Renders one block into the signal value, appends it to left and right, and then steps the
    // script. A Start or End made between two calls is therefore in the frame that the next call
    // plays.
    void Block(int n = 256)
    {
        value.count = n;
        // The callback chooses the regions of a new voice. It hands over the address of the rig's
        // own region, so the rig must stay where it is while voices play.
        engine.Process(&value, script.frame, row.cells, rate, 0.0, options,
                       [this](SamplerVoice& v) { v.regions.push_back(&region); });
        const StereoBlock* s = value.AsStereo();
        left.insert(left.end(), s->left, s->left + n);
        right.insert(right.end(), s->right, s->right + n);
        script.Step();
    }

    SampleRegion region;
    double rate;
    SamplerBlockOptions options;
    SamplerVoiceEngine engine{1};
    ConstantRow row;
    FrameScript script;
    SignalValue value;
    std::vector<float> left, right;
};

// The whole region is the loop. It holds a whole number of periods, rounded to samples, so the
// jump back makes no audible step: 200 periods of 1000 Hz at 44,100 Hz are 8820 samples. The key
// centre is the note that plays it at its own pitch.
SampleRegion LoopedSine(double frequency, double rate, int periods, int key = 60, int channels = 1)
{
    const int length = static_cast<int>(std::lround(periods * rate / frequency));
    std::vector<std::vector<float>> data(static_cast<std::size_t>(channels), Sine(length, frequency, rate));
    MemoryReader reader(std::move(data), rate);
    SampleRegion r = Region(0, length, 0, length);
    r.keyCenter = key;
    // An ASSERT can't be used here, because it returns without a value and this function returns a
    // region.
    EXPECT_TRUE(LoadRegionSamples(r, reader));
    return r;
}

TEST(SamplerVoicesTest, ALooped1kHzSineAt22kHzPlaysAt1kHzOnA44kHzEngine)
{
    std::vector<SampleRegion> regions{LoopedSine(1000.0, 22050.0, 200)};
    // Conversion comes before the voice starts: 4410 samples at 22,050 Hz become 8820 at 44,100
    // Hz. Without it the tone would have the wrong pitch unless the voice made up for the rate.
    ResampleRegions(regions, 44100.0);
    VoiceRig rig(regions[0]);
    rig.script.Start(11, 60.0f, 127.0f);
    for (int b = 0; b < 60; ++b)
        rig.Block();
    // Measuring begins at sample 4410, a tenth of a second in, so the start of the note does not
    // count. The 60 blocks give 15,360 samples, enough for the range up to 15,000 below.
    EXPECT_NEAR(MeasureFrequency(rig.left, 44100.0, 4410, 1000.0, 0.2), 1000.0, 2.0);
    EXPECT_EQ(rig.left, rig.right); // one channel plays on both
    EXPECT_GT(Rms(rig.left, 4410, 15000), 0.1);
}

TEST(SamplerVoicesTest, AfterReleaseTheOutputIsExactlyZeroFromBlock184)
{
    VoiceRig rig(LoopedSine(1000.0, 44100.0, 200));
    rig.script.Start(12, 60.0f, 127.0f);
    for (int b = 0; b < 4; ++b)
        rig.Block();
    rig.script.End(12);
    // Four blocks have been played, so the release starts at sample 1024. Block 1 is the first one
    // rendered after End, and block 184 starts at 1024 + 183 * 256 = 47,872.
    const std::size_t releaseStart = rig.left.size();
    for (int b = 1; b <= 190; ++b)
        rig.Block();
    auto blockPeak = [&](int block) {
        const auto from = static_cast<std::ptrdiff_t>(releaseStart + static_cast<std::size_t>(block - 1) * 256);
        float peak = 0.0f;
        for (auto it = rig.left.begin() + from; it != rig.left.begin() + from + 256; ++it)
            peak = std::max(peak, std::abs(*it));
        return peak;
    };
    // Block 183 must still sound. Together with the zeros from 184 on this fixes the end of the
    // release to one block, about 1.07 seconds after it began.
    EXPECT_GT(blockPeak(183), 0.0f);
    for (int b = 184; b <= 190; ++b)
        EXPECT_EQ(blockPeak(b), 0.0f) << b;
    // The silence comes with the voice being removed from the table, so a finished note does not
    // hold its place.
    EXPECT_EQ(rig.engine.voices.Count(), 0);
}

TEST(SamplerVoicesTest, ALoudBlockIsZeroedWholeOnlyWithTheSafetyClamp)
{
    for (bool clamp : {true, false})
    {
        SamplerBlockOptions options;
        // The gain lifts the sine far above full scale. With the clamp the whole block is expected
        // to be zero rather than limited sample by sample; without it the peak passes through
        // above 10.
        options.outputGain = 30.0;
        options.safetyClamp = clamp;
        VoiceRig rig(LoopedSine(1000.0, 44100.0, 200), 44100.0, options);
        rig.script.Start(13, 60.0f, 127.0f);
        rig.Block();
        const float peak = *std::max_element(rig.left.begin(), rig.left.end());
        if (clamp)
            EXPECT_EQ(peak, 0.0f);
        else
            EXPECT_GT(peak, 10.0f);
    }
}

TEST(SamplerVoicesTest, ALoopJumpsBackToExactlyLoopStart)
{
    std::vector<float> ramp(3000);
    // The ramp ends just below 0.75, under full scale, so that loading keeps the channel.
    for (int i = 0; i < 3000; ++i)
        ramp[static_cast<std::size_t>(i)] = static_cast<float>(i) / 4000.0f;
    MemoryReader reader(std::vector<std::vector<float>>{ramp}, 44100.0);
    SampleRegion r = Region(0, 3000, 1000, 2000);
    r.keyCenter = 60;
    ASSERT_TRUE(LoadRegionSamples(r, reader));
    SamplerVoice v;
    v.pitch = 60.0f;
    v.level = 127.0;
    // Equal present and previous values keep the pressure constant over the block. The voice is
    // filled in by hand because RenderRegion is called here without the engine.
    v.pressure = v.previousPressure = 1.0;
    // The offset in semitones is chosen so that each frame moves the position by 1.3 samples.
    v.pitchOffset = 12.0 * std::log2(1.3);
    v.position = 1999.7f;
    StereoBlock block{};
    // The return value is the position after the last frame. Had the jump kept the 1.0 by which
    // 2001.0 overshoots the loop end, it would be 1004.9 and not 1003.9.
    const float end = RenderRegion(r, block, v, 44100.0, 1.0, 4);
    // 1999.7 plays, 2001.0 jumps to 1000 (fraction dropped), then 1001.3 and 1002.6.
    EXPECT_NEAR(end, 1003.9f, 1e-3);
}

TEST(SamplerVoicesTest, BrightnessOneUsesTheBrightFilterFormWithCutoffRatioOne)
{
    // With a constant input, level 127 and pressure 1, the filter alone shapes the output, so its
    // first two values can be worked out by hand.
    std::vector<float> constant(2000, 0.5f);
    MemoryReader reader(std::vector<std::vector<float>>{constant, constant}, 44100.0);
    SampleRegion r = Region(0, 2000);
    r.keyCenter = 60;
    ASSERT_TRUE(LoadRegionSamples(r, reader));
    for (double brightness : {1.0, 0.0})
    {
        SamplerVoice v;
        v.pitch = 60.0f;
        v.level = 127.0;
        v.pressure = v.previousPressure = 1.0;
        v.brightness = v.previousBrightness = brightness;
        StereoBlock block{};
        RenderRegion(r, block, v, 44100.0, 1.0, 2);
        // Brightness 0 lowers the cutoff by 70 semitones from the ratio 1, to about 0.0175.
        const double c = brightness == 1.0 ? 1.0 : std::pow(2.0, -70.0 / 12.0);
        const double J = std::exp(-2.0 * std::numbers::pi * c), K = 1.0 - J;
        const double s0 = 0.5 * K; // both forms from zero state
        // Above a ratio of 0.5 the input is added directly with the weight c - 0.5. For brightness
        // 1, K is 0.998 and the first output is 0.25 + 0.499 = 0.749; for brightness 0, K is 0.104
        // and it is 0.052.
        const double y0 = c > 0.5 ? (c - 0.5) * 0.5 + s0 : s0;
        // The bright form subtracts the old state where the other adds it, so the second state is
        // 0.498 for brightness 1 and 0.099 for brightness 0.
        const double s1 = c > 0.5 ? 0.5 * K - s0 * J : s0 * J + 0.5 * K;
        const double y1 = c > 0.5 ? (c - 0.5) * 0.5 + s1 : s1;
        EXPECT_NEAR(block.left[0], y0, 1e-6) << brightness;
        EXPECT_NEAR(block.left[1], y1, 1e-6) << brightness;
        EXPECT_EQ(block.left[1], block.right[1]);
    }
}

TEST(SamplerVoicesTest, TheFullPoolTakesTheQuietestReleasedVoiceElseNone)
{
    SamplerVoiceTable table(1);
    for (int id = 1; id <= SamplerVoiceTable::kVoices; ++id)
    {
        SamplerVoice* v = table.Start(id * 10);
        ASSERT_NE(v, nullptr);
        // Held voices get levels above 100, and the released ones are set far below that further
        // down.
        v->level = 100.0 + id;
    }
    EXPECT_EQ(table.Start(5), nullptr); // none released
    // Of the two released voices, 200 at level 2.0 is quieter than 300 at 3.0, so the new note
    // takes the place of 200 and the pool stays full.
    table.Find(300)->released = true;
    table.Find(300)->level = 3.0;
    table.Find(200)->released = true;
    table.Find(200)->level = 2.0;
    SamplerVoice* v = table.Start(5);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(table.Find(200), nullptr);
    EXPECT_NE(table.Find(300), nullptr);
    EXPECT_EQ(table.Count(), SamplerVoiceTable::kVoices);
    // Voices stay ordered by id even when one is replaced, so id 5 goes to the front and not into
    // the place that 200 had.
    for (int i = 1; i < table.Count(); ++i)
        EXPECT_LT(table.At(i - 1).id, table.At(i).id);
    EXPECT_EQ(table.At(0).id, 5);
}

TEST(SamplerVoicesTest, ANoteWithoutARegionMakesASilentVoiceAndAQuietStartIsRemovedAtOnce)
{
    SamplerVoiceEngine engine(1);
    ConstantRow row;
    FrameScript script;
    SignalValue value(256);
    script.Start(21, 60.0f, 100.0f);
    script.Start(22, 62.0f, 1e-7f);
    // The callback adds no region. Note 21 keeps a voice that adds only zeros, while note 22
    // starts at a level so low that its voice is gone by the end of the same call.
    engine.Process(&value, script.frame, row.cells, 44100.0, 0.0, {}, [](SamplerVoice&) {});
    EXPECT_EQ(engine.voices.Count(), 1);
    EXPECT_NE(engine.voices.Find(21), nullptr);
    const StereoBlock* s = value.AsStereo();
    EXPECT_TRUE(std::all_of(s->left, s->left + 256, [](float x) { return x == 0.0f; }));
}

TEST(SamplerVoicesTest, ABlockOfVoicesAllocatesNothing)
{
    std::vector<SampleRegion> regions{LoopedSine(440.0, 44100.0, 400)};
    SamplerVoiceEngine engine(1);
    ConstantRow row;
    FrameScript script;
    SignalValue value(256);
    // One block without notes runs before the counter exists, so whatever is set up on first use
    // is not counted.
    engine.Process(&value, script.frame, row.cells, 44100.0, 0.0, {}, [](SamplerVoice&) {});
    AllocationCounter counter;
    for (int b = 0; b < 50; ++b)
    {
        // Every tenth block starts 32 notes with new ids, and five blocks later they are ended. A
        // release lasts much longer than that, so later starts meet a table that still holds
        // released voices.
        if (b % 10 == 0)
            for (int k = 0; k < 32; ++k)
                script.Start(1000 * b + k, 40.0f + k, 90.0f);
        if (b % 10 == 5)
            while (script.frame.noteCount > 0)
                script.End(script.frame.notes[0].id);
        // The callback runs inside the counted part, so adding a region to a voice must not
        // allocate either.
        engine.Process(&value, script.frame, row.cells, 44100.0, 0.0, {},
                       [&](SamplerVoice& v) { v.regions.push_back(&regions[0]); });
        script.Step();
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
