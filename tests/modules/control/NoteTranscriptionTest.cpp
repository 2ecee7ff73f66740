#include "engine/core/LoadData.h"
#include "formats/Notation.h"
#include "modules/control/LiveTrackModule.h"
#include "platform/UserDataFolder.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/signals/BowedPhrase.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using LiveTracks::LiveTracksModule;
constexpr int kHost = 6;

void WriteWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate)
{
    const juce::File file(path.string());
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    const float* channels[] = {samples.data()};
    ASSERT_TRUE(writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size())));
}

class NoteTranscriptionTest : public ::testing::Test
{
protected:
    // A LiveTrack whose patch names the audio file.
    TrackModule& Load(const std::string& name)
    {
        tree = ParseNotationText("state : {\nnotes : \"" + name + "\"\n}");
        LoadData state;
        state.stateTree = tree.get();
        processor = std::make_unique<LiveTrackProcessor>(api, kHost, state);
        return *static_cast<TrackModule*>(processor->module);
    }

    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    std::filesystem::path Data(const std::string& name)
    {
        std::filesystem::create_directories(GetUserDataPath());
        return GetUserDataPath(name);
    }

    ambrin::test::FakeMainAPI api;
    std::unique_ptr<NotationNode> tree;
    std::unique_ptr<LiveTrackProcessor> processor;
};

TEST_F(NoteTranscriptionTest, ABowedPhraseBecomesItsNotesAtTheRecordersRateWhateverTheFilesRate)
{
    const std::vector<ambrin::signals::SoundedNote> notes =
        ambrin::signals::SoundedNotes(ambrin::signals::DemoPhrase());
    for (const int fileRate : {44100, 48000})
    {
        SCOPED_TRACE(fileRate);
        const std::vector<float> phrase = ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), fileRate);
        WriteWav(Data("phrase.wav"), phrase, fileRate);
        TrackModule& module = Load("phrase.wav");

        // Frames at the recorder's 44.1 kHz, the whole file long; the audio kept at that rate.
        const double frames = static_cast<double>(phrase.size()) / fileRate * 44100.0 / 256.0;
        EXPECT_NEAR(module.length, frames, 1.0);
        EXPECT_EQ(module.importedAudio.size(), static_cast<std::size_t>(module.length) * 256);
        EXPECT_EQ(module.savedSampleRate, 44100);
        ASSERT_GT(module.TrackCount(), 0);

        // In the middle of each note, a track sounds its pitch.
        for (const ambrin::signals::SoundedNote& note : notes)
        {
            const int frame = static_cast<int>((note.onset + 0.5 * note.duration) * 44100.0 / 256.0) - 4;
            bool found = false;
            for (int t = 0; t < module.TrackCount() && !found; ++t)
            {
                const LiveTracks::NoteTrack& track = module.Track(t);
                if (frame >= track.start && frame < track.start + track.count)
                    found = std::fabs(track.pitch[frame - track.start] - static_cast<float>(note.note)) <= 0.1f;
            }
            EXPECT_TRUE(found) << ambrin::signals::NoteName(note.note) << " at frame " << frame;
        }
        // The slots are as a new recorder's, and frames pass through again.
        const ParameterSlot* row = api.grid.GetEditRow(kHost);
        EXPECT_FLOAT_EQ(row[LiveTracksModule::kPlaybackSlot].a, 1.0f);
        EXPECT_FLOAT_EQ(row[LiveTracksModule::kRecordSlot].a, 0.0f);
        EXPECT_EQ(module.busy.load(), 0);
    }
}

TEST_F(NoteTranscriptionTest, AtMost8000BlocksOfALongFileAreKeptAndAFileOutsideTheDataFolderIsIgnored)
{
    std::vector<float> phrase = ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), 44100);
    std::vector<float> longFile;
    while (longFile.size() < 50u * 44100u)
        longFile.insert(longFile.end(), phrase.begin(), phrase.end());
    WriteWav(Data("long.wav"), longFile, 44100);
    TrackModule& module = Load("long.wav");
    EXPECT_EQ(module.length, LiveTracksModule::kMaxTranscribedBlocks);
    EXPECT_EQ(module.importedAudio.size(), static_cast<std::size_t>(LiveTracksModule::kMaxTranscribedBlocks) * 256);

    ambrin::test::TemporaryFolder elsewhere;
    WriteWav(elsewhere.path() / "outside.wav", phrase, 44100);
    TrackModule& outside = Load((elsewhere.path() / "outside.wav").string());
    EXPECT_EQ(outside.TrackCount(), 0);
    EXPECT_EQ(outside.length, 0);
}

} // namespace
