#pragma once

// A note module's processor at a host of a fake main API, built from state text as the patch
// loader builds it and with the grid published, fed by a test's note inputs; its state text,
// its panel's sprites and regions and the text its textures record can be read back.

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "modules/control/PanelHelpers.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/render/CommandTestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ambrin::test {

// The ids of a frame's notes in order.
inline std::vector<std::int32_t> IdsOf(const TidewellFrame& frame)
{
    std::vector<std::int32_t> ids;
    for (int k = 0; k < frame.noteCount; ++k)
        ids.push_back(frame.notes[k].id);
    return ids;
}

// The MIDI notes of a frame's notes in order.
inline std::vector<std::int32_t> MidiNotesOf(const TidewellFrame& frame)
{
    std::vector<std::int32_t> notes;
    for (int k = 0; k < frame.noteCount; ++k)
        notes.push_back(frame.notes[k].note);
    return notes;
}

// A text command as a texture's colour layer records it.
struct RecordedText
{
    float x, y, w, h;
    int layout;
    int font;
    std::uint32_t colour; // the colour set last before it
};

inline std::optional<RecordedText> FindText(const SecretTexture* texture, const std::string& text)
{
    if (texture == nullptr)
        return std::nullopt;
    std::uint32_t colour = 0;
    for (const rendertest::Command& c : rendertest::Decode(texture->GetLayer(kColourLayer)))
    {
        if (c.Is(DrawOp::SetColour))
            colour = c.U32(1);
        if (c.Is(DrawOp::DrawText) && c.Text() == text)
            return RecordedText{c.F(1), c.F(5), c.F(9), c.F(13), c.U8(17), c.U8(18), colour};
    }
    return std::nullopt;
}

template <class Processor, class Module>
class NoteModuleRig
{
public:
    static constexpr int kHost = 7;

    explicit NoteModuleRig(const std::string& stateText = {}, bool withState = true)
    {
        if (withState)
        {
            tree = ParseNotationText("state : {\n" + stateText + "\n}");
            data.stateTree = tree.get();
        }
        processor = std::make_unique<Processor>(api, kHost, data);
        Publish();
    }

    Module& module() { return *static_cast<Module*>(processor->module); }
    ParameterSlot* Edit() { return api.grid.GetEditRow(kHost); }
    // The edit row made visible to the audio thread, as publishing and the next block do.
    void Publish()
    {
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
    }
    // Stores a slot's value as a knob does, and publishes it.
    void Set(int slot, float value)
    {
        Edit()[slot].StoreValue(value);
        Publish();
    }
    TidewellFrame* Process() { return processor->ProcessFrame(&in.frame); }

    std::string Saved()
    {
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        EXPECT_TRUE(module().SaveState(output, nullptr));
        return RenderStateText(buffer);
    }

    // One frame of the panel as the modules view paints it: the name plate first, then the
    // panel and the slot pictures.
    void Paint(InputSnapshot mouse = {})
    {
        processor->Refresh();
        processor->Paint(area, mouse, {}, nullptr);
    }
    const std::vector<SpriteEntry>& Sprites() { return processor->api.GetSprites(); }
    const std::vector<ControlRegion>& Regions() { return processor->api.GetControlRegions(); }
    // The sprite of a texture painted last, or null.
    const SpriteEntry* SpriteOf(const SecretTexture* texture)
    {
        const SpriteEntry* found = nullptr;
        for (const SpriteEntry& s : Sprites())
            if (s.texture == texture && texture != nullptr)
                found = &s;
        return found;
    }

    FakeMainAPI api;
    std::unique_ptr<NotationNode> tree;
    LoadData data;
    std::unique_ptr<Processor> processor;
    NoteInputs in;
    SpriteEntry area{0, 40.0f, 30.0f, 150.0f, 600.0f};
};

// The panel rectangles of a note module's enable switch, and that it is registered as slot 0's
// control region and lit as given.
template <class Rig>
void ExpectEnableSwitch(Rig& rig, float lit)
{
    const SpriteEntry expected = control_panel::Place(rig.area, 0.0f, 0.705f, 1.0f, 0.29f);
    ASSERT_FALSE(rig.Regions().empty());
    const ControlRegion& region = rig.Regions().back();
    EXPECT_EQ(region.host, Rig::kHost);
    EXPECT_EQ(region.slot, 0);
    EXPECT_EQ(region.kind, 3);
    EXPECT_FLOAT_EQ(region.rectangle.x, expected.x);
    EXPECT_FLOAT_EQ(region.rectangle.y, expected.y);
    EXPECT_FLOAT_EQ(region.rectangle.w, expected.w);
    EXPECT_FLOAT_EQ(region.rectangle.h, expected.h);
    const SpriteEntry* toggle = rig.SpriteOf(rig.module().slotTextures[0]);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->param, lit);
}

// A wheel's sprite covers the panel rectangle (x, y, w, h) with the wheel's texture, which
// shows the item name.
template <class Rig>
void ExpectWheel(Rig& rig, const SecretTexture* texture, float x, float y, float w, float h, const std::string& item)
{
    const SpriteEntry* wheel = rig.SpriteOf(texture);
    ASSERT_NE(wheel, nullptr);
    const SpriteEntry expected = control_panel::Place(rig.area, x, y, w, h);
    EXPECT_FLOAT_EQ(wheel->x, expected.x);
    EXPECT_FLOAT_EQ(wheel->y, expected.y);
    EXPECT_FLOAT_EQ(wheel->w, expected.w);
    EXPECT_FLOAT_EQ(wheel->h, expected.h);
    EXPECT_TRUE(FindText(texture, item).has_value()) << item;
}

// A label the name plate or body recorded, in its box, in the text level's grey, font 1.
inline void ExpectLabel(const SecretTexture* texture, const std::string& label, int layout, float x, float y, float w,
                        float h)
{
    const auto text = FindText(texture, label);
    ASSERT_TRUE(text.has_value()) << label;
    EXPECT_FLOAT_EQ(text->x, x);
    EXPECT_FLOAT_EQ(text->y, y);
    EXPECT_FLOAT_EQ(text->w, w);
    EXPECT_FLOAT_EQ(text->h, h);
    EXPECT_EQ(text->layout, layout);
    EXPECT_EQ(text->font, 1);
    EXPECT_EQ(text->colour, GreyColour(HostSettings{}.styleLevels[1]));
}

} // namespace ambrin::test
