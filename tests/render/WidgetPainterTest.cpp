/*
 * Checks the widget painters through the commands they leave in a texture's three layers, in the
 * depth and the flat style. One test runs a table of painters and only asks for whole commands;
 * the others decode one widget and check its opcodes, numbers and texts. Several tests paint the
 * same texture twice, because painters differ in what they do with an earlier picture: some
 * replace it, some skip a text already recorded, and one draws only into an empty texture.
 */
#include "render/SecretTexture.h"
#include "tests/render/CommandTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace ambrin {

namespace {

using rendertest::Command;
using rendertest::Count;
using rendertest::Decode;
using rendertest::Opcodes;

constexpr float kPi = std::numbers::pi_v<float>;

// Returns the strings of a layer's DrawText commands in recording order, so a comparison with a
// list also catches a text left over from an earlier picture or drawn twice.
std::vector<std::string> TextsOf(const DrawCommandBuffer& layer)
{
    std::vector<std::string> texts;
    for (const Command& c : Decode(layer))
        if (c.Is(DrawOp::DrawText))
            texts.push_back(c.Text());
    return texts;
}

// Every widget painter in both styles records whole commands, and the painters that start
// afresh leave nothing of an earlier picture.
TEST(WidgetPainters, EveryPainterRecordsDecodableCommandsInBothStyles)
{
    using Paint = std::function<void(SecretTexture&, const SkinRecord&)>;
    // The lambdas give painters of different signatures one shape. Those with an unnamed second
    // parameter ignore the style, so both passes of the loop paint them alike. A new painter needs
    // a row here to be covered.
    const std::pair<const char*, Paint> painters[] = {
        {"SunkenBox", [](auto& t, auto&) { t.PaintSunkenBox(0, 0, 1, 1); }},
        {"RoundButton", [](auto& t, auto& s) { t.PaintRoundButton("R", s); }},
        {"TextButton", [](auto& t, auto& s) { t.PaintTextButton("T", 1, s, 2, 0); }},
        {"PlainButton", [](auto& t, auto& s) { t.PaintPlainButton(s, 1); }},
        {"Panel", [](auto& t, auto& s) { t.PaintPanel(0, 0, 1, 1, s); }},
        {"ListRow", [](auto& t, auto& s) { t.PaintListRow("L", 1, s, true, 0.2f, 0.2f); }},
        {"TabRow", [](auto& t, auto& s) { t.PaintTabRow("T", 2, s, true, true, 0.3f, 0.2f, true); }},
        {"GreyLabel", [](auto& t, auto&) { t.PaintGreyLabel("G"); }},
        {"GlossyButton", [](auto& t, auto&) { t.PaintGlossyButton("G", 0, 1, 0); }},
        {"GlossyButtonDefault", [](auto& t, auto&) { t.PaintGlossyButtonDefault("G", 0); }},
        {"RoundToggle", [](auto& t, auto& s) { t.PaintRoundToggle(true, 0, s, "T"); }},
        {"RangeDial", [](auto& t, auto&) { t.PaintRangeDial(true, false, 0, 0, 1); }},
        {"Knob", [](auto& t, auto& s) { t.PaintKnob(true, s, "K", nullptr, 0, 0.5f); }},
        {"RoundLamp", [](auto& t, auto& s) { t.PaintRoundLamp(true, s); }},
        {"Socket", [](auto& t, auto& s) { t.PaintSocket('S', true, 1, s); }},
        {"BarSwitch", [](auto& t, auto& s) { t.PaintBarSwitch(true, s); }},
        {"DimPanel", [](auto& t, auto&) { t.PaintDimPanel(); }},
        {"FramedPanel", [](auto& t, auto&) { t.PaintFramedPanel("F"); }},
        {"SvgPath", [](auto& t, auto&) { t.PaintSvgPath("M0 0 L1 1 L0 1 Z", 0, 0, 1, 1); }},
        {"Pictogram", [](auto& t, auto&) { t.PaintPictogram(1, 0, 0, 1, 1, 0, 0, 0.5f); }},
        {"TriangleButton", [](auto& t, auto&) { t.PaintTriangleButton(false, 0, 0, 1, 1, 0.2f, 0.2f); }},
        {"NoteBox", [](auto& t, auto&) { t.PaintNoteBox("N"); }},
        {"ColourPicker", [](auto& t, auto&) { t.PaintColourPicker(0.5f, 0.5f, 0.5f); }},
        {"Fader", [](auto& t, auto& s) { t.PaintFader(true, s, 0.5f, 0, 1); }},
        {"ValueFace", [](auto& t, auto&) { t.PaintValueFace(true, 0.5f, 0.2f, 0.8f); }},
    };
    for (const SkinRecord& skin : {SkinRecord::Depth(), SkinRecord::Flat()})
        for (const auto& [name, paint] : painters)
        {
            SCOPED_TRACE(std::string(name) + (skin.light ? " flat" : " depth"));
            // A fresh texture for each pass means that the commands found below come from this
            // painter alone; with a shared one, a painter that records nothing would still pass
            // the IsEmpty check.
            SecretTexture t;
            paint(t, skin);
            EXPECT_FALSE(t.IsEmpty());
            for (int layer = 0; layer < 3; ++layer)
                Decode(t.GetLayer(layer)); // fails on a cut command
        }
}

TEST(WidgetPainters, ClearingPaintersReplaceThePicture)
{
    SecretTexture t;
    // The dim panel and then the button "A" give the last call something to remove. Just "B" may
    // remain, and no filled rectangle from below it.
    t.PaintDimPanel();
    t.PaintRoundButton("A", SkinRecord::Depth());
    t.PaintRoundButton("B", SkinRecord::Depth());
    EXPECT_EQ(TextsOf(t.GetLayer(kColourLayer)), (std::vector<std::string>{"B"}));
    EXPECT_EQ(Count(Decode(t.GetLayer(kColourLayer)), DrawOp::FillRect), 0);
}

TEST(WidgetPainters, ListRowIsRecordedOnceForTheSameText)
{
    SecretTexture t;
    t.PaintListRow("Cello", 1, SkinRecord::Depth(), false, 0.3f, 0.2f);
    const auto first = rendertest::BytesOf(t.GetLayer(kColourLayer));
    // Clearing the flag by hand makes the next call's effect visible: had it recorded again, even
    // the same bytes, the layer would be dirty.
    t.GetLayer(kColourLayer).dirty = false;
    // The text decides alone: highlight and both numbers differ from the first call, yet the layer
    // stays as it was. A change of highlight under an unchanged text is therefore not drawn by
    // this call.
    t.PaintListRow("Cello", 1, SkinRecord::Depth(), true, 0.9f, 0.5f);
    EXPECT_EQ(rendertest::BytesOf(t.GetLayer(kColourLayer)), first);
    EXPECT_FALSE(t.GetLayer(kColourLayer).dirty);
    EXPECT_EQ(t.GetLayer(kColourLayer).mode, 0);

    // A different text records the row afresh, now with the highlight that the call before could
    // not bring in.
    t.PaintListRow("Viola", 1, SkinRecord::Depth(), true, 0.9f, 0.5f);
    EXPECT_EQ(TextsOf(t.GetLayer(kColourLayer)), (std::vector<std::string>{"Viola"}));
    const auto highlighted = Decode(t.GetLayer(kColourLayer));
    EXPECT_EQ(highlighted[0].U32(1), 0xFF808080u);
    EXPECT_TRUE(highlighted[1].Is(DrawOp::DrawRoundedRect));
    const auto text = highlighted.back();
    // The text's second number is 0.5 * 0.5 + 0.02 = 0.27.
    EXPECT_FLOAT_EQ(text.F(5), 0.5f * 0.5f + 0.02f);
    EXPECT_FLOAT_EQ(text.F(13), 0.5f);
}

TEST(WidgetPainters, TabRowStyles)
{
    SecretTexture flat, depth;
    flat.PaintTabRow("A", 2, SkinRecord::Flat(), true, false, 0.4f, 0.2f, false);
    depth.PaintTabRow("A", 2, SkinRecord::Depth(), false, false, 0.4f, 0.2f, false);
    // Flat: an outline with corner 0.1 / lines; depth: a shaded box of corner 2k and step 3k.
    const auto outline = Decode(flat.GetLayer(kColourLayer)).back();
    ASSERT_TRUE(outline.Is(DrawOp::DrawRoundedRect));
    // Two lines give 0.1 / 2 = 0.05 for the outline's corner.
    EXPECT_FLOAT_EQ(outline.F(17), 0.05f);
    EXPECT_TRUE(flat.GetLayer(kDepthLayer).length() == 0);
    const auto shade = Decode(depth.GetLayer(kDepthLayer)).at(0);
    // Here k is 0.1 / 2 = 0.05, so the corner is 2k = 0.1 and the step, the next operand, 3k =
    // 0.15.
    EXPECT_FLOAT_EQ(shade.F(17), 0.1f);
    EXPECT_FLOAT_EQ(shade.F(21), 0.15f);
    // Without the tab the text is one tenth darker than the row.
    std::uint32_t textColour = 0;
    // Each SetColour replaces the one before, so after the loop the variable holds the last colour
    // set in the layer.
    for (const Command& c : Decode(depth.GetLayer(kColourLayer)))
        if (c.Is(DrawOp::SetColour))
            textColour = c.U32(1);
    // One tenth is subtracted, not a tenth of the value: 0.4 - 0.1 = 0.3, where scaling would give
    // 0.36.
    EXPECT_EQ(textColour, GreyColour(0.3f));
}

TEST(WidgetPainters, GreyLabelKeepsTheLevelLayerAndSkipsARecordedText)
{
    SecretTexture t;
    // Both layers get a command first, so that the kept level layer and the emptied depth layer
    // can be told apart afterwards.
    t.GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 1, 1);
    t.GetLayer(kDepthLayer).FillRect(0, 0, 1, 1, 0);
    // Without a text the label is just its filled background: a colour and a rectangle, with no
    // DrawText.
    t.PaintGreyLabel(nullptr);
    EXPECT_EQ(Opcodes(t.GetLayer(kColourLayer)), (std::vector<int>{int(DrawOp::SetColour), int(DrawOp::FillRect)}));
    EXPECT_EQ(t.GetLayer(kDepthLayer).length(), 0);
    // One level rectangle takes 21 bytes, the opcode and five four-byte numbers, so the command
    // recorded above is still there and nothing was added to it.
    EXPECT_EQ(t.GetLayer(kLevelLayer).length(), 21);

    // The new text is recorded over the background of the call with a null text; repeating it must
    // not append the commands a second time.
    t.PaintGreyLabel("Hz");
    const auto once = t.GetLayer(kColourLayer).length();
    t.PaintGreyLabel("Hz");
    EXPECT_EQ(t.GetLayer(kColourLayer).length(), once);
}

TEST(WidgetPainters, PlainButtonAndPanelFollowTheStyle)
{
    // The box's grey is the operand of the first colour command. If the painter recorded nothing,
    // at(0) throws and the test fails instead of reading past the end.
    auto boxLevel = [](const SkinRecord& s, int on) {
        SecretTexture t;
        t.PaintPlainButton(s, on);
        return Decode(t.GetLayer(kColourLayer)).at(0).U32(1);
    };
    EXPECT_EQ(boxLevel(SkinRecord::Depth(), 1), GreyColour(0.25f));
    EXPECT_EQ(boxLevel(SkinRecord::Flat(), 1), GreyColour(0.125f));
    EXPECT_EQ(boxLevel(SkinRecord::Depth(), 0), GreyColour(0.2f));

    SecretTexture depth;
    depth.PaintPanel(0, 0, 1, 0.5f, SkinRecord::Depth());
    const auto groove = Decode(depth.GetLayer(kDepthLayer));
    ASSERT_EQ(groove.size(), 1u);
    EXPECT_TRUE(groove[0].Is(DrawOp::ShadeGroove));
    // The groove lies centred in the panel's height of 0.5: 0.025 above it, 0.45 for itself and
    // 0.025 below.
    EXPECT_FLOAT_EQ(groove[0].F(5), 0.025f);
    EXPECT_FLOAT_EQ(groove[0].F(13), 0.45f);
    EXPECT_FLOAT_EQ(groove[0].F(17), 0.15f);

    SecretTexture flat;
    flat.PaintPanel(0, 0, 1, 1, SkinRecord::Flat());
    EXPECT_EQ(flat.GetLayer(kDepthLayer).length(), 0);
    EXPECT_EQ(Count(Decode(flat.GetLayer(kColourLayer)), DrawOp::DrawRoundedRect), 2);
}

TEST(WidgetPainters, RangeDialTicksSpanTheRange)
{
    // Turns each tick's first point into an angle around the dial's centre at (0.5, 0.5). Angles
    // come in recording order, so front and back are the two ends of the range.
    auto tickAngles = [](float from, float to) {
        SecretTexture t;
        t.PaintRangeDial(false, false, 0, from, to);
        std::vector<float> angles;
        for (const Command& c : Decode(t.GetLayer(kLevelLayer)))
            if (c.Is(DrawOp::DrawLineSegment))
                angles.push_back(std::atan2(c.F(5) - 0.5f, c.F(1) - 0.5f));
        return angles;
    };
    // An empty range still records its 42 ticks, all at one angle. Dividing by the width of the
    // range would give NaN here, and the comparison would fail.
    const auto same = tickAngles(0.4f, 0.4f);
    ASSERT_EQ(same.size(), 42u);
    for (float a : same)
        EXPECT_FLOAT_EQ(a, same[0]);

    const auto full = tickAngles(0, 1);
    ASSERT_EQ(full.size(), 42u);
    // A(0) = 1.2 pi and A(1) = 2.8 pi, measured from twelve o'clock.
    EXPECT_NEAR(std::remainder(full.front() + kPi / 2 - 1.2f * kPi, 2 * kPi), 0, 1e-4);
    // atan2 counts from three o'clock, so adding pi / 2 moves the zero to twelve o'clock. It also
    // folds into -pi..pi, and remainder removes whole turns: 2.8 pi from the top is read as 0.3
    // pi, and 0.3 + 0.5 - 2.8 is -2 pi, which leaves 0.
    EXPECT_NEAR(std::remainder(full.back() + kPi / 2 - 2.8f * kPi, 2 * kPi), 0, 1e-4);

    SecretTexture colourOnly;
    colourOnly.PaintRangeDial(true, true, 0, 0, 1);
    // With the second flag set the level layer gets no pie segment, while the depth layer still
    // has its one capsule.
    EXPECT_EQ(Count(Decode(colourOnly.GetLayer(kLevelLayer)), DrawOp::FillPieSegment), 0);
    EXPECT_EQ(Count(Decode(colourOnly.GetLayer(kDepthLayer)), DrawOp::FillShadedCapsule), 1);
}

TEST(WidgetPainters, SocketGlyphsByKind)
{
    auto glyphCommands = [](char kind) {
        SecretTexture t;
        t.PaintSocket(kind, false, 1, SkinRecord::Flat());
        return Decode(t.GetLayer(kColourLayer));
    };
    EXPECT_EQ(Count(glyphCommands('>'), DrawOp::DrawLineSegment), 3);
    EXPECT_EQ(Count(glyphCommands('O'), DrawOp::FillPieSegment), 1);
    EXPECT_EQ(Count(glyphCommands('S'), DrawOp::FillSvgPath), 1);
    // A kind without a drawing of its own is written as a text of that one character, recorded
    // last.
    const auto letter = glyphCommands('x');
    ASSERT_TRUE(letter.back().Is(DrawOp::DrawText));
    EXPECT_EQ(letter.back().Text(), "x");

    // Blank sockets: a constant ring, and in the flat style the lit square at the level byte.
    SecretTexture blank;
    blank.PaintSocket(' ', false, 1, SkinRecord::Flat());
    const auto level = Decode(blank.GetLayer(kLevelLayer));
    ASSERT_EQ(level.size(), 3u);
    EXPECT_EQ(level[1].U8(17), 1);
    EXPECT_FLOAT_EQ(level[2].F(17), 1.0f);
    SecretTexture four;
    four.PaintSocket('4', true, 1, SkinRecord::Depth());
    // The digit takes precedence over the level argument: 1 is passed, 4 is recorded.
    EXPECT_EQ(Decode(four.GetLayer(kLevelLayer)).back().U8(17), 4);
}

TEST(WidgetPainters, RoundToggleLightsOnlyWhenOn)
{
    for (const SkinRecord& skin : {SkinRecord::Depth(), SkinRecord::Flat()})
        for (const char* label : {static_cast<const char*>(nullptr), "ON"})
        {
            SecretTexture off, on;
            off.PaintRoundToggle(false, 0, skin, label);
            on.PaintRoundToggle(true, 0, skin, label);
            EXPECT_EQ(Count(Decode(off.GetLayer(kLevelLayer)), DrawOp::FillLevelEllipse), 0);
            EXPECT_EQ(Count(Decode(on.GetLayer(kLevelLayer)), DrawOp::FillLevelEllipse), 1);
            EXPECT_EQ(TextsOf(on.GetLayer(kColourLayer)).size(), label ? 1u : 0u);
            // Shading in the depth layer belongs to the depth style, with or without a label.
            EXPECT_EQ(on.GetLayer(kDepthLayer).length() > 0, !skin.light);
        }
    // With a label the arc shrinks into the upper part: centre 0.5 * 0.8 + 0.1.
    SecretTexture labelled;
    labelled.PaintRoundToggle(false, 0, SkinRecord::Flat(), "ON");
    const auto arc = Decode(labelled.GetLayer(kLevelLayer)).at(0);
    EXPECT_FLOAT_EQ(arc.F(1), 0.5f);
    // The radius shrinks by the same factor as the position: 0.2625 * 0.8 = 0.21.
    EXPECT_FLOAT_EQ(arc.F(9), 0.2625f * 0.8f);
}

TEST(WidgetPainters, FramedPanelDrawsOnlyIntoAnEmptyTexture)
{
    SecretTexture t;
    t.PaintFramedPanel("Title");
    const auto length = t.GetLayer(kColourLayer).length();
    // This panel's title goes into the depth layer, not the colour layer where the other texts are
    // looked up.
    EXPECT_EQ(TextsOf(t.GetLayer(kDepthLayer)), (std::vector<std::string>{"Title"}));
    EXPECT_EQ(t.GetLayer(kColourLayer).mode, 0);
    // A second title is ignored because the texture is no longer empty; showing another one needs
    // the texture cleared first.
    t.PaintFramedPanel("Other");
    EXPECT_EQ(t.GetLayer(kColourLayer).length(), length);
}

TEST(WidgetPainters, LampAndBarSwitch)
{
    SecretTexture lamp;
    lamp.PaintRoundLamp(false, SkinRecord::Depth());
    EXPECT_EQ(Opcodes(lamp.GetLayer(kDepthLayer)), (std::vector<int>{int(DrawOp::SetColour), int(DrawOp::FillRect)}));
    EXPECT_EQ(Decode(lamp.GetLayer(kColourLayer)).back().U32(1), 0xFF000000u); // the fill left in force

    SecretTexture on, off;
    on.PaintBarSwitch(true, SkinRecord::Depth());
    off.PaintBarSwitch(false, SkinRecord::Depth());
    const auto onBar = Decode(on.GetLayer(kColourLayer));
    const auto offBar = Decode(off.GetLayer(kColourLayer));
    // The command before the last sets the colour the bar is filled with: grey 0.8 when on, opaque
    // black when off.
    EXPECT_EQ(onBar[onBar.size() - 2].U32(1), GreyColour(0.8f));
    EXPECT_EQ(offBar[offBar.size() - 2].U32(1), 0xFF000000u);
    const auto shade = Decode(on.GetLayer(kDepthLayer)).at(1);
    // The shade keeps a margin of 1/15 at both ends: 1/15 + 13/15 + 1/15 = 1.
    EXPECT_FLOAT_EQ(shade.F(5), 0.06666667f);
    EXPECT_FLOAT_EQ(shade.F(13), 0.8666667f);
}

TEST(WidgetPainters, TriangleButtonAndColourPicker)
{
    SecretTexture raised, sunk;
    raised.PaintTriangleButton(true, 0, 0, 1, 1, 0.2f, 0.25f);
    sunk.PaintTriangleButton(false, 0, 0, 1, 1, 0.2f, 0.25f);
    // The first flag chooses between a bare triangle and one on a shaded box; just the sunk one
    // touches the depth layer.
    EXPECT_EQ(raised.GetLayer(kDepthLayer).length(), 0);
    EXPECT_EQ(Count(Decode(sunk.GetLayer(kDepthLayer)), DrawOp::FillShadedBox), 1);
    const auto polygon = Decode(raised.GetLayer(kColourLayer)).back();
    ASSERT_TRUE(polygon.Is(DrawOp::FillPolygon));
    // A polygon's points start at byte 7, two floats each, so 15 is the x of the second point.
    // With insets 0.2 and 0.25 in a unit square the apex is at (0.5, 0.25) and the right foot at x
    // = 1 - 0.2 = 0.8.
    EXPECT_FLOAT_EQ(polygon.F(7), 0.5f);   // apex x
    EXPECT_FLOAT_EQ(polygon.F(11), 0.25f); // apex y
    EXPECT_FLOAT_EQ(polygon.F(15), 0.8f);  // right foot

    SecretTexture picker;
    // The knob leaves commands behind first, so the single picker command and the two empty layers
    // show that the picker starts from a cleared texture.
    picker.PaintKnob(true, SkinRecord::Depth(), "x", nullptr, 0, 0.5f);
    picker.PaintColourPicker(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(Opcodes(picker.GetLayer(kColourLayer)), (std::vector<int>{int(DrawOp::DrawColourPicker)}));
    EXPECT_TRUE(picker.GetLayer(kDepthLayer).length() == 0 && picker.GetLayer(kLevelLayer).length() == 0);
}

} // namespace

// The grip's lit level follows the value within its bounds; a highlighted handle is lighter;
// a value outside, an empty range or a non-finite value stays within 0.2..1.
TEST(WidgetPainters, FaderGripFollowsTheValue)
{
    // The grip is the last command of the level layer, and its lit level is the operand at byte
    // 17.
    auto gripLevel = [](float value, float lower, float upper) {
        SecretTexture t;
        t.PaintFader(false, SkinRecord::Depth(), value, lower, upper);
        return Decode(t.GetLayer(kLevelLayer)).back().F(17);
    };
    // The level is 0.2 + 0.8 * t, with t the value's place in the range held to 0..1: 0.5 in 0..1
    // gives 0.6, and 6 in -6..6 gives 1. For -10, t is held at 0. The empty range 3..3, NaN and an
    // infinite bound all end at the lower limit 0.2 too.
    const struct
    {
        float value, lower, upper, level;
    } cases[] = {
        {0, 0, 1, 0.2f},    {1, 0, 1, 1.0f}, {0.5f, 0, 1, 0.6f}, {6, -6, 6, 1.0f},
        {-10, -6, 6, 0.2f}, {3, 3, 3, 0.2f}, {NAN, 0, 1, 0.2f},  {0.5f, 0, INFINITY, 0.2f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(gripLevel(c.value, c.lower, c.upper), c.level)
            << c.value << " in " << c.lower << ".." << c.upper;

    // Takes the low byte of the first colour set, which for a grey stands for the whole colour.
    // Without a colour command the result is 0 for both states, and the strict comparison below
    // then fails.
    auto faceColour = [](bool highlight, const SkinRecord& skin) {
        SecretTexture t;
        t.PaintFader(highlight, skin, 0.5f, 0, 1);
        for (const Command& c : Decode(t.GetLayer(kColourLayer)))
            if (c.Is(DrawOp::SetColour))
                return c.U32(1) & 0xffu;
        return 0u;
    };
    for (const SkinRecord& skin : {SkinRecord::Depth(), SkinRecord::Flat()})
        EXPECT_GT(faceColour(true, skin), faceColour(false, skin));
}

} // namespace ambrin
