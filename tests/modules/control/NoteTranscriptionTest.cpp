/*
 * Checks how audio files named in a patch become note tracks, in the live recorder and in the
 * looper. A bowed phrase is rendered, written as a WAV file into a temporary data folder and
 * loaded, and the tracks are compared with the notes it was made from. Another test stops a
 * loading thread inside the transcription and meanwhile runs frames and audio on the test's
 * thread, to show that the recorder keeps out of the data being imported. Slot settings reach the
 * running module when the grid is published and then copied.
 */
#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "formats/Notation.h"
#include "modules/control/LiveTrackModule.h"
#include "modules/control/LooperModule.h"
#include "platform/UserDataFolder.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/signals/BowedPhrase.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using LiveTracks::LiveTracksModule;
constexpr int kHost = 6;

// Writes a mono file with 24 bits per sample. The writer is destroyed on return, which completes
// the file, so it can be loaded right after the call.
void WriteWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate)
{
    const juce::File file(path.string());
    // A JUCE output stream appends to an existing file, so an earlier one has to go first; the
    // test that loops over file rates writes the same name twice.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    const float* channels[] = {samples.data()};
    ASSERT_TRUE(writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size())));
}

// A main API whose transport, asked from any thread but the test's, holds that thread until
// the test lets it go: a transcription on a loading thread stops there, its busy flag raised.
class GatedAPI : public ambrin::test::FakeMainAPI
{
public:
    // The test's own thread passes straight through, so it can go on calling the module while the
    // loader waits. The lock is given up before the base class is asked.
    TransportState GetTransport() override
    {
        if (std::this_thread::get_id() != testThread)
        {
            std::unique_lock<std::mutex> hold(mutex);
            held = true;
            changed.notify_all();
            // The condition guards against early wake-ups. Since released is never set back, later
            // calls from the loading thread don't stop again.
            changed.wait(hold, [this] { return released; });
        }
        return FakeMainAPI::GetTransport();
    }
    bool WaitUntilHeld()
    {
        std::unique_lock<std::mutex> hold(mutex);
        // The time limit turns a loader that never asks for the transport into a failed test
        // instead of an endless wait.
        return changed.wait_for(hold, std::chrono::seconds(60), [this] { return held; });
    }
    void Release()
    {
        const std::lock_guard<std::mutex> hold(mutex);
        released = true;
        changed.notify_all();
    }

private:
    // Taken when the object is made, so it has to be constructed on the thread that runs the test.
    const std::thread::id testThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
};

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
    // Declared after the folder because it needs its path. Members are destroyed in reverse order,
    // so the variable is restored before the folder goes.
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    // Gives the path of a file in the user data folder, creating the folder first so that it can
    // be written to.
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
            // For example, a note starting at 1 s and lasting 0.5 s has its middle at 1.25 s,
            // which is frame 215, and frame 211 is examined.
            const int frame = static_cast<int>((note.onset + 0.5 * note.duration) * 44100.0 / 256.0) - 4;
            bool found = false;
            // Tracks may overlap in time, so it's enough that one of those covering the frame has
            // the note's pitch, within a tenth of a semitone.
            for (int t = 0; t < module.TrackCount() && !found; ++t)
            {
                const LiveTracks::NoteTrack& track = module.Track(t);
                // A track's arrays start at its own first frame, so the index is the frame less
                // the start, and this range check has to come first.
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
    // At least 2,205,000 samples, or 8613 blocks of 256, which is more than the limit of 8000
    // blocks, about 46 seconds.
    while (longFile.size() < 50u * 44100u)
        longFile.insert(longFile.end(), phrase.begin(), phrase.end());
    WriteWav(Data("long.wav"), longFile, 44100);
    TrackModule& module = Load("long.wav");
    EXPECT_EQ(module.length, LiveTracksModule::kMaxTranscribedBlocks);
    EXPECT_EQ(module.importedAudio.size(), static_cast<std::size_t>(LiveTracksModule::kMaxTranscribedBlocks) * 256);

    ambrin::test::TemporaryFolder elsewhere;
    WriteWav(elsewhere.path() / "outside.wav", phrase, 44100);
    // This replaces the processor that module refers to, so module isn't used from here on.
    TrackModule& outside = Load((elsewhere.path() / "outside.wav").string());
    EXPECT_EQ(outside.TrackCount(), 0);
    EXPECT_EQ(outside.length, 0);
}

TEST_F(NoteTranscriptionTest, WhileTheTranscriptionRunsFramesAndAudioPassUntouchedThenTheSlotsAreReset)
{
    WriteWav(Data("phrase.wav"), ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), 44100), 44100);
    GatedAPI gated;
    gated.transport.playing = true;
    // Built with an empty state, so nothing is transcribed yet; the file comes later, on the
    // loading thread.
    LiveTrackProcessor recorder(gated, kHost, LoadData{});
    TrackModule& module = *static_cast<TrackModule*>(recorder.module);
    module.Prepare(0, 44100, 256);
    // Every slot away from its default, recording on: a frame reaching the recorder would start
    // a recording, and playing audio would read the samples being imported.
    struct Setting
    {
        int slot;
        float moved, reset;
    };
    const Setting settings[] = {
        {LiveTracksModule::kPlaybackSlot, 0.0f, 1.0f}, {LiveTracksModule::kRecordSlot, 1.0f, 0.0f},
        {LiveTracksModule::kClearSlot, 1.0f, 0.0f},    {LiveTracksModule::kKnobSlot, 0.9f, 0.5f},
        {LiveTracksModule::kInputASlot, 1.0f, 0.0f},   {LiveTracksModule::kInputBSlot, 1.0f, 0.0f},
        {LiveTracksModule::kPlayCCSlotA, 1.0f, 0.0f},  {LiveTracksModule::kPlayCCSlotB, 1.0f, 0.0f}};
    for (const Setting& s : settings)
        gated.grid.GetEditRow(kHost)[s.slot].StoreValue(s.moved);
    // Stored values lie in the edit row. Publishing and copying the grid brings them to the side
    // that the module reads while processing.
    gated.grid.PublishGrid();
    gated.grid.CopyPendingGrid();
    module.playing = 1;

    // The parsed tree and the LoadData are used by the loading thread, so both live until after
    // the join.
    const auto state = ParseNotationText("state : {\nnotes : \"phrase.wav\"\n}");
    LoadData data;
    data.stateTree = state.get();
    std::thread loader([&] { module.LoadState(data); });
    ASSERT_TRUE(gated.WaitUntilHeld());

    // Held inside the transcription: the recorder hands every frame on and keeps out of it.
    EXPECT_EQ(module.busy.load(), 1);
    EXPECT_GT(module.importedAudio.size(), 0u);
    TidewellFrame input;
    // A sounding note, which the recorder would pick up if it looked at the frame.
    input.notes[0] = NoteRecord::Prefilled(77, 62.0f, 20.0f);
    input.noteCount = 1;
    for (int block = 0; block < 8; ++block)
    {
        // The same pointer has to come back: the frame is handed on as it is, not replaced by an
        // output of the recorder's.
        EXPECT_EQ(module.ProcessFrame(&input), &input);
        SignalValue value(256);
        value.ToMono();
        module.ProcessAudio(&value, &input);
        EXPECT_EQ(value.AsStereo()->right[10], 0.0f);
    }
    // The play position hasn't moved, no recording has begun although its slot is on, and note 77
    // has taken no track slot.
    EXPECT_EQ(module.audioBlock, 0);
    EXPECT_EQ(module.audioOffset, 0);
    EXPECT_EQ(module.recording, 0);
    EXPECT_EQ(module.Slot(0).noteId, 0);
    EXPECT_EQ(module.busy.load(), 1);

    gated.Release();
    // After the join the transcription is over, so the tracks and slots can be read without
    // further locking.
    loader.join();
    EXPECT_EQ(module.busy.load(), 0);
    ASSERT_GT(module.TrackCount(), 0);
    // Each slot was moved away from its reset value beforehand, so a slot the load left alone
    // would show up here.
    for (const Setting& s : settings)
        EXPECT_FLOAT_EQ(gated.grid.GetEditRow(kHost)[s.slot].a, s.reset) << "slot " << s.slot;
    // Afterwards the imported audio plays.
    gated.grid.PublishGrid();
    gated.grid.CopyPendingGrid();
    bool sounded = false;
    // Up to 200 blocks, about 1.2 seconds, since the phrase may not sound in the first block. The
    // loop ends at the first nonzero sample.
    for (int block = 0; block < 200 && !sounded; ++block)
    {
        module.ProcessFrame(&input);
        SignalValue value(256);
        value.ToMono();
        module.ProcessAudio(&value, &input);
        for (const float x : value.AsStereo()->right)
            sounded = sounded || x != 0.0f;
    }
    EXPECT_TRUE(sounded);
}

TEST_F(NoteTranscriptionTest, ALooperTranscribesAnAudioFileButDoesNotPlayIt)
{
    WriteWav(Data("phrase.wav"), ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), 44100), 44100);
    const auto state = ParseNotationText("state : {\nnotes : \"phrase.wav\"\n}");
    LoadData data;
    data.stateTree = state.get();
    // Set before the looper is built, and the grid is published below, so the module runs with a
    // moving transport and current slots when its audio is checked.
    api.transport.playing = true;
    LooperProcessor looper(api, kHost, data);
    LooperModule& module = *static_cast<LooperModule*>(looper.module);
    EXPECT_GT(module.TrackCount(), 0);
    ASSERT_GT(module.length, 0);
    module.Prepare(0, 44100, 256);
    api.grid.PublishGrid();
    api.grid.CopyPendingGrid();
    TidewellFrame input;
    for (int block = 0; block < 100; ++block)
    {
        module.ProcessFrame(&input);
        SignalValue value(256);
        MonoBlock* mono = value.ToMono();
        // A constant, nonzero level makes any change visible: added sound, silence or a different
        // gain would move sample 100 away from 0.25.
        for (int i = 0; i < 256; ++i)
            mono->samples[i] = 0.25f;
        module.ProcessAudio(&value, &input);
        ASSERT_NE(value.AsMono(), nullptr) << "the audio is handed on as it came";
        EXPECT_EQ(value.AsMono()->samples[100], 0.25f);
    }
}

} // namespace

} // namespace ambrin
