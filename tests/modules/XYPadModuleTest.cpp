/*
 * Drives the pad through panel frames as a mouse would and checks what reaches the edit row, the
 * saved text, the sprites and the notes. Press, DragBy and Release each paint one frame; drags and
 * releases are built from the stored press position, so a gesture must begin with Press. A stroke
 * of several points turns the two slots into a table of pairs, x first and y second, and later
 * tests follow that table through playback by note age, drawing, and its release once the audio
 * grid has moved on.
 */
#include "modules/notes/XYPadModule.h"

#include "engine/grid/GridRetirement.h"
#include "engine/grid/SlotEvaluation.h"
#include "tests/modules/NoteModuleRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

using XYRig = NoteModuleRig<XYPadProcessor, XYPadModule>;
constexpr int kX = XYPadModule::kXSlot;
constexpr int kY = XYPadModule::kYSlot;

class XYPadTest : public ::testing::Test, public XYRig
{
protected:
    // A pad at whole pixels: (110, 140), 180 square.
    XYPadTest() { area = SpriteEntry{0, 100.0f, 100.0f, 200.0f, 400.0f}; }
    SpriteEntry Pad() { return XYPadModule::PadOf(area); }
    // A panel frame with the pointer at fractions (u, v) of the pad from its top left: the
    // press frame, a held frame dragged there from the press, or a release.
    void Press(float u, float v)
    {
        press = At(u, v);
        InputSnapshot s = press;
        s.down = 1;
        s.pressed = 1;
        Paint(s);
    }
    void DragTo(float u, float v)
    {
        // A drag is reported as an offset from the press, so the target pixel is converted. After
        // Press(0.5, 0.5) at (200, 230), DragTo(1.4, 1.3) aims at (362, 374) and passes (162,
        // 144).
        const InputSnapshot to = At(u, v);
        DragBy(to.x - press.x, to.y - press.y);
    }
    void DragBy(int dx, int dy)
    {
        InputSnapshot s = press;
        s.down = 1;
        s.dragging = 1;
        s.dragX = dx;
        s.dragY = dy;
        Paint(s);
    }
    void Release()
    {
        // Carries the press position with neither down nor a drag. It must not count as a further
        // point: Draw(10, 5) has to give a table of exactly 10 entries.
        InputSnapshot s = press;
        s.clicked = 1;
        Paint(s);
    }
    InputSnapshot At(float u, float v)
    {
        InputSnapshot s;
        // The cast truncates to whole pixels, so expected values are best built from pixels: u =
        // 0.1 gives 110 + 18 = 128, which reads back as 18 / 180.
        s.x = static_cast<int>(Pad().x + u * Pad().w);
        s.y = static_cast<int>(Pad().y + v * Pad().h);
        return s;
    }
    // A drag of count points to the right from (0.1, 0.5), step pixels apart, released.
    void Draw(int count, int step)
    {
        Press(0.1f, 0.5f);
        for (int i = 1; i < count; ++i)
            DragBy(step * i, 0);
        Release();
    }
    float Evaluated(const ParameterSlot& slot, int age)
    {
        NoteRecord note{};
        note.age = age;
        float v = -1.0f;
        EXPECT_TRUE(EvaluateSlot(&slot, &note, &v, 1, 0, 48000.0f, 0.0f));
        return v;
    }
    std::vector<const SpriteEntry*> Polylines()
    {
        std::vector<const SpriteEntry*> lines;
        for (const SpriteEntry& s : Sprites())
            if (s.kind == static_cast<int>(SpriteKind::PointLine))
                lines.push_back(&s);
        return lines;
    }

    InputSnapshot press;
};

TEST_F(XYPadTest, AClickSetsPlainValuesFromTheLeftAndTheBottom)
{
    EXPECT_EQ(Edit()[kX].type, SlotType::Plain);
    EXPECT_EQ(Edit()[kX].a, 1.0f);
    EXPECT_EQ(api.controlKinds[kHost][kX], 5);
    EXPECT_EQ(api.controlKinds[kHost][kY], 5);

    Press(0.0f, 0.0f); // top left corner
    EXPECT_EQ(Edit()[kX].a, 0.0f);
    EXPECT_EQ(Edit()[kY].a, 1.0f);
    Release();
    EXPECT_EQ(Edit()[kX].type, SlotType::Plain) << "one point leaves plain values";
    EXPECT_EQ(Edit()[kY].a, 1.0f);
    EXPECT_EQ(module().gesture, nullptr);

    Press(0.5f, 0.5f);
    DragTo(1.4f, 1.3f); // beyond the right and the lower edge
    EXPECT_EQ(Edit()[kX].a, 1.0f);
    EXPECT_EQ(Edit()[kY].a, 0.0f);
    EXPECT_EQ(Saved(), "x : 1.00\ny : 0.00\n");
}

TEST_F(XYPadTest, ADragBecomesTablesThatNotesReplayAlongTheirAge)
{
    Draw(10, 5);
    ASSERT_NE(module().gesture, nullptr);
    const ParameterSlot& x = Edit()[kX];
    const ParameterSlot& y = Edit()[kY];
    ASSERT_EQ(x.type, SlotType::PairFirst);
    ASSERT_EQ(y.type, SlotType::PairSecond);
    EXPECT_EQ(x.tableLength, 10);
    const auto& points = module().recorder.trail;
    for (const auto& [age, point] : {std::pair{1, 1}, std::pair{10, 0}, std::pair{23, 3}})
    {
        // A table of 10 points is indexed by the age modulo its length: age 10 wraps to point 0
        // and age 23 reads point 3.
        SCOPED_TRACE(age);
        EXPECT_FLOAT_EQ(Evaluated(x, age), points[static_cast<std::size_t>(point)].x);
        EXPECT_FLOAT_EQ(Evaluated(y, age), 0.5f);
    }
    EXPECT_FLOAT_EQ(Evaluated(x, 3), (18.0f + 15.0f) / 180.0f);

    // A new press rewrites the recorder, never the published table.
    const SlotValuePair* table = x.pairTable;
    // The table is read through a pointer taken before the press, so it has to stay allocated even
    // though the slot goes back to a plain value.
    const float before = table[3].first;
    Press(0.9f, 0.9f);
    DragTo(0.8f, 0.8f);
    EXPECT_EQ(table[3].first, before);
    EXPECT_EQ(Edit()[kX].type, SlotType::Plain);
}

TEST_F(XYPadTest, ALongDragKeepsTheLast256Points)
{
    Draw(300, 1);
    ASSERT_NE(module().gesture, nullptr);
    // Points 0 to 43 of the 300 are gone, so the oldest one kept is 18 + 44 = 62 pixels in. The
    // last, at 18 + 299 = 317, lies beyond the 180 pixel pad.
    EXPECT_EQ(module().recorder.trailCount, 256);
    EXPECT_EQ(Edit()[kX].tableLength, 256);
    EXPECT_FLOAT_EQ(module().gesture->points[0].first, module().recorder.trail[0].x);
    EXPECT_FLOAT_EQ(module().gesture->points[0].first, (18.0f + 44.0f) / 180.0f) << "the oldest were dropped";
    EXPECT_EQ(module().gesture->points[255].first, 1.0f) << "clamped to the edge";
}

TEST_F(XYPadTest, ThePathIsDrawnWholeAndAsFarAsTheLoudestNoteHasPlayedIt)
{
    Draw(10, 5);
    Paint();
    std::vector<const SpriteEntry*> lines = Polylines();
    ASSERT_EQ(lines.size(), 2u);
    const float width = std::min(Pad().h / static_cast<float>(api.displayHeight) * 0.03f, 0.5f);
    EXPECT_FLOAT_EQ(lines[0]->h, width);

    // The quieter note is the older one and started later, so a choice by age or by latest start
    // would hold id 2 instead of 1.
    in.Start(1, 60.0f, 90.0f).age = 4;
    in.Start(2, 62.0f, 20.0f).age = 7;
    ASSERT_EQ(processor->ProcessAudio(nullptr, &in.frame), &in.frame);
    EXPECT_EQ(module().held.id, 1);
    EXPECT_EQ(Process(), &in.frame) << "notes pass unchanged";
    Paint();
    lines = Polylines();
    ASSERT_EQ(lines.size(), 2u);
}

TEST_F(XYPadTest, AReplacedOrRemovedTableLivesUntilTheAudioGridLetsGoOfIt)
{
    Draw(10, 5);
    std::weak_ptr<const XYPadModule::Gesture> first = module().gesture;
    Publish(); // the audio grid names the first table
    Draw(12, 5);
    EXPECT_FALSE(first.expired()) << "retired, still named by the audio grid";
    // The result counts the tables still retained: 1 while the audio grid names the old one, 0
    // once Publish has put the second in its place.
    EXPECT_EQ(ReleaseRetiredGridData(api.grid), 1);
    EXPECT_FALSE(first.expired());
    Publish();
    EXPECT_EQ(ReleaseRetiredGridData(api.grid), 0);
    EXPECT_TRUE(first.expired());

    // Removal: the row no longer names the table, which is freed after the next take.
    std::weak_ptr<const XYPadModule::Gesture> second = module().gesture;
    processor.reset();
    // The row outlives the module, so destroying the processor has to put plain values back into
    // it.
    EXPECT_EQ(Edit()[kX].type, SlotType::Plain);
    EXPECT_FALSE(second.expired());
    EXPECT_EQ(ReleaseRetiredGridData(api.grid), 1) << "published by the release, still in the audio grid";
    api.grid.CopyPendingGrid(); // the next block takes what the release published
    EXPECT_EQ(ReleaseRetiredGridData(api.grid), 0);
    EXPECT_TRUE(second.expired());
}

TEST_F(XYPadTest, TheLastPlainValuesComeBackWithThePatch)
{
    // Pixel 45 of 180 on both axes: x is 0.25 from the left, y is 0.75 from the bottom.
    Press(0.25f, 0.25f);
    Release();
    const std::string saved = Saved();
    EXPECT_EQ(saved, "x : 0.25\ny : 0.75\n");
    XYRig loaded(saved);
    EXPECT_FLOAT_EQ(loaded.Edit()[kX].a, 0.25f);
    EXPECT_FLOAT_EQ(loaded.Edit()[kY].a, 0.75f);
    // Empty text leaves the default of 1, and numbers out of range are clamped on loading, not
    // refused.
    XYRig old("");
    EXPECT_EQ(old.Edit()[kX].a, 1.0f);
    XYRig clamped("x : 7\ny : -2");
    EXPECT_EQ(clamped.Saved(), "x : 1.00\ny : 0.00\n");
    const PanelStyle style = processor->GetPanelStyle(kHost, 4);
    EXPECT_EQ(style.width, 3.0f);
}

} // namespace

} // namespace ambrin
