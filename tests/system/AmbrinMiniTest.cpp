// The edition's default patch end to end, offline: a generated bowed phrase becomes the
// notes it holds in the engine's MIDI queue.

#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/BowedPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace ambrin {

namespace {

using namespace ambrin::test;
using ambrin::signals::DemoPhrase;
using ambrin::signals::RenderBowedPhrase;
using ambrin::signals::SoundedNotes;

// The phrase entry of the k-th sounded note.
std::size_t PhraseIndexOf(std::size_t sounded)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < DemoPhrase().size(); ++i)
        if (DemoPhrase()[i].note >= 0 && seen++ == sounded)
            return i;
    return 0;
}

class AmbrinMiniRun : public ::testing::TestWithParam<std::tuple<int, int>>
{
protected:
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
};

TEST_P(AmbrinMiniRun, TheBowedPhraseBecomesItsNotes)
{
    const auto [rate, block] = GetParam();
    SystemRig system;
    ASSERT_TRUE(system.LoadMiniPatch());
    ASSERT_EQ(system.NameAt(11), "MIDI Output");
    system.Prepare(rate, block);
    system.Run(RenderBowedPhrase(DemoPhrase(), rate));

    const std::vector<HeardNote> heard = NotesOf(system.midi);
    const auto played = SoundedNotes(DemoPhrase());
    std::string list;
    for (const HeardNote& n : heard)
        list += std::to_string(n.note) + "@" + std::to_string(double(n.onset) / rate) + "-" +
                std::to_string(double(n.end) / rate) + " ";
    ASSERT_EQ(heard.size(), played.size()) << list;
    for (std::size_t k = 0; k < played.size(); ++k)
    {
        SCOPED_TRACE(list);
        const double onset = double(heard[k].onset) / rate;
        const double end = double(heard[k].end) / rate;
        EXPECT_EQ(heard[k].note, played[k].note);
        // Recognised within a tenth of a second of the bow or the finger, and ended by the
        // next note or within a fifth of a second of the bow leaving the string.
        EXPECT_GE(onset, played[k].onset);
        EXPECT_LT(onset, played[k].onset + 0.1);
        ASSERT_GE(heard[k].end, 0) << "never ended";
        EXPECT_GT(end, played[k].onset + played[k].duration - 0.1);
        EXPECT_LT(end, played[k].onset + played[k].duration + 0.2);
    }

    // The vibrato reaches the MIDI as bends on each held note's own channel, both ways
    // around the pitch it started at.
    for (std::size_t k = 0; k < played.size() && k < heard.size(); ++k)
    {
        if (DemoPhrase()[PhraseIndexOf(k)].vibratoCents <= 0.0)
            continue;
        int lowest = 16384, highest = -1;
        for (const auto& [at, m] : system.midi)
            if (m.isPitchWheel() && m.getChannel() == heard[k].channel && at > heard[k].onset && at < heard[k].end)
            {
                lowest = std::min(lowest, m.getPitchWheelValue());
                highest = std::max(highest, m.getPitchWheelValue());
            }
        EXPECT_LT(lowest, highest) << "note " << heard[k].note << " on channel " << heard[k].channel;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, AmbrinMiniRun,
                         ::testing::Combine(::testing::Values(44100, 48000), ::testing::Values(128, 256)),
                         [](const auto& test) {
                             return std::to_string(std::get<0>(test.param)) + "Hz_" +
                                    std::to_string(std::get<1>(test.param));
                         });

// A newly built MIDI output sends its reset burst (controllers only) in its first block;
// silence adds nothing to it.
TEST(AmbrinMini, SilenceSendsNothingButTheFirstBlocksResetBurst)
{
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    SystemRig system;
    ASSERT_TRUE(system.LoadMiniPatch());
    system.Prepare(48000, 128);
    system.Run(std::vector<float>(48000 * 2, 0.0f));
    ASSERT_FALSE(system.midi.empty());
    for (const auto& [at, m] : system.midi)
    {
        EXPECT_EQ(at, 0) << m.getDescription();
        EXPECT_TRUE(m.isController()) << m.getDescription();
    }
}

} // namespace

} // namespace ambrin
