// The Mute, Microphone, Latency Measure and Record Wav modules built by name through the
// program's factory table, each alone in one chain of a patch, through engine, player and
// output stage.

#include "formats/ArchiveFileTree.h"
#include "modules/effects/LatencyMeasureModule.h"
#include "modules/effects/MicrophoneModule.h"
#include "modules/effects/MuteModule.h"
#include "modules/effects/RecordWavModule.h"
#include "platform/UserDataFolder.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/effects/OneModulePatch.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
namespace fs = std::filesystem;

// The place in the player's table where the patch's module is found; Load checks the name there
// before a test casts the module.
constexpr int kModuleHost = 6;

// Saves a patch holding one module to a temporary data folder, loads it through the patch system
// and runs audio through the whole rig. A test calls Load first, then Run; the rate and block size
// come from the test parameter.
class UtilityPatchRun : public ::testing::TestWithParam<std::tuple<int, int>>
{
protected:
    // Returns void because the ASSERT macros can only be used in such functions. The patch text
    // goes through a real archive on disk, so saving, reading and building by name are covered
    // together.
    void Load(const std::string& type, const std::string& state)
    {
        const std::string path = system->patches.GetPatchesFolder() + "/Utility.patch";
        const std::string text = OneModulePatch("Utility", type, state);
        ArchiveFileTree archive;
        archive.WriteFile("Utility.patch", text.data(), static_cast<std::int32_t>(text.size()));
        archive.CreateTree("Utility");
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_EQ(archive.Save(path), "");
        system->patches.LoadDefaultModules();
        std::string message;
        ASSERT_TRUE(system->patches.LoadPatch(path, message)) << message;
        ASSERT_EQ(system->NameAt(kModuleHost), type);
        system->keepMidi = false;
        system->Prepare(rate, block);
    }
    // The left output of x through the engine, and checks that the right equals it.
    std::vector<float> Run(const std::vector<float>& x)
    {
        // Whole blocks are run, then the result is cut to the length of x. With 11025 samples and
        // blocks of 128, 87 blocks give 11136 samples and the last 111 are dropped.
        std::vector<float> out;
        for (std::size_t start = 0; start < x.size(); start += static_cast<std::size_t>(block))
        {
            system->RunBlock(x, start);
            out.insert(out.end(), system->output.left, system->output.left + block);
            // A comparison of bytes, so the two channels must agree bit for bit.
            EXPECT_EQ(std::memcmp(system->output.left, system->output.right, sizeof(float) * block), 0);
        }
        out.resize(x.size());
        return out;
    }

    // The order of these members matters. The folder exists before the variable points to it, and
    // the variable is set before the rig is built; on the way out the rig goes first, while its
    // folder is still there.
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    std::unique_ptr<SystemRig> system = std::make_unique<SystemRig>();
    const int rate = std::get<0>(GetParam());
    const int block = std::get<1>(GetParam());
};

TEST_P(UtilityPatchRun, MuteAtFullGainIsTenDecibelsUp)
{
    Load("Mute", "      on : 1.00\n      gain : 1.00\n");
    const std::vector<float> y = Run(std::vector<float>(static_cast<std::size_t>(rate / 4), 0.01f));
    // Ten decibels are a factor of 10^(10/20) = 3.1623, so 0.01 becomes 0.031623. The last sample
    // is used, which lies far behind the fade after loading.
    EXPECT_NEAR(y.back(), 0.031623f, 1e-5f);
    auto* mute = ModuleAt<MuteModule>(*system, kModuleHost);
    ASSERT_NE(mute, nullptr);
    EXPECT_GT(mute->meter.load(), 0.0f);
}

TEST_P(UtilityPatchRun, TheMicrophoneBringsInThePluginInput)
{
    Load("Microphone", "      gain : 1.00\n      device : \"Plug-in Input\"\n");
    // At gain 1.00 the module multiplies by four, so this sine leaves with a peak of 0.2, well
    // below full scale.
    const std::vector<float> x = Sine(440.0, rate, static_cast<std::size_t>(rate / 4), 0.05);
    const std::vector<float> y = Run(x);
    // The engine's fade after loading touches the first block only.
    for (std::size_t i = static_cast<std::size_t>(block); i < x.size(); ++i)
        ASSERT_NEAR(y[i], 4.0f * x[i], 1e-6f) << i;
}

TEST_P(UtilityPatchRun, TheLatencyMeasureSeesEachBlocksPeak)
{
    Load("Latency Measure", "");
    std::vector<float> x(static_cast<std::size_t>(block) * 10, 0.0f);
    // One pulse in block 7 of blocks 0 to 9. Two blocks follow it, so with the newest block at
    // index 255 its peak is found at 253, between two zeros. Silence before the pulse keeps the
    // fade after loading from changing the compared audio.
    x[static_cast<std::size_t>(block) * 7 + 3] = 0.5f;
    const std::vector<float> y = Run(x);
    EXPECT_EQ(y, x) << "the audio passes unchanged";
    auto* latency = ModuleAt<LatencyMeasureModule>(*system, kModuleHost);
    ASSERT_NE(latency, nullptr);
    LatencyMeasureModule::History notes{}, peaks{};
    ASSERT_TRUE(latency->ReadHistories(notes, peaks));
    EXPECT_EQ(peaks[253], 0.5f);
    EXPECT_EQ(peaks[252], 0.0f);
    EXPECT_EQ(peaks[254], 0.0f);
}

TEST_P(UtilityPatchRun, RecordWavWritesWhatPassedWhenThePatchGoes)
{
    Load("Record Wav", "      gain : 0.50\n");
    auto* recorder = ModuleAt<RecordWavModule>(*system, kModuleHost);
    ASSERT_NE(recorder, nullptr);
    recorder->editRow[RecordWavModule::kSwitchSlot].StoreValue(1.0f);
    // The switch was stored in the edit row only; publishing the grid hands it on to the audio
    // side.
    system->player->grid.PublishGrid();
    // The length is no multiple of either block size, so the last block is only partly filled from
    // x.
    const std::vector<float> x = Sine(220.0, rate, 50'000, 0.3);
    const std::vector<float> y = Run(x);
    // Destroying the rig destroys the module and thereby finishes the file, so recorder must not
    // be used from here on. The environment variable still stands, and the folder lookup below
    // leads to the same place.
    system.reset();
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(GetUserDataFolder("Temp")))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    // A search that may only match at position 0, which makes it a test for the prefix.
    EXPECT_EQ(files[0].filename().string().rfind("rec ", 0), 0u);
    EXPECT_EQ(files[0].extension(), ".wav");
    // What was recorded is what left the module, from the block that took the switch on.
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and with true as the second argument the stream is deleted
    // even if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(juce::File(files[0].string())), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, rate);
    const auto frames = static_cast<std::size_t>(reader->lengthInSamples);
    // y was cut to 50000 samples, but the module saw whole blocks: rounded up, that is 50048
    // samples at 128 and 50176 at 256. The recording may lack one block at the start, before the
    // switch was taken on.
    const std::size_t passed = (y.size() + static_cast<std::size_t>(block) - 1) / block * block;
    EXPECT_GE(frames, passed - static_cast<std::size_t>(block));
    EXPECT_LE(frames, passed);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, UtilityPatchRun,
                         ::testing::Combine(::testing::Values(44100, 48000), ::testing::Values(128, 256)),
                         [](const auto& p) {
                             // Gives names such as 44100Hz128, since a test name may not hold
                             // spaces or punctuation.
                             return std::to_string(std::get<0>(p.param)) + "Hz" + std::to_string(std::get<1>(p.param));
                         });

} // namespace

} // namespace ambrin
