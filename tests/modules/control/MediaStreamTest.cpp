// The media stream on its own, its decoder driven by the test: the head plays at once, reads
// past it find what the decoder wrote, silence where it is behind (and the reads go on in step
// with the beat), seeks and rewinds, the end, and another file rate converted to the engine's.

#include "modules/control/MediaStream.h"
#include "tests/modules/control/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrin {

using namespace ambrin::test;

namespace {

constexpr int kRate = 48000;

class MediaStreamTest : public ::testing::Test
{
protected:
    std::unique_ptr<MediaStream> Open(int frames, int fileRate, const std::vector<std::vector<float>>& channels)
    {
        const std::string path = folder.path() / "f.wav";
        WriteAudioFile(path, "wav", channels, fileRate);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path)));
        EXPECT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, frames);
        return std::make_unique<MediaStream>(std::move(reader), kRate);
    }
    // Runs the decoder until it waits.
    static void Pump(MediaStream& s)
    {
        for (int i = 0; i < 1000 && s.useTimeSlice() == 0; ++i)
        {
        }
    }
    static std::vector<float> Read(MediaStream& s, int count)
    {
        std::vector<float> l(static_cast<std::size_t>(count)), r(static_cast<std::size_t>(count));
        s.Read(l.data(), r.data(), count);
        return l;
    }
    static float Ramp(std::int64_t i, int frames) { return static_cast<float>(i) / static_cast<float>(frames); }

    TemporaryFolder folder;
};

TEST_F(MediaStreamTest, TheHeadPlaysAtOnceAndTheRestFromTheDecoder)
{
    const int frames = 10 * kRate;
    auto s = Open(frames, kRate, RampChannels(frames));
    EXPECT_EQ(s->TotalLength(), frames);
    EXPECT_EQ(s->HeadLength(), 3 * kRate);
    EXPECT_TRUE(s->NeedsReadAhead());

    // Nothing decoded ahead yet: the head plays, then silence.
    s->Seek(s->HeadLength() - 100);
    std::vector<float> l = Read(*s, 256);
    EXPECT_FLOAT_EQ(l[99], Ramp(s->HeadLength() - 1, frames));
    EXPECT_EQ(l[100], 0.0f);
    EXPECT_EQ(s->ReadPosition(), s->HeadLength() + 156);

    // The decoder catches up past what was skipped; the reads go on where they stand.
    Pump(*s);
    const std::int64_t at = s->ReadPosition();
    EXPECT_GT(s->FramesReady(), 1000);
    l = Read(*s, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ(l[static_cast<std::size_t>(i)], Ramp(at + i, frames)) << i;

    // A rewind plays the head at once and the decoder starts over where it ends.
    s->Seek(0);
    EXPECT_FLOAT_EQ(Read(*s, 256)[5], Ramp(5, frames));
    std::int64_t p = s->ReadPosition();
    for (int block = 0; p < frames; ++block)
    {
        if (block % 16 == 0)
            Pump(*s);
        l = Read(*s, 256);
        for (int i = 0; i < 256 && p + i < frames; ++i)
            ASSERT_FLOAT_EQ(l[static_cast<std::size_t>(i)], Ramp(p + i, frames)) << p + i;
        p += 256;
    }
    // Past the end: silence.
    EXPECT_EQ(Read(*s, 256)[0], 0.0f);
}

TEST_F(MediaStreamTest, ASeekPastTheHeadWaitsForTheDecoderThere)
{
    const int frames = 8 * kRate;
    auto s = Open(frames, kRate, RampChannels(frames));
    s->Seek(5 * kRate);
    EXPECT_EQ(s->FramesReady(), 0);
    EXPECT_EQ(Read(*s, 128)[0], 0.0f);
    Pump(*s);
    const std::vector<float> l = Read(*s, 128);
    EXPECT_FLOAT_EQ(l[0], Ramp(5 * kRate + 128, frames));
}

TEST_F(MediaStreamTest, AnotherRateKeepsLengthAndPitch)
{
    const int fileRate = 44100;
    const int frames = 4 * fileRate;
    const std::vector<float> sine = Sine(frames, 441.0, fileRate);
    auto s = Open(frames, fileRate, {sine, sine});
    EXPECT_EQ(s->TotalLength(), 4 * kRate);
    std::vector<float> out;
    while (s->ReadPosition() < s->TotalLength())
    {
        Pump(*s);
        const std::vector<float> l = Read(*s, 256);
        out.insert(out.end(), l.begin(), l.end());
    }
    // Upward zero crossings after the resampler's start: 441 Hz at the engine's rate.
    std::vector<double> crossings;
    for (std::size_t i = 4800; i + 1 < static_cast<std::size_t>(s->TotalLength()) - 4800; ++i)
        if (out[i] <= 0.0f && out[i + 1] > 0.0f)
            crossings.push_back(static_cast<double>(i) + out[i] / (out[i] - out[i + 1]));
    ASSERT_GT(crossings.size(), 100u);
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    EXPECT_NEAR(kRate / period, 441.0, 0.05);
    double peak = 0.0;
    for (std::size_t i = 4800; i < out.size() - 4800; ++i)
        peak = std::max(peak, static_cast<double>(std::abs(out[i])));
    EXPECT_NEAR(peak, 0.5, 0.02);
}

} // namespace

} // namespace ambrin
