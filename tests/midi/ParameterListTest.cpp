/*
 * Tests the list from which a knob gets its parameter or MIDI controller. Column 0 holds the learn
 * row, column 1 the plug-in's parameters and column 2 the controllers. A click or a learned
 * gesture goes through the view to the module, which stores the binding, the slot value and the
 * label. Drawing and clicking both answer true while the list stays open and false when it is to
 * close. The frame number comes from a fake loop, because learned gestures are picked up only at
 * certain frames.
 */
#include "midi/ParameterSelectorView.h"

#include "tests/engine/PlayerTestSupport.h"
#include "tests/midi/HostedModuleFixtures.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::HostedRig;
using ambrin::test::TextsOf;

// Takes ownership of each pushed view, as the interface passes a raw pointer, and deletes them
// when it ends. The frame number stays where a test puts it.
class FakeRenderLoop : public RenderLoop
{
public:
    void RequestPush(View* view) override { pushed.emplace_back(view); }
    std::int32_t GetFrameCount() override { return frame; }
    std::vector<std::unique_ptr<View>> pushed;
    std::int32_t frame = 0;
};

// A hosted module with an open list for knob 1. The view is declared after the loop and so is
// destroyed before it, while the loop it points to still exists.
struct ListRig : HostedRig
{
    ListRig() : HostedRig(2, 2, 0, 4)
    {
        Build();
        module->learningKnob.store(1);
        view = std::make_unique<ParameterSelectorView>(&*module, 1, &plugin.getParameterTree(), &loop);
    }
    // One column drawn at the given frame; the view's answer.
    bool DrawAt(int frame, int column = 1, InputSnapshot input = {.x = -1, .y = -1})
    {
        loop.frame = frame;
        SpriteEntry strip;
        strip.x = 0;
        strip.y = 0;
        strip.w = 300;
        strip.h = 600;
        return view->DrawList(strip, input, view->ColumnState(column), column);
    }
    FakeRenderLoop loop;
    std::unique_ptr<ParameterSelectorView> view;
};

// The row number is the controller number and is stored negated, which keeps controllers apart
// from parameter indexes: row 7 becomes -7. The slot starts at 0.5. Row 0 is "-", so the 128 rows
// offer controllers 1 to 127.
TEST(ParameterList, AControllerBindsTheKnobNegatedAndCentresItsSlot)
{
    ListRig rig;
    rig.view->knobIndex = 2;
    EXPECT_FALSE(rig.view->ItemClicked(7, 2)) << "the list closes";
    EXPECT_EQ(rig.Binding(2), -7);
    EXPECT_FLOAT_EQ(rig.EditRow()[12].a, 0.5f);
    ASSERT_NE(rig.module->knobs[2], nullptr);
    EXPECT_EQ(rig.module->knobs[2]->label, "CC 7");

    // Knob 3 is within the limit but gets row 0, while knob 4 gets a real controller but lies past
    // the limit. Both stay unbound, and the list closes all the same.
    for (const auto& [knob, row] : {std::pair{3, 0}, std::pair{4, 9}})
    {
        rig.view->knobIndex = knob;
        EXPECT_FALSE(rig.view->ItemClicked(row, 2));
        EXPECT_EQ(rig.Binding(knob), AbstractMIDIOutputModule::kUnbound) << "\"-\" or a knob past the limit";
    }
    EXPECT_EQ(rig.view->ItemCount(2), 128);
}

TEST(ParameterList, ChoosingAParameterLabelsTheKnobWithTenCodePoints)
{
    ListRig rig;
    // The literal is split because a hex escape takes in every hex digit that follows, and "be"
    // would be read as part of \x9C.
    rig.plugin.ParameterAt(2).name = juce::String::fromUTF8("\xC3\x9C"
                                                            "bersteuerung gain"); // "Übersteuerung"
    rig.plugin.ParameterAt(2).value = 0.3f;
    rig.plugin.ParameterAt(3).name = "Mix";
    EXPECT_EQ(rig.view->ItemCount(1), 4);
    EXPECT_FALSE(rig.view->ItemClicked(2, 1));
    EXPECT_EQ(rig.Binding(1), 2);
    // The cut counts code points and not bytes. Ten bytes would have dropped the final "r", since
    // the first letter takes up two.
    EXPECT_EQ(rig.module->knobs[1]->label, "\xC3\x9C"
                                           "bersteuer"); // 10 code points, 11 bytes
    EXPECT_FLOAT_EQ(rig.EditRow()[11].a, 0.3f);
    EXPECT_FALSE(rig.view->ItemClicked(3, 1));
    EXPECT_EQ(rig.module->knobs[1]->label, "Mix");
}

// A gesture is only remembered when it begins and is taken when the frame number ends in 99, once
// in a hundred frames. Taking it binds the parameter, sets learnedIndex back to -1 and closes the
// list.
TEST(ParameterList, ALearnedGestureIsTakenOnlyAtFrames99199AndSoOn)
{
    ListRig rig;
    rig.plugin.ParameterAt(0).beginChangeGesture();
    rig.plugin.ParameterAt(3).beginChangeGesture(); // the later touch wins
    rig.plugin.ParameterAt(0).endChangeGesture();   // an ending gesture teaches nothing
    for (const int frame : {0, 98, 100, 150, 198})
        EXPECT_TRUE(rig.DrawAt(frame)) << frame;
    EXPECT_EQ(rig.Binding(1), AbstractMIDIOutputModule::kUnbound);
    EXPECT_FALSE(rig.DrawAt(199)) << "taken, and the list closes";
    EXPECT_EQ(rig.Binding(1), 3);
    // The parameter's name is cut after ten characters, which leaves the space before its number.
    EXPECT_EQ(rig.module->knobs[1]->label, "Parameter ");
    EXPECT_EQ(rig.view->learnedIndex.load(), -1);
    EXPECT_TRUE(rig.DrawAt(299)) << "nothing pending: the rows refresh and drawing goes on";

    // With 4 parameters the valid indexes are 0 to 3. Index 4 still counts as something learned,
    // so the list closes, but the earlier binding must survive.
    rig.view->parameterGestureChanged(4, true); // no such parameter
    EXPECT_FALSE(rig.DrawAt(99));
    EXPECT_EQ(rig.Binding(1), 3) << "closes without binding";
}

// Frame 5 is not a learning frame, so the answer depends on the click alone. The point (150, 590)
// lies inside the strip of 300 by 600.
TEST(ParameterList, ClicksInsideTheParameterAndControllerColumnsClose)
{
    ListRig rig;
    const InputSnapshot click{.x = 150, .y = 590, .clicked = 1};
    EXPECT_TRUE(rig.DrawAt(5, 0, click)) << "the group column stays open";
    EXPECT_FALSE(rig.DrawAt(5, 1, click));
    EXPECT_FALSE(rig.DrawAt(5, 2, click));
    // A click that something else has already handled must not close the list as well.
    InputSnapshot taken = click;
    taken.handled = 1;
    EXPECT_TRUE(rig.DrawAt(5, 2, taken));
    EXPECT_TRUE(rig.DrawAt(5, 2, {.x = 400, .y = 10, .clicked = 1})) << "outside the column";

    EXPECT_TRUE(rig.view->ItemClicked(0, 0)) << "the learn row opens the editor and keeps the list";
    ASSERT_FALSE(rig.main.commands.empty());
    EXPECT_EQ(std::get<0>(rig.main.commands.back()), ambrin::test::kOutputHost);
}

// Each row is drawn into a fresh texture, so the texts found belong to that row alone. A parameter
// row shows the name and then the current value.
TEST(ParameterList, RowsShowTheLearnRowParametersAndControllers)
{
    ListRig rig;
    const auto texts = [&](int index, int column) {
        SecretTexture* t = rig.api.NewTexture(SecretTexture::kDrawnTexture);
        rig.view->DrawItem(t, index, column);
        return TextsOf(t);
    };
    EXPECT_EQ(texts(0, 0), std::vector<std::string>{"LEARN PARAMETER FROM PLUGIN EDITOR"});
    EXPECT_EQ(texts(1, 1), (std::vector<std::string>{"Parameter 1",
                                                     rig.plugin.ParameterAt(1).getCurrentValueAsText().toStdString()}));
    EXPECT_EQ(texts(0, 2), std::vector<std::string>{"-"});
    EXPECT_EQ(texts(42, 2), std::vector<std::string>{"CC 42"});

    // Without a parameter tree the learn row and the controllers remain, and the parameter column
    // is empty.
    ParameterSelectorView none(&*rig.module, 0, nullptr, &rig.loop);
    EXPECT_EQ(none.ItemCount(0), 1);
    EXPECT_EQ(none.ItemCount(1), 0);
    EXPECT_EQ(none.ItemCount(2), 128);
}

// The loop is declared after the rig, so the view it receives is destroyed while the module that
// the view refers to still exists.
TEST(ParameterList, AnUnboundKnobPlaceOpensTheListForThatKnob)
{
    HostedRig rig(2, 2, 0, 4);
    ExternalVSTModule& m = rig.Build();
    FakeRenderLoop loop;
    SpriteEntry area;
    area.x = 0;
    area.y = 0;
    area.w = 400;
    area.h = 400;
    // Knob 3's place on a 4-unit panel: column 1, row 1 of the knob area.
    const float w0 = 0.5f * 400, x0 = 0.25f * 400;
    // With w0 = 200 and x0 = 100 this gives x = 100 + 10 + 90 + 45 = 245 and y = 132 + 88 + 44 =
    // 264, the middle of the place. With two columns, column 1 of row 1 is knob 1 * 2 + 1 = 3.
    InputSnapshot click{.x = static_cast<int>(x0 + 0.05f * w0 + 0.45f * w0 + 0.225f * w0),
                        .y = static_cast<int>(0.33f * 400 + 0.22f * 400 + 0.11f * 400),
                        .clicked = 1};
    m.DrawPanel(area, click, &loop);
    ASSERT_EQ(loop.pushed.size(), 1u);
    auto* view = dynamic_cast<ParameterSelectorView*>(loop.pushed[0].get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->knobIndex, 3);
    EXPECT_EQ(m.learningKnob.load(), 3);
    EXPECT_EQ(view->ItemCount(1), 4);
}

} // namespace

namespace {

// A processor that notes its end.
class OwnerProbe : public ambrin::test::StubEffect
{
public:
    explicit OwnerProbe(bool& ended_) : ambrin::test::StubEffect("Hosted", "Hosted"), ended(ended_) {}
    ~OwnerProbe() override { ended = true; }
    bool& ended;
};

// The test moves its only strong reference into the view and watches through a weak one. Closing
// the view must pass the processor to the engine instead of destroying it, and the engine then
// gives it to whoever asks.
TEST(ParameterList, AnOpenListHoldsItsPluginsProcessorAndLeavesItsEndToTheTimer)
{
    ListRig rig;
    bool ended = false;
    auto owner = std::make_shared<OwnerProbe>(ended);
    const std::weak_ptr<Processor2> watched = owner;
    rig.view = std::make_unique<ParameterSelectorView>(&*rig.module, 1, &rig.plugin.getParameterTree(), &rig.loop,
                                                       std::move(owner));
    // The patch lets the processor go while the list is open: what the list points into stays.
    EXPECT_FALSE(watched.expired());
    rig.DrawAt(99); // still drawn and polled

    rig.view.reset();
    EXPECT_FALSE(ended) << "the list never destroys the plug-in itself";
    std::shared_ptr<Processor2> kept = rig.engine.TakeUnusedProcessor();
    EXPECT_EQ(kept, watched.lock()) << "it waits in the keep-alive list for the interface timer";
    // This is the last strong reference, so the processor ends here and nowhere earlier.
    kept.reset();
    EXPECT_TRUE(ended);
}

} // namespace

} // namespace ambrin
