/*
 * Records the pointer's path on a square pad and offers it as the values of slots X and Y.
 * DrawPanel drives the work: a press clears the recorder, the held pointer feeds it and the
 * records, and FinishGesture turns a recorded drag into a constant table. WriteRecords copies the
 * records into the edit row and retires a table that neither X nor Y names any more. ObserveFrame
 * keeps the loudest note, whose age sets how much of the path is drawn as played and where the
 * knob values are read.
 */
#include "modules/notes/XYPadModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/grid/GridRetirement.h"
#include "engine/grid/SlotEvaluation.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/ByteBuffer.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteCopies.h"
#include "modules/notes/NotePanels.h"
#include "render/DrawCommandBuffer.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ambrin {

namespace {

constexpr int kBlock = 256;
constexpr int kSourceControl = 5;
constexpr float kLineWidth = 0.03f;

// Compares addresses, not contents, so a cell that reads another module's table never matches,
// even with equal points.
bool NamesTable(const ParameterSlot& cell, const XYPadModule::Gesture* gesture) noexcept
{
    return gesture != nullptr && (cell.type == SlotType::PairFirst || cell.type == SlotType::PairSecond) &&
           cell.pairTable == gesture->points.data();
}

// The slot only borrows the gesture's points. Whoever stores it must keep the gesture alive for as
// long as a cell can be read.
ParameterSlot TableSlot(std::int32_t type, const XYPadModule::Gesture& gesture) noexcept
{
    ParameterSlot slot;
    slot.type = type;
    slot.tableLength = gesture.count;
    slot.pairTable = gesture.points.data();
    return slot;
}

// A state entry's number clamped to 0..1; fallback when missing or not a number.
float ReadUnit(const NotationNode* tree, const char* key, float fallback)
{
    if (FindChildNode(tree, key) == nullptr)
        return fallback;
    const double v = NotationTextToDouble(GetNotationValue(tree, key));
    // A number of 1.7 becomes 1 and -0.2 becomes 0, but an infinite one takes the fallback instead
    // of being clamped.
    return std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 1.0)) : fallback;
}

} // namespace

XYPadModule::XYPadModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 2)
{
    recorder.owner = this;
    recorder.x = 0.5f;
    recorder.y = 0.5f;
    LoadModuleState(*this, state);
    // Loading fills only the records, so they are written out here to reach the edit row and the
    // plain values before the first panel frame.
    WriteRecords();
    api.SetSlotControlKind(0, kXSlot, kSourceControl);
    api.SetSlotControlKind(0, kYSlot, kSourceControl);
}

XYPadModule::~XYPadModule()
{
    if (gesture == nullptr)
        return;
    // Only cells that name our table: another module may hold this row by now.
    if (editRow != nullptr)
        for (int k = 0; k < kRecords; ++k)
            if (NamesTable(editRow[k], gesture.get()))
                editRow[k] = ParameterSlot{};
    // No publish from here: the processor may go while the player does. The release publishes.
    const Gesture* retiring = gesture.get();
    RetireGridData(std::move(gesture), retiring->points.data(), sizeof retiring->points, editRow, false);
}

void XYPadModule::RetireGesture()
{
    if (gesture == nullptr)
        return;
    api.PublishGrid(); // from now on the pending copy no longer names it
    const Gesture* retiring = gesture.get();
    RetireGridData(std::move(gesture), retiring->points.data(), sizeof retiring->points, editRow, true);
}

// Insets the area, then cuts the longer side to the shorter. An area of 200 by 100 at the origin
// gives 180 by 90 at (10, 10), which becomes a 90 by 90 pad at (55, 10). A pad that is too wide is
// centred, while one that is too tall keeps its y.
SpriteEntry XYPadModule::PadOf(const SpriteEntry& area) noexcept
{
    SpriteEntry pad = area;
    pad.x = area.x + 0.05f * area.w;
    pad.y = area.y + 0.1f * area.h;
    pad.w = 0.9f * area.w;
    pad.h = 0.9f * area.h;
    if (pad.w / pad.h > 1.0f)
    {
        pad.x += 0.5f * (pad.w - pad.h);
        pad.w = pad.h;
    }
    else
        pad.h = pad.w;
    return pad;
}

// Runs in every panel frame in which the pointer is up or off the pad, so pressState limits it to
// once per press. Leaving the pad with the button held also ends the gesture, and coming back does
// not resume it: that takes a new press. With fewer than two points no table is made and the
// records stay as the press left them.
void XYPadModule::FinishGesture()
{
    if (pressState != 0)
        return;
    if (recorder.engaged && recorder.trailCount >= 2)
    {
        auto made = std::make_shared<Gesture>();
        made->count = std::min(recorder.trailCount, XYPadState::kTrailLength);
        for (int i = 0; i < made->count; ++i)
            made->points[static_cast<std::size_t>(i)] = {recorder.trail[static_cast<std::size_t>(i)].x,
                                                         recorder.trail[static_cast<std::size_t>(i)].y};
        records[kXSlot] = TableSlot(SlotType::PairFirst, *made);
        records[kYSlot] = TableSlot(SlotType::PairSecond, *made);
        // The order matters: the records already name the new table while gesture still holds the
        // old one, which is how WriteRecords recognises the old one as replaced. Until the next
        // line the local pointer keeps the new table alive.
        WriteRecords(); // retires the old table, which the row no longer names
        gesture = std::move(made);
    }
    recorder.engaged = false;
    pressState = -1;
}

void XYPadModule::WriteRecords()
{
    // Only plain values are kept, so while a table is in use plainX and plainY hold the point from
    // before it.
    if (records[kXSlot].type == SlotType::Plain)
        plainX.store(records[kXSlot].a, std::memory_order_relaxed);
    if (records[kYSlot].type == SlotType::Plain)
        plainY.store(records[kYSlot].a, std::memory_order_relaxed);
    if (editRow != nullptr)
        std::copy(records.begin(), records.end(), editRow);
    // This must follow the copy into the edit row, since RetireGesture publishes that row and it
    // may no longer name the table. One slot still naming the table is enough to keep it.
    if (gesture != nullptr && !NamesTable(records[kXSlot], gesture.get()) &&
        !NamesTable(records[kYSlot], gesture.get()))
        RetireGesture();
}

void XYPadModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const SpriteEntry pad = PadOf(area);
    const bool inside = PointerInside(mouse, pad.x, pad.y, pad.w, pad.h);
    if (inside && mouse.pressed != 0)
    {
        recorder.x = 0.5f;
        recorder.y = 0.5f;
        recorder.trailCount = 0;
        recorder.engaged = false;
        pressState = 0;
    }
    if (inside && mouse.down != 0)
    {
        if (pressState == 0)
        {
            UpdateXYPadFromMouse(recorder, pad, mouse, records[kXSlot], records[kYSlot]);
            mouse.handled = 1;
        }
    }
    else
        FinishGesture();
    WriteRecords();

    if (recorder.trailCount > 0)
    {
        const float* points = &recorder.trail[0].x;
        const int count = recorder.trailCount;
        // After the drag the played part follows the loudest note's age and starts over at the end
        // of the path: with 10 points an age of 23 shows 23 % 11 = 1 point. The first curve draws
        // the whole path, the second the played part over it.
        const int shown = recorder.engaged ? count : std::min(count, held.age % (count + 1));
        // In the skin's text grey: the panel is black.
        const std::uint32_t colour = api.GetDrawColour();
        const HostSettings* skin = GetSkin();
        api.SetDrawColour(GreyColour(SkinOrDefaults(skin).styleLevels[3]));
        api.AddCurveOfKind(kLineWidth, 1.0f, -1.0f, pad, points, count, 0);
        api.AddCurveOfKind(kLineWidth, 1.0f, -1.0f, pad, points, std::max(shown, 0), 0);
        api.SetDrawColour(colour);
    }
    if (editRow == nullptr)
        return;

    const float beat = static_cast<float>(api.GetTransport().beatPosition);
    float values[2] = {0.0f, 0.0f};
    for (int k = kXSlot; k <= kYSlot; ++k)
        if (!EvaluateSlot(&editRow[k], &held, &values[k], 1, held.age * kBlock, static_cast<float>(sampleRate), beat))
            values[k] = 0.0f;

    const SpriteEntry strip = api.MakeSprite(0.05f, 0.8f, 0.6f, 0.18f, 0.0f, area);
    for (int k = kXSlot; k <= kYSlot; ++k)
    {
        const SpriteEntry knob = api.MakeSprite(k == kXSlot ? 0.66f : 0.99f, 0.0f, 0.33f, 1.0f, 1.0f, strip);
        HandleKnobDrag(api, knob, k, editRow[k], mouse);
        if (SecretTexture* texture = slotTextures[k])
            api.AddTextureSpriteIn(0.0f, values[k], knob, texture);
        api.RegisterSlotControl(0, k, knob);
    }
}

void XYPadModule::ObserveFrame(TidewellFrame* frame)
{
    held = NoteRecord{};
    const int count = frame != nullptr ? std::clamp(frame->noteCount, 0, TidewellFrame::kMaxNotes) : 0;
    if (count == 0)
        return;
    int best = 0;
    for (int k = 1; k < count; ++k)
        if (NewestPressure(frame->notes[k]) > NewestPressure(frame->notes[best]))
            best = k;
    held = frame->notes[best];
}

bool XYPadModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer != nullptr)
    {
        // The recorded path itself is not written, so a reloaded pad starts from the last plain
        // point.
        output.buffer->AppendFloatLine("x : ", plainX.load());
        output.buffer->AppendFloatLine("y : ", plainY.load());
    }
    return true;
}

bool XYPadModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    // Each fallback is the record's present number, so a missing entry leaves that axis where it
    // was.
    records[kXSlot].StoreValue(ReadUnit(data.stateTree, "x", records[kXSlot].a));
    records[kYSlot].StoreValue(ReadUnit(data.stateTree, "y", records[kYSlot].a));
    return true;
}

void XYPadModule::Prepare(int, int rate, int) { sampleRate = rate; }

void XYPadModule::DrawSlot(int, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    const HostSettings* skin = GetSkin();
    texture->PaintRoundToggle(highlighted, 0, PainterSkin(skin), nullptr);
}

PanelStyle XYPadModule::GetPanelStyle() { return BlackPanelStyle(3.0f); }

XYPadProcessor::XYPadProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "XY Pad", "XY Pad", hostIndex)
{
    module = std::make_unique<XYPadModule>(api, state).release();
}

} // namespace ambrin
