// "Virelo 3" at the tracker place of a patch in its POLYPHONIC EXPRESSIVE mode, run as the
// plug-in runs it: plucks reach the MIDI output once each, and a bend leaves as pitch-wheel
// messages on the bent note's own channel, not as new notes.

#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"
#include "tests/trackers/ExpressiveFixtures.h"
#include "tools/signals/PluckedStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
using ambrin::signals::Pluck;

class ExpressiveRun : public ::testing::TestWithParam<int>
{
protected:
    void PlayAudio(const std::vector<float>& audio)
    {
        const std::string text = "P : Patch\n{\n   host 1 : Virelo 3\n   {\n      mode : 1.00\n   }\n   host 5 : "
                                 "Chain\n   {\n   }\n   host 11 : MIDI Output\n   {\n   }\n}";
        EXPECT_EQ(rig.LoadPatchText(text), "");
        EXPECT_EQ(rig.NameAt(1), "Virelo 3");
        rig.Prepare(rate, 256);
        rig.midi.clear();
        start = rig.position;
        rig.Run(audio);
        heard = NotesOf(rig.midi);
    }

    int CountOf(int note) const
    {
        return int(std::count_if(heard.begin(), heard.end(), [&](const HeardNote& h) { return h.note == note; }));
    }

    const HeardNote* Found(int note, double onset, double within) const
    {
        for (const HeardNote& h : heard)
            if (h.note == note && h.onset - start >= onset * rate - 256 && h.onset - start <= (onset + within) * rate)
                return &h;
        return nullptr;
    }

    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    SystemRig rig;
    const int rate = GetParam();
    std::int64_t start = 0;
    std::vector<HeardNote> heard;
};

TEST_P(ExpressiveRun, PlucksAndTriadsAreHeardOnceEach)
{
    const std::vector<Pluck> plucks = {{3, 57, 0.1, 0.5}, {4, 62, 0.8, 0.5}, {1, 48, 1.5}, {2, 52, 1.5}, {3, 55, 1.5}};
    PlayAudio(ambrin::signals::MixStrings(ambrin::signals::RenderPlucks(plucks, rate, 2.6)));
    for (const Pluck& p : plucks)
    {
        SCOPED_TRACE(p.note);
        EXPECT_NE(Found(p.note, p.onset, 0.15), nullptr);
        EXPECT_EQ(CountOf(p.note), 1);
    }
}

TEST_P(ExpressiveRun, ABendLeavesAsPitchWheelOnTheNotesChannel)
{
    PlayAudio(BentPluck(WholeToneBend, rate, 0.1, 1.4));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].note, 57);
    const int channel = heard[0].channel;
    int bends = 0, highest = 8192;
    for (const auto& [at, m] : rig.midi)
        if (m.isPitchWheel())
        {
            EXPECT_EQ(m.getChannel(), channel);
            ++bends;
            highest = std::max(highest, m.getPitchWheelValue());
        }
    EXPECT_GT(bends, 10);
    // The output's default bend range is 48 semitones: the whole tone is 8192 * 2 / 48 up.
    EXPECT_NEAR(highest - 8192, 8192.0 * 2.0 / 48.0, 8192.0 * 0.25 / 48.0);
}

TEST_P(ExpressiveRun, APluckOfASoundingNoteIsHeardAsOneNote)
{
    // Plucked again 0.4 s on as strongly as the first time: one note-on, no note-off between.
    std::vector<float> audio = BentPluck([](double) { return 52.0; }, rate, 0.1, 1.6, 0.3);
    const std::vector<float> again = BentPluck([](double) { return 52.0; }, rate, 0.5, 1.6, 0.3);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] += again[i];
    PlayAudio(audio);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].note, 52);
    EXPECT_NE(Found(52, 0.1, 0.15), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rates, ExpressiveRun, ::testing::Values(44100, 48000),
                         [](const auto& test) { return std::to_string(test.param) + "Hz"; });

} // namespace

} // namespace ambrin
