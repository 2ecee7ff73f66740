// The panels of the sample-bank sampler (a generated two-group bank) and of the Quenpler as the
// GPU sprite server draws them (the picture is kept with AMBRIN_SCREENSHOTS).

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/player/TidewellEngine.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

namespace ambrin {

namespace {

using gltest::GLFrame;
using gltest::Near;
using gltest::Rgb;
using gltest::ScriptView;

// Writes a small sample bank to a temporary folder, loads it once directly and once through an
// instrument file that names it, and draws both resulting panels in one GL frame. WriteSine makes
// the recordings, which the bank refers to by bare file name, so they share its folder and are
// written before the modules load.
void WriteSine(const std::filesystem::path& path, double frequency)
{
    juce::WavAudioFormat wav;
    auto* stream = new juce::FileOutputStream(juce::File(path.string()));
    // The writer takes over the stream and deletes it. Its destructor completes the WAV header, so
    // the file is whole once this function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 44100.0, 1, 16, {}, 0));
    // A tenth of a second at 44100 Hz.
    std::vector<float> samples(4410);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * frequency * i / 44100.0));
    const float* channels[1] = {samples.data()};
    writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
}

TEST_F(GLFrame, TheSamplerPanelsShowLayersRegionsAndKnobs)
{
    ambrin::test::TemporaryFolder folder;
    std::string sfz = "<group>\ngroup_label=Sustain Forte\n";
    // Thirteen keys, 36 to 96. Each region reaches two keys either way, so steps of five cover 34
    // to 98 without gap or overlap.
    for (int key = 36; key <= 96; key += 5)
    {
        std::string name = std::to_string(key); // built in pieces: g++ 12 warns falsely on "s" + temporary
        name.insert(0, 1, 's');
        name += ".wav";
        // Equal temperament from key 69 at 440 Hz: key 81 gives 880 Hz. Dividing by 12.0 keeps the
        // fraction that integer division would drop.
        WriteSine(folder.path() / name, 440.0 * std::pow(2.0, (key - 69) / 12.0));
        // Keys divisible by three, such as 36 and 51, answer from velocity 1, the others from 64,
        // which gives the regions two different heights.
        sfz += "<region>\nsample=" + name + "\npitch_keycenter=" + std::to_string(key) +
               "\nlokey=" + std::to_string(key - 2) + "\nhikey=" + std::to_string(key + 2) +
               "\nlovel=" + std::to_string(key % 3 == 0 ? 1 : 64) + "\nhivel=127\n";
    }
    // Reuses the recording of key 61 from the loop above, so the loop's steps must keep hitting
    // 61. The instrument file below picks this group by its label.
    sfz += "<group>\ngroup_label=Legato\n<region>\nsample=s61.wav\npitch_keycenter=61\n";
    std::ofstream(folder.path() / "bank.sfz") << sfz;
    std::ofstream(folder.path() / "inst.txt") << "Bench : Instrument\n{\n  source : \"bank.sfz\"\n"
                                                 "  all : Layer { program : Legato\n pitch : 1 .. 128\n"
                                                 " strike : 1 .. 128 }\n}\n";

    // Declared before panels, so the modules are destroyed before the engine they were created
    // with.
    TidewellEngine engine;
    // The formats must be known before the bank loads, or its WAV files could not be read.
    engine.audioFormats->registerBasicFormats();
    auto table = MakeModuleFactoryTable();
    juce::String error;
    auto make = [&](const std::string& path, const char* format, int host) {
        juce::PluginDescription d;
        d.fileOrIdentifier = juce::String::fromUTF8(path.c_str());
        d.pluginFormatName = format;
        return CreateModule(*table, api, engine, d, LoadData{}, host, error);
    };
    std::vector<std::unique_ptr<Processor2>> panels;
    panels.push_back(make((folder.path() / "bank.sfz").string(), "", 6));
    panels.push_back(make((folder.path() / "inst.txt").string(), "instrument", 7));
    ASSERT_NE(panels[0], nullptr) << error;
    ASSERT_NE(panels[1], nullptr) << error;

    pages.roots = {{"rack", 0, gltest::SideBySidePanels(panels, 440.0f, 10.0f)}};
    Start();
    Run();
    const GLServer::FrameCapture frame = CaptureWhen([](const auto& f) { return f.drawRecords > 1; });
    // No frame may paint the panels once they are gone.
    gltest::MessageThread::Get().Run([this] { server->Shutdown(); });
    Keep(frame.image, "samplers");
    EXPECT_EQ(frame.glError, 0u);
    ASSERT_FALSE(frame.image.isNull());
    EXPECT_FALSE(Near(Rgb(frame.image, 200, 200), {255, 0, 255}));
}

} // namespace

} // namespace ambrin
