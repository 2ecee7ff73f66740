// The chain head: its title and plates, the pass or silence of its chain, its state text, and
// its panel's positions, browser, drag-out and colour picker.
#include "midi/ChainModule.h"

#include "AmbrinSourceDir.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "midi/PluginSelectorView.h"
#include "render/PixelRoutines.h"
#include "render/SecretTexture.h"
#include "tests/engine/RecordingViews.h"
#include "tests/midi/ChainFixtures.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GoldenDigest.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::ChainTestAPI;
using ambrin::test::RecordingViews;

// The module id, which is not the module's place: the tree and drag records name modules by id,
// while the processor and grid calls take the place index.
constexpr std::int32_t kHeadId = 5000;
constexpr const char* kGoldenHeader =
    "# Chain head panel: digest of one frame's sprites and its plates' draw commands.\n"
    "# Rewritten by AMBRIN_UPDATE_GOLDENS=1.\n";

// Builds a chain of two modules, the head and a delay, and draws its panel one frame at a time.
// Tests change the tree, the area or the pointer and call Draw again, so each frame has to pick up
// what changed since the last one.
class ChainHeadTest : public ::testing::Test
{
protected:
    explicit ChainHeadTest(int host_ = 5) : host(host_)
    {
        main.Place(host, kHeadId, "Chain");
        main.Place(7, 5001, "Delay");
        ModuleTreeNode chain;
        chain.children.emplace_back(kHeadId);
        chain.children.emplace_back(5001);
        main.tree.children.emplace_back(); // the tracker
        // The chain is therefore child 1 of the tree, and the tests below reach it as
        // main.tree.children[1]. Within it, child 0 is the head itself and child 1 is the first
        // position.
        main.tree.children.push_back(chain);
        processor = std::make_unique<ChainProcessor>(main, host, LoadData{});
        // A plain pointer taken from the processor, to be used only while the processor lives.
        head = static_cast<ChainModule*>(processor->module);
        head->DrawNamePlate("");
    }

    // Runs one frame. Sprites and regions are cleared first, so Region and SpriteOf see this frame
    // alone, whereas main.commands, main.dragRecords and views.pushed keep growing and are checked
    // by their totals. The snapshot comes by value, so a caller can draw the same one twice.
    void Draw(InputSnapshot mouse)
    {
        processor->api.GetSprites().clear();
        processor->api.GetControlRegions().clear();
        head->DrawPanel(area, mouse, &views);
    }

    // Turns fractions of the panel into a pixel, cutting off the remainder: At(0.5, 0.5) in the
    // default area is 200, 250. At(-1, -1) gives -100, -350, which lies outside and so hovers over
    // nothing.
    InputSnapshot At(float fx, float fy) const
    {
        InputSnapshot mouse;
        mouse.x = static_cast<std::int32_t>(area.x + fx * area.w);
        mouse.y = static_cast<std::int32_t>(area.y + fy * area.h);
        return mouse;
    }

    // The rectangle registered for a slot in the last frame.
    SpriteEntry Region(int slot)
    {
        for (const ControlRegion& r : processor->api.GetControlRegions())
            if (r.slot == slot)
                return r.rectangle;
        // ASSERT macros need a function that returns void, so the failure is recorded here and the
        // test goes on with an empty rectangle.
        ADD_FAILURE() << "no region for slot " << slot;
        return {};
    }

    // Returns null when the texture was not drawn. The pointer leads into the sprite list, which
    // the next Draw clears, so callers look it up again or copy the sprite.
    const SpriteEntry* SpriteOf(const SecretTexture* texture)
    {
        for (const SpriteEntry& s : processor->api.GetSprites())
            if (s.texture == texture)
                return &s;
        return nullptr;
    }

    // Sets the slot, then publishes the grid and takes over the pending copy by hand, since no
    // engine loop runs here. A failed ASSERT leaves only this helper, not the test that called it.
    void SetEnable(float value)
    {
        head->SetSlotValue(0, head->editRow[0].type, value);
        main.PublishGrid();
        ASSERT_TRUE(main.grid.CopyPendingGrid());
    }

    int host;
    // Declared before the processor, which is built on a reference to it: members are destroyed in
    // reverse order, so the processor goes first.
    ChainTestAPI main;
    RecordingViews views;
    std::unique_ptr<ChainProcessor> processor;
    ChainModule* head = nullptr;
    // A width of 200 for a height of 400 gives one column of positions; tests that need another
    // layout change the area before they draw.
    SpriteEntry area = [] {
        SpriteEntry a;
        a.x = 100;
        a.y = 50;
        a.w = 200;
        a.h = 400;
        return a;
    }();
};

// The title follows from the place, and at some places also from the module in place 3: place 5
// reads TRANSIENT with the amp and CHAIN without it, while place 27 reads MASTER either way. The
// text passed to DrawNamePlate plays no part.
TEST(ChainHead, TitlesByHostAndTheModuleInHostThree)
{
    struct Case
    {
        int host;
        bool amp;
        const char* title;
    };
    const Case cases[] = {{27, false, "MASTER"},   {5, false, "CHAIN"},  {12, false, "CHAIN"}, {5, true, "TRANSIENT"},
                          {12, true, "UMBER AMP"}, {27, true, "MASTER"}, {19, true, "SYNTH"}};
    for (const Case c : cases)
    {
        ChainTestAPI main;
        // The second name differs only by its ending, so a match on the beginning of the name
        // would give the amp titles in the wrong cases.
        main.Place(3, 3333, c.amp ? "Umber AMP" : "Umber AMP 2");
        ChainProcessor processor(main, c.host, LoadData{});
        auto* head = static_cast<ChainModule*>(processor.module);
        head->DrawNamePlate("ignored");
        EXPECT_TRUE(head->namePlateTexture->HasText(c.title)) << c.host << " " << c.title;
        EXPECT_FALSE(head->namePlateTexture->HasText("ignored"));
        // Places 5, 12 and 19 show six positions, place 27 shows four.
        EXPECT_EQ(head->visiblePositions, c.host < 21 ? 6 : 4);
    }
}

TEST(ChainHead, PlateLabelsOfTypeNames)
{
    // 14 + 26 = 40 characters. A label over 30 is cut to its last 26 behind a four-character "...
    // ", which makes 30 again, so all the z remain and all the capitals go.
    const std::string forty = "ABCDEFGHIJKLMN" + std::string(26, 'z');
    const std::string thirty(30, 'q');
    // Code points, not bytes: 31 two-byte letters are cut, 30 are kept whole.
    std::string accented;
    // 31 letters take 62 bytes. Cutting to 26 letters drops five of them, or 10 bytes, hence
    // substr(10) below; substr(2) drops one letter and leaves exactly 30.
    for (int i = 0; i < 31; ++i)
        accented += "\xC3\xA9";
    struct Case
    {
        std::string name;
        std::string label;
    };
    // A backing track with a path shows the file's name without its ending, and one without a path
    // shows a fixed text. Cabinet and Reverb hide what follows the colon, and a name inside a bank
    // wins over the bank's file. In the stray-byte cases a continuation byte starts no code point:
    // forty of them and "end" count as 3, so nothing is cut, while 35 letters and three such bytes
    // count as 35.
    const Case cases[] = {
        {forty, "... " + std::string(26, 'z')},
        {thirty, thirty},
        {accented, "... " + accented.substr(10)},
        {accented.substr(2), accented.substr(2)},
        {"Backing:/m/song.wav", "song"},
        {"Backing:~/music/tune.mp3", "tune"},
        {"Backing:word", "Backing Track"},
        {"Cabinet:x", "Cabinet"},
        {"Reverb:/r/hall.wav", "Reverb"},
        {"/b/Cello.sfz", "Cello"},
        {"~/banks/Viola.sfz/Sustain", "Sustain"},
        {"Delay", "Delay"},
        {"", ""},
        // Bytes that are no UTF-8 are still counted and cut within the text.
        {std::string(40, '\x80') + "end", std::string(40, '\x80') + "end"},
        // The last code point carries the stray bytes after it.
        {std::string(35, 'a') + std::string(3, '\x80'), "... " + std::string(26, 'a') + std::string(3, '\x80')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChainModule::PositionLabel(c.name), c.label) << c.name;
}

// Covers both directions of the enable slot: off must clear each kind of signal without
// allocating, and on must let the very next frame through.
TEST_F(ChainHeadTest, DisabledTheChainLetsNoNoteOrSoundThroughAndReEnabledItPassesAtOnce)
{
    TidewellFrame in;
    in.noteCount = 3;
    in.notes[0].id = 17;
    SignalValue stereo(256);
    SignalValue mono(256);
    SignalValue partials(256);
    SignalValue held(256);
    HeldArray& array = held.MakeHeldVector()->held;
    // Three values in use out of room for eight. The floats are never read here; only the three
    // pointers are compared afterwards.
    array.begin = static_cast<float*>(std::malloc(8 * sizeof(float)));
    array.end = array.begin + 3;
    array.capacity = array.begin + 8;
    float* const storage = array.begin;
    // Gives each block a non-zero value, so that silence can only come from ProcessAudio. It runs
    // again before the second half because the disabled pass has zeroed the blocks.
    const auto fill = [&] {
        StereoBlock* s = stereo.ToStereo();
        MonoBlock* m = mono.ToMono();
        for (int i = 0; i < 256; ++i)
        {
            s->left[i] = s->right[i] = 0.5f;
            m->samples[i] = -0.25f;
        }
        partials.MakePartials()->mono[3] = 1.0f;
    };
    const auto silent = [&] {
        for (int i = 0; i < 256; ++i)
            if (stereo.AsStereo()->left[i] != 0.0f || stereo.AsStereo()->right[i] != 0.0f ||
                mono.AsMono()->samples[i] != 0.0f || partials.AsPartials()->mono[i] != 0.0f)
                return false;
        return true;
    };

    fill();
    // Kept outside the counted scope below, which is to measure the frame and audio calls alone.
    SetEnable(0.0f);
    EXPECT_TRUE(head->IsBypassed());
    TidewellFrame* out = nullptr;
    {
        // Counts the allocations made from here on. One made while processing could stall the
        // audio thread, so the expected number is zero.
        const ambrin::test::AllocationCounter counter;
        out = processor->ProcessFrame(&in);
        for (SignalValue* value : {&stereo, &mono, &partials, &held})
            processor->ProcessAudio(value, out);
        EXPECT_EQ(counter.count(), 0);
    }
    // The held vector is emptied and keeps its storage.
    EXPECT_EQ(held.AsHeldVector()->held.begin, storage);
    // End equal to begin means no values are left, while the capacity still reaches eight floats
    // on, so the storage was neither freed nor replaced.
    EXPECT_EQ(held.AsHeldVector()->held.end, storage);
    EXPECT_EQ(held.AsHeldVector()->held.capacity, storage + 8);
    // The notes are removed in a frame that belongs to the head. Clearing the incoming one instead
    // would also silence whoever else reads it.
    ASSERT_EQ(out, &head->ownFrame);
    EXPECT_EQ(out->noteCount, 0);
    EXPECT_EQ(in.noteCount, 3) << "the incoming frame is not touched";
    EXPECT_TRUE(silent());

    SetEnable(1.0f);
    fill();
    out = processor->ProcessFrame(&in);
    processor->ProcessAudio(&stereo, out);
    EXPECT_EQ(out->noteCount, 3);
    EXPECT_EQ(out->notes[0].id, 17);
    EXPECT_EQ(stereo.AsStereo()->left[100], 0.5f);
    EXPECT_FALSE(head->IsBypassed());
}

// Saves the head's state and returns it as one searchable string. Zero bytes in the buffer are
// left out, since they would break up the runs of text that the tests look for.
std::string Saved(ChainModule& head)
{
    ByteBuffer buffer;
    StateTextOutput output;
    output.buffer = &buffer;
    EXPECT_TRUE(head.SaveState(output, nullptr));
    std::string text;
    for (int i = 0; i < buffer.length(); ++i)
        if (buffer.data()[i] != '\0')
            text += buffer.data()[i];
    return text;
}

TEST_F(ChainHeadTest, StateWritesEnableColourAndACabledInputOnly)
{
    head->colour = 0xff102073u; // blue 0x10, green 0x20, red 0x73 = 115
    const std::string text = Saved(*head);
    EXPECT_NE(text.find("enable"), std::string::npos);
    EXPECT_EQ(text.find("input"), std::string::npos) << "no cable, no input entry";
    // Red is the lowest byte. The channels are written as fractions of 255 with two decimals: 115
    // / 255 = 0.451 gives 0.45, 32 / 255 = 0.125 gives 0.13 and 16 / 255 = 0.063 gives 0.06.
    EXPECT_NE(text.find("color :\n{\nred : 0.45\ngreen : 0.13\nblue : 0.06\n}\n"), std::string::npos) << text;

    ASSERT_TRUE(main.grid.ConnectSlot(20, 0, host, ChainModule::kInputSlot));
    EXPECT_NE(Saved(*head).find("input"), std::string::npos);
}

TEST_F(ChainHeadTest, StateReadsChannelsAsFractionsAndBadNumbersAsZero)
{
    // Green is no number and must read as zero, and the entry named other must not upset the
    // reading of the rest.
    const char* text = "state :\n{\nenable : 0\ncolor :\n{\nred : 0.45\ngreen : abc\nblue : 1\n}\nother : 7\n}\n";
    std::unique_ptr<NotationNode> tree = ParseNotationText(text);
    ASSERT_NE(tree, nullptr);
    // Starts with all bits set, so that a channel left unread would show as 255, and alpha can be
    // seen to survive.
    head->colour = 0xffffffffu;
    LoadData data;
    // The load data only points at the tree, so the tree has to outlive the LoadState call.
    data.stateTree = tree.get();
    EXPECT_TRUE(head->LoadState(data));
    // 0.45 x 255 = 114.75, and the fraction is dropped. Saving and loading is therefore not exact:
    // a red of 115 is written as 0.45 and comes back as 114.
    EXPECT_EQ(head->colour & 0xffu, 114u) << "0.45 x 255 truncated";
    EXPECT_EQ((head->colour >> 8) & 0xffu, 0u);
    EXPECT_EQ((head->colour >> 16) & 0xffu, 255u);
    EXPECT_EQ(head->colour >> 24, 0xffu) << "alpha is not read";
    EXPECT_TRUE(head->IsBypassed());
    // Without a state tree there is nothing to load, and the call reports failure.
    EXPECT_FALSE(head->LoadState(LoadData{}));
}

TEST_F(ChainHeadTest, PositionsStandInOneColumnOnANarrowPanelAndTwoOnAWideOne)
{
    struct Case
    {
        float w;
        float h;
        bool twoColumns;
    };
    // The layout turns on the ratio of width to height: 320 / 400 = 0.8 is just wide enough for
    // two columns, and one pixel less is not.
    for (const Case c : {Case{200, 400, false}, Case{320, 400, true}, Case{319, 400, false}})
    {
        area.w = c.w;
        area.h = c.h;
        Draw(At(-1, -1));
        // Slot 0 is the enable switch, so the positions register from slot 1 on and the fourth one
        // is slot 4.
        const SpriteEntry first = Region(1);
        const SpriteEntry fourth = Region(4);
        EXPECT_FLOAT_EQ(first.x, area.x + 0.04f * area.w);
        EXPECT_FLOAT_EQ(first.y, area.y + 0.125f * area.h);
        if (c.twoColumns)
        {
            // Each column takes half of the 0.92 width. The fourth position stands level with the
            // first, so a column holds three.
            EXPECT_FLOAT_EQ(first.w, 0.46f * area.w) << c.w;
            EXPECT_FLOAT_EQ(fourth.x, first.x + first.w);
            EXPECT_FLOAT_EQ(fourth.y, first.y);
        }
        else
        {
            EXPECT_FLOAT_EQ(first.w, 0.92f * area.w) << c.w;
            EXPECT_FLOAT_EQ(fourth.x, first.x);
            // Rows are 0.61 h / 6.5 apart, about 37.5 pixels at a height of 400, which puts the
            // fourth position about 112.6 pixels below the first.
            EXPECT_FLOAT_EQ(fourth.y, first.y + 3.0f * 0.61f * area.h / 6.5f);
        }
    }
}

TEST_F(ChainHeadTest, PlatesShowTheirModulesAndRepaintOnlyOnChange)
{
    Draw(At(-1, -1));
    EXPECT_TRUE(head->positionTextures[0]->HasText("Delay"));
    EXPECT_EQ(head->cachedNames[1], "");
    // A new module in the tree is found on the next frame; only that plate changes.
    main.Place(8, 5002, "Backing:/m/song.wav");
    main.tree.children[1].children.emplace_back(5002);
    // Clears the mark that a repaint would set, so that finding it still clear after the next
    // frame proves the Delay plate was left alone.
    head->positionTextures[0]->GetLayer(0).dirty = false;
    Draw(At(-1, -1));
    EXPECT_TRUE(head->positionTextures[1]->HasText("song"));
    EXPECT_FALSE(head->positionTextures[0]->GetLayer(0).dirty);
    // While a patch load holds the player lock, the frame keeps what it knew.
    std::atomic<int> step{0};
    // The lock is taken on a second thread, so that the draw meets it as held by another. The step
    // goes to 1 once the lock is held and the tree emptied, and to 2 when the thread may let go.
    std::thread loader([&] {
        const std::lock_guard hold(*main.GetPlayerLock());
        main.tree.children.clear();
        step = 1;
        while (step != 2)
            std::this_thread::yield();
    });
    // Without this wait the draw could run before the loader has the lock and would then test
    // nothing.
    while (step != 1)
        std::this_thread::yield();
    // This draw must not wait for the lock: the loader releases it only after step becomes 2,
    // which happens further down on this same thread, so waiting would hang the test.
    Draw(At(-1, -1));
    EXPECT_TRUE(head->chainFound);
    EXPECT_EQ(head->cachedNames[0], "Delay");
    step = 2;
    // Joining makes certain that the lock is free before the next draw, which then has to see the
    // emptied tree.
    loader.join();
    Draw(At(-1, -1));
    EXPECT_FALSE(head->chainFound) << "the chain is gone once the lock is free";
    EXPECT_EQ(head->cachedNames[0], "");
}

TEST_F(ChainHeadTest, AClickOnAPositionClosesPluginWindowsAndOpensTheBrowserForIt)
{
    // Two whole rows and half of the next below the first position's top at 0.125 h, hence the
    // middle of the third.
    InputSnapshot mouse = At(0.5f, 0.125f + 2.5f * 0.61f / 6.5f); // the third position
    mouse.clicked = 1;
    Draw(mouse);
    ASSERT_EQ(main.commands.size(), 1u);
    EXPECT_EQ(main.commands[0], std::make_tuple(0, 1, std::string()));
    ASSERT_EQ(views.pushed.size(), 1u);
    auto* browser = dynamic_cast<HeaderPluginSelectorView*>(views.pushed[0]);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->position.chainHeadId, kHeadId);
    // Indices count the head as 0, so the third position has index 3, the same as its child number
    // in the chain.
    EXPECT_EQ(browser->position.index, 3);
    // The chain held the head and the delay. Choosing position 3 adds both the empty position 2
    // and position 3 itself, which makes four.
    EXPECT_EQ(main.tree.children[1].children.size(), 4u) << "the position is made";
    EXPECT_EQ(browser->columns[0].front().label, "REMOVE PLUGIN");

    // A click taken by another widget opens nothing.
    mouse.handled = 1;
    Draw(mouse);
    EXPECT_EQ(views.pushed.size(), 1u);
}

class AmpChainHeadTest : public ChainHeadTest
{
protected:
    AmpChainHeadTest() : ChainHeadTest(12) {}
};

// The amp is placed after the head was built, so the choice of browser has to look at place 3 when
// the click comes and cannot rest on what was there at construction.
TEST_F(AmpChainHeadTest, TheAmpChainOpensTheAmpForm)
{
    main.Place(3, 3333, "Umber AMP");
    InputSnapshot mouse = At(0.5f, 0.13f);
    mouse.clicked = 1;
    Draw(mouse);
    ASSERT_EQ(views.pushed.size(), 1u);
    auto* browser = dynamic_cast<TonalPluginSelectorView*>(views.pushed[0]);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->rootKind, 3);
    EXPECT_EQ(browser->position.index, 1);
}

// The pointer's position and the drag distance are added: 200 + 30 and 102 - 10 put the dragged
// plate's centre at 230, 92.
TEST_F(ChainHeadTest, DraggingAPlateHandsItsModuleToTheViewsCentredOnThePointer)
{
    InputSnapshot mouse = At(0.5f, 0.13f); // the first position, holding the delay
    mouse.dragging = 1;
    mouse.down = 1;
    mouse.dragX = 30;
    mouse.dragY = -10;
    Draw(mouse);
    ASSERT_EQ(main.dragRecords.size(), 1u);
    const auto& [id, sprite] = main.dragRecords[0];
    EXPECT_EQ(id, 5001);
    // Copied, because the second Draw below clears the list it comes from.
    const SpriteEntry plate = *SpriteOf(head->positionTextures[0]);
    EXPECT_FLOAT_EQ(sprite.x, static_cast<float>(mouse.x + 30) - plate.w / 2.0f);
    EXPECT_FLOAT_EQ(sprite.y, static_cast<float>(mouse.y - 10) - plate.h / 2.0f);
    EXPECT_FLOAT_EQ(sprite.w, plate.w);
    EXPECT_EQ(sprite.texture, head->positionTextures[0]);
    EXPECT_EQ(sprite.param, 0.0f);
    // An empty position has nothing to drag.
    mouse = At(0.5f, 0.125f + 1.5f * 0.61f / 6.5f);
    mouse.dragging = 1;
    Draw(mouse);
    EXPECT_EQ(main.dragRecords.size(), 1u);
}

TEST_F(ChainHeadTest, ThePickerOpensInTheHeadersRightEndAndClosesOutsideThePanel)
{
    InputSnapshot edge = At(0.9f, 0.0f);
    // y = 50 + 40 = 90, the first pixel that no longer belongs to the strip.
    edge.y = static_cast<std::int32_t>(area.y + 0.1f * area.h); // the strip's lower edge
    edge.clicked = 1;
    Draw(edge);
    EXPECT_FALSE(head->pickerOpen);
    InputSnapshot left = At(0.7f, 0.05f);
    left.clicked = 1;
    Draw(left);
    EXPECT_FALSE(head->pickerOpen);

    InputSnapshot open = At(0.9f, 0.05f);
    open.clicked = 1;
    Draw(open);
    ASSERT_TRUE(head->pickerOpen);
    // Narrow panel: a square of the panel's width at its left edge, 0.11 h down.
    const SpriteEntry* wheel = SpriteOf(head->wheelTexture);
    ASSERT_NE(wheel, nullptr);
    EXPECT_FLOAT_EQ(wheel->x, area.x);
    EXPECT_FLOAT_EQ(wheel->y, area.y + 0.11f * area.h);
    EXPECT_FLOAT_EQ(wheel->w, area.w);
    EXPECT_FLOAT_EQ(wheel->h, area.w);
    // The click that opened the picker must not also count as a click on a position.
    EXPECT_TRUE(views.pushed.empty());

    // Wide panel: a square of 0.89 h, centred.
    area.w = 800;
    // Drawn without a click: the picker stays open from frame to frame while the pointer is inside
    // the panel. 0.89 x 400 = 356 is now less than the width of 800, so the height sets the
    // square's size and its left edge is 100 + 222 = 322.
    Draw(At(0.5f, 0.5f));
    wheel = SpriteOf(head->wheelTexture);
    ASSERT_NE(wheel, nullptr);
    EXPECT_FLOAT_EQ(wheel->w, 0.89f * area.h);
    EXPECT_FLOAT_EQ(wheel->h, 0.89f * area.h);
    EXPECT_FLOAT_EQ(wheel->x, area.x + 0.5f * (area.w - 0.89f * area.h));

    // x = 1300 lies beyond the right edge at 900. Leaving the panel is enough to close the picker,
    // with no click.
    Draw(At(1.5f, 0.5f));
    EXPECT_FALSE(head->pickerOpen);
    EXPECT_EQ(SpriteOf(head->wheelTexture), nullptr);
}

TEST_F(ChainHeadTest, PickingOnTheRingSetsTheHueAndInTheSquareSaturationAndValue)
{
    area.w = 400; // wheel: 356 square at x 122, y 94
    InputSnapshot open = At(0.9f, 0.05f);
    open.clicked = 1;
    Draw(open);
    ASSERT_TRUE(head->pickerOpen);
    const SpriteEntry wheel = *SpriteOf(head->wheelTexture);
    // Takes offsets from the wheel's centre, -0.5 to 0.5 across the square, and rounds to the
    // nearest pixel. The button is held rather than clicked, since picking follows a held button.
    const auto at = [&](float u, float v) {
        InputSnapshot m;
        m.x = static_cast<std::int32_t>(std::lround(wheel.x + (u + 0.5f) * wheel.w));
        m.y = static_cast<std::int32_t>(std::lround(wheel.y + (v + 0.5f) * wheel.h));
        m.down = 1;
        return m;
    };
    Draw(at(0.45f, 0.0f)); // on the ring, to the right
    // The offset is worked out again from the whole pixel, as the head sees it: 0.45 lands on x =
    // 460, which is 0.449. With v at 0, atan2 gives half of pi, and so a hue of 0.25.
    const float u = (static_cast<float>(at(0.45f, 0.0f).x) - wheel.x) / wheel.w - 0.5f;
    const float v = (static_cast<float>(at(0.45f, 0.0f).y) - wheel.y) / wheel.h - 0.5f;
    EXPECT_FLOAT_EQ(head->hue, std::atan2(u, v) / std::numbers::pi_v<float> * 0.5f);
    const float hue = head->hue;
    EXPECT_NEAR(hue, 0.25f, 0.01f);

    Draw(at(0.15f, -0.15f)); // in the square
    EXPECT_NEAR(head->valuePick, 0.75f, 0.01f);
    EXPECT_NEAR(head->saturationPick, 0.25f, 0.01f);
    EXPECT_EQ(head->hue, hue);
    const float value = head->valuePick;
    // 0.32 from the centre is past the edge of the square but short of the ring that 0.45 hits, so
    // the held button must change neither pick.
    Draw(at(0.32f, 0.0f)); // between the two: nothing
    EXPECT_EQ(head->valuePick, value);
    EXPECT_EQ(head->hue, hue);

    // The colour uses the saturation pick less 0.25, so a pick near 0.25 gives a saturation near 0
    // and an almost grey colour.
    const std::uint32_t expected = HSVToARGB(hue, head->saturationPick - 0.25f, head->valuePick, 1.0f);
    ASSERT_FALSE(main.colours.empty());
    EXPECT_EQ(main.colours.back(), std::make_pair(host, expected));
    EXPECT_EQ(head->GetPanelStyle().colour, expected);
    EXPECT_EQ(head->GetPanelStyle().panelKind, 2);
}

TEST_F(ChainHeadTest, OnePanelsSpritesAndPlates)
{
    // The pointer rests on the first position, so the digest also covers how a hovered plate is
    // drawn.
    InputSnapshot hover = At(0.5f, 0.13f);
    Draw(hover);
    ambrin::test::GoldenDigest digest;
    char line[160];
    for (const SpriteEntry& s : processor->api.GetSprites())
    {
        // Texture addresses differ from run to run and would spoil the digest, so a plate's
        // texture is written as its position number and any other as -1.
        int texture = -1;
        for (int i = 0; i < ChainModule::kPositions; ++i)
            if (s.texture == head->positionTextures[i])
                texture = i;
        // Two decimals keep tiny differences in float arithmetic out of the digest.
        std::snprintf(line, sizeof line, "%d %.2f %.2f %.2f %.2f %.2f %d\n", s.kind, s.x, s.y, s.w, s.h, s.param,
                      texture);
        digest.Add(line);
    }
    for (SecretTexture* plate : head->positionTextures)
        for (int layer = 0; layer < 3; ++layer)
            digest.Add(
                std::string(plate->GetLayer(layer).data(), static_cast<std::size_t>(plate->GetLayer(layer).length())));
    ambrin::test::GoldenFile golden(std::filesystem::path(AMBRIN_SOURCE_DIR) / "tests/midi/ChainHeadGolden.txt");
    // In update mode the new digest is stored and nothing is compared, so such a run proves
    // nothing about the drawing.
    if (ambrin::test::GoldenFile::Updating())
    {
        golden.Store("panel", digest.Hex(), kGoldenHeader);
        return;
    }
    const std::string stored = golden.Stored("panel");
    ASSERT_FALSE(stored.empty()) << "no golden; run with AMBRIN_UPDATE_GOLDENS=1";
    EXPECT_EQ(digest.Hex(), stored);
}

} // namespace

} // namespace ambrin
