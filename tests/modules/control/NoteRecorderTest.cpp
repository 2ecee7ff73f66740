/*
 * Drives the Looper, and at the end the LiveTrack too, block by block on a transport the tests
 * move by hand, and checks how notes are recorded, turned into a loop, played back, cleared and
 * loaded. A test sets the record slot, publishes it and then runs blocks; the module acts on the
 * slot in the next block, so the publish has to come first. Beat positions are often given as 4 +
 * k / kF120, which steps one frame at tempo 120 from an anchor at beat 4.
 */
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ArchiveFileTree.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "modules/control/LiveTrackModule.h"
#include "modules/control/LooperModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"
#include "ui/core/KeyPress.h"
#include "ui/rack/PluginViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using LiveTracks::LiveTracksModule;

constexpr int kHost = 5;
// A frame is 256 samples, so 44100 / 256 = 172.27 frames a second and, with half a second to the
// beat, 86.13 frames a beat.
const double kF120 = LiveTracksModule::FramesPerBeat(120.0, 44100.0); // 86.13 frames a beat

// A held note of the input frame, advanced one frame a block.
struct HeldNote
{
    std::int32_t id;
    float pitch;
    float level;
};

// Two stores make up the played notes: held lists what sounds now, and ages keeps each note's
// record from block to block, so that a held note grows older and does not look new in each frame.
class NoteRecorderTest : public ::testing::Test
{
protected:
    // The entries are wrapped in a state block and the parsed tree stays in a member, since
    // LoadData holds a bare pointer to it. Build does not set the transport, so a test that needs
    // another tempo sets it separately.
    void Build(const std::string& entries = {}, FileTree* files = nullptr)
    {
        tree = entries.empty() ? nullptr : ParseNotationText("state : {\n" + entries + "\n}");
        LoadData state;
        state.stateTree = tree.get();
        state.fileTree = files;
        processor = std::make_unique<LooperProcessor>(api, kHost, state);
        Module().Prepare(0, 44100, 256);
        Publish();
    }
    LooperModule& Module() { return *static_cast<LooperModule*>(processor->module); }
    void Publish()
    {
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
    }
    void SetSlot(int slot, float value)
    {
        ParameterSlot* row = api.grid.GetEditRow(kHost);
        row[slot].StoreValue(value);
        Publish();
    }
    float EditValue(int slot) { return api.grid.GetEditRow(kHost)[slot].a; }

    // One block at a beat position with the held notes in the input frame.
    TidewellFrame* Block(double beat, bool playing = true)
    {
        api.transport.beatPosition = beat;
        api.transport.playing = playing;
        input.noteCount = 0;
        for (const HeldNote& h : held)
        {
            NoteRecord* existing = nullptr;
            for (NoteRecord& r : ages)
                if (r.id == h.id)
                    existing = &r;
            if (existing == nullptr)
            {
                // The pointer is taken again after push_back, which may move the records, and is
                // used up before the next note can move them once more.
                ages.push_back(NoteRecord::Prefilled(h.id, h.pitch, h.level));
                existing = &ages.back();
            }
            else
            {
                existing->pitchRing.Append(h.pitch);
                existing->levelRing.Append(h.level);
                ++existing->age;
            }
            input.notes[input.noteCount++] = *existing;
        }
        return Module().ProcessFrame(&input);
    }
    void Hold(std::int32_t id, float pitch, float level = 5.0f) { held.push_back({id, pitch, level}); }
    void ReleaseAll()
    {
        held.clear();
        ages.clear();
    }

    // Records from startBeat (one block there), then one block at lastBeat, then stops.
    void RecordAndStop(double startBeat, double lastBeat)
    {
        SetSlot(LiveTracksModule::kRecordSlot, 1.0f);
        Block(startBeat);
        Block(lastBeat);
        SetSlot(LiveTracksModule::kRecordSlot, 0.0f);
        Block(lastBeat + 0.05);
    }

    // Records one note of 99 frames from the frame after the anchor at beat 4, then stops.
    void RecordOneNote(std::int32_t id)
    {
        Hold(id, 60.0f);
        SetSlot(LiveTracksModule::kRecordSlot, 1.0f);
        for (int k = 1; k < 100; ++k)
            Block(4.0 + k / kF120);
        ReleaseAll();
        SetSlot(LiveTracksModule::kRecordSlot, 0.0f);
        Block(4.0 + 100 / kF120);
    }

    ambrin::test::FakeMainAPI api;
    std::unique_ptr<NotationNode> tree;
    std::unique_ptr<LooperProcessor> processor;
    TidewellFrame input;
    std::vector<HeldNote> held;
    std::vector<NoteRecord> ages;
};

// Bars are four beats long: 5.9 lies 1.9 past beat 4 and 2.1 before beat 8, so it anchors at 4.
// From 3 and 7 the nearest bar is still to come, and nothing is recorded in the starting block.
TEST_F(NoteRecorderTest, RecordingAnchorsAtTheNearestBar)
{
    struct Case
    {
        double start;
        float anchor;
        int firstSlotCount; // frames recorded in the starting block
    };
    for (const Case c : {Case{5.9, 4.0f, 1}, Case{3.0, 4.0f, 0}, Case{7.0, 8.0f, 0}})
    {
        SCOPED_TRACE(c.start);
        Build();
        Hold(2000, 60.0f);
        SetSlot(LiveTracksModule::kRecordSlot, 1.0f);
        Block(c.start);
        EXPECT_EQ(Module().anchor.load(), c.anchor);
        EXPECT_EQ(Module().Slot(0).count, c.firstSlotCount);
        if (c.firstSlotCount > 0)
        {
            // A late start keeps its distance from the anchor: 1.9 * 86.13 = 163.65, rounded to
            // frame 164.
            EXPECT_EQ(Module().Slot(0).start, static_cast<int>(std::floor((c.start - c.anchor) * kF120 + 0.5)));
        }
        ReleaseAll();
    }
}

// 6.4 beats round to 6, and 6 * 86.13 = 516.8 gives 517 frames; 6.5 round up to 7, which gives
// 602.9 and so 603. The stopping block 0.05 beat later rounds to the same beats.
TEST_F(NoteRecorderTest, StoppingRoundsTheLoopToWholeBeats)
{
    struct Case
    {
        double last;
        int length;
    };
    for (const Case c : {Case{4.0 + 6.4, 517}, Case{4.0 + 6.5, 603}})
    {
        SCOPED_TRACE(c.last);
        Build();
        RecordAndStop(4.0, c.last);
        EXPECT_EQ(Module().recording, 0);
        EXPECT_EQ(Module().length, c.length);
        EXPECT_EQ(Module().savedSampleRate, 44100);
        EXPECT_EQ(Module().savedTempo, 120.0);
    }
}

// Thirty seconds are 60 beats at 120 and 45 beats at 90. The block on the limit itself still
// records and the one a quarter beat later stops. Both lengths come to 5168 frames, for the limit
// is a time and not a count of beats.
TEST_F(NoteRecorderTest, ALooperStopsAtThirtySecondsAndTurnsRecordOff)
{
    struct Case
    {
        int tempo;
        double beats;
    };
    for (const Case c : {Case{120, 60.0}, Case{90, 45.0}})
    {
        SCOPED_TRACE(c.tempo);
        Build();
        api.transport.tempo = c.tempo;
        SetSlot(LiveTracksModule::kRecordSlot, 1.0f);
        for (double b = 4.0; b <= 4.0 + c.beats; b += 0.5)
            Block(b);
        EXPECT_EQ(Module().recording, 1);
        Block(4.0 + c.beats + 0.25);
        EXPECT_EQ(Module().recording, 0);
        EXPECT_EQ(EditValue(LiveTracksModule::kRecordSlot), 0.0f);
        const double f = LiveTracksModule::FramesPerBeat(c.tempo, 44100.0);
        EXPECT_EQ(Module().length, static_cast<int>(std::floor(f * c.beats + 0.5)));
        // The record slot is off: the next block does not start again.
        Block(4.0 + c.beats + 0.5);
        EXPECT_EQ(Module().recording, 0);
    }
}

TEST_F(NoteRecorderTest, ASlowTempoIsSavedAsTen)
{
    Build();
    api.transport.tempo = 8;
    RecordAndStop(4.0, 5.0);
    EXPECT_EQ(Module().savedTempo, 10.0);
}

// Records a note from frame 2 for 10 frames into a 2-beat loop, then plays two passes.
TEST_F(NoteRecorderTest, ANoteFromTheFirstFramesWrapsFromTheLoopsEnd)
{
    Build();
    SetSlot(LiveTracksModule::kRecordSlot, 1.0f);
    const auto beatOf = [](int frame) { return 4.0 + frame / kF120; };
    for (int k = 0; k <= 2 * 86; ++k)
    {
        if (k == 2)
            Hold(3000, 62.0f);
        if (k == 12)
            ReleaseAll();
        Block(beatOf(k));
    }
    SetSlot(LiveTracksModule::kRecordSlot, 0.0f);
    Block(beatOf(2 * 86 + 1));
    ASSERT_EQ(Module().length, 172);
    ASSERT_EQ(Module().TrackCount(), 1);
    // A track starts four frames ahead of its note: 2 - 4 = -2, which the loop of 172 wraps to
    // frame 170.
    EXPECT_EQ(Module().Track(0).start, 172 - 2);
    EXPECT_EQ(Module().Track(0).count, 10);

    std::vector<int> sounding;
    for (int k = 0; k < 2 * 172; ++k)
    {
        const TidewellFrame* out = Block(4.0 + (2 * 172 + k + 0.5) / kF120); // mid-frame
        ASSERT_NE(out, &input);
        if (out->noteCount == 1)
        {
            sounding.push_back(k % 172);
            EXPECT_NEAR(out->notes[0].pitchRing.Latest(), 62.0f, 0.01f);
        }
    }
    // Every pass: the last two frames and the first eight of the next.
    for (const int k : sounding)
        EXPECT_TRUE(k >= 170 || k < 8) << k;
    // Ten frames in each of two passes: 170, 171 and 0 to 7. The first pass begins in the middle
    // of the note, whose last eight frames still sound.
    EXPECT_EQ(sounding.size(), 20u);
}

// What decides is the note's age at the anchor: a note in its first frame there is kept, one that
// is older is not.
TEST_F(NoteRecorderTest, ANotePlayedOnTheAnchorFrameIsKeptOneAlreadyHeldIsNot)
{
    for (const bool startsThere : {true, false})
    {
        SCOPED_TRACE(startsThere);
        Build();
        if (!startsThere)
        {
            Hold(4000, 64.0f);
            Block(3.9); // already sounding before the loop
        }
        else
            Hold(4000 + 1, 64.0f);
        SetSlot(LiveTracksModule::kRecordSlot, 1.0f);
        for (int k = 0; k < 5; ++k)
            Block(4.0 + k / kF120);
        ReleaseAll();
        Block(4.0 + 5 / kF120);
        // The record slot is still on here: a track is counted once its note has ended, without
        // waiting for the stop.
        EXPECT_EQ(Module().TrackCount(), startsThere ? 1 : 0);
    }
}

// A loaded file of tracks with equal spans: the header, then per track start 0 and n frames.
std::vector<std::uint8_t> TracksFile(int tracks, int n, int pitchCode = 6000, int amplitudeCode = 500)
{
    // Header integers are written low byte first and the codes high byte first. Each track has n
    // pitch codes, n amplitude codes and 11n further codes of two bytes, so a file takes 8 +
    // tracks * (8 + 26n) bytes. The pitch code rises by 100 from track to track, which keeps the
    // notes apart.
    std::vector<std::uint8_t> f;
    const auto put = [&f](std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            f.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    };
    const auto code = [&f](int c) {
        f.push_back(static_cast<std::uint8_t>(c >> 8));
        f.push_back(static_cast<std::uint8_t>(c & 0xff));
    };
    put(1);
    put(tracks);
    for (int t = 0; t < tracks; ++t)
    {
        put(0);
        put(n);
        for (int i = 0; i < n; ++i)
            code(pitchCode + 100 * t);
        for (int i = 0; i < n; ++i)
            code(amplitudeCode);
        for (int i = 0; i < 11 * n; ++i)
            code(100);
    }
    return f;
}

// Eight notes can go on sounding from block to block. The ninth finds no lasting place and begins
// anew each time, with age 1 and another id, while the first one ages by a frame a block.
TEST_F(NoteRecorderTest, NineNotesAtOnceRestartTheNinthEveryBlock)
{
    ArchiveFileTree files;
    const auto bytes = TracksFile(9, 100);
    ASSERT_TRUE(files.WriteFile("looper 5.bin", bytes.data(), static_cast<std::int32_t>(bytes.size())));
    Build("length : 200\nsamplerate : 44100\nbpm : 120\nnotes : \"looper 5.bin\"", &files);
    ASSERT_EQ(Module().TrackCount(), 9);
    std::int32_t lastNinth = 0;
    for (int k = 0; k < 20; ++k)
    {
        const TidewellFrame* out = Block(k / kF120);
        ASSERT_EQ(out->noteCount, 9);
        EXPECT_EQ(out->notes[8].age, 1);
        EXPECT_NE(out->notes[8].id, lastNinth);
        lastNinth = out->notes[8].id;
        if (k > 0)
        {
            EXPECT_EQ(out->notes[0].age, k + 1);
        }
    }
}

TEST_F(NoteRecorderTest, AtAnotherTempoTheLoopSpansTheSameBeats)
{
    Build();
    RecordAndStop(4.0, 6.0); // a 2-beat loop at 120
    // Beat 7 is three beats past the anchor at 4. The loop's 172 frames are 1.997 beats at its own
    // tempo, so 3 / 1.997 = 1.502 and the phase is 0.502 at each of the three tempos.
    for (const int tempo : {60, 120, 180})
    {
        api.transport.tempo = tempo;
        Block(4.0 + 2.0 + 1.0);
        // Three beats into a loop of 172 frames (1.997 beats at 120).
        const double p = 3.0 / (Module().length / kF120);
        EXPECT_NEAR(Module().phase.load(), p - std::floor(p), 1e-5) << tempo;
    }
}

TEST_F(NoteRecorderTest, ClearEmptiesTheLoopAndRewindsTheArena)
{
    Build();
    RecordOneNote(5000);
    ASSERT_EQ(Module().TrackCount(), 1);
    EXPECT_GT(Module().ArenaUsed(), 0);

    // A panel holds the lock on its own thread: the clear waits for a later block.
    std::atomic<int> stage{0};
    // stage passes the turn between the threads: 1 means the lock is held, 2 that it may be let
    // go, 3 that it is free. The thread that took the lock also releases it.
    std::thread panel([&] {
        processor->lock.lock();
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        processor->lock.unlock();
        stage = 3;
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    Module().clearRequest.store(1);
    // This block must not wait for the lock: the panel thread lets go when stage becomes 2, which
    // is set after the block, so waiting here would hang the test.
    Block(6.0);
    EXPECT_EQ(Module().TrackCount(), 1);
    stage = 2;
    while (stage.load() != 3)
        std::this_thread::yield();
    panel.join();
    // The request is not made again; it has outlasted the block that could not serve it.
    Block(6.1);
    EXPECT_EQ(Module().TrackCount(), 0);
    EXPECT_EQ(Module().length, 0);
    EXPECT_EQ(Module().ArenaUsed(), 0);
}

TEST_F(NoteRecorderTest, ANewRecordingOrALoadGivesTheArenaBack)
{
    Build();
    RecordOneNote(5100);
    ASSERT_EQ(Module().TrackCount(), 1);
    EXPECT_GT(Module().ArenaUsed(), 0);
    // A new recording replaces the old one at its start: the tracks and their storage are gone in
    // the first block, before a new note arrives.
    SetSlot(LiveTracksModule::kRecordSlot, 1.0f);
    Block(8.0);
    EXPECT_EQ(Module().recording, 1);
    EXPECT_EQ(Module().TrackCount(), 0);
    EXPECT_EQ(Module().ArenaUsed(), 0);

    ArchiveFileTree files;
    const auto bytes = TracksFile(2, 100);
    ASSERT_TRUE(files.WriteFile("looper 5.bin", bytes.data(), static_cast<std::int32_t>(bytes.size())));
    Build("length : 200\nnotes : \"looper 5.bin\"", &files);
    const std::int32_t used = Module().ArenaUsed();
    EXPECT_GT(used, 0);
    const LoadData again{tree.get(), &files, nullptr, 0};
    // Loading the same state twice must end at the same arena use; if the old tracks' storage were
    // kept, the figure would grow with each load.
    ASSERT_TRUE(Module().LoadState(again));
    EXPECT_EQ(Module().TrackCount(), 2);
    EXPECT_EQ(Module().ArenaUsed(), used);
}

// Stopped before half a beat: no loop, and the tracks that start before the anchor (the first
// four frames) are left where they are instead of being wrapped by a loop of no length.
TEST_F(NoteRecorderTest, AStopWithinHalfABeatLeavesNoLoopAndPlaysNothing)
{
    Build();
    SetSlot(LiveTracksModule::kRecordSlot, 1.0f);
    // Blocks run to frame 20, and 20 / 86.13 = 0.23 beat rounds to a loop of 0 beats.
    for (int k = 0; k <= 20; ++k)
    {
        if (k == 1)
            Hold(5200, 62.0f);
        if (k == 3)
            ReleaseAll();
        Block(4.0 + k / kF120);
    }
    SetSlot(LiveTracksModule::kRecordSlot, 0.0f);
    Block(4.0 + 21 / kF120);
    EXPECT_EQ(Module().recording, 0);
    EXPECT_EQ(Module().length, 0);
    ASSERT_EQ(Module().TrackCount(), 1);
    EXPECT_EQ(Module().Track(0).start, 1 - 4);
    for (int k = 22; k < 200; ++k)
        EXPECT_EQ(Block(4.0 + k / kF120)->noteCount, 0);
}

TEST_F(NoteRecorderTest, RecordingEightNotesAndPlayingBackAllocateNothing)
{
    Build();
    for (int i = 0; i < 8; ++i)
        Hold(6000 + i, 50.0f + i);
    SetSlot(LiveTracksModule::kRecordSlot, 1.0f);
    // The first block lies outside the counter because the fixture's own list of records grows
    // when the eight notes first appear.
    Block(4.0);
    {
        ambrin::test::AllocationCounter counter;
        for (int k = 1; k < 300; ++k)
            Block(4.0 + k / kF120);
        EXPECT_EQ(counter.count(), 0);
    }
    ReleaseAll();
    SetSlot(LiveTracksModule::kRecordSlot, 0.0f);
    Block(4.0 + 300 / kF120);
    ASSERT_EQ(Module().TrackCount(), 8);
    ambrin::test::AllocationCounter counter;
    // The loop is 3 beats or 258 frames long (3.48 beats rounded), so 400 blocks also cross its
    // end.
    for (int k = 0; k < 400; ++k)
        Block(8.0 + k / kF120);
    EXPECT_EQ(counter.count(), 0);
}

TEST_F(NoteRecorderTest, At128SampleBlocksAFrameLastsTwoBlocks)
{
    Build();
    // Replaces the block size given in Build. A block now moves on by half a frame, so 20 blocks
    // add 10 frames to the note.
    Module().Prepare(0, 44100, 128);
    Hold(7000, 60.0f);
    SetSlot(LiveTracksModule::kRecordSlot, 1.0f);
    for (int k = 0; k < 20; ++k)
        Block(4.0 + k / (2 * kF120));
    EXPECT_EQ(Module().Slot(0).count, 10);
}

// The degree is 7 for each octave plus the place in the scale: 17 is 12 + 5, so 7 + 3 = 10, and 86
// is 84 + 2, so 49 + 1 = 50. A pitch between two scale notes lies in proportion between their
// degrees: 64.5 gives 35 + 2.5.
TEST_F(NoteRecorderTest, ScaleDegreeFollowsTheMajorScale)
{
    const std::uint8_t major[7] = {0, 2, 4, 5, 7, 9, 11};
    EXPECT_FLOAT_EQ(LiveTracks::ScaleDegree(major, 17.0f), 10.0f);
    EXPECT_FLOAT_EQ(LiveTracks::ScaleDegree(major, 86.0f), 50.0f);
    EXPECT_FLOAT_EQ(LiveTracks::ScaleDegree(major, 61.0f), 35.5f); // between C and D
    EXPECT_FLOAT_EQ(LiveTracks::ScaleDegree(major, 64.5f), 37.5f); // between E and F
}

TEST_F(NoteRecorderTest, LooperHandsAndPanelWidth)
{
    const float quarter = LooperModule::HandAngle(9.0) - LooperModule::HandAngle(8.0);
    EXPECT_NEAR(quarter, -2.0f * 3.14159265f / 4.0f, 1e-5f);
    EXPECT_EQ(LooperModule::PanelWidth(3), 4.0f);
    EXPECT_EQ(LooperModule::PanelWidth(4), 100.0f);
    Build();
    EXPECT_EQ(Module().LoadResource("x"), "no resources accepted");
    EXPECT_FALSE(Module().IsBypassed());
}

// Both recorders offer the input-only view beside their panel; framed with the horizontal wheel
// turned over it, that view runs the shared handler, which sets the block index.
TEST(RecorderViews, BothRecordersOfferAnInputOnlyViewThatTakesTheWheel)
{
    ambrin::test::FakeMainAPI api;
    const std::shared_ptr<Processor2> recorders[] = {std::make_shared<LooperProcessor>(api, kHost, LoadData{}),
                                                     std::make_shared<LiveTrackProcessor>(api, kHost, LoadData{})};
    for (const std::shared_ptr<Processor2>& recorder : recorders)
    {
        SCOPED_TRACE(&recorder == &recorders[0] ? "Looper" : "LiveTrack");
        recorder->SetSampleRate(44100, 256);
        const std::unique_ptr<View> panel(MakePluginViewFor(nullptr, api, recorder, kHost, false));
        ASSERT_NE(dynamic_cast<OrvalisPluginView*>(panel.get()), nullptr);
        const std::unique_ptr<View> input(MakePluginViewFor(nullptr, api, recorder, kHost, true));
        auto* inputOnly = dynamic_cast<OrvalisPluginView*>(input.get());
        ASSERT_NE(inputOnly, nullptr);
        EXPECT_TRUE(inputOnly->IsInputOnly());

        // Both recorders use the same api, so the index left by the first is put back to 0.
        api.transport.blockIndex = 0;
        SpriteEntry parent;
        parent.x = 0, parent.y = 0, parent.w = 400, parent.h = 300;
        InputSnapshot mouse;
        mouse.x = 200, mouse.y = 150;
        mouse.wheelX = 0.5f;
        const KeyPressList keys;
        inputOnly->Frame(parent, mouse, keys);
        EXPECT_EQ(api.transport.blockIndex, 50);
    }
}

// Both recorders as the program's factory builds them, in 256- and 128-sample blocks: recording
// eight notes, playing them back and (the LiveTrack) playing imported audio allocate nothing.
TEST(RecorderRealTime, FactoryBuiltRecordersAllocateNothingWhileRecordingAndPlaying)
{
    for (const char* name : {"Looper", "LiveTrack"})
        for (const int block : {256, 128})
        {
            SCOPED_TRACE(testing::Message() << name << ", " << block);
            ambrin::test::RatedFactory factory;
            factory.api.rate = 44100;
            const std::unique_ptr<Processor2> recorder = factory.Create(name);
            ASSERT_NE(recorder, nullptr) << factory.error;
            factory.Publish();
            recorder->SetSampleRate(44100, block);
            auto& module = *static_cast<LiveTracksModule*>(static_cast<ModuleHostProcessor&>(*recorder).module);
            factory.api.transport.playing = true;

            TidewellFrame input;
            for (int i = 0; i < 8; ++i)
                input.notes[i] = NoteRecord::Prefilled(8000 + i, 50.0f + i, 20.0f);
            SignalValue value(block);
            // A block of 256 samples moves on by a whole frame, 1 / 86.13 beat, and one of 128 by
            // half of that.
            const double beatsPerBlock = block / (kF120 * 256.0);
            double beat = 4.0;
            int mostNotes = 0;
            bool heard = false;
            const auto run = [&](int blocks, int notes) {
                for (int k = 0; k < blocks; ++k, beat += beatsPerBlock)
                {
                    factory.api.transport.beatPosition = beat;
                    input.noteCount = notes;
                    for (int i = 0; i < notes; ++i)
                    {
                        input.notes[i].pitchRing.Append(50.0f + i);
                        ++input.notes[i].age;
                    }
                    value.Clear();
                    value.count = block;
                    value.ToMono();
                    TidewellFrame* out = recorder->ProcessFrame(&input);
                    recorder->ProcessAudio(&value, out);
                    mostNotes = std::max(mostNotes, out->noteCount);
                    if (const StereoBlock* stereo = value.AsStereo())
                        heard = heard || stereo->right[0] != 0.0f;
                }
            };
            factory.EditRow()[LiveTracksModule::kRecordSlot].StoreValue(1.0f);
            factory.Publish();
            run(1, 0); // the anchor's frame: the notes begin after it
            {
                ambrin::test::AllocationCounter counter;
                run(600, 8);
                EXPECT_EQ(counter.count(), 0) << "recording";
            }
            factory.EditRow()[LiveTracksModule::kRecordSlot].StoreValue(0.0f);
            factory.Publish();
            run(2, 0);
            ASSERT_EQ(module.TrackCount(), 8);
            module.importedAudio.assign(1000 * 256, 0.5f); // within the reserved storage
            // Forgets the eight notes of the recording, which may have been passed through, so
            // that the maximum comes from playback alone.
            mostNotes = 0;
            ambrin::test::AllocationCounter counter;
            // Longer than the loop at either size: 7 beats are 603 blocks of 256, and 3 beats are
            // 258 frames or 516 blocks of 128. So playback also crosses the loop's end.
            run(800, 0);
            EXPECT_EQ(counter.count(), 0) << "playing back";
            EXPECT_EQ(mostNotes, 8);
            // The input value is cleared before each block, so a sound on the right can come from
            // the imported audio, which the LiveTrack plays and the Looper does not.
            EXPECT_EQ(heard, std::string(name) == "LiveTrack");
        }
}

} // namespace

} // namespace ambrin
