/*
 * Draws the panel of one processor and passes the edits made on it back. The factory functions
 * choose between a generated panel of knobs and one that the module paints itself. The generated
 * panel paints header and body in its constructor; after that each Draw fits the knobs into a grid
 * or the processor's own bands and repaints a knob when its edit slot differs from the copy last
 * painted. The module's panel is painted under the module's lock, and its sprites and regions are
 * copied out before the lock is released.
 */
#include "ui/rack/PluginViews.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/TransportState.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/Widgets.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/Processor2.h"
#include "render/DrawCommandBuffer.h"
#include "render/KnobEncoder.h"
#include "ui/Layout.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"
#include "ui/views/SpritePlacing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

namespace ambrin {

namespace {

// Negative entries in a parameter layout are marks, not parameter indices: {0, 1, -1, 2, -2, 3} is
// one band with the runs 0, 1 and 2, then a second band with 3.
constexpr int kNewBand = -2;
constexpr int kNewRun = -1;
constexpr int kBands = 4;
constexpr int kKnobSteps = 101;

const HostSettings& SkinOf(ModuleAPI* api) { return SkinOrDefaults(api != nullptr ? api->GetSkin() : nullptr); }

SpriteEntry Rect(const SpriteEntry& kindFrom, float x, float y, float w, float h)
{
    SpriteEntry s;
    s.kind = kindFrom.kind;
    s.x = x, s.y = y, s.w = w, s.h = h;
    return s;
}

// Decides whether a painted knob is still right. Source slots are told apart by their source
// alone, so a change in their other fields causes no repaint; other slots compare all four values
// and the three times between them.
bool SameValues(const ParameterSlot& a, const ParameterSlot& b)
{
    if (a.type != b.type)
        return false;
    if (a.type == SlotType::Source)
        return a.sourceObject == b.sourceObject && a.sourceNumber == b.sourceNumber && a.sourceMode == b.sourceMode;
    return a.a == b.a && a.t1 == b.t1 && a.b == b.b && a.t2 == b.t2 && a.c == b.c && a.t3 == b.t3 && a.d == b.d;
}

std::string UpperCase(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// PluginView

PluginView::PluginView(ModuleAPI* owner, std::shared_ptr<Processor2> processor_, std::int32_t hostIndex_)
    : View(owner), hostIndex(hostIndex_), processor(std::move(processor_))
{
    for (ParameterSlot& s : shownSlots)
    {
        // Every value and time is set to zero explicitly, so the copies do not depend on the
        // defaults of ParameterSlot.
        s = ParameterSlot{};
        s.a = s.t1 = s.b = s.t2 = s.c = s.t3 = s.d = 0.0f;
    }
}

bool PluginView::Draw(const SpriteEntry& parent, InputSnapshot&, const KeyPressList&)
{
    // Only the address is kept, so it is good for as long as the caller's entry lives; DrawBands
    // reads it within the same Draw.
    parentEntry = &parent;
    firstFrame = false;
    return true;
}

// GenericPluginView

GenericPluginView::GenericPluginView(ModuleAPI* owner, std::shared_ptr<Processor2> processor_, std::int32_t hostIndex_)
    : PluginView(owner, std::move(processor_), hostIndex_)
{
    if (ModuleAPI* api = GetAPI())
    {
        header = api->NewTexture(SecretTexture::kDrawnTexture);
        body = api->NewTexture(SecretTexture::kDrawnTexture);
    }
    PaintHeader();
}

std::string GenericPluginView::HeaderTitle(const std::string& name)
{
    // Paths are tested first, so a long file name is never shortened. Without a slash, as in
    // "~name", find_last_of gives npos, which wraps to 0 when 1 is added and keeps the whole name.
    if (!name.empty() && (name[0] == '/' || name[0] == '~'))
        return name.substr(name.find_last_of('/') + 1);
    // The result is 4 + 26 = 30 characters, as long as the longest name that passes unchanged.
    if (name.size() > 30)
        return "... " + name.substr(name.size() - 26);
    return name;
}

// Runs from the constructor only, so a later change of skin or processor name does not reach these
// two textures. Either texture may be null and is then left out.
void GenericPluginView::PaintHeader()
{
    const HostSettings& skin = SkinOf(GetAPI());
    const float level = skin.styleLevels[2];
    if (header != nullptr)
    {
        header->ClearLayers();
        DrawCommandBuffer& colour = header->GetLayer(kColourLayer);
        DrawCommandBuffer& lit = header->GetLayer(kLevelLayer);
        if (skin.flatStyle == 0)
        {
            GradientSpec g;
            g.count = 3;
            g.x1 = 0.5f, g.y1 = 0.0f, g.x2 = 0.5f, g.y2 = 0.5f;
            g.colours[0] = GreyColour(2.0f * level);
            g.colours[1] = GreyColour(1.33f * level);
            g.colours[2] = GreyColour(level - 0.05f);
            g.positions[0] = 0, g.positions[1] = 12, g.positions[2] = 50;
            colour.SetGradient(g);
            colour.DrawRoundedRect(0, 0, 1, 1, 0.01f, 0);
            lit.FillLevelRect(0, 0, 1, 0.5f, 0.6f);
        }
        else
        {
            colour.SetColour(GreyColour(level));
            colour.FillRect(0, 0, 1, 1, 0);
            lit.FillLevelRect(0, 0, 1, 1, 0.0075f);
            lit.FillLevelRect(0, 0, 1, 0.5f, 0.5f);
        }
        const std::string title = processor != nullptr ? HeaderTitle(processor->GetName().toStdString()) : "";
        colour.SetColour(GreyColour(skin.styleLevels[1]));
        colour.DrawText(title.c_str(), 1, 0, 0, 0, 1, 0.55f);
    }
    if (body != nullptr)
        body->FillGrey(0, 0, 1, 1, 0, 0, level);
}

void GenericPluginView::Separator(float x1, float y1, float x2, float y2)
{
    if (header == nullptr)
        return;
    DrawCommandBuffer& colour = header->GetLayer(kColourLayer);
    colour.SetColour(kSeparatorColour);
    colour.DrawLineSegment(x1, y1, x2, y2, kSeparatorThickness);
}

bool GenericPluginView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys)
{
    // Read before the base class call, which clears firstFrame; afterwards the first frame could
    // no longer be recognised and no separators would be drawn.
    const bool first = firstFrame;
    PluginView::Draw(parent, input, keys);
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;

    const float x = parent.x, y = parent.y, w = parent.w, h = parent.h;
    // Only the top tenth of the panel reacts to the pointer, but header and body share the
    // resulting depth and so change together.
    const float depth = PointerInside(input, x, y, w, 0.1f * h) ? 1.0f : 0.0f;
    PlaceTexture(*api, Rect(parent, x, y, w, 0.22f * h), depth, header);
    // The body starts at 0.21 of the height while the header ends at 0.22, so the two overlap
    // slightly and leave no gap. An empty header holds the body back.
    if (header != nullptr && !header->IsEmpty())
        PlaceTexture(*api, Rect(parent, x, y + 0.21f * h, w, 0.79f * h), depth, body);
    if (processor == nullptr)
        return true;

    // The clamp keeps the grid's index i inside the knobs array, however many parameters the
    // processor reports.
    const int n = std::clamp(processor->GetNumParameters(), 0, kKnobTextures);
    const int columns = std::max(1, (n + 3) / 4);
    const float g = 0.88f * h;
    const float top = y + 0.11f * h;
    const float r = g > 0 ? w / g : 0.0f;
    // Cells are square when r equals columns / 4. A wider panel gives up half of its spare width,
    // split between both sides: with 2 columns and r = 1 the margin is (1 - 0.5) / 4 = 0.125,
    // leaving 0.75 of the width. A height of zero makes r 0 and so skips the division.
    const float margin = r > columns / 4.0f ? (1.0f - columns / (4.0f * r)) / 4.0f : 0.0f;
    SpriteEntry area = Rect(parent, x + margin * w, top, (1.0f - 2.0f * margin) * w, g);

    layout.clear();
    processor->GetParameterLayout(4, layout);
    if (layout.empty())
    {
        UI::GridLayout grid(area, columns, 4, 0.0f, 0.0f, true);
        for (int i = 0; i < n; ++i, grid.Next())
        {
            const UI::Cell c = grid.CellRect();
            DrawParameter(PlaceSprite(c.x, c.y, c.w, c.h, 0, area), i, input, knobs[i]);
        }
    }
    else
        DrawBands(area, top, g, first, input);
    return true;
}

// Walks the layout in two nested passes: the outer one cuts it at band breaks, the inner one cuts
// each band at run breaks. Marks are consumed by stepping one past the end of each piece.
void GenericPluginView::DrawBands(const SpriteEntry& area, float top, float g, bool first, InputSnapshot& input)
{
    const SpriteEntry& parent = *parentEntry;
    const int size = static_cast<int>(layout.size());
    // For {0, 1, -2, 2} this is 2, so the piece starting at 3 goes to the last row. Without a
    // break it is -1, and a single band starting at 0 also goes to the last row.
    const int lastBreak = [&] {
        for (int i = size - 1; i >= 0; --i)
            if (layout[i] == kNewBand)
                return i;
        return -1;
    }();

    int band = 0;
    for (int start = 0; start < size;)
    {
        int end = start;
        while (end < size && layout[end] != kNewBand)
            ++end;
        // The entries after the last band break always stand in the fourth band.
        const int row = start > lastBreak ? kBands - 1 : band;
        const float bandY = top + row * g / kBands;
        const float bandH = g / kBands;

        int inBand = 0;
        for (int i = start; i < end; ++i)
            inBand += layout[i] >= 0 ? 1 : 0;
        // Knobs share the band's width equally across its runs: three knobs in runs of two and one
        // get a third each, and the second run starts at two thirds. The max avoids dividing by
        // zero in a band of marks only.
        const float perKnob = area.w / static_cast<float>(std::max(1, inBand));

        float runX = area.x;
        for (int runStart = start; runStart <= end;)
        {
            int runEnd = runStart;
            while (runEnd < end && layout[runEnd] != kNewRun)
                ++runEnd;
            int inRun = 0;
            for (int i = runStart; i < runEnd; ++i)
            {
                const int index = layout[i];
                if (index < 0)
                    continue;
                const SpriteEntry cell = Rect(area, runX + inRun * perKnob, bandY, perKnob, bandH);
                ++inRun;
                // The texture goes by the position i in the layout, marks included, while the slot
                // and the painted copy go by parameter index; each needs its own bound.
                if (i < kKnobTextures && index < kEditRowSlots && index < processor->GetNumParameters())
                    DrawParameter(cell, index, input, knobs[i]);
            }
            runX += inRun * perKnob;
            // The header texture keeps what is drawn into it, so separators are added on the first
            // frame only; repeating them would pile up commands. The size test guards the
            // divisions.
            if (first && runEnd < end && parent.w > 0 && parent.h > 0)
                Separator((runX - parent.x) / parent.w, (bandY - parent.y) / parent.h, (runX - parent.x) / parent.w,
                          (bandY + bandH - parent.y) / parent.h);
            runStart = runEnd + 1;
        }
        if (first && end < size && parent.w > 0 && parent.h > 0)
        {
            const float lineY = (bandY + bandH - parent.y) / parent.h;
            Separator((area.x - parent.x) / parent.w, lineY, (area.x + area.w - parent.x) / parent.w, lineY);
        }
        ++band;
        start = end + 1;
    }
}

void GenericPluginView::DrawParameter(const SpriteEntry& cell, int index, InputSnapshot& input, SecretTexture& texture)
{
    ModuleAPI& api = *GetAPI();
    const double value = processor->GetParameter(index);
    double minimum = 0.0, maximum = 1.0, step = 0.0;
    bool discrete = false;
    processor->GetParameterRange(index, minimum, maximum, step, discrete);
    // A discrete parameter gets no knob, though its cell stays reserved and appears empty.
    if (discrete)
        return;

    SpriteEntry knob = Rect(cell, cell.x + 0.02f * cell.w, cell.y + 0.02f * cell.h, 0.96f * cell.w, 0.96f * cell.h);
    // The knob is the largest centred square in the inset cell: a cell of 100 by 60 is inset to 96
    // by 57.6, so the side is 57.6 and x moves by 19.2.
    const float side = std::min(knob.w, knob.h);
    knob.x += (knob.w - side) / 2;
    knob.y += (knob.h - side) / 2;
    knob.w = knob.h = side;

    ParameterSlot* row = api.GetEditRow(api.GetHostIndex());
    if (row == nullptr)
        return;
    ParameterSlot& slot = row[index];
    // The processor's value is stored before the drag is handled, so the edit starts from what the
    // processor holds now and not from an older slot.
    slot.StoreValue(std::clamp(static_cast<float>(value), 0.0f, 1.0f));

    const bool changed = HandleKnobDrag(api, knob, index, slot, input);
    const float beat = static_cast<float>(publishedTransport.BeatClock());
    const float evaluated = ParameterSlot::Evaluate(&slot, beat);
    // Without an edit the processor's own value is shown, not the clamped one from the slot.
    const float shown = changed ? evaluated : static_cast<float>(value);
    PlaceTexture(api, knob, shown, &texture);

    ParameterSlot& copy = shownSlots[index];
    // Encoding a knob is skipped while its slot is unchanged; turning it only takes a new depth in
    // PlaceTexture. The copy is updated first so the next frame compares against what is painted
    // here.
    if (!SameValues(copy, slot))
    {
        copy = slot;
        texture.ClearLayers();
        const std::string label = UpperCase(processor->GetParameterName(index).toStdString());
        EncodeKnob(texture.GetLayer(kDepthLayer), texture.GetLayer(kColourLayer), texture.GetLayer(kLevelLayer),
                   kKnobSteps, false, ToSkinRecord(SkinOf(&api)), evaluated, label.c_str(), nullptr);
        ++repaints;
    }
    if (changed)
        processor->SetParameter(index, std::clamp(static_cast<double>(shown), minimum, maximum));
}

// OrvalisPluginView

OrvalisPluginView::OrvalisPluginView(ModuleAPI* owner, RenderLoop* main_, std::shared_ptr<Processor2> processor_,
                                     std::int32_t hostIndex_, bool inputOnly_)
    : PluginView(owner, std::move(processor_), hostIndex_), main(main_), inputOnly(inputOnly_)
{
}

bool OrvalisPluginView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys)
{
    auto* module = dynamic_cast<ModuleHostProcessor*>(processor.get());
    // Returning true keeps the view, which draws nothing until the module is prepared.
    // needsRefresh stays set meanwhile, so the refresh happens on the first prepared frame.
    if (module == nullptr || !module->prepared.load())
        return true;
    // The panel paints and its sprites are copied under the processor's lock, which the
    // audio side only try-locks.
    std::lock_guard<RecursivePriorityMutex> hold(module->lock);
    if (needsRefresh)
        module->Refresh();
    // The input-only variant skips the base class, so its parentEntry stays null and its
    // firstFrame stays true.
    if (!inputOnly)
        PluginView::Draw(parent, input, keys);
    ModuleAPI* api = GetAPI();
    if (api != nullptr)
        module->api.SetDrawColour(api->GetDrawColour());
    if (!inputOnly)
        module->Paint(parent, input, keys, main);
    else
        module->HandleInput(parent, input, main);
    needsRefresh = false;
    if (api != nullptr)
    {
        // Copied while the lock is still held, because the lists belong to the module's own
        // context.
        for (const SpriteEntry& s : module->api.GetSprites())
            api->AddSprite(s);
        for (const ControlRegion& region : module->api.GetControlRegions())
            api->AddControlRegion(region);
    }
    return true;
}

// The factory

View* MakePluginViewFor(RenderLoop* main, ModuleAPI& owner, std::shared_ptr<Processor2> processor,
                        std::int32_t hostIndex, bool inputOnly)
{
    // Also catches an empty table entry passed on by MakePluginView.
    if (hostIndex < 1 || processor == nullptr)
        return nullptr;
    auto* wrapper = dynamic_cast<ScriptedProcessor*>(processor.get());
    if (wrapper == nullptr)
        return inputOnly ? nullptr : new GenericPluginView(&owner, std::move(processor), hostIndex);
    // The wrapper's toggle slot is its answer to whether it offers a view of that variant:
    // the module's own answer, by default the ordinary view only.
    if (!wrapper->ReservedToggle(inputOnly))
        return nullptr;
    // The wrapper pointer is last used above, before the share it was taken from moves into the
    // view. The new view is returned as a raw pointer for the caller to delete.
    return new OrvalisPluginView(&owner, main, std::move(processor), hostIndex, inputOnly);
}

View* MakePluginView(RenderLoop* main, ModuleAPI& owner, TidewellPlayer* player, std::int32_t hostIndex, bool inputOnly)
{
    // The bound must be checked before the table is indexed below; entry 0 is refused like a
    // negative host.
    if (player == nullptr || hostIndex < 1 || hostIndex >= TidewellPlayer::kTableSize)
        return nullptr;
    return MakePluginViewFor(main, owner, player->processorTable[hostIndex].Get(), hostIndex, inputOnly);
}

} // namespace ambrin
