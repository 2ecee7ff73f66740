// All Notes through the processor of the program's factory: scanning a folder of ".stereo"
// files (names over headers, sorting, compressed bodies, unreadable files, a missing folder,
// the velocity set), choosing a sample for a note, playing it block by block at 256 and 128
// samples, the walk, the state text, rescans while playing, and no allocation on the audio
// thread.

#include "modules/control/AllNotesModule.h"
#include "tests/formats/CompressionTestSupport.h"
#include "tests/modules/control/ControlTestSupport.h"
#include "tests/modules/control/StateLines.h"
#include "tests/modules/instruments/sampler/SamplerTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace ambrin {

using namespace ambrin::test;

namespace {

// The bytes of a ".stereo" file.
std::string StereoBytes(std::int32_t pitch, std::int32_t velocity, const std::vector<float>& left,
                        const std::vector<float>& right)
{
    // Layout: pitch, velocity, left count, left samples, right count, right samples. The counts
    // are in samples, not bytes, so four samples on each side give 16 + 32 = 48 bytes.
    std::string b;
    auto put = [&b](const void* p, std::size_t n) { b.append(static_cast<const char*>(p), n); };
    const auto nL = static_cast<std::int32_t>(left.size());
    const auto nR = static_cast<std::int32_t>(right.size());
    put(&pitch, 4);
    put(&velocity, 4);
    put(&nL, 4);
    put(left.data(), 4 * left.size());
    put(&nR, 4);
    put(right.data(), 4 * right.size());
    return b;
}

// count samples of value start + i * step.
std::vector<float> Line(int count, float start, float step = 0.0f)
{
    std::vector<float> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<std::size_t>(i)] = start + step * static_cast<float>(i);
    return v;
}

// Writes sample files below the rig's directory, builds the module from a state text and plays it
// block by block. The module belongs to processor, so a pointer from Build is dead once Build runs
// again.
class AllNotesTest : public ::testing::Test
{
protected:
    void Note(const std::string& relative, std::int32_t pitch, std::int32_t velocity, const std::vector<float>& left,
              const std::vector<float>& right = {})
    {
        // With no right channel given, the left one is written twice, so an empty right side
        // cannot be made through this helper.
        WriteText(rig.Path(relative), StereoBytes(pitch, velocity, left, right.empty() ? left : right));
    }
    AllNotesModule* Build(const std::string& stateText = {})
    {
        processor = rig.Create("All Notes", {}, stateText);
        // EXPECT, because a fatal ASSERT does not compile in a function that returns a value.
        // Tests that go on to use the pointer check it again.
        EXPECT_NE(processor, nullptr) << rig.error;
        return SamplerRig::ModuleOf<AllNotesModule>(processor);
    }
    std::string Folder(const std::string& name = "notes") { return rig.Path(name).string(); }
    std::string FolderState(const std::string& name = "notes") { return "folder : \"" + Folder(name) + "\""; }

    // One block of count samples with frame through the processor; its left and right.
    std::pair<std::vector<float>, std::vector<float>> Play(TidewellFrame& frame, int count = 256)
    {
        SignalValue value(count);
        value.ToMono();
        // The frame pass comes before the audio pass. ProcessAudio gets the caller's own frame, so
        // whatever frame ProcessFrame returns plays no part here.
        processor->ProcessFrame(&frame);
        processor->ProcessAudio(&value, &frame);
        const StereoBlock* s = value.AsStereo();
        return {{s->left, s->left + count}, {s->right, s->right + count}};
    }
    static void OneNote(TidewellFrame& frame, int id, int note, float strike, int age = 1)
    {
        frame.noteCount = 1;
        frame.notes[0] = NoteRecord::Prefilled(id, static_cast<float>(note), strike);
        frame.notes[0].startLevel = strike;
        frame.notes[0].age = age;
    }

    SamplerRig rig;
    std::unique_ptr<Processor2> processor;
};

TEST_F(AllNotesTest, AScanReadsEveryStereoFileBelowTheFolderInCaseBlindOrder)
{
    // A name of the form pitch_velocity wins over the header, so these zeros must not show up. The
    // next file, 60.stereo, lacks the second number and falls back to its header, 62 and 33.
    Note("notes/60_100.stereo", 0, 0, Line(4, 0.1f));
    Note("notes/60.stereo", 62, 33, Line(4, 0.2f));
    // Plain byte order would put folder B before a; the list is expected to have a first, since
    // case is ignored.
    Note("notes/B/70_20.stereo", 1, 1, Line(4, 0.3f));
    Note("notes/a/71_40.stereo", 5, 5, Line(4, 0.4f));
    WriteText(rig.Path("notes/c/72_50.stereo"), ZstdFrame(StereoBytes(9, 9, Line(4, 0.5f), Line(4, 0.5f))));
    // Five bytes cannot hold even the leading integers, so this file is left out of the list.
    WriteText(rig.Path("notes/d/73_60.stereo"), "short");
    Note("notes/readme.txt", 1, 1, Line(4, 0.9f));

    AllNotesModule* notes = Build(FolderState());
    ASSERT_NE(notes, nullptr);
    const auto entries = notes->CurrentEntries();
    // In list order: 60.stereo comes before 60_100.stereo because '.' sorts before '_', then come
    // the folders a, B and c.
    struct Expected
    {
        std::int32_t pitch, velocity;
        float first;
    } expected[] = {{62, 33, 0.2f}, {60, 100, 0.1f}, {71, 40, 0.4f}, {70, 20, 0.3f}, {72, 50, 0.5f}};
    ASSERT_EQ(entries->list.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries->list[i].pitch, expected[i].pitch);
        EXPECT_EQ(entries->list[i].velocity, expected[i].velocity);
        EXPECT_EQ(entries->list[i].leftLength, 4);
        EXPECT_FLOAT_EQ(entries->list[i].left[0], expected[i].first);
    }
    EXPECT_EQ(notes->Folder(), Folder());
    EXPECT_EQ(notes->Velocities(), (std::vector<std::int32_t>{20, 33, 40, 50, 100}));
    EXPECT_EQ(notes->velocitySelector.GetItemName(4), "100");
    EXPECT_EQ(notes->velocitySelector.GetItemName(5), "?");

    // The velocity set keeps the velocities of every folder read.
    Note("other/50_7.stereo", 0, 0, Line(4, 0.1f));
    // An empty string means success. The entry list is replaced while the velocity set grows, so 7
    // joins at the front and the earlier velocities move up by one index.
    EXPECT_EQ(notes->LoadResource(Folder("other")), "");
    EXPECT_EQ(notes->CurrentEntries()->list.size(), 1u);
    EXPECT_EQ(notes->Velocities(), (std::vector<std::int32_t>{7, 20, 33, 40, 50, 100}));

    // A missing folder is refused and the entries stay.
    EXPECT_EQ(notes->LoadResource(Folder("none")), Folder("none") + " doesnt exist");
    EXPECT_EQ(notes->LoadResource(""), " doesnt exist");
    EXPECT_EQ(notes->CurrentEntries()->list.size(), 1u);
    EXPECT_FALSE(notes->Busy());
}

TEST_F(AllNotesTest, ANotePlaysTheSampleOfItsPitchNearestItsStrike)
{
    Note("notes/64_50.stereo", 0, 0, Line(1024, 0.5f));
    Note("notes/64_80.stereo", 0, 0, Line(1024, 0.8f));
    Note("notes/65_1.stereo", 0, 0, Line(1024, 0.1f));
    Build(FolderState());
    struct Case
    {
        int note;
        float strike;
        float played; // 0: nothing
    } cases[] = {
        {64, 64.0f, 0.5f}, // 14 against 16
        {64, 65.9f, 0.5f}, // truncated to 65: a tie keeps the earlier entry
        {64, 66.0f, 0.8f}, {64, 127.0f, 0.8f},  {65, 120.0f, 0.1f},
        {66, 64.0f, 0.0f}, {65, 1001.0f, 0.0f}, // 1000 away: no entry counts
    };
    int id = 5000;
    // The distance is taken from the truncated strike to the velocity of each entry with the same
    // pitch: 66 is 16 from 50 but 14 from 80. Being far off is no bar below 1000: strike 120 still
    // plays the sample of velocity 1, which is 119 away.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.note) + " " + std::to_string(c.strike));
        TidewellFrame frame;
        OneNote(frame, ++id, c.note, c.strike);
        const auto [left, right] = Play(frame);
        EXPECT_FLOAT_EQ(left[0], c.played);
        EXPECT_FLOAT_EQ(right[255], c.played);
    }
}

TEST_F(AllNotesTest, ASamplePlaysWholeBlocksFromItsStartAtEitherBlockSize)
{
    // On a ramp each sample tells its own position, sample i being 0.001 * i. The right side is
    // the negative, so swapped or copied channels would show.
    Note("notes/60_100.stereo", 0, 0, Line(1000, 0.0f, 0.001f), Line(1000, 0.0f, -0.001f));
    Build(FolderState());
    for (int count : {256, 128})
    {
        SCOPED_TRACE(count);
        TidewellFrame frame;
        OneNote(frame, 7000 + count, 60, 100.0f);
        std::vector<float> left;
        int sounding = 0;
        // A frame lasts 256 samples: at 128 each age plays for two blocks.
        for (int b = 0; b < 16; ++b)
        {
            const auto [l, r] = Play(frame, count);
            // Judged by the last sample of the block, because the very first sample of the ramp is
            // itself 0.
            sounding += l[count - 1] != 0.0f;
            left.insert(left.end(), l.begin(), l.end());
            EXPECT_FLOAT_EQ(r[1], -l[1]);
            if ((b + 1) % (256 / count) == 0)
                ++frame.notes[0].age;
        }
        // 1000 samples hold three whole 256-sample blocks (seven of 128).
        EXPECT_EQ(sounding, count == 256 ? 3 : 7);
        for (int i = 0; i < sounding * count; ++i)
            ASSERT_FLOAT_EQ(left[static_cast<std::size_t>(i)], 0.001f * i) << i;
        // The remainder, 232 samples at 256 and 104 at 128, does not fill a block and is not
        // played.
        EXPECT_EQ(left[static_cast<std::size_t>(sounding * count)], 0.0f);
    }
    // A note first seen at age 3 starts where its age puts it.
    TidewellFrame late;
    OneNote(late, 9000, 60, 100.0f, 3);
    // At age 3 two frames have passed, so playback begins 2 * 256 = 512 samples in, where the ramp
    // reads 0.512.
    EXPECT_FLOAT_EQ(Play(late).first[0], 0.512f);
}

TEST_F(AllNotesTest, TheWalkPlaysEachEntryForAStepWhoseLast200FramesAreSilent)
{
    Note("notes/60_100.stereo", 0, 0, Line(4, 0.1f));
    Note("notes/62_90.stereo", 0, 0, Line(4, 0.1f));
    Note("notes/64_80.stereo", 0, 0, Line(4, 0.1f));
    Note("notes/9_80.stereo", 0, 0, Line(4, 0.1f)); // no note: outside 11..127
    AllNotesModule* notes = Build(FolderState());
    ASSERT_NE(notes, nullptr);
    TidewellFrame input;
    // Note 50 has no file, so it would stand out if the input leaked into the walk's output.
    OneNote(input, 42, 50, 10.0f);
    input.frameMs = 5.8f;
    EXPECT_EQ(processor->ProcessFrame(&input), &input); // not walking

    notes->SetWalking(true);
    std::vector<std::pair<int, int>> sounding; // (note, frames)
    int frames = 0;
    // Six steps for four entries: three sound, the fourth has no playable note, and the last two
    // must stay silent, so the walk does not start again by itself within them.
    for (; frames < 6 * AllNotesModule::kPeriod; ++frames)
    {
        TidewellFrame* out = processor->ProcessFrame(&input);
        ASSERT_NE(out, &input);
        EXPECT_EQ(out->frameMs, 5.8f);
        ASSERT_LE(out->noteCount, 1);
        if (out->noteCount == 0)
            continue;
        const NoteRecord& n = out->notes[0];
        if (sounding.empty() || sounding.back().first != n.note)
        {
            EXPECT_EQ(n.age, 1);
            EXPECT_EQ(frames % AllNotesModule::kPeriod, 0) << "a step begins with its note";
            sounding.emplace_back(n.note, 0);
        }
        ++sounding.back().second;
        EXPECT_FLOAT_EQ(n.startLevel, n.note == 60 ? 100.0f : n.note == 62 ? 90.0f : 80.0f);
        EXPECT_FLOAT_EQ(n.pitchRing.Latest(), static_cast<float>(n.note));
    }
    // Exactly three pairs are expected, so the entry named 9 gave no note and no step was cut
    // short or repeated.
    const int held = AllNotesModule::kPeriod - AllNotesModule::kSilentFrames;
    EXPECT_EQ(sounding, (std::vector<std::pair<int, int>>{{60, held}, {62, held}, {64, held}}));

    // Off and on again: the walk starts over from entry 0.
    notes->SetWalking(false);
    EXPECT_EQ(processor->ProcessFrame(&input), &input);
    notes->SetWalking(true);
    TidewellFrame* out = processor->ProcessFrame(&input);
    ASSERT_EQ(out->noteCount, 1);
    EXPECT_EQ(out->notes[0].note, 60);
}

TEST_F(AllNotesTest, TheStateNamesTheFolderAndOnlyAQuotedFolderIsRead)
{
    Note("notes/60_100.stereo", 0, 0, Line(4, 0.1f));
    struct Case
    {
        std::string state;
        std::size_t entries;
        std::vector<std::string> saved;
    } cases[] = {
        {FolderState(), 1, {"enable : 1.00", FolderState()}},
        {"folder : \"\"", 0, {"enable : 1.00", "folder : \"\""}},
        {"", 0, {"enable : 1.00", "folder : \"\""}},
        {"enable : 0.00\nfolder : " + Folder(), 0, {"enable : 0.00", "folder : \"\""}},
    };
    // Each pass builds a new processor, so the cases do not affect one another. The folder line is
    // saved even when empty, and an unquoted path counts as no folder although the enable line
    // beside it is still read.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        AllNotesModule* notes = Build(c.state);
        ASSERT_NE(notes, nullptr);
        EXPECT_EQ(processor->GetName(), "All Notes");
        EXPECT_EQ(notes->CurrentEntries()->list.size(), c.entries);
        EXPECT_EQ(TrimmedLines(SavedText(static_cast<ModuleHostProcessor&>(*processor))), c.saved);
        EXPECT_FALSE(notes->Walking());
    }
}

TEST_F(AllNotesTest, ARescanWhilePlayingNeverTears)
{
    // Both levels are exact binary fractions, so samples can be compared with ==. The file name is
    // the same in both folders, so note 60 finds a sample in either.
    Note("a/60_100.stereo", 0, 0, Line(20000, 0.5f));
    Note("b/60_100.stereo", 0, 0, Line(20000, 0.25f));
    AllNotesModule* notes = Build(FolderState("a"));
    ASSERT_NE(notes, nullptr);
    std::atomic<bool> done{false};
    std::thread scanner([&] {
        for (int i = 0; i < 40; ++i)
            notes->LoadResource(Folder(i % 2 == 0 ? "b" : "a"));
        done = true;
    });
    int blocks = 0;
    int id = 20000;
    // Goes on until the scanner has finished, and for at least ten blocks in case it finishes
    // early.
    while (!done || blocks < 10)
    {
        TidewellFrame frame;
        // A new id makes each block start a new note, which chooses its sample from the list
        // current at that moment.
        OneNote(frame, ++id, 60, 100.0f);
        const auto [left, right] = Play(frame);
        ASSERT_TRUE(left[0] == 0.5f || left[0] == 0.25f) << left[0];
        // The whole block must keep one level: a mixture of 0.5 and 0.25 would mean the samples
        // changed under a playing note.
        for (float v : left)
            ASSERT_EQ(v, left[0]);
        ++blocks;
    }
    // Joined before the fixture destroys the processor whose module the scanner calls into.
    scanner.join();
}

TEST_F(AllNotesTest, PlayingAndWalkingAllocateNothing)
{
    // 30000 samples hold 117 whole blocks, enough for the notes to last through the 100 measured
    // below.
    for (int k = 0; k < 8; ++k)
        Note("notes/" + std::to_string(60 + k) + "_100.stereo", 0, 0, Line(30000, 0.01f * k));
    AllNotesModule* notes = Build(FolderState());
    ASSERT_NE(notes, nullptr);
    TidewellFrame frame;
    frame.noteCount = 8;
    for (int k = 0; k < 8; ++k)
    {
        frame.notes[k] = NoteRecord::Prefilled(100 + k, 60.0f + k, 100.0f);
        frame.notes[k].startLevel = 100.0f;
    }
    SignalValue value(256);
    notes->SetWalking(true);
    // One round runs before the counter exists, so anything set up on first use is not counted.
    processor->ProcessFrame(&frame);
    processor->ProcessAudio(&value, &frame);
    AllocationCounter counter;
    for (int b = 0; b < 100; ++b)
    {
        value.ToMono();
        TidewellFrame* walked = processor->ProcessFrame(&frame);
        processor->ProcessAudio(&value, walked);
        processor->ProcessAudio(&value, &frame);
        for (int k = 0; k < 8; ++k)
            ++frame.notes[k].age;
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST_F(AllNotesTest, TheWalkButtonOnThePanelSwitchesTheWalk)
{
    Build();
    auto* notes = SamplerRig::ModuleOf<AllNotesModule>(processor);
    ASSERT_NE(notes, nullptr);
    auto& host = static_cast<ModuleHostProcessor&>(*processor);
    SpriteEntry area;
    area.w = 100;
    area.h = 200;
    // The walk state carries over from case to case, so their order matters: walking is the state
    // expected after that click. In this 100 by 200 area the button covers x 5 to 95 and y 126 to
    // 156.
    struct Case
    {
        int x, y;
        bool dragging;
        bool walking;
    } cases[] = {
        {50, 140, false, true},  // inside the button (0.05, 0.63, 0.9, 0.15)
        {50, 140, true, true},   // a drag is no click
        {50, 120, false, true},  // above it
        {3, 140, false, true},   // left of it
        {94, 155, false, false}, // inside again: off
    };
    for (const Case& c : cases)
    {
        InputSnapshot mouse;
        mouse.x = c.x;
        mouse.y = c.y;
        mouse.clicked = 1;
        mouse.dragging = c.dragging ? 1 : 0;
        host.Paint(area, mouse, {}, nullptr);
        EXPECT_EQ(notes->Walking(), c.walking) << c.x << " " << c.y;
    }
}

} // namespace

} // namespace ambrin
