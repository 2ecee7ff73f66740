// A sampled violin (General MIDI program 41, rendered dry by fluidsynth from the Debian sound
// font at test time) through the default patch offline: every note played is recognised near
// its onset. The sample's noisy, sliding attacks can add a brief note of another pitch in the
// first frames of a stroke; at most one per note played is let through here.

#include "tests/support/RenderedViolin.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace ambrin {

namespace {

using namespace ambrin::test;

TEST(SampledViolin, EveryNotePlayedIsRecognisedNearItsOnset)
{
    if (!ViolinRendererAvailable())
        GTEST_SKIP() << "fluidsynth or " << kViolinSoundFont << " is not installed";
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};

    const std::vector<PlayedNote> played = {{55, 0.2, 0.7}, {57, 0.9, 0.5}, {59, 1.4, 0.5},
                                            {62, 2.2, 0.9}, {64, 3.1, 0.7}, {67, 4.3, 0.6}};
    const std::vector<float> x = RenderViolin(played, 48000, home.path());
    ASSERT_FALSE(x.empty());
    const double rate = 48000.0;

    SystemRig system;
    ASSERT_TRUE(system.LoadMiniPatch());
    system.Prepare(48000, 128);
    system.Run(x);

    const std::vector<HeardNote> heard = NotesOf(system.midi);
    std::string list;
    for (const HeardNote& n : heard)
        list += std::to_string(n.note) + "@" + std::to_string(double(n.onset) / rate) + " ";
    for (const PlayedNote& p : played)
    {
        const auto found = std::find_if(heard.begin(), heard.end(), [&](const HeardNote& n) {
            const double onset = double(n.onset) / rate;
            return n.note == p.note && onset >= p.onset && onset < p.onset + 0.08;
        });
        EXPECT_NE(found, heard.end()) << "note " << p.note << " at " << p.onset << " s: " << list;
    }
    EXPECT_LE(heard.size(), 2 * played.size()) << list;
    RecordProperty("notesHeard", static_cast<int>(heard.size()));
}

} // namespace

} // namespace ambrin
