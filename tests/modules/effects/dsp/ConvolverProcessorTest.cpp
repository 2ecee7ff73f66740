/*
 * Runs short signals through ConvolverProcessor and compares the output with values worked out by
 * hand or by direct convolution. Engine owns the impulse response and the processor built on it,
 * prepares the processor in its constructor, and lets run cut a signal into blocks and join the
 * results. Expected values must allow for the processor's own gain, which lowers responses of more
 * than unit energy. The convolvers carry their tails from one run call to the next, so tests that
 * call run twice on one Engine depend on that order.
 */
#include "modules/effects/dsp/ConvolverProcessor.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace ambrin {

namespace {

struct Engine
{
    // The processor takes the address of the member ir, not of the argument, which has been moved
    // from by then.
    Engine(juce::AudioBuffer<float> irIn, int irRate, double rate, int block)
        : ir(std::move(irIn)), processor(&ir, irRate)
    {
        processor.setPlayConfigDetails(2, 2, rate, block);
        processor.prepareToPlay(rate, block);
    }

    // Runs left/right through the engine in blocks of `block`; returns both outputs.
    std::pair<std::vector<float>, std::vector<float>> run(const std::vector<float>& left,
                                                          const std::vector<float>& right, int block)
    {
        std::vector<float> outL(left.size()), outR(left.size());
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (std::size_t start = 0; start < left.size(); start += static_cast<std::size_t>(block))
        {
            const int n = static_cast<int>(std::min<std::size_t>(block, left.size() - start));
            // The last block may be shorter: 20001 samples in blocks of 256 leave 33. The final
            // true argument lets the buffer shrink without giving up its memory.
            buffer.setSize(2, n, false, false, true);
            buffer.copyFrom(0, 0, left.data() + start, n);
            buffer.copyFrom(1, 0, right.data() + start, n);
            processor.processBlock(buffer, midi);
            std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + n, outL.begin() + static_cast<long>(start));
            std::copy(buffer.getReadPointer(1), buffer.getReadPointer(1) + n, outR.begin() + static_cast<long>(start));
        }
        return {outL, outR};
    }

    // This must stay declared before the processor: members are built in this order and destroyed
    // in reverse, so the response exists for the processor's whole life.
    juce::AudioBuffer<float> ir;
    ConvolverProcessor processor;
};

juce::AudioBuffer<float> monoIR(const std::vector<float>& samples)
{
    juce::AudioBuffer<float> b(1, static_cast<int>(samples.size()));
    b.copyFrom(0, 0, samples.data(), static_cast<int>(samples.size()));
    return b;
}

// The length must be at least 1, since the first sample is written unconditionally.
std::vector<float> impulse(std::size_t length)
{
    std::vector<float> x(length, 0.0f);
    x[0] = 1.0f;
    return x;
}

// The fixed seed gives the same samples on each run, so a failure can be repeated.
std::vector<float> noise(std::size_t length, unsigned seed, float scale = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(length);
    for (auto& s : x)
        s = d(random) * scale;
    return x;
}

} // namespace

TEST(ConvolverProcessor, NameAndBlockSizes)
{
    // The head block is the host block rounded up to a power of two, so 100 gives 128, while the
    // tail block stays at 8192.
    for (auto [block, head] : {std::pair{256, 256u}, {100, 128u}, {1, 1u}})
    {
        Engine e(monoIR({0.5f}), 44100, 44100, block);
        EXPECT_EQ(e.processor.getName(), "Convolver");
        EXPECT_EQ(e.processor.headBlockSize(), head) << block;
        EXPECT_EQ(e.processor.tailBlockSize(), 8192u);
        EXPECT_FALSE(e.processor.hasEditor());
    }
}

TEST(ConvolverProcessor, RateLimitsSilenceTheOutput)
{
    struct Case
    {
        double rate;
        int irRate;
        bool convolves;
    };
    // Both limits are inclusive: 5000 for the processing rate and 1000 for the response rate still
    // convolve, and one less gives silence.
    for (auto c : {Case{4999, 44100, false}, Case{5000, 44100, true}, Case{44100, 999, false}, Case{44100, 1000, true}})
    {
        Engine e(monoIR({0.5f}), c.irRate, c.rate, 64);
        auto [l, r] = e.run(impulse(64), impulse(64), 64);
        EXPECT_EQ(l[0] != 0.0f, c.convolves) << c.rate << " " << c.irRate;
        EXPECT_EQ(r[0] != 0.0f, c.convolves) << c.rate << " " << c.irRate;
    }
}

TEST(ConvolverProcessor, GainNormalisesUnitEnergyAndNeverAmplifies)
{
    // A single tap of 2.0 has energy 4, so the gain is 1 / sqrt(4) = 0.5 and the impulse comes out
    // as 1.0.
    Engine two(monoIR({2.0f}), 44100, 44100, 64);
    EXPECT_FLOAT_EQ(two.run(impulse(64), impulse(64), 64).first[0], 1.0f);

    Engine unit(monoIR({0.6f, 0.8f}), 44100, 44100, 64);
    EXPECT_FLOAT_EQ(unit.processor.gain(), 1.0f);
    // The energy is 0.36 + 0.64 = 1 as before, so the gain that remains is the rate factor 44100 /
    // 48000 = 0.91875.
    Engine at48(monoIR({0.6f, 0.8f}), 48000, 48000, 64);
    EXPECT_FLOAT_EQ(at48.processor.gain(), 0.91875f);
    // Normalising this response would need a gain of 10, but the gain is capped at 1 and the
    // output stays at 0.1.
    Engine weak(monoIR({0.1f}), 44100, 44100, 64);
    EXPECT_FLOAT_EQ(weak.processor.gain(), 1.0f);
    EXPECT_FLOAT_EQ(weak.run(impulse(64), impulse(64), 64).first[0], 0.1f);
}

TEST(ConvolverProcessor, ResamplesTheResponseToTheProcessingRate)
{
    Engine same(monoIR(noise(1000, 1, 0.01f)), 48000, 48000, 64);
    EXPECT_EQ(same.processor.impulseResponseLength(), 1000u);
    Engine up(monoIR(noise(1000, 1, 0.01f)), 44100, 48000, 64);
    // The length is rounded up: 1000 * 48000 / 44100 = 1088.4 gives 1089 samples.
    EXPECT_EQ(up.processor.impulseResponseLength(), static_cast<std::size_t>(std::ceil(1000.0 * 48000.0 / 44100.0)));
}

TEST(ConvolverProcessor, TwoChannelResponseConvolvesTheMidSignal)
{
    juce::AudioBuffer<float> ir(2, 2);
    ir.clear();
    // The taps sit at different positions in the two channels, so swapped channels would show. The
    // input's mid is (1.0 + 0.5) / 2 = 0.75, which gives 0.375 at left sample 0 and 0.1875 at
    // right sample 1.
    ir.setSample(0, 0, 0.5f);
    ir.setSample(1, 1, 0.25f);
    Engine e(ir, 44100, 44100, 16);
    EXPECT_EQ(e.processor.mode(), 2);
    std::vector<float> left(16, 0.0f), right(16, 0.0f);
    left[0] = 1.0f;
    right[0] = 0.5f;
    auto [l, r] = e.run(left, right, 16);
    const float mid = 0.75f;
    EXPECT_NEAR(l[0], mid * 0.5f, 1e-6);
    EXPECT_NEAR(r[0], 0.0f, 1e-6);
    EXPECT_NEAR(r[1], mid * 0.25f, 1e-6);
}

TEST(ConvolverProcessor, DualMonoInputRunsOnlyTheLeftConvolver)
{
    Engine e(monoIR({0.5f, 0.25f}), 44100, 44100, 8);
    EXPECT_EQ(e.processor.mode(), 1);
    const std::vector<float> silent(8, 0.0f);
    e.run(silent, silent, 8);
    EXPECT_FALSE(e.processor.dualMono()) << "silence never sets the flag";

    // Equal, non-silent channels set the flag, and the left result is then used for both outputs.
    auto same = noise(8, 2);
    auto [l, r] = e.run(same, same, 8);
    EXPECT_TRUE(e.processor.dualMono());
    EXPECT_EQ(l, r);

    auto other = noise(8, 3);
    auto [l2, r2] = e.run(same, other, 8);
    EXPECT_FALSE(e.processor.dualMono());
    // The right convolver missed the dual-mono block, so its output lacks that block's tail.
    EXPECT_NEAR(r2[0], 0.5f * other[0], 1e-6);
    // The left convolver ran in both blocks, so the second tap still brings in the last sample of
    // the previous one.
    EXPECT_NEAR(l2[0], 0.5f * same[0] + 0.25f * same[7], 1e-6);
}

TEST(ConvolverProcessor, FailedRightConvolverSilencesOnlyTheRight)
{
    // The flag is shared by all processors, so it is set just around the construction of this
    // Engine, which also prepares it. Left on, it would break the right channel of later tests.
    ConvolverProcessor::failRightInitialisationForTesting() = true;
    Engine e(monoIR({0.5f}), 44100, 44100, 16);
    ConvolverProcessor::failRightInitialisationForTesting() = false;
    EXPECT_EQ(e.processor.convolverCount(), 1u);
    auto x = noise(16, 4);
    auto [l, r] = e.run(x, noise(16, 5), 16);
    EXPECT_NEAR(l[3], 0.5f * x[3], 1e-6);
    for (float s : r)
        EXPECT_EQ(s, 0.0f);
}

TEST(ConvolverProcessor, MatchesDirectConvolutionWithZeroLatency)
{
    // 8191, 8192 and 8193 straddle the tail block size, and 19456 and 130560 are lengths the
    // reverb generator produces.
    for (std::size_t length : {1u, 485u, 8191u, 8192u, 8193u, 19456u, 130560u})
    {
        const auto h = noise(length, 7 + static_cast<unsigned>(length), 0.2f);
        // Short sparse input covering the whole response plus a dense stretch.
        const std::size_t total = length + 20000;
        std::vector<float> x(total, 0.0f);
        const auto burst = noise(300, 11);
        std::copy(burst.begin(), burst.end(), x.begin());
        // The two single samples fall in later tail blocks than the burst, since 9000 is past 8192
        // and 17000 past 16384. The 20000 extra samples leave room for the full response to the
        // last one.
        x[9000] = 1.0f;
        x[17000] = -0.5f;
        std::vector<double> expected(total, 0.0);
        // Skipping zero inputs keeps the direct sum affordable: about 302 inputs times the
        // response length instead of the whole signal times it.
        for (std::size_t i = 0; i < total; ++i)
            if (x[i] != 0.0f)
                for (std::size_t k = 0; k < length && i + k < total; ++k)
                    expected[i + k] += static_cast<double>(x[i]) * h[k];

        for (int block : {1, 100, 128, 256})
        {
            if (block == 1 && length > 20000)
                continue; // covered by the larger blocks; keeps the test fast
            Engine e(monoIR(h), 48000, 48000, block);
            // The direct sum uses the raw response, so the processor's gain is applied to it
            // before comparing. Both sides use the same index i, so even one sample of latency
            // would fail.
            const double gain = e.processor.gain();
            auto [l, r] = e.run(x, std::vector<float>(total, 0.0f), block);
            double peak = 0.0, worst = 0.0;
            for (std::size_t i = 0; i < total; ++i)
            {
                peak = std::max(peak, std::abs(expected[i] * gain));
                worst = std::max(worst, std::abs(l[i] - expected[i] * gain));
            }
            EXPECT_LT(worst, 1e-5 * peak) << "length " << length << " block " << block;
            for (std::size_t i = 0; i < total; ++i)
                ASSERT_EQ(r[i], 0.0f) << "silent right input";
        }
    }
}

TEST(ConvolverProcessor, ProcessingAllocatesNothingAndThreadsStopPromptly)
{
    auto h = noise(40000, 9, 0.05f);
    juce::AudioBuffer<float> ir(2, 40000);
    ir.copyFrom(0, 0, h.data(), 40000);
    ir.copyFrom(1, 0, h.data(), 40000);
    ir.applyGain(1, 0, 40000, 0.5f);
    auto engine = std::make_unique<Engine>(ir, 44100, 48000, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // The counter starts after the Engine is built, so allocations made while preparing don't
    // count.
    ambrin::test::AllocationCounter counter;
    // 200 blocks of 256 are 51200 samples, enough to fill the 8192-sample tail block six times.
    for (int b = 0; b < 200; ++b)
    {
        auto x = buffer.getArrayOfWritePointers();
        for (int i = 0; i < 256; ++i)
            x[0][i] = x[1][i] = std::sin(0.01f * static_cast<float>(b * 256 + i));
        engine->processor.processBlock(buffer, midi);
    }
    EXPECT_EQ(counter.count(), 0);
    const auto start = std::chrono::steady_clock::now();
    // This destroys the processor, so any wait for its threads to end falls within the measured
    // time.
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

} // namespace ambrin
