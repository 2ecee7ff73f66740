/*
 * Tests the common behaviour of a module: binding to its host's rows of parameter slots, noticing
 * and storing slot changes, running audio in whole blocks, drawing, and reading and writing slot
 * state as text. A small subclass doubles samples and lets a test choose the panel kind; a fake
 * main object holds the grid, skin, requests and log lines. The tests write slots through the edit
 * grid, which the module sees through its edit row, and then look at the module's answers or at
 * the commands in its textures. Expected drawings are mostly made by painting a second texture
 * directly and comparing the bytes of the layers.
 */
#include "engine/modules/TidewellModule.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/render/CommandTestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;
using rendertest::BytesOf;

// A module whose audio operation doubles mono samples and counts its calls.
class DoublingModule : public TidewellModule
{
public:
    using TidewellModule::TidewellModule;

    // The loop runs over the whole sample array and not just the first count samples, so it is
    // meant for full blocks. A value of another kind is counted but not changed, and the frame is
    // passed on.
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override
    {
        ++audioCalls;
        if (MonoBlock* m = value->AsMono())
            for (float& s : m->samples)
                s *= 2.0f;
        return frame;
    }
    // Only the kind is replaced; the other style fields come from the base class. Changing
    // panelKind between two DrawPanel calls therefore switches the panel without a new module.
    PanelStyle GetPanelStyle() override
    {
        PanelStyle s = TidewellModule::GetPanelStyle();
        s.panelKind = panelKind;
        return s;
    }

    int audioCalls = 0;
    int panelKind = 0;
};

struct ModuleBase : ::testing::Test
{
    static constexpr int kHost = 12;
    FakeMainAPI main;
    SecretModuleAPI api{&main, kHost};
    DoublingModule module{api, 2};

    // Returns a reference into the edit grid, so an assignment to it is at once visible to the
    // module.
    ParameterSlot& Cell(int slot) { return main.grid.EditGrid().cells[kHost][slot]; }
};

SpriteEntry Rect(float x, float y, float w, float h)
{
    SpriteEntry s;
    s.x = x, s.y = y, s.w = w, s.h = h;
    return s;
}

TEST_F(ModuleBase, BindsItsRowsAndTakesTwentySixTextures)
{
    EXPECT_EQ(module.editRow, main.grid.GetEditRow(kHost));
    EXPECT_EQ(module.audioRow, main.grid.GetAudioRow(kHost));
    EXPECT_EQ(module.kind, 2);
    // A set drops equal pointers, so the size of 26 shows that the name plate, the body and the 24
    // slot textures are all different.
    std::set<SecretTexture*> textures{module.namePlateTexture, module.bodyTexture};
    for (SecretTexture* t : module.slotTextures)
        textures.insert(t);
    EXPECT_EQ(textures.size(), 26u);
    for (SecretTexture* t : textures)
        ASSERT_TRUE(t != nullptr && t->IsEmpty() && t->kind == SecretTexture::kDrawnTexture);
    // The textures must lie one after another in memory: name plate, body, then the slots.
    EXPECT_EQ(module.bodyTexture, module.namePlateTexture + 1);
    EXPECT_EQ(module.slotTextures[0], module.bodyTexture + 1);
    EXPECT_EQ(api.NextTextureNumber(), 33);
    // The private copies start with the same values as a new ParameterSlot. For this reason no
    // slot counts as changed before the grid is edited.
    for (const ParameterSlot& c : module.slotCopy)
    {
        ASSERT_EQ(c.type, SlotType::Plain);
        ASSERT_EQ(c.cableTarget, nullptr);
        ASSERT_EQ(c.modA, nullptr);
        ASSERT_TRUE(c.a == 1.0f && c.t1 == 0.25f && c.b == 0.5f && c.t2 == 0.5f && c.c == 1.0f && c.t3 == 1.0f &&
                    c.d == 0.15f);
    }
}

// Host 250 has no row in the grid, so both row pointers are null and each slot operation has to
// check for that. Reading reports no change, writing does nothing, saving fails, and drawing still
// puts something into the texture.
TEST_F(ModuleBase, AModuleWithoutARowStaysHarmless)
{
    SecretModuleAPI far(&main, 250);
    DoublingModule lost(far, 1);
    EXPECT_EQ(lost.editRow, nullptr);
    EXPECT_EQ(lost.audioRow, nullptr);
    EXPECT_FALSE(lost.SlotChanged(3));
    lost.SetSlotValue(3, 0, 0.5f);
    lost.DrawSlot(3, lost.slotTextures[3], false);
    EXPECT_FALSE(lost.slotTextures[3]->IsEmpty());
    ByteBuffer buffer;
    StateTextOutput out{&buffer};
    EXPECT_FALSE(lost.SaveSlotState(out, "x", 3));
}

// A slot is changed when the cell in the grid differs from the module's own copy. The call does
// not update the copy: the last case, with default values, is still reported as unchanged after
// many that differed.
TEST_F(ModuleBase, SlotChangedComparesTypeAndValues)
{
    for (int i = 0; i < TidewellModule::kRowSlots; ++i)
        ASSERT_FALSE(module.SlotChanged(i)) << i;

    struct Case
    {
        const char* what;
        void (*edit)(ParameterSlot&);
        bool changed;
    } cases[] = {
        {"type", [](ParameterSlot& c) { c.type = SlotType::Ramp; }, true},
        {"a", [](ParameterSlot& c) { c.a = 0.3f; }, true},
        {"t1", [](ParameterSlot& c) { c.t1 = 0.3f; }, true},
        {"b", [](ParameterSlot& c) { c.b = 0.3f; }, true},
        {"t2", [](ParameterSlot& c) { c.t2 = 0.3f; }, true},
        {"c", [](ParameterSlot& c) { c.c = 0.3f; }, true},
        {"t3", [](ParameterSlot& c) { c.t3 = 0.3f; }, true},
        {"d", [](ParameterSlot& c) { c.d = 0.3f; }, true},
        {"NaN", [](ParameterSlot& c) { c.d = std::nanf(""); }, true},
        {"children are not compared",
         [](ParameterSlot& c) {
             c.wobbleTable = nullptr;
             c.spareWord = 9;
         },
         false},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a default cell, so just the one edited field can cause the
        // difference. A NaN counts as changed because it is equal to nothing.
        Cell(4) = ParameterSlot();
        c.edit(Cell(4));
        EXPECT_EQ(module.SlotChanged(4), c.changed) << c.what;
    }

    // A modulation source compares its source number, mode and the first byte of its
    // spare word, not its values.
    Cell(5).type = module.slotCopy[5].type = SlotType::Source;
    // Value a differs from the copy now, yet a source slot must not report it.
    Cell(5).a = 0.1f;
    EXPECT_FALSE(module.SlotChanged(5));
    for (auto edit : {+[](ParameterSlot& c) { c.sourceNumber = 3; }, +[](ParameterSlot& c) { c.sourceMode = 1; },
                      +[](ParameterSlot& c) { c.spareWord = 0x01; }})
    {
        // Saving and restoring the cell keeps the three edits apart; without it the first one
        // would make the later checks pass too.
        ParameterSlot saved = Cell(5);
        edit(Cell(5));
        EXPECT_TRUE(module.SlotChanged(5));
        Cell(5) = saved;
    }
    // The low byte of 0x100 is zero, as in the copy, so this is no change, while 0x01 above was
    // one.
    Cell(5).spareWord = 0x100;
    EXPECT_FALSE(module.SlotChanged(5));
    EXPECT_FALSE(module.SlotChanged(-1));
    EXPECT_FALSE(module.SlotChanged(100));
}

// The value is limited to the range 0 to 1, so 1.7 becomes 1 and -0.2 becomes 0, and the type
// decides where it goes. Types 0 and 20 write both a and c, 26 writes t1 and 27 writes b. Type 110
// stores the type alone and leaves these four fields at their defaults.
TEST_F(ModuleBase, SetSlotValueClampsIntoTheTypesField)
{
    struct Case
    {
        int type;
        float value;
        float a, c, t1, b;
    } cases[] = {
        {0, 1.7f, 1.0f, 1.0f, 0.25f, 0.5f}, {0, -0.2f, 0.0f, 0.0f, 0.25f, 0.5f}, {20, 0.3f, 0.3f, 0.3f, 0.25f, 0.5f},
        {26, 0.7f, 1.0f, 1.0f, 0.7f, 0.5f}, {27, 0.7f, 1.0f, 1.0f, 0.25f, 0.7f}, {110, 0.7f, 1.0f, 1.0f, 0.25f, 0.5f},
    };
    for (const Case& c : cases)
    {
        Cell(3) = ParameterSlot();
        module.SetSlotValue(3, c.type, c.value);
        EXPECT_EQ(Cell(3).type, c.type);
        EXPECT_FLOAT_EQ(Cell(3).a, c.a) << c.type << " " << c.value;
        EXPECT_FLOAT_EQ(Cell(3).c, c.c);
        EXPECT_FLOAT_EQ(Cell(3).t1, c.t1);
        EXPECT_FLOAT_EQ(Cell(3).b, c.b);
    }
    // Slot 99 is the last valid one and lies directly before the rejected index 100, so it is
    // compared byte by byte after the two calls.
    const ParameterSlot before = Cell(99);
    module.SetSlotValue(100, 0, 0.5f);
    module.SetSlotValue(-1, 0, 0.5f);
    EXPECT_EQ(std::memcmp(&before, &Cell(99), sizeof before), 0);
}

// Audio runs in blocks of 256 samples, in place. Of 600 samples two blocks are processed, 512 in
// all, and the remaining 88 keep their values.
TEST_F(ModuleBase, ProcessBufferRunsWholeBlocksOnly)
{
    std::vector<float> samples(600);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i);
    EXPECT_NE(module.ProcessBuffer(samples.data(), 600), nullptr);
    EXPECT_EQ(module.audioCalls, 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], i < 512 ? 2.0f * float(i) : float(i)) << i;

    std::vector<float> shorter(200, 1.0f);
    // Fewer samples than one block give a null result and no audio call, and a null buffer gives
    // the same result even with a sufficient length.
    EXPECT_EQ(module.ProcessBuffer(shorter.data(), 200), nullptr);
    EXPECT_EQ(module.audioCalls, 2);
    EXPECT_EQ(shorter, std::vector<float>(200, 1.0f));
    EXPECT_EQ(module.ProcessBuffer(nullptr, 1024), nullptr);
}

TEST_F(ModuleBase, NamePlateIsRedrawnWholeOnEveryCall)
{
    SecretTexture* other = api.NewTexture(1);
    other->GetLayer(kColourLayer).FillRect(0, 0, 1, 1, 0);
    // The flag is cleared by hand after drawing, so that finding it set again can only come from
    // DrawNamePlate.
    other->GetLayer(kColourLayer).dirty = false;

    module.DrawNamePlate("Chorus");
    EXPECT_TRUE(other->GetLayer(kColourLayer).dirty); // textures invalidated first
    const DrawCommandBuffer& plate = module.namePlateTexture->GetLayer(kColourLayer);
    EXPECT_TRUE(plate.FindText("Chorus"));
    const auto commands = rendertest::Decode(plate);
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_TRUE(commands[0].Is(DrawOp::SetGradient));
    // Grey levels are scaled to 255: 0.4 gives 102, or 0x66, and the text level 0.65 gives 165.75,
    // rounded to 166, or 0xa6.
    EXPECT_EQ(commands[0].U32(20), 0xff666666u); // grey(2 * 0.2)
    EXPECT_EQ(commands[2].U32(1), 0xffa6a6a6u);  // the text level 0.65
    const auto level = rendertest::Decode(module.namePlateTexture->GetLayer(kLevelLayer));
    ASSERT_EQ(level.size(), 1u);
    EXPECT_FLOAT_EQ(level[0].F(13), 0.5f);
    EXPECT_FLOAT_EQ(level[0].F(17), 0.6f);
    EXPECT_EQ(rendertest::Decode(module.bodyTexture->GetLayer(kColourLayer)).size(), 2u);

    const auto bytes = BytesOf(plate);
    // Equal bytes after a second call show that the old commands are discarded first; appending
    // would make the buffer longer.
    module.DrawNamePlate("Chorus");
    EXPECT_EQ(BytesOf(plate), bytes);
    main.skin.flatStyle = 1;
    module.DrawNamePlate("");
    EXPECT_EQ(rendertest::Opcodes(plate), (std::vector<int>{5, 16}));
}

// The area is 400 high from y = 200, so its top tenth ends before 240: y = 239 still hovers and
// 240 does not. The plate is 88 high and reaches to 288, while the body starts at 284, so the two
// overlap by 4.
TEST_F(ModuleBase, PanelHoverOnlyInTheTopTenth)
{
    // The plate has to be drawn first, because an empty name plate gives a different list of
    // sprites.
    module.DrawNamePlate("M");
    const SpriteEntry area = Rect(100, 200, 200, 400);
    struct Case
    {
        int x, y;
        float hover;
    } cases[] = {{100, 200, 1}, {299, 239, 1}, {150, 240, 0}, {150, 500, 0},
                 {300, 210, 0}, {99, 210, 0},  {150, 199, 0}};
    for (const Case& c : cases)
    {
        // Sprites collect in the API from call to call, so the list is emptied before each case.
        api.ClearSprites();
        InputSnapshot mouse;
        mouse.x = c.x, mouse.y = c.y;
        module.DrawPanel(area, mouse, nullptr);
        const auto& sprites = api.GetSprites();
        ASSERT_EQ(sprites.size(), 2u);
        EXPECT_FLOAT_EQ(sprites[0].param, c.hover) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(sprites[1].param, c.hover);
        EXPECT_EQ(sprites[0].texture, module.namePlateTexture);
        EXPECT_FLOAT_EQ(sprites[0].h, 88);
        EXPECT_EQ(sprites[1].texture, module.bodyTexture);
        EXPECT_FLOAT_EQ(sprites[1].y, 284);
        EXPECT_FLOAT_EQ(sprites[1].h, 316);
    }
}

TEST_F(ModuleBase, PanelsOfKindThreeRegisterTheToggleOfSlotSeven)
{
    InputSnapshot mouse;
    const SpriteEntry area = Rect(0, 0, 100, 100);
    module.panelKind = 3;
    // The stored value 0.8 is not passed on as it is: the toggle is either on or off, and here
    // both the bypass level and the sprite's parameter become 1.
    Cell(7).a = 0.8f;
    module.DrawPanel(area, mouse, nullptr);
    EXPECT_FLOAT_EQ(module.bypassLevel, 1.0f);
    ASSERT_EQ(api.GetControlRegions().size(), 1u);
    const ControlRegion& r = api.GetControlRegions()[0];
    EXPECT_EQ(r.host, kHost);
    EXPECT_EQ(r.slot, 7);
    EXPECT_EQ(r.kind, 7);
    EXPECT_FLOAT_EQ(r.rectangle.y, 71);
    EXPECT_FLOAT_EQ(r.rectangle.h, 28);
    // The name plate is still empty, so its sprite comes alone; then the toggle, lit.
    ASSERT_EQ(api.GetSprites().size(), 2u);
    EXPECT_EQ(api.GetSprites()[1].texture, module.slotTextures[7]);
    EXPECT_FLOAT_EQ(api.GetSprites()[1].param, 1.0f);

    // The slot still holds 0.8, but a panel of kind 2 registers no region for it and its second
    // sprite is not lit.
    api.ClearSprites();
    module.panelKind = 2;
    module.DrawPanel(area, mouse, nullptr);
    EXPECT_TRUE(api.GetControlRegions().empty());
    EXPECT_FLOAT_EQ(api.GetSprites()[1].param, 0.0f);
}

// Which control is drawn depends first on the slot number and then on its type. Slots 0 and 1 are
// sockets, 2 and 3 are knobs showing the value in percent, and slot 9 is a round toggle. Slot 4
// holds a cable and is drawn as a round toggle too.
TEST_F(ModuleBase, DefaultSlotDrawings)
{
    const SkinRecord skin = ToSkinRecord(main.skin);
    Cell(3).a = 0.5f;
    Cell(4).type = SlotType::Cable;
    Cell(9).a = 0.3f;
    struct Case
    {
        int slot;
        bool highlighted;
        void (*reference)(SecretTexture&, const SkinRecord&);
    } cases[] = {
        {0, true, [](SecretTexture& t, const SkinRecord& s) { t.PaintSocket(' ', false, 1, s); }},
        {1, false, [](SecretTexture& t, const SkinRecord& s) { t.PaintSocket('S', false, 0, s); }},
        {3, true, [](SecretTexture& t, const SkinRecord& s) { t.PaintKnob(true, s, "50", "50", 0, 0.5f); }},
        {2, false, [](SecretTexture& t, const SkinRecord& s) { t.PaintKnob(false, s, "100", "100", 0, 1.0f); }},
        {4, false, [](SecretTexture& t, const SkinRecord& s) { t.PaintRoundToggle(false, 0, s, nullptr); }},
        {9, true, [](SecretTexture& t, const SkinRecord& s) { t.PaintRoundToggle(true, 0, s, nullptr); }},
    };
    for (const Case& c : cases)
    {
        SecretTexture drawn, expected;
        // The module and the reference each draw into a new texture, and all three layers must
        // match in their bytes.
        module.DrawSlot(c.slot, &drawn, c.highlighted);
        c.reference(expected, skin);
        for (int layer : {0, 1, 2})
            EXPECT_EQ(BytesOf(drawn.GetLayer(layer)), BytesOf(expected.GetLayer(layer))) << c.slot;
    }

    SecretTexture labelled, cable, ignored;
    module.DrawSlotText(3, &labelled, true, "Rate");
    EXPECT_TRUE(labelled.GetLayer(kColourLayer).FindText("Rate"));
    EXPECT_TRUE(labelled.GetLayer(kColourLayer).FindText("50"));
    // The cable slot gets its label but no number, although its value field still has the default
    // 1.0, which a knob would show as 100. Slot 24 draws nothing at all.
    module.DrawSlotText(4, &cable, false, "Depth");
    EXPECT_TRUE(cable.GetLayer(kColourLayer).FindText("Depth"));
    EXPECT_FALSE(cable.GetLayer(kColourLayer).FindText("100"));
    module.DrawSlotText(24, &ignored, false, "None");
    EXPECT_TRUE(ignored.IsEmpty());
}

TEST_F(ModuleBase, ResourcesAndRequestsGoToTheAPI)
{
    // Loading a resource is answered with a fixed text but still sends a request with a null
    // pointer, which is why two requests are counted below. The numbers 4 and 5 do not reach the
    // API; it receives zeros and the data pointer.
    EXPECT_EQ(module.LoadResource("/some/file.wav"), "Module dont take resources");
    int data = 0;
    EXPECT_EQ(module.HandleRequest(4, 5, &data), 0);
    ASSERT_EQ(main.requests.size(), 2u);
    EXPECT_EQ(main.requests[0], std::make_tuple(0, 0, static_cast<void*>(nullptr)));
    EXPECT_EQ(main.requests[1], std::make_tuple(0, 0, static_cast<void*>(&data)));
    // The result is the opposite of the argument.
    EXPECT_TRUE(module.ReservedModuleToggle(false));
    EXPECT_FALSE(module.ReservedModuleToggle(true));
    EXPECT_EQ(module.GetSkin(), &main.skin);
    EXPECT_FLOAT_EQ(module.GetPanelStyle().width, 2.0f);
    TidewellFrame frame;
    EXPECT_EQ(module.ProcessFrame(&frame), &frame);
    EXPECT_FALSE(module.LoadBinaryState("x", 1));
}

// The node returned here is a temporary that lives to the end of the full expression. This is long
// enough for a call that takes its raw pointer, but the pointer must not be kept.
std::unique_ptr<NotationNode> Entry(const std::string& text) { return ParseNotationText(text); }

TEST_F(ModuleBase, SlotStateRoundTripsNumbersAndCables)
{
    ByteBuffer buffer;
    StateTextOutput out{&buffer};
    Cell(3).StoreValue(0.5f);
    ASSERT_TRUE(module.SaveSlotState(out, "gain", 3));
    // The length must be given because the text contains zero bytes: eleven characters, a zero, a
    // line feed and a closing zero make 14. Without it the expected string would end at the first
    // zero.
    EXPECT_EQ(std::string(buffer.data(), std::size_t(buffer.length())), std::string("gain : 0.50\0\n\0", 14));

    ParameterSlot defaults;
    // The cell is reset so that the 0.25 found afterwards can only come from the loaded text.
    Cell(3) = ParameterSlot();
    ASSERT_TRUE(module.LoadSlotState(Entry("gain : 0.25").get(), 3, defaults));
    EXPECT_FLOAT_EQ(Cell(3).a, 0.25f);

    // A cable from host 2, parameter 7 into this module's slot 4.
    ASSERT_TRUE(module.LoadSlotState(Entry("gain : Cable\n{\nhost : 2\nparameter : 7\n}").get(), 4, defaults));
    EXPECT_EQ(Cell(4).type, SlotType::Cable);
    // A cable is held as a pointer to the source cell in the edit grid, so host 2 and parameter 7
    // become the address of that cell. Saving has to turn the pointer back into numbers.
    EXPECT_EQ(Cell(4).cableTarget, &main.grid.EditGrid().cells[2][7]);
    ByteBuffer cable;
    StateTextOutput cableOut{&cable};
    ASSERT_TRUE(module.SaveSlotState(cableOut, "gain", 4));
    EXPECT_NE(std::string(cable.data(), std::size_t(cable.length())).find("host : "), std::string::npos);
    EXPECT_TRUE(main.logLines.empty());
}

// Numbers that do not fit in 32 bits must be refused and not cut down. The second one, 4294967296,
// is 2 to the power 32, and cutting it to 32 bits would give 0, which looks like a valid
// parameter.
TEST_F(ModuleBase, OutOfRangeStateIntegersFallBackWithALogLine)
{
    ParameterSlot defaults;
    const ParameterSlot before = Cell(4);
    EXPECT_FALSE(
        module.LoadSlotState(Entry("gain : Cable\n{\nhost : 99999999999\nparameter : 7\n}").get(), 4, defaults));
    EXPECT_FALSE(module.LoadSlotState(Entry("gain :\n{\nsource :\n{\nhost : 3\nparameter : 4294967296\n}\n}").get(), 4,
                                      defaults));
    // A failed load must leave the whole slot as it was, including its type, and add one log line
    // for each refused text.
    EXPECT_EQ(std::memcmp(&before, &Cell(4), sizeof before), 0);
    ASSERT_EQ(main.logLines.size(), 2u);
    EXPECT_NE(main.logLines[0].find("99999999999"), std::string::npos);
    EXPECT_NE(main.logLines[1].find("parameter"), std::string::npos);
    // An index past the last slot and a missing node are both answered with false.
    EXPECT_FALSE(module.LoadSlotState(Entry("gain : 0.5").get(), 100, defaults));
    EXPECT_FALSE(module.LoadSlotState(nullptr, 4, defaults));
}

} // namespace

} // namespace ambrin
