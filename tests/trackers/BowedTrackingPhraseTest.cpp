// End to end: the generated bowed phrase (re-bowed and legato notes, vibrato, bow lifts with
// the string ringing down) through the bowed-string input module, as the player runs it.
// Every sounded note is published once, under one id, and nothing else is: no note restarts
// from its own dying tail, and no brief wrong note precedes a bowed attack.

#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/BowedPhrase.h"
#include "trackers/InputModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace ambrin {
namespace {

struct Published
{
    std::int32_t id;
    int note;
    double from; // seconds, first frame published
    double to;   // seconds, last frame published
};

struct Setting
{
    int rate;
    float gainSlot;       // INPUT GAIN: 0 is 0 dB, 1 is 20 dB
    float noiseFloorSlot; // NOISE FLOOR: 0.5 is -80 dB, 1 is -70 dB
};

std::string NameOf(const Setting& s)
{
    return std::to_string(s.rate) + " Hz, gain " + std::to_string(int(s.gainSlot * 20)) + " dB, floor " +
           std::to_string(int(s.noiseFloorSlot * 20 - 90)) + " dB";
}

// noiseRms: white noise added to the phrase (uniform, seeded), 0 for none.
std::vector<Published> TrackPhrase(const Setting& s, int& mostAtOnce, double noiseRms = 0.0)
{
    test::HostedInput<Sorrel1Module> input(s.rate);
    input.SetSlot(BaseTrackerModule::kGainSlot, s.gainSlot);
    input.SetSlot(BaseTrackerModule::kNoiseFloorSlot, s.noiseFloorSlot);
    std::vector<float> x = signals::RenderBowedPhrase(signals::DemoPhrase(), s.rate);
    if (noiseRms > 0.0)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (float& v : x)
            v += float(noiseRms * std::sqrt(3.0) * uniform(random));
    }
    std::vector<Published> published;
    mostAtOnce = 0;
    for (std::size_t f = 0; f + 256 <= x.size(); f += 256)
    {
        const TidewellFrame* out = input.Process(x.data() + f);
        if (out == nullptr)
            return {};
        const double t = double(f + 256) / s.rate;
        mostAtOnce = std::max(mostAtOnce, out->noteCount);
        for (int i = 0; i < out->noteCount; ++i)
        {
            const NoteRecord& n = out->notes[i];
            auto known =
                std::find_if(published.begin(), published.end(), [&n](const Published& p) { return p.id == n.id; });
            if (known == published.end())
                published.push_back({n.id, n.note, t, t});
            else
                known->to = t;
        }
    }
    return published;
}

TEST(BowedTrackingPhrase, EverySoundedNoteOnceAndNothingElse)
{
    const std::vector<signals::SoundedNote> sounded = signals::SoundedNotes(signals::DemoPhrase());
    for (const Setting s : {Setting{44100, 0.0f, 0.5f}, Setting{48000, 0.0f, 0.5f}, Setting{44100, 1.0f, 1.0f},
                            Setting{48000, 1.0f, 1.0f}})
    {
        int mostAtOnce = 0;
        const std::vector<Published> published = TrackPhrase(s, mostAtOnce);
        std::string heard;
        for (const Published& p : published)
            heard += std::to_string(p.note) + " ";
        ASSERT_EQ(published.size(), sounded.size()) << NameOf(s) << ": " << heard;
        EXPECT_EQ(mostAtOnce, 1) << NameOf(s);
        for (std::size_t k = 0; k < sounded.size(); ++k)
        {
            const signals::SoundedNote& truth = sounded[k];
            const Published& p = published[k];
            EXPECT_EQ(p.note, truth.note) << NameOf(s) << ": " << heard;
            // Published within 40 ms of its onset, and gone before the next note is bowed
            // or, after a bow lift, within 100 ms of it.
            EXPECT_GE(p.from, truth.onset) << NameOf(s) << " note " << k;
            EXPECT_LE(p.from, truth.onset + 0.04) << NameOf(s) << " note " << k;
            const double end = truth.onset + truth.duration;
            EXPECT_LE(p.to, end + 0.1) << NameOf(s) << " note " << k;
        }
    }
}

// A microphone's hiss at -50 dBFS under the phrase, the input gain at 20 dB and the noise
// floor left at its default far below the hiss: still every sounded note once, and no note
// from the noise's peaks.
TEST(BowedTrackingPhrase, HissUnderThePhraseStartsNoNote)
{
    const std::vector<signals::SoundedNote> sounded = signals::SoundedNotes(signals::DemoPhrase());
    for (const Setting s : {Setting{44100, 1.0f, 0.5f}, Setting{48000, 1.0f, 0.5f}})
    {
        int mostAtOnce = 0;
        const std::vector<Published> published = TrackPhrase(s, mostAtOnce, std::pow(10.0, -50.0 / 20.0));
        std::string heard;
        for (const Published& p : published)
            heard += std::to_string(p.note) + "@" + std::to_string(p.from) + " ";
        ASSERT_EQ(published.size(), sounded.size()) << NameOf(s) << ": " << heard;
        for (std::size_t k = 0; k < sounded.size(); ++k)
        {
            EXPECT_EQ(published[k].note, sounded[k].note) << NameOf(s) << ": " << heard;
            EXPECT_LE(published[k].from, sounded[k].onset + 0.04) << NameOf(s) << " note " << k;
        }
    }
}

// White noise alone, from a faint hiss to full scale, the input gain at 20 dB: no note.
TEST(BowedTrackingPhrase, WhiteNoiseAloneStartsNoNote)
{
    for (const int rate : {44100, 48000})
        for (const double dB : {-60.0, -50.0, -40.0, -30.0, -20.0, -10.0, 0.0})
        {
            test::HostedInput<Sorrel1Module> input(rate);
            input.SetSlot(BaseTrackerModule::kGainSlot, 1.0f);
            std::mt19937 random(11);
            std::uniform_real_distribution<double> uniform(-1.0, 1.0);
            const double peak = std::min(1.0, std::pow(10.0, dB / 20.0) * std::sqrt(3.0));
            std::vector<float> x(std::size_t(rate) * 3);
            for (float& v : x)
                v = float(peak * uniform(random));
            int frames = 0;
            for (std::size_t f = 0; f + 256 <= x.size(); f += 256)
            {
                const TidewellFrame* out = input.Process(x.data() + f);
                ASSERT_NE(out, nullptr);
                if (out->noteCount > 0)
                    ++frames;
            }
            EXPECT_EQ(frames, 0) << rate << " Hz, " << dB << " dBFS";
        }
}

} // namespace
} // namespace ambrin
