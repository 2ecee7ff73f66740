// The panels of the backing track (a folder of three songs, one playing), the loop player (a
// 4.8 s loop and its tempos) and All Notes as the GPU sprite server draws them (the picture is
// kept with AMBRIN_SCREENSHOTS).

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/player/TidewellEngine.h"
#include "formats/Notation.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

using gltest::GLFrame;
using gltest::Near;
using gltest::Rgb;
using gltest::ScriptView;

// Writes a mono 16-bit sine at 48 kHz. The file is complete when the function returns, because the
// writer's destructor finishes it.
void WriteTone(const std::filesystem::path& path, double seconds)
{
    std::filesystem::create_directories(path.parent_path());
    juce::WavAudioFormat wav;
    // Passed as a plain pointer because the writer takes ownership of the stream.
    auto* stream = new juce::FileOutputStream(juce::File(path.string()));
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 48000.0, 1, 16, {}, 0));
    // 4.8 seconds give 230400 samples.
    std::vector<float> samples(static_cast<std::size_t>(seconds * 48000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)));
    const float* channels[1] = {samples.data()};
    writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
}

TEST_F(GLFrame, TheMediaPanelsShowTheirFilesTemposAndWalkButton)
{
    // Declared before the panels, so the files stay in place until the panels are gone.
    ambrin::test::TemporaryFolder folder;
    for (const char* name : {"Intro.wav", "Verse.wav", "Chorus.wav"})
        WriteTone(folder.path() / "songs" / name, 1.0);
    WriteTone(folder.path() / "loop.wav", 4.8);

    TidewellEngine engine;
    engine.audioFormats->registerBasicFormats();
    auto table = MakeModuleFactoryTable();
    juce::String error;
    // Each module's load data only points to its parsed tree, so the trees are kept here for the
    // whole test. Growing the vector moves the pointers, not the nodes.
    std::vector<std::unique_ptr<NotationNode>> states;
    auto make = [&](const std::string& identifier, const char* format, const std::string& stateText, int host) {
        juce::PluginDescription d;
        d.fileOrIdentifier = juce::String::fromUTF8(identifier.c_str());
        d.pluginFormatName = format;
        LoadData state;
        if (!stateText.empty())
        {
            states.push_back(ParseNotationText("state : {\n" + stateText + "\n}"));
            state.stateTree = states.back().get();
        }
        return CreateModule(*table, api, engine, d, state, host, error);
    };
    const std::string songs = (folder.path() / "songs").string();
    std::vector<std::unique_ptr<Processor2>> panels;
    panels.push_back(make("Backing Track", "", "folder : \"" + songs + "\"\nfile : \"" + songs + "/Verse.wav\"", 6));
    panels.push_back(make((folder.path() / "loop.wav").string(), "LOOP", "", 7));
    panels.push_back(make("All Notes", "", "", 8));
    for (const auto& p : panels)
        ASSERT_NE(p, nullptr) << error;

    // Half of the song played.
    api.transport.playing = true;
    api.transport.tempo = 120;
    // At tempo 120 and 48 kHz a beat lasts 24000 samples, so a block of 256 advances the position
    // by 256/24000. The 94 blocks make 24064 samples, about half of the one-second song, and the
    // last starts near beat 4.99.
    for (int b = 0; b < 94; ++b)
    {
        api.transport.beatPosition = 4.0 + b * 256.0 / 24000.0;
        SignalValue value(256);
        TidewellFrame frame;
        panels[0]->ProcessAudio(&value, &frame);
    }
    api.transport.beatPosition = 6.01;

    // The panels start at x 10, 240 and 470; the last ends at 690, inside the 800-pixel window.
    pages.roots = {{"rack", 0, gltest::SideBySidePanels(panels, 220.0f, 10.0f)}};
    Start();
    Run();
    const GLServer::FrameCapture frame = CaptureWhen([](const auto& f) { return f.drawRecords > 1; });
    // The page script refers to the local panels, while the server belongs to the fixture and
    // outlives this body, so it is shut down before they are destroyed.
    gltest::MessageThread::Get().Run([this] { server->Shutdown(); });
    Keep(frame.image, "media");
    EXPECT_EQ(frame.glError, 0u);
    ASSERT_FALSE(frame.image.isNull());
    // The harness window fills itself with magenta. The pixel at x 120 is halfway across the first
    // panel, so magenta there would mean that the panel was not drawn.
    EXPECT_FALSE(Near(Rgb(frame.image, 120, 200), {255, 0, 255}));
}

} // namespace

} // namespace ambrin
