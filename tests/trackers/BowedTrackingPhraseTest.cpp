// End to end: the generated bowed phrase (re-bowed and legato notes, vibrato, bow lifts with
// the string ringing down) through the bowed-string input module, as the player runs it.
// Every sounded note is published once, under one id, and nothing else is: no note restarts
// from its own dying tail, and no brief wrong note precedes a bowed attack.

#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/BowedPhrase.h"
#include "trackers/InputModules.h"

#include <gtest/gtest.h>

#include <algorithm>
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

std::vector<Published> TrackPhrase(const Setting& s, int& mostAtOnce)
{
    test::HostedInput<Sorrel1Module> input(s.rate);
    input.SetSlot(BaseTrackerModule::kGainSlot, s.gainSlot);
    input.SetSlot(BaseTrackerModule::kNoiseFloorSlot, s.noiseFloorSlot);
    const std::vector<float> x = signals::RenderBowedPhrase(signals::DemoPhrase(), s.rate);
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

} // namespace
} // namespace ambrin
