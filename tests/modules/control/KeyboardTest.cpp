/*
 * Checks the on-screen keyboard in two halves: its geometry as plain functions of a panel, and the
 * module run through its processor. In the fixture, touches enter a queue, either straight through
 * PushTouch or from a painted mouse snapshot, and the next Block takes them up and puts the
 * touched note after the recognised ones. The keys are placed by the lowest note of the last
 * block's frame, so a test that expects certain notes from the mouse runs a Block before it
 * paints.
 */
#include "modules/control/KeyboardModule.h"
#include "tests/modules/control/ControlTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <memory>

namespace ambrin {

namespace {

using ambrin::test::ControlAPI;
using ambrin::test::ModuleOf;
using Layout = KeyboardModule::Layout;

constexpr int kHost = 33;

// A panel of exactly two octaves' aspect: the keyboard fills it, the keys start 33 pixels in
// and each white key has 297 / 14 pixels.
const SpriteEntry kPanel{0, 0.0f, 0.0f, 330.0f, 100.0f};
constexpr float kSlot = 297.0f / 14.0f;

// A white key covers the first 0.95 of its slot, so its middle is at 0.475; a black key is centred
// on the gap that follows, at 0.975.
float WhiteX(int i) { return 33.0f + (static_cast<float>(i) + 0.475f) * kSlot; }
float BlackX(int i) { return 33.0f + (static_cast<float>(i) + 0.975f) * kSlot; }
// A point of E (40 from 36) that no black key covers, at any height.
const float kOpenE = 33.0f + 2.75f * kSlot;

TEST(KeyboardLayout, OctavesFollowThePanelsAspect)
{
    // One octave has an aspect of 1.65. A ratio of 2.24 still gets one octave and 2.26 gets two,
    // well before two fill the panel at 3.3; the count stays within 1 to 7.
    const std::pair<SpriteEntry, int> cases[] = {
        {{0, 0, 0, 300, 100}, 2}, {{0, 0, 0, 100, 100}, 1}, {{0, 0, 0, 10000, 100}, 7}, {{0, 0, 0, 224, 100}, 1},
        {{0, 0, 0, 226, 100}, 2}, {{0, 0, 0, 100, 300}, 1}, {{0, 0, 0, 0, 100}, 1},
    };
    for (const auto& [panel, octaves] : cases)
    {
        SCOPED_TRACE(panel.w / panel.h);
        const Layout k = KeyboardModule::ComputeLayout(panel);
        EXPECT_EQ(k.octaves, octaves);
        if (panel.w == 0)
            continue;
        EXPECT_NEAR(k.w / k.h, 1.65f * static_cast<float>(octaves), 1e-4f);
        EXPECT_NEAR(k.x - panel.x, panel.x + panel.w - (k.x + k.w), 1e-3f) << "centred across";
        EXPECT_NEAR(k.y - panel.y, panel.y + panel.h - (k.y + k.h), 1e-3f) << "centred down";
        EXPECT_LE(k.w, panel.w + 1e-3f);
        EXPECT_LE(k.h, panel.h + 1e-3f);
        EXPECT_NEAR(k.keyLeft, k.x + 0.1f * k.w, 1e-3f);
        EXPECT_NEAR(k.slot * 7 * octaves, 0.9f * k.w, 1e-3f);
    }
}

TEST(KeyboardLayout, PointsFindTheirKeyAndDepth)
{
    const Layout k = KeyboardModule::ComputeLayout(kPanel);
    ASSERT_EQ(k.octaves, 2);
    struct Case
    {
        float x, y;
        int note;
        float p;
        bool black;
    };
    // Black keys reach 63 of the 100 pixels down and lie over the white ones. At 1.2 slots, y = 70
    // is below them and gives 38 at depth 0.7, while y = 30 gives the black 37 at 30 / 63 of its
    // own length.
    const Case cases[] = {
        {WhiteX(0), 80.0f, 36, 0.8f, false},
        {BlackX(0), 31.5f, 37, 0.5f, true},
        {33.0f + 1.2f * kSlot, 70.0f, 38, 0.7f, false},
        {33.0f + 1.2f * kSlot, 30.0f, 37, 30.0f / 63.0f, true},
        {WhiteX(2), 0.0f, 40, 0.0f, false},
        {WhiteX(3), 99.0f, 41, 0.99f, false},
        {WhiteX(7), 50.0f, 48, 0.5f, false},
        {BlackX(12), 10.0f, 58, 10.0f / 63.0f, true},
        {WhiteX(13), 50.0f, 59, 0.5f, false},
        {33.0f + 0.97f * kSlot, 80.0f, -1, 0.0f, false},  // between two white keys
        {33.0f + 2.975f * kSlot, 30.0f, -1, 0.0f, false}, // no black key after E
        {20.0f, 50.0f, -1, 0.0f, false},                  // left of the keys
        {WhiteX(0), 100.0f, -1, 0.0f, false},             // below
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        const auto hit = KeyboardModule::KeyAt(k, 36, c.x, c.y);
        EXPECT_EQ(hit.note, c.note);
        if (c.note < 0)
            continue;
        EXPECT_NEAR(hit.p, c.p, 1e-4f);
        EXPECT_EQ(hit.black, c.black);
    }
    const std::pair<int, float> centres[] = {
        {36, WhiteX(0)}, {37, BlackX(0)}, {41, WhiteX(3)}, {58, BlackX(12)}, {59, WhiteX(13)}};
    for (auto [note, x] : centres)
        EXPECT_NEAR(KeyboardModule::KeyCentre(k, 36, note), x, 1e-3f) << note;
    // The second argument is the note of the leftmost key, so the same point reads 48 when the
    // keys start there.
    EXPECT_EQ(KeyboardModule::KeyAt(k, 48, WhiteX(0), 80.0f).note, 48);
}

TEST(KeyboardLayout, KeysStartAtTheCBelowTheLowestNote)
{
    // The start is a C strictly below the lowest note, so 36 itself gives 24 while 37 gives 36; -5
    // shows the floor of 24.
    const std::pair<int, int> cases[] = {{40, 36}, {28, 24}, {36, 24}, {37, 36},
                                         {48, 36}, {49, 48}, {88, 84}, {-5, 24}};
    for (auto [lowest, start] : cases)
        EXPECT_EQ(KeyboardModule::LowestDisplayedNote(lowest), start) << lowest;
}

class KeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override { Build(); }
    // Separate from SetUp so that a test can change the patch and build again over the same api.
    void Build()
    {
        processor = std::make_unique<KeyboardProcessor>(api, kHost);
        processor->Refresh();
    }
    KeyboardModule& Module() { return ModuleOf<KeyboardModule>(*processor); }
    // A frame of n recognised notes.
    void Input(int n)
    {
        // Ids from 500 and pitches from 70 up keep these apart from the touched notes in the tests
        // that use both.
        input.noteCount = n;
        for (int i = 0; i < n; ++i)
            input.notes[i] = NoteRecord::Prefilled(500 + i, 70.0f + static_cast<float>(i), 40.0f);
    }
    const TidewellFrame& Block()
    {
        TidewellFrame* out = processor->ProcessAudio(&signal, &input);
        EXPECT_NE(out, nullptr);
        return *out;
    }
    // The touched note of an output frame, or null.
    const NoteRecord* Touched(const TidewellFrame& out)
    {
        // The touched note comes last, so it is there when the output holds more notes than the
        // input did.
        return out.noteCount > input.noteCount ? &out.notes[out.noteCount - 1] : nullptr;
    }
    // Takes the snapshot by value, so what the processor changes in it does not reach the caller.
    void Paint(InputSnapshot mouse) { processor->Paint(kPanel, mouse, {}, nullptr); }
    InputSnapshot Down(float x, float y)
    {
        InputSnapshot m;
        m.x = static_cast<int>(x);
        m.y = static_cast<int>(y);
        m.down = 1;
        return m;
    }

    // The processor uses api and api refers to engine, so this order destroys each before what it
    // depends on.
    TidewellEngine engine;
    ControlAPI api{engine};
    std::unique_ptr<KeyboardProcessor> processor;
    SignalValue signal{256};
    TidewellFrame input;
};

TEST_F(KeyboardTest, TheTouchedNoteKeepsItsIdAndJoinsSmallFrames)
{
    Input(2);
    Module().PushTouch(60, 64.0f, 0.25f);
    const NoteRecord* note = Touched(Block());
    ASSERT_NE(note, nullptr);
    const int id = note->id;
    EXPECT_EQ(note->note, 60);
    EXPECT_EQ(note->age, 1);
    EXPECT_EQ(note->startLevel, 64.0f);
    EXPECT_EQ(note->pitchRing.Latest(), 60.0f);
    EXPECT_EQ(note->levelRing.Latest(), 64.0f);
    EXPECT_NEAR(note->brightnessRing.Latest(), 0.25f, 1e-4f);
    EXPECT_EQ(note->pitchRing.Back(16), 60.0f) << "prefilled";
    // Only the newest brightness comes from the touch; the value before it is the 0.5 the ring was
    // filled with.
    EXPECT_EQ(note->brightnessRing.Back(1), 0.5f);

    // Moving on the key changes strike and brightness, not the note.
    Module().PushTouch(60, 100.0f, 0.1f);
    note = Touched(Block());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->id, id);
    EXPECT_EQ(note->age, 2);
    EXPECT_EQ(note->startLevel, 64.0f);
    EXPECT_EQ(note->levelRing.Latest(), 100.0f);

    // Eight recognised notes leave no room; at seven it is back, the same note.
    Input(8);
    EXPECT_EQ(Touched(Block()), nullptr);
    EXPECT_EQ(Block().noteCount, 8);
    Input(7);
    note = Touched(Block());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->id, id);
    // Age counts on while the note has no room: two blocks before, two with eight notes and this
    // one make 5.
    EXPECT_EQ(note->age, 5);

    // Another key is another note; a release ends it.
    Module().PushTouch(62, 50.0f, 0.5f);
    note = Touched(Block());
    ASSERT_NE(note, nullptr);
    EXPECT_NE(note->id, id);
    EXPECT_EQ(note->note, 62);
    Module().PushTouch(62, 0.0f, 0.0f);
    EXPECT_EQ(Touched(Block()), nullptr);
}

TEST_F(KeyboardTest, OnlyPlayableStrikesStartNotes)
{
    Input(0);
    for (int n : {5, 10, 128, 300})
    {
        Module().PushTouch(n, 80.0f, 0.5f);
        EXPECT_EQ(Block().noteCount, 0) << n;
    }
    // One block takes both touches and the last one decides, so the strike is not played.
    Module().PushTouch(60, 80.0f, 0.5f);
    Module().PushTouch(60, 0.0f, 0.0f); // released within the block
    EXPECT_EQ(Block().noteCount, 0);
    Module().PushTouch(61, -3.0f, 0.5f);
    EXPECT_EQ(Block().noteCount, 0);
}

TEST_F(KeyboardTest, TheKeysFollowTheFramesLowestNote)
{
    input.lowestNote = 40;
    Block();
    EXPECT_EQ(Module().lowestNote, 36);
    input.lowestNote = 28;
    Block();
    EXPECT_EQ(Module().lowestNote, 24);
}

TEST_F(KeyboardTest, WhereTheKeyIsTouchedSetsStrikeAndBrightness)
{
    input.lowestNote = 40;
    Input(0);
    // This block hands lowestNote to the module, so the keys start at 36 when the press is
    // painted.
    Block();
    Paint(Down(kOpenE, 75.0f));
    const NoteRecord* note = Touched(Block());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->note, 40);
    // The pointer is 0.75 down the key: strike is 128 * 0.75 = 96 and brightness 1 - 0.75 = 0.25.
    EXPECT_FLOAT_EQ(note->startLevel, 96.0f);
    EXPECT_NEAR(note->brightnessRing.Latest(), 0.25f, 1e-4f);

    // Dragging up the key: the same note, lighter and brighter.
    InputSnapshot drag = Down(kOpenE, 75.0f);
    // The snapshot keeps the point of the press and the drag is added to it: 75 - 50 = 25, a
    // quarter down the key, gives strike 32 and brightness 0.75. The later drag of 40 ends at 115,
    // below the panel.
    drag.dragY = -50;
    drag.dragging = 1;
    Paint(drag);
    note = Touched(Block());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->note, 40);
    EXPECT_FLOAT_EQ(note->levelRing.Latest(), 32.0f);
    EXPECT_NEAR(note->brightnessRing.Latest(), 0.75f, 1e-4f);

    // Off the keys the note ends.
    drag.dragY = 40;
    Paint(drag);
    EXPECT_EQ(Touched(Block()), nullptr);
    EXPECT_EQ(Module().heldKey, 0);
}

TEST_F(KeyboardTest, PressesThatPlayNoNote)
{
    Input(0);
    Block();
    Paint(Down(kOpenE, 0.0f)); // the very top of the key: strike 0
    EXPECT_EQ(Touched(Block()), nullptr);

    InputSnapshot taken = Down(kOpenE, 50.0f);
    taken.handled = 1; // a view above took the input
    Paint(taken);
    EXPECT_EQ(Touched(Block()), nullptr);

    // Letting go on the key ends its note.
    Paint(Down(kOpenE, 50.0f));
    ASSERT_NE(Touched(Block()), nullptr);
    InputSnapshot up;
    up.x = static_cast<int>(kOpenE);
    up.y = 50;
    Paint(up);
    EXPECT_EQ(Touched(Block()), nullptr);
}

TEST_F(KeyboardTest, ThePanelTakesItsPresses)
{
    InputSnapshot press = Down(WhiteX(5), 60.0f);
    press.pressed = 1;
    Paint(press);
    InputSnapshot shared = press;
    // Called on the processor directly, because the fixture's Paint would clear pressed only in
    // its own copy.
    processor->Paint(kPanel, shared, {}, nullptr);
    EXPECT_EQ(shared.pressed, 0);

    InputSnapshot outside = Down(400.0f, 60.0f);
    outside.pressed = 1;
    processor->Paint(kPanel, outside, {}, nullptr);
    EXPECT_EQ(outside.pressed, 1);
}

TEST_F(KeyboardTest, AFullTouchQueueKeepsTheNewestTouches)
{
    Input(0);
    for (int i = 0; i < 150; ++i)
        Module().PushTouch(40 + i % 50, 10.0f + static_cast<float>(i % 100), 0.5f);
    EXPECT_EQ(Module().touchQueue.Ready(), 99);
    // Of 150 touches the 51 oldest are gone. The block works through the rest to the last one, i =
    // 149: note 40 + 49 = 89 at level 10 + 49 = 59.
    const NoteRecord* note = Touched(Block());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->note, 40 + 149 % 50);
    EXPECT_EQ(note->levelRing.Latest(), 10.0f + 149 % 100);
}

TEST_F(KeyboardTest, ViewAndFollowerSlot)
{
    EXPECT_EQ(processor->GetName(), "Keyboard");
    EXPECT_EQ(Module().GetPanelStyle().width, 9.0f);
    EXPECT_EQ(Module().GetPanelStyle().colour, 0xff95a0f0);
    EXPECT_FALSE(processor->IsBypassed());
    EXPECT_EQ(Module().type, 0);
    EXPECT_EQ(Module().typeSelector.GetItemName(1), "4D MPE");
    EXPECT_FLOAT_EQ(api.grid.GetEditRow(kHost)[1].GetValueField(), 0.5f);

    // The slot moves 4 % per paint toward where the notes lie: 60 is the top of two octaves
    // from 36.
    input.lowestNote = 40;
    input.noteCount = 1;
    input.notes[0] = NoteRecord::Prefilled(7, 60.0f, 50.0f);
    Block();
    // Note 60 lies 24 of 24 semitones up, so the target is 1 and one paint gives 0.5 + 0.04 * (1 -
    // 0.5) = 0.52.
    Paint({});
    EXPECT_NEAR(api.grid.GetEditRow(kHost)[1].GetValueField(), 0.52f, 1e-5f);

    // The type is settled from the patch path while the processor is built, so the path has to be
    // set before Build.
    api.patch.path = "INTRODUCTION";
    Build();
    EXPECT_EQ(Module().type, 1);
    Block();
    Paint({});
    Paint({}); // markers once the textures are built
}

TEST_F(KeyboardTest, BlocksAllocateNothing)
{
    Input(3);
    Module().PushTouch(60, 64.0f, 0.25f);
    // One block runs before counting starts, which leaves out whatever a first block sets up; from
    // then on neither a push nor a block may allocate.
    Block();
    ambrin::test::AllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
        Module().PushTouch(60, 64.0f + static_cast<float>(i % 10), 0.25f);
        Block();
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
