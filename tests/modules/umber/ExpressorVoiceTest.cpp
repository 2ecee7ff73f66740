/*
 * These tests render a single voice sample by sample and watch its envelope, its eight band
 * filters and the residual it hands on. The voice takes its harmonics out of the input, scales
 * them by the envelope and returns what remains. Release and Restart change the direction of the
 * envelope without a jump. With no engine attached the extracted part comes out unshaped, so
 * extraction can be measured directly.
 */
#include "modules/umber/expressor/ScriptedEffect.h"
#include "modules/umber/expressor/ScriptedVoiceRenderer.h"
#include "tests/modules/umber/UmberRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

// One voice of an effect at 48 kHz with the Expressor's times (10 ms fade-in, 50 ms release)
// and no engine: the voice's note output is then its eight bands times the envelope.
class ExpressorVoiceTest : public ::testing::Test
{
protected:
    // The rate and times are in place before the voice is set up. Reset clears old state first,
    // then Update takes over the record for note 57, 220 Hz.
    ExpressorVoiceTest()
    {
        effect.sampleRate = rate;
        effect.fadeInMs = 10;
        effect.releaseMs = 50;
        voice.Reset();
        voice.record = UmberNote(57.0f, 1.0f, 0.1f);
        voice.Update(voice.record, nullptr);
    }
    // One sample; the residual handed on.
    double Render(float x, double* note = nullptr)
    {
        double s = 0.0;
        double r = 0.0;
        EXPECT_TRUE(voice.RenderSample(voice.record, 2, &s, &r, x, x));
        if (note != nullptr)
            *note = s;
        return r;
    }

    static constexpr int rate = 48000;
    // The voice keeps the address of the effect, so the effect must be declared first: it is then
    // built before the voice and destroyed after it.
    ScriptedNHXEffect effect;
    ScriptedVoiceRenderer voice{&effect};
};

TEST_F(ExpressorVoiceTest, AReleasedVoiceFalls80dBInTheReleaseTimeAndFinishesBelow1e9)
{
    while (voice.envelope < 1.0)
        Render(0.0f);
    // Setting exactly 1 removes any overshoot from the last fade-in step, so the fall can be
    // compared with 1e-4.
    voice.envelope = 1.0;
    for (int n = 0; n < 10; ++n)
        Render(0.0f);
    voice.Release();
    EXPECT_EQ(voice.ReleasePoint(), voice.count);
    const int release = rate / 20; // 50 ms
    for (int n = 0; n < release; ++n)
        Render(0.0f);
    // 80 dB is a factor of 1e-4, spread over 2400 samples as a constant ratio of about 0.99617.
    // Reaching 1e-9 takes 9 / 4 as long, 5400 samples.
    EXPECT_NEAR(voice.envelope, 1e-4, 1e-7);
    EXPECT_FALSE(voice.IsFinished());
    int samples = release;
    // The second condition ends the loop after 24000 samples should the voice never finish, so the
    // test fails instead of hanging.
    while (!voice.IsFinished() && samples < 10 * release)
    {
        Render(0.0f);
        ++samples;
    }
    EXPECT_TRUE(voice.IsFinished());
    EXPECT_EQ(voice.envelope, 0.0);
    // 9 / 4 release times: 112.5 ms.
    EXPECT_NEAR(samples, 2.25 * release, 2.0);
    // A second release keeps the first release point.
    const int point = voice.ReleasePoint();
    voice.Release();
    EXPECT_EQ(voice.ReleasePoint(), point);
}

TEST_F(ExpressorVoiceTest, ARestartedVoiceFadesInAgainFromWhereItWas)
{
    while (voice.envelope < 1.0)
        Render(0.0f);
    voice.Release();
    while (voice.envelope > 0.3)
        Render(0.0f);
    const double from = voice.envelope;
    voice.Restart();
    EXPECT_EQ(voice.ReleasePoint(), 0);
    EXPECT_EQ(voice.count, 0);
    Render(0.0f);
    // The fade-in steps by 1 / (10 ms x rate) per sample.
    EXPECT_NEAR(voice.envelope, from + 1.0 / (0.01 * rate), 1e-12);
    EXPECT_GT(from, 0.29);
}

TEST_F(ExpressorVoiceTest, ASilentInputGivesSilentBandsAndPassesTheResidualUnchanged)
{
    for (int n = 0; n < 2000; ++n)
    {
        double note = 1.0;
        ASSERT_EQ(Render(0.0f, &note), 0.0) << n;
        ASSERT_EQ(note, 0.0) << n;
    }
    for (const ScriptedVoiceRenderer::Band& b : voice.bands)
        EXPECT_EQ(b.level, 0.0);
}

TEST_F(ExpressorVoiceTest, ASineAtAHarmonicOfTheNoteLeavesTheResidualAtLeast30dBWeaker)
{
    for (int h = 1; h <= 8; ++h)
    {
        SCOPED_TRACE(h);
        // A full reset per harmonic keeps the ringing of the previous sine out of the next
        // measurement.
        voice.Reset();
        voice.record = UmberNote(57.0f, 1.0f, 0.1f);
        voice.Update(voice.record, nullptr);
        const double f = 220.0 * h;
        std::vector<float> residual;
        std::vector<float> note;
        const int total = rate;
        for (int n = 0; n < total; ++n)
        {
            const auto x = static_cast<float>(0.3 * std::sin(2.0 * M_PI * f * n / rate));
            double s = 0.0;
            residual.push_back(static_cast<float>(Render(x, &s)));
            note.push_back(static_cast<float>(s));
        }
        // The note output is scaled by the envelope, so the 0 dB comparison below holds only once
        // the fade-in is complete.
        ASSERT_GE(voice.envelope, 1.0);
        const auto from = static_cast<std::size_t>(total / 2);
        EXPECT_LT(Db(AmplitudeAt(residual, f, rate, from, residual.size()) / 0.3), -30.0);
        // Without an engine the note output carries what was taken out.
        EXPECT_NEAR(Db(AmplitudeAt(note, f, rate, from, note.size()) / 0.3), 0.0, 0.5);
    }
}

TEST_F(ExpressorVoiceTest, BandsAboveTheHighestCornerStayStable)
{
    for (float pitch : {100.0f, 115.0f, 127.0f})
    {
        voice.Reset();
        voice.record = UmberNote(pitch, 1.0f, 0.1f);
        voice.Update(voice.record, nullptr);
        // The limit is about 63.7 and belongs to a corner at 0.495 of the sample rate, 23760 Hz.
        // Harmonics of notes 115 and 127 pass that, and the tangent would jump to negative values
        // beyond half the rate.
        for (const ScriptedVoiceRenderer::Band& b : voice.bands)
            EXPECT_LT(b.g, std::tan(0.495 * M_PI)) << pitch;
        double largest = 0.0;
        for (int n = 0; n < rate; ++n)
        {
            // The alternating sign puts strong energy at half the sample rate, close to the
            // highest corners, and the changing size spreads it to other frequencies.
            const float x = (n % 2 == 0 ? 0.5f : -0.5f) * static_cast<float>((n * 7919) % 5) / 4.0f;
            double note = 0.0;
            largest = std::max(largest, std::fabs(Render(x, &note)) + std::fabs(note));
        }
        EXPECT_LT(largest, 20.0) << pitch;
    }
}

} // namespace

} // namespace ambrin
