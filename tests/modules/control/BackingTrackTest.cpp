// The backing-track and loop players through the program's factory: the folder's list, the
// wheel's items and current item, choosing a file, the state text of each kind, a state with
// a folder and no file, and the loop's tempos on its name plate.

#include "engine/modules/SlotMachineSelectorView.h"
#include "modules/control/BackingMediaModule.h"
#include "render/SecretTexture.h"
#include "tests/engine/RecordingViews.h"
#include "tests/midi/OutputModuleFixtures.h"
#include "tests/modules/control/ControlTestSupport.h"
#include "tests/modules/control/MediaTestSupport.h"
#include "tests/modules/control/StateLines.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

namespace ambrin {

using namespace ambrin::test;

namespace {

constexpr int kRate = 48000;

// Each test builds a player from a state text over files written below the rig's directory.
// processor owns the module, so a pointer from Build is good only until processor is replaced.
class BackingTrackTest : public ::testing::Test
{
protected:
    // The rate is set before a player is created and matches that of the written files, so file
    // frames and output samples count alike.
    void SetUp() override { rig.api.rate = kRate; }

    std::string Write(const std::string& name, int frames = 1000)
    {
        std::string path = rig.Path(name).string();
        WriteAudioFile(path, "wav", RampChannels(frames), kRate);
        return path;
    }
    template <class M>
    M* Build(const char* type, const std::string& stateText, const std::string& format = {})
    {
        processor = rig.Create(type, format, stateText);
        EXPECT_NE(processor, nullptr) << rig.error;
        rig.Publish();
        return SamplerRig::ModuleOf<M>(processor);
    }
    std::vector<std::string> Saved() { return TrimmedLines(SavedText(static_cast<ModuleHostProcessor&>(*processor))); }
    static std::string Quoted(const std::string& key, const std::string& value) { return key + " : \"" + value + "\""; }

    SamplerRig rig;
    std::unique_ptr<Processor2> processor;
};

TEST_F(BackingTrackTest, TheFolderListsItsOwnWavMp3AndCafFilesInAnyCase)
{
    const std::string folder = rig.Path("songs").string();
    // The contents are not audio, so the list can only go by the extension, which is where c.flac
    // and notes.txt drop out.
    for (const char* name : {"a.WAV", "b.mp3", "c.flac", "notes.txt"})
        WriteText(rig.Path(std::string("songs/") + name), "x");
    // A directory whose name ends in .caf, with a wav inside: neither the directory nor what lies
    // below it may be listed.
    std::filesystem::create_directories(rig.Path("songs/d.caf"));
    WriteText(rig.Path("songs/d.caf/e.wav"), "x");

    auto* backing = Build<BackingMediaModule>("Backing Track", Quoted("folder", folder));
    ASSERT_NE(backing, nullptr);
    EXPECT_EQ(backing->Folder(), folder);
    EXPECT_EQ(backing->Files(), (std::vector<std::string>{folder + "/a.WAV", folder + "/b.mp3"}));
    EXPECT_EQ(backing->fileSelector.GetItemCount(), 2);
    EXPECT_EQ(backing->fileSelector.GetItemName(1), "b.mp3");
    EXPECT_EQ(backing->fileSelector.GetItemName(2), "");
    EXPECT_TRUE(backing->listChanged.load());

    // A missing folder empties the list; an unquoted one is ignored.
    backing->ListFolder(rig.Path("none").string());
    EXPECT_TRUE(backing->Files().empty());
    auto* unquoted = Build<BackingMediaModule>("Backing Track", "folder : " + folder);
    EXPECT_TRUE(unquoted->Files().empty());
    EXPECT_EQ(unquoted->Folder(), "");
}

TEST_F(BackingTrackTest, ChoosingAnItemOpensItAndMakesItCurrent)
{
    for (const char* name : {"songs/a.wav", "songs/b.wav", "songs/c.wav"})
        Write(name);
    const std::string outside = Write("elsewhere/x.wav");
    auto* backing = Build<BackingMediaModule>("Backing Track", Quoted("folder", rig.Path("songs").string()));
    ASSERT_NE(backing, nullptr);
    // Index 0 is also the answer when nothing from the list is open, so it does not by itself mean
    // that the first file is playing; CurrentPlayer tells the two apart.
    EXPECT_EQ(backing->fileSelector.GetCurrent(), 0); // no player
    backing->fileSelector.Select(2);
    ASSERT_NE(backing->CurrentPlayer(), nullptr);
    EXPECT_EQ(backing->CurrentPlayer()->path, rig.Path("songs/c.wav").string());
    EXPECT_EQ(backing->fileSelector.GetCurrent(), 2);
    backing->fileSelector.Select(7); // outside the list: nothing
    EXPECT_EQ(backing->fileSelector.GetCurrent(), 2);
    // A click on the wheel asks for the full list instead of stepping.
    EXPECT_EQ(backing->fileSelector.ReservedSelectorQuery(), 1);
    EXPECT_TRUE(backing->openMenu.load());

    // A file from outside the folder has no place in the list, so the index falls back from 2 to
    // 0.
    backing->OpenFile(outside);
    EXPECT_EQ(backing->fileSelector.GetCurrent(), 0);
}

TEST_F(BackingTrackTest, EachPlayerSavesWhatBringsItBack)
{
    const std::string song = Write("songs/a.wav");
    const std::string folder = rig.Path("songs").string();
    // identifier, format and state go into Create; name and saved are what must come out. A
    // Backing Track keeps its folder line even when empty, while a file line appears only when the
    // state gave a file.
    struct Case
    {
        const char* type;
        const char* format;
        std::string identifier;
        std::string state;
        std::string name;
        std::vector<std::string> saved;
    } cases[] = {
        {"Backing Track",
         "",
         "Backing Track",
         Quoted("folder", folder) + "\n" + Quoted("file", song),
         "Backing Track",
         {"enable : 1.00", Quoted("folder", folder), Quoted("file", song)}},
        {"Backing Track",
         "",
         "Media Player",
         "enable : 0.00",
         "Backing Track",
         {"enable : 0.00", Quoted("folder", "")}},
        {"Backing Loop",
         "",
         "Backing Loop",
         Quoted("file", song),
         "Backing Loop",
         {"enable : 1.00", Quoted("file", song)}},
        {"Backing Loop", "", "Backing Loop", "", "Backing Loop", {"enable : 1.00"}},
        // Named by its path, shown by its file name.
        {"LOOP", "LOOP", song, "", "a.wav", {"enable : 1.00"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.identifier + " " + c.state);
        // The last case is created from a path instead of a type name. Its saved text has no file
        // line, since the identifier itself is the path.
        processor = rig.Create(c.identifier, c.format, c.state);
        ASSERT_NE(processor, nullptr) << rig.error;
        EXPECT_EQ(static_cast<Effect&>(*processor).description, juce::String(c.name));
        EXPECT_EQ(Saved(), c.saved);
    }
    // The loop of a description plays its file.
    auto* loop = SamplerRig::ModuleOf<LoopMediaModule>(processor);
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->CurrentPlayer(), nullptr);
    EXPECT_EQ(loop->CurrentPlayer()->path, song);
}

TEST_F(BackingTrackTest, AFolderWithoutAFileShowsItsFilesAndPlaysNothing)
{
    Write("songs/a.wav");
    const std::string folder = rig.Path("songs").string();
    Build<BackingMediaModule>("Backing Track", "");
    const std::vector<std::string> saved = Saved();
    EXPECT_EQ(saved, (std::vector<std::string>{"enable : 1.00", Quoted("folder", "")}));

    // The state names a folder only. Listing a file does not open it, so there is one item but no
    // player.
    auto* backing = Build<BackingMediaModule>("Backing Track", "enable : 1.00\n" + Quoted("folder", folder));
    ASSERT_NE(backing, nullptr);
    EXPECT_EQ(backing->fileSelector.GetItemCount(), 1);
    EXPECT_EQ(backing->CurrentPlayer(), nullptr);
    // With no player open, a block has to come out silent and leave the position at 0.
    const PlayedBlock b = PlayBlock(*processor, rig.api, 4.0);
    EXPECT_EQ(b.left[0], 0.0f);
    EXPECT_EQ(backing->Position(), 0.0);
}

TEST_F(BackingTrackTest, TheLoopsNamePlateShowsItsTempos)
{
    // 4 * 48000 + 38400 = 230400 frames. A loop of n beats in 4.8 s runs at 12.5 * n BPM, so 6, 8,
    // 10, 12 and 14 beats give the 75, 100, 125, 150 and 175 expected below.
    const std::string loopFile = Write("loops/beat.wav", 4 * kRate + 38400); // 4.8 s
    for (bool described : {false, true})
    {
        SCOPED_TRACE(described);
        // Both ways to a loop, by its path with the LOOP format and by a state that names the
        // file, must give the same tempos.
        processor = described ? rig.Create(loopFile, "LOOP") : rig.Create("Backing Loop", {}, Quoted("file", loopFile));
        ASSERT_NE(processor, nullptr) << rig.error;
        auto& host = static_cast<ModuleHostProcessor&>(*processor);
        host.Refresh();
        EXPECT_TRUE(Contains(TextsOf(host.module->namePlateTexture), "BPM:  75 100 125 150 175"));
    }
    EXPECT_EQ(LoopMediaModule::TempoText({75, 100}), "BPM:  75 100");
    // Without a file the plate has no tempos.
    processor = rig.Create("Backing Loop", {}, "");
    auto& host = static_cast<ModuleHostProcessor&>(*processor);
    host.Refresh();
    for (const std::string& text : TextsOf(host.module->namePlateTexture))
        EXPECT_EQ(text.find("BPM"), std::string::npos);
}

TEST_F(BackingTrackTest, ThePanelShowsProgressLitOnTheBeatAndAClickOnTheWheelOpensTheList)
{
    // Each file is 24000 frames, half a second. The 24 blocks played below cover 24 * 256 = 6144
    // of them, a share of 0.256.
    for (const char* name : {"songs/a.wav", "songs/b.wav"})
        Write(name, kRate / 2);
    // The state opens b.wav, item 1, so the final check can tell a wheel that stayed put from one
    // that went back to 0.
    auto* backing = Build<BackingMediaModule>("Backing Track", Quoted("folder", rig.Path("songs").string()) + "\n" +
                                                                   Quoted("file", rig.Path("songs/b.wav").string()));
    ASSERT_NE(backing, nullptr);
    auto& host = static_cast<ModuleHostProcessor&>(*processor);
    host.Refresh();
    // A quarter of the file played.
    for (int b = 0; b < 24; ++b)
        PlayBlock(*processor, rig.api, 8.0 + b * 256.0 / 24000);
    SpriteEntry area;
    area.x = 100;
    area.y = 50;
    area.w = 200;
    area.h = 400;
    RecordingViews views;
    // The bar is lit for a short while from the beat on: 0.04 past beat 9 still counts, 0.3 past
    // it does not.
    struct Case
    {
        double beat;
        float lit;
    } cases[] = {{9.0, 1.0f}, {9.04, 1.0f}, {9.3, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.beat);
        // Only the beat moves between the cases. No block is played, so the bar keeps its width
        // while its light changes.
        rig.api.transport.beatPosition = c.beat;
        host.api.ClearSprites();
        InputSnapshot still;
        host.Paint(area, still, {}, &views);
        const SpriteEntry* bar = SpriteOf(host.api.GetSprites(), backing->ProgressTexture());
        ASSERT_NE(bar, nullptr);
        EXPECT_FLOAT_EQ(bar->x, 110.0f);
        EXPECT_FLOAT_EQ(bar->y, 330.0f);
        // The full bar is 0.9 * 200 = 180 wide, and the share of 0.256 played leaves 46.08.
        EXPECT_NEAR(bar->w, 0.9f * 200.0f * 24 * 256 / 24000.0f, 1e-3);
        EXPECT_FLOAT_EQ(bar->h, 10.0f);
        EXPECT_EQ(bar->param, c.lit);
    }
    EXPECT_TRUE(views.pushed.empty());

    // A click inside the wheel (5 % across, 11 % down, 90 % by 55 %) asks for the list.
    InputSnapshot click;
    // In this area the wheel covers x 110 to 290 and y 94 to 314, so (200, 200) lies inside it.
    click.x = 200;
    click.y = 200;
    click.clicked = 1;
    host.Paint(area, click, {}, &views);
    ASSERT_EQ(views.pushed.size(), 1u);
    EXPECT_NE(dynamic_cast<SlotMachineSelectorView*>(views.pushed[0]), nullptr);
    // The request is already cleared when Paint returns, so one click does not open the list again
    // on the next frame.
    EXPECT_FALSE(backing->openMenu.load());
    EXPECT_EQ(backing->fileSelector.GetCurrent(), 1); // the wheel did not step
}

} // namespace

} // namespace ambrin
