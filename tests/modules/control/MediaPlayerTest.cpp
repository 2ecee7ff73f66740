// The media player base through the backing-track processor of the program's factory: the
// beat-aligned start, the restart at the file's end on a whole beat, switching off and on,
// rewinds, tempo candidates, the lit bar, the state's "enable" and "file", unreadable files,
// the video window's rules, retiring replaced players, and no allocation on the audio thread.

#include "modules/control/BackingMediaModule.h"
#include "tests/modules/control/MediaTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace ambrin {

using namespace ambrin::test;

namespace {

constexpr int kRate = 48000;
constexpr int kFileFrames = 24000; // half a second: one beat at 120 BPM

class MediaPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override { rig.api.rate = kRate; }

    // A backing track playing a ramp file of frames at rate.
    void Build(int frames = kFileFrames, int rate = kRate, const std::string& name = "ramp.wav")
    {
        file = rig.Path(name).string();
        WriteAudioFile(file, "wav", RampChannels(frames), rate);
        Build("file : \"" + file + "\"");
    }
    void Build(const std::string& stateText)
    {
        processor = rig.Create("Backing Track", {}, stateText);
        ASSERT_NE(processor, nullptr) << rig.error;
        media = SamplerRig::ModuleOf<MediaModule>(processor);
        ASSERT_NE(media, nullptr);
        rig.Publish();
    }
    void Enable(bool on)
    {
        rig.api.grid.GetEditRow(SamplerRig::kHost)[0].StoreValue(on ? 1.0f : 0.0f);
        rig.Publish();
    }
    PlayedBlock Play(double beat, bool playing = true, int count = 256)
    {
        return PlayBlock(*processor, rig.api, beat, playing, count);
    }
    // The ramp's value at frame i.
    static float Ramp(int i, int frames = kFileFrames) { return static_cast<float>(i) / static_cast<float>(frames); }

    SamplerRig rig;
    std::string file;
    std::unique_ptr<Processor2> processor;
    MediaModule* media = nullptr;
};

TEST_F(MediaPlayerTest, StartsInTheBlockUpToHalfABeatPastABeatAtTheOffsetSinceIt)
{
    struct Case
    {
        double beat;
        int startFrame; // -1: stays silent
    } cases[] = {
        {8.25, 6000},                         // 0.25 beat at 120 BPM is 0.125 s
        {8.0, 0},     {8.4, 9600}, {8.5, -1}, // as near the next beat as this one
        {8.75, -1},   {8.999, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.beat);
        Build();
        const PlayedBlock b = Play(c.beat);
        if (c.startFrame < 0)
        {
            EXPECT_EQ(b.left[0], 0.0f);
            EXPECT_EQ(b.left[255], 0.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(b.left[0], Ramp(c.startFrame));
        EXPECT_FLOAT_EQ(b.left[255], Ramp(c.startFrame + 255));
        EXPECT_FLOAT_EQ(b.right[10], -Ramp(c.startFrame + 10));
        EXPECT_NEAR(media->Position(), (c.startFrame + 256.0) / kRate, 1e-9);
    }
    // Waiting from 0.75 past beat 8: the first block at or past beat 9 starts at its offset.
    Build();
    EXPECT_EQ(Play(8.75).left[0], 0.0f);
    EXPECT_EQ(Play(8.9).left[0], 0.0f);
    EXPECT_FLOAT_EQ(Play(9.02).left[0], Ramp(480)); // 0.02 beat = 10 ms
}

TEST_F(MediaPlayerTest, AtItsEndTheFileStartsAgainOnTheNextWholeBeat)
{
    Build();
    // Blocks in step with a host at 120 BPM from beat 0: a beat is 24000 frames.
    std::vector<float> out;
    for (int b = 0; b < 200; ++b)
    {
        const PlayedBlock block = Play(b * 256.0 / kFileFrames);
        out.insert(out.end(), block.left.begin(), block.left.end());
    }
    for (int i : {0, 1, 23999})
        EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(i)], Ramp(i)) << i;
    // The block holding the end plays the tail, then silence; the next block lies 64 frames
    // past beat 1 and starts the file there.
    EXPECT_EQ(out[24000], 0.0f);
    EXPECT_EQ(out[24063], 0.0f);
    EXPECT_FLOAT_EQ(out[24064], Ramp(64));
    EXPECT_FLOAT_EQ(out[24064 + 1000], Ramp(1064));
}

TEST_F(MediaPlayerTest, SwitchedOffTheInputPassesAndTheFileRewindsAndPlaysAtOnceWhenOnAgain)
{
    Build();
    Play(4.0);
    Play(4.0107);
    Enable(false);
    const PlayedBlock off = Play(4.0213);
    EXPECT_FLOAT_EQ(off.left[0], 0.25f); // the input
    EXPECT_EQ(media->Position(), 0.0);
    Enable(true);
    // 0.7 past a beat would wait; a rewound, running file plays from its start at once.
    const PlayedBlock on = Play(4.7);
    EXPECT_FLOAT_EQ(on.left[0], Ramp(0));
    EXPECT_FLOAT_EQ(on.left[100], Ramp(100));

    // The host stopping rewinds without stopping too.
    Play(4.71, false);
    EXPECT_EQ(media->Position(), 0.0);
    EXPECT_FLOAT_EQ(Play(6.8).left[3], Ramp(3));
    EXPECT_FALSE(media->IsBypassed());
    Enable(false);
    EXPECT_TRUE(media->IsBypassed());
}

TEST_F(MediaPlayerTest, BlocksOf128FollowEachOtherWithoutAGap)
{
    Build();
    std::vector<float> out;
    for (int b = 0; b < 20; ++b)
    {
        const PlayedBlock block = Play(2.0 + b * 128.0 / kFileFrames, true, 128);
        out.insert(out.end(), block.left.begin(), block.left.end());
    }
    for (int i = 0; i < 20 * 128; ++i)
        ASSERT_FLOAT_EQ(out[static_cast<std::size_t>(i)], Ramp(i)) << i;
}

TEST_F(MediaPlayerTest, TempoCandidatesAreWholeTemposOfAWholeNumberOfBeats)
{
    struct Case
    {
        double length;
        std::vector<int> tempos;
    } cases[] = {
        {4.8, {75, 100, 125, 150, 175}},
        {2.0, {60, 90, 120, 150, 180}},
        {1.5, {80, 120, 160}},
        {3.7, {65, 81, 146, 162}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaModule::TempoCandidates(c.length), c.tempos) << c.length;

    // A 4.8 s file from its player.
    Build(4 * kRate + 38400);
    ASSERT_NE(media->CurrentPlayer(), nullptr);
    EXPECT_DOUBLE_EQ(media->Length(), 4.8);
    EXPECT_EQ(media->CurrentPlayer()->tempoCandidates, (std::vector<int>{75, 100, 125, 150, 175}));
}

TEST_F(MediaPlayerTest, TheBarIsLitWithinFiveHundredthsOfABeat)
{
    for (auto [beat, lit] : {std::pair{8.0, true}, std::pair{8.049, true}, std::pair{7.951, true},
                             std::pair{8.051, false}, std::pair{7.5, false}, std::pair{-0.02, true}})
        EXPECT_EQ(MediaModule::BeatLit(beat), lit) << beat;
}

TEST_F(MediaPlayerTest, OnlyAQuotedFileWithASampleRateOpens)
{
    file = rig.Path("a.wav").string();
    WriteAudioFile(file, "wav", RampChannels(1000), kRate);
    struct Case
    {
        std::string state;
        bool hasRate;
        bool opens;
    } cases[] = {
        {"file : \"" + file + "\"", true, true},
        {"file : " + file, true, false},
        {"file : \"\"", true, false},
        {"file : \"" + file + "\"", false, false},
        {"enable : 0.00\nfile : \"" + file + "\"", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        rig.api.hasSettings = c.hasRate;
        Build(c.state);
        EXPECT_EQ(media->CurrentPlayer() != nullptr, c.opens);
    }
    EXPECT_TRUE(media->IsBypassed()); // the last case's "enable"
}

TEST_F(MediaPlayerTest, AnUnreadableFileGivesASilentPlayer)
{
    for (const char* name : {"missing.wav", "text.wav", "movie.mov"})
    {
        SCOPED_TRACE(name);
        file = rig.Path(name).string();
        if (std::string(name) == "text.wav")
            WriteText(file, "not audio at all");
        Build("file : \"" + file + "\"");
        ASSERT_NE(media->CurrentPlayer(), nullptr);
        EXPECT_EQ(media->Length(), 0.0);
        EXPECT_EQ(media->CurrentPlayer()->stream, nullptr);
        const PlayedBlock b = Play(3.0);
        EXPECT_EQ(b.left[0], 0.0f);
        EXPECT_EQ(b.right[200], 0.0f);
    }
}

TEST_F(MediaPlayerTest, VideoFilesGetAWindowThatIsKeptInStep)
{
    std::vector<FakeVideoWindow*> windows;
    auto maker = [&windows](const juce::String& title) {
        auto w = std::make_unique<FakeVideoWindow>();
        w->title = title.toStdString();
        windows.push_back(w.get());
        return w;
    };
    struct Case
    {
        const char* name;
        bool window;
    } cases[] = {{"clip.mov", true}, {"clip.MOV", false}, {"clip.mp4", true},
                 {"clip.m4v", true}, {"clip.avi", true},  {"clip.wav", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        windows.clear();
        Build("file : \"" + rig.Path(c.name).string() + "\"");
        media->videoWindowMaker = maker;
        media->timerCallback();
        media->timerCallback();
        ASSERT_EQ(windows.size(), c.window ? 1u : 0u);
        if (!c.window)
            continue;
        EXPECT_EQ(windows[0]->title, c.name);
        EXPECT_EQ(windows[0]->volume, 0.0f);
        EXPECT_EQ(windows[0]->seeks, std::vector<double>{0.1});
        EXPECT_EQ(media->CurrentPlayer()->videoWindow.get(), windows[0]);
    }

    // Drift: 0.3 s is sought back to the position + 0.1 s and logged, 0.15 s left alone.
    Build("file : \"" + rig.Path("clip.mov").string() + "\"");
    media->videoWindowMaker = maker;
    windows.clear();
    media->timerCallback();
    ASSERT_EQ(windows.size(), 1u);
    FakeVideoWindow& video = *windows[0];
    media->CurrentPlayer()->position = kRate * 2; // 2 s
    video.time = 2.15;
    rig.api.logLines.clear();
    media->timerCallback();
    EXPECT_EQ(video.seeks.size(), 1u);
    EXPECT_TRUE(rig.api.logLines.empty());
    video.time = 2.3;
    media->timerCallback();
    ASSERT_EQ(video.seeks.size(), 2u);
    EXPECT_DOUBLE_EQ(video.seeks[1], 2.1);
    EXPECT_EQ(rig.api.logLines, std::vector<std::string>{"Video synced"});

    // Closed, the window does not come back until the file is opened again.
    video.Close();
    EXPECT_EQ(media->CurrentPlayer()->videoWindow, nullptr);
    media->timerCallback();
    media->timerCallback();
    EXPECT_EQ(windows.size(), 1u);
    media->OpenFile(rig.Path("clip.mov").string());
    media->timerCallback();
    EXPECT_EQ(windows.size(), 2u);
}

TEST_F(MediaPlayerTest, TheDefaultWindowOpensNoMovieAndSaysSo)
{
    Build("file : \"" + rig.Path("clip.mov").string() + "\"");
    media->timerCallback();
    media->timerCallback();
    EXPECT_EQ(rig.api.logLines, std::vector<std::string>{"Couldn't open movie"});
    ASSERT_NE(media->CurrentPlayer()->videoWindow, nullptr);
    EXPECT_FALSE(media->CurrentPlayer()->videoWindow->IsLoaded());
}

TEST_F(MediaPlayerTest, AReplacedPlayerIsReleasedOnTheTimerOnceTheAudioThreadLetsGo)
{
    Build(1000);
    SignalValue value(256);
    TidewellFrame frame;
    processor->ProcessAudio(&value, &frame); // the audio thread plays the first player
    const MediaModule::Player* first = media->CurrentPlayer();
    media->OpenFile(file);
    EXPECT_NE(media->CurrentPlayer(), first);
    EXPECT_EQ(media->RetiredCount(), 0u) << "still the audio thread's until its next block";
    AllocationCounter counter;
    processor->ProcessAudio(&value, &frame); // adopts the new one and retires the first
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(media->RetiredCount(), 1u);
    media->timerCallback();
    EXPECT_EQ(media->RetiredCount(), 0u);
}

TEST_F(MediaPlayerTest, PlayingAndLoopingAllocateNothing)
{
    Build();
    SignalValue value(256);
    TidewellFrame frame;
    rig.api.transport.tempo = 120;
    rig.api.transport.playing = true;
    processor->ProcessAudio(&value, &frame);
    AllocationCounter counter;
    // Past the end twice over, with the host stopping now and then (rewinds).
    for (int b = 0; b < 300; ++b)
    {
        rig.api.transport.beatPosition = b * 256.0 / kFileFrames;
        rig.api.transport.playing = b % 97 != 0;
        value.ToMono();
        EXPECT_EQ(processor->ProcessAudio(&value, &frame), &frame);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_GT(media->Position(), 0.0);
}

TEST_F(MediaPlayerTest, PlayingFromTheReadAheadAllocatesNothing)
{
    Build(6 * kRate); // 6 s: half of it beyond the decoded head
    const auto player = media->CurrentPlayer();
    ASSERT_NE(player->stream, nullptr);
    ASSERT_TRUE(player->stream->NeedsReadAhead());
    SignalValue value(256);
    TidewellFrame frame;
    rig.api.transport.tempo = 120;
    rig.api.transport.playing = true;
    rig.api.transport.beatPosition = 0.0;
    processor->ProcessAudio(&value, &frame);
    AllocationCounter counter;
    int silent = 0;
    for (int b = 1; b < 6 * kRate / 256; ++b)
    {
        // As a real audio thread, never far ahead of the decoder.
        for (int wait = 0; wait < 5000 && player->running && player->stream->FramesReady() < 256; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rig.api.transport.beatPosition = b * 256.0 / kFileFrames;
        value.ToMono();
        processor->ProcessAudio(&value, &frame);
        silent += value.AsStereo()->left[255] == 0.0f;
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(silent, 0);
}

} // namespace

} // namespace ambrin
