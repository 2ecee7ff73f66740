// The MIDI the default patch sends, pinned: the generated phrase and a sampled violin
// (fluidsynth, TimGM6mb) at 44.1 and 48 kHz in 128- and 256-sample blocks, and the violin
// with the lowest-note wheel at G3 VIOLIN, as a violinist sets it. Every message with
// its sample position goes into a digest stored in AmbrinMiniGolden.txt with the notes heard;
// work on the tracker's speed must leave every record as it stands. A deliberate change of
// results rewrites the file with AMBRIN_UPDATE_GOLDENS=1.

#include "AmbrinSourceDir.h"
#include "tests/support/GoldenDigest.h"
#include "tests/support/RenderedViolin.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/BowedPhrase.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace ambrin {

namespace {

using namespace ambrin::test;

constexpr const char* kHeader = "# AMBRIN MINI MIDI goldens: case, digest of every message, notes heard as\n"
                                "# note@onset sample. Rewritten by AMBRIN_UPDATE_GOLDENS=1.\n";

std::filesystem::path GoldenPath()
{
    return std::filesystem::path(AMBRIN_SOURCE_DIR) / "tests/system/AmbrinMiniGolden.txt";
}

// signal ("phrase", "violin", or "violinG3" for the violin with the wheel at G3 VIOLIN), rate,
// block size
using MiniCase = std::tuple<std::string, int, int>;

std::string NameOf(const MiniCase& c)
{
    return std::get<0>(c) + "-" + std::to_string(std::get<1>(c)) + "-" + std::to_string(std::get<2>(c));
}

std::string TestNameOf(const testing::TestParamInfo<MiniCase>& test)
{
    std::string name = NameOf(test.param);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class AmbrinMiniGolden : public testing::TestWithParam<MiniCase>
{};

TEST_P(AmbrinMiniGolden, EveryMessageIsAsRecorded)
{
    const auto& [signal, rate, block] = GetParam();
    const bool violin = signal != "phrase";
    if (violin && !ViolinRendererAvailable())
        GTEST_SKIP() << "fluidsynth or " << kViolinSoundFont << " is not installed";
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    const std::vector<float> x = violin ? RenderViolin(ViolinLine(), rate, home.path())
                                        : ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), rate);
    ASSERT_GT(x.size(), std::size_t(rate));

    SystemRig system;
    ASSERT_TRUE(system.LoadMiniPatch());
    if (signal == "violinG3")
    {
        BaseTrackerModule* input = system.InputModule();
        ASSERT_NE(input, nullptr);
        input->lowestNoteSelector.Select(27);
        ASSERT_EQ(input->lowestNote.load(), 55);
    }
    system.Prepare(rate, block);
    system.Run(x);

    GoldenDigest digest;
    for (const auto& [at, m] : system.midi)
    {
        std::string text = std::to_string(at);
        for (int i = 0; i < m.getRawDataSize(); ++i)
            text += ' ' + std::to_string(int(m.getRawData()[i]));
        digest.Add(text + '\n');
    }
    std::string record = digest.Hex() + ' ' + std::to_string(system.midi.size()) + " messages:";
    for (const HeardNote& n : NotesOf(system.midi))
        record += ' ' + std::to_string(n.note) + '@' + std::to_string(n.onset);

    GoldenFile golden(GoldenPath());
    if (GoldenFile::Updating())
    {
        golden.Store(NameOf(GetParam()), record, kHeader);
        return;
    }
    const std::string stored = golden.Stored(NameOf(GetParam()));
    ASSERT_FALSE(stored.empty()) << "no golden for " << NameOf(GetParam()) << "; run with AMBRIN_UPDATE_GOLDENS=1";
    EXPECT_EQ(record, stored);
}

INSTANTIATE_TEST_SUITE_P(Signals, AmbrinMiniGolden,
                         testing::Combine(testing::Values("phrase", "violin"), testing::Values(44100, 48000),
                                          testing::Values(128, 256)),
                         TestNameOf);

INSTANTIATE_TEST_SUITE_P(Wheel, AmbrinMiniGolden,
                         testing::Combine(testing::Values("violinG3"), testing::Values(44100, 48000),
                                          testing::Values(128, 256)),
                         TestNameOf);

} // namespace

} // namespace ambrin
