/*
 * Arranges a tree of modules in rows and draws their views there. Measure adds up row lengths in
 * row units, whereas Place uses the same RowWidths as a cursor in shares of the strip's width, so
 * the two results can't be mixed. Place walks the tree, frames each module found in the slot map
 * through FrameModule, and advances the row by the share that returns. The layouters differ in how
 * nested chains and modules choose a row, and a change to that choice in one pass usually concerns
 * the other. Module views are made on first placing and kept by id until the layouter is
 * destroyed.
 */
#include "ui/rack/Layouters.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/TransportState.h"
#include "engine/grid/ModuleTree.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/processors/ProcessorTable.h"
#include "render/SecretTexture.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr float kLightingHeight = 0.075f;

// Id 0 marks a chain instead of a module; one without children takes up no room.
bool IsNestedChain(const ModuleTreeNode& child) { return child.moduleId == 0 && !child.children.empty(); }

// The module's share of one row in row units.
float RowUnits(const ModuleSlotRecord& record, float scale) { return record.panelStyle.width / 3.0f * scale; }

} // namespace

float RowWidths::Widest() const noexcept { return std::max({w[0], w[1], w[2]}); }

Layouter::Layouter(ModuleAPI* owner) : View(owner) { atlasIndex = 1; }

Layouter::~Layouter()
{
    for (auto& [id, view] : moduleViews)
        View::Destroy(view);
}

ModuleSlotRecord* Layouter::Record(const ModuleSlotMap* slots, std::int32_t id)
{
    if (slots == nullptr || id == 0)
        return nullptr;
    const auto found = slots->find(static_cast<std::uint32_t>(id));
    return found != slots->end() ? found->second : nullptr;
}

// Looks at the first child only, which must be a module named "Chain", and reads its first
// parameter at the current beat, so the answer can change while the transport runs. A value below
// 0.5 means off. Place asks this anew for a nested chain, which therefore doesn't inherit its
// parent's state.
bool Layouter::SwitchedOff(const ModuleTreeNode& node)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr || node.children.empty() || node.children.front().moduleId == 0)
        return false;
    const ModuleSlotRecord* head = api->FindModuleSlotRecord(node.children.front().moduleId);
    if (head == nullptr || head->name != "Chain")
        return false;
    const ParameterSlot* row = api->GetEditRow(head->processorIndex.load());
    if (row == nullptr)
        return false;
    return ParameterSlot::Evaluate(&row[0], static_cast<float>(publishedTransport.BeatClock())) < 0.5f;
}

void Layouter::Lighting(float y)
{
    if (ModuleAPI* api = GetAPI())
    {
        SpriteEntry light;
        light.kind = static_cast<std::int32_t>(SpriteKind::Lighting);
        light.x = 0.5f, light.y = y, light.w = 1.0f, light.h = kLightingHeight;
        api->AddColouredSprite(light);
    }
}

// The alpha byte is ignored: 0xFF000000 counts as no colour, and the module takes that of the one
// before it in the chain.
std::uint32_t Layouter::ModuleColour(const ModuleSlotRecord& record, std::uint32_t carried)
{
    const std::uint32_t c = record.panelStyle.colour;
    return (c & 0x00FFFFFFu) != 0 ? c : carried;
}

// Draws one module and answers its width as a share of the strip, for the caller's cursor. With 2
// units, aspect 2 and a strip of 1000 by 200, the module is 200 pixels wide and the answer is 0.2.
// The share is still answered when no view could be drawn, so later modules keep their places.
float Layouter::FrameModule(std::uint32_t id, const ModuleSlotRecord& record, float x, float y, std::uint32_t colour,
                            bool off, const PlaceArgs& args)
{
    const SpriteEntry& strip = args.strip;
    const float units = RowUnits(record, args.scale);
    // For strips under 100 pixels the divisor stays at 100, so the drawn width shrinks with the
    // strip.
    const float wm = std::fabs(units / std::max(strip.w, 100.0f) * (strip.h / args.aspect) * strip.w);
    const float hs = strip.h;

    auto found = moduleViews.find(id);
    if (found == moduleViews.end())
    {
        // A null result is stored as well, so a failed creation isn't repeated in later frames.
        View* made = args.main != nullptr ? args.main->CreateView(3, record.processorIndex.load()) : nullptr;
        found = moduleViews.emplace(id, made).first;
    }
    ModuleAPI* api = GetAPI();
    if (View* view = found->second; view != nullptr && api != nullptr && args.input != nullptr && args.keys != nullptr)
    {
        SpriteEntry placement;
        // Half of what shrinking removes goes on either side: at width 200 and shrink 0.9 the view
        // is 180 wide and starts 10 further right.
        placement.x = x + (1.0f - args.shrink) * wm / 2;
        placement.y = y + (1.0f - args.shrink) * hs / 2;
        placement.w = args.shrink * wm;
        placement.h = args.shrink * hs;
        view->SetSpriteColour(colour);
        view->Frame(placement, *args.input, *args.keys);
        // The view draws into its own context, so its sprites, and below its control regions, have
        // to be copied into the layouter's.
        for (const SpriteEntry& s : view->GetSprites())
            api->AddSprite(s);
        if (ModuleAPI* viewAPI = view->GetAPI())
            for (const ControlRegion& region : viewAPI->GetControlRegions())
                api->AddControlRegion(region);
    }
    if (off && api != nullptr && args.dimming != nullptr)
    {
        SpriteEntry dim;
        dim.x = x, dim.y = y, dim.w = wm, dim.h = hs;
        dim.texture = args.dimming;
        args.dimming->Resize(wm, hs);
        api->AddColouredSprite(dim);
    }
    return strip.w != 0.0f ? units / strip.w * (hs / args.aspect) : 0.0f;
}

// Rows wrap round at the mode, so with mode 1 the row stays 0. The light sits a fifth of a row
// above the new row: for row 1, strip height 100, strip y 50 and parent height 400 it is at (80 +
// 50) / 400 = 0.325.
void Layouter::NextRow(RowWidths& widths, const PlaceArgs& args)
{
    widths.row = (widths.row + 1) % std::max(1, args.mode);
    if (args.parent.h != 0.0f)
        Lighting(((widths.row - 0.2f) * args.strip.h + args.strip.y) / args.parent.h);
}

// An id without a record takes no room and leaves the carried colour unchanged.
void Layouter::PlaceOnRow(std::int32_t id, RowWidths& widths, const PlaceArgs& args, std::uint32_t& colour, bool off)
{
    const ModuleSlotRecord* record = Record(args.slots, id);
    if (record == nullptr)
        return;
    colour = ModuleColour(*record, colour);
    const float x = args.strip.w * widths.Current() + args.strip.x;
    const float y = widths.row * args.strip.h + args.strip.y;
    widths.Current() += FrameModule(static_cast<std::uint32_t>(id), *record, x, y, colour, off, args);
}

// The index counts all children, modules included, so a nested chain at index 1 continues on the
// current row and one at index 2 or later moves to the next. The placeholder's sixth of a unit is
// added again at each nested level.
void Layouter::MeasureChains(const ModuleTreeNode& node, RowWidths& widths, const MeasureArgs& args)
{
    if (args.placeholder)
        widths.Current() += args.scale / 6.0f;
    const int m = std::max(1, args.mode);
    for (std::size_t i = 0; i < node.children.size(); ++i)
    {
        const ModuleTreeNode& child = node.children[i];
        if (child.moduleId == 0)
        {
            if (child.children.empty())
                continue;
            if (i >= 2)
                widths.row = (widths.row + 1) % m;
            // With three rows, branches start level after the leading module: if it is 2 units
            // long, the other two rows also begin at 2.
            if (i == 1 && m == 3)
                widths.w[1] = widths.w[2] = widths.w[0];
            MeasureChains(child, widths, args);
        }
        else if (const ModuleSlotRecord* record = Record(args.slots, child.moduleId))
            widths.Current() += RowUnits(*record, args.scale);
    }
}

// ChainLayout

void ChainLayout::Measure(const ModuleTreeNode& node, RowWidths& widths, const MeasureArgs& args)
{
    MeasureChains(node, widths, args);
}

bool ChainLayout::Place(const ModuleTreeNode& node, RowWidths& widths, const PlaceArgs& args)
{
    const SpriteEntry& strip = args.strip;
    const float hs = strip.h;
    const int m = std::max(1, args.mode);
    // The same conversion from units to a share as in FrameModule, made before the first module so
    // that the gap lies ahead of it.
    if (args.placeholder && strip.w != 0.0f)
        widths.Current() += (hs / args.aspect) * (args.scale / 6.0f) / strip.w;
    const bool off = SwitchedOff(node);
    std::uint32_t colour = 0xFF000000u;
    for (std::size_t i = 0; i < node.children.size(); ++i)
    {
        const ModuleTreeNode& child = node.children[i];
        if (child.moduleId == 0)
        {
            if (!IsNestedChain(child))
                continue;
            if (i >= 2)
                NextRow(widths, args);
            if (i == 1 && m == 3)
                widths.w[1] = widths.w[2] = widths.w[0];
            Place(child, widths, args);
        }
        else
            PlaceOnRow(child.moduleId, widths, args, colour, off);
    }
    return true;
}

// TwoRowsLayout

bool TwoRowsLayout::StaysOnFirstRow(std::int32_t id)
{
    ModuleAPI* api = GetAPI();
    const ModuleSlotRecord* record = api != nullptr ? api->FindModuleSlotRecord(id) : nullptr;
    if (record != nullptr && record->name == "Mixer")
    {
        // Asking has a side effect: once a mixer is seen, the callers stop asking and the
        // following modules stay on the row in use.
        mixerSeen = true;
        return true;
    }
    return false;
}

void TwoRowsLayout::Measure(const ModuleTreeNode& node, RowWidths& widths, const MeasureArgs& args)
{
    bool firstRow = true;
    for (const ModuleTreeNode& child : node.children)
    {
        if (child.moduleId == 0)
        {
            if (!IsNestedChain(child))
                continue;
            Measure(child, widths, args);
            // A mixer inside the nested chain must not decide the row of the modules that follow
            // it out here.
            mixerSeen = false;
            continue;
        }
        if (const ModuleSlotRecord* record = Record(args.slots, child.moduleId))
            widths.w[firstRow ? 0 : 1] += RowUnits(*record, args.scale);
        // Tested after the width is added, so a chain's first module stands on the first row
        // whatever it is. With Mixer, A, B the whole chain stays there; with A, Mixer, B only A
        // does.
        if (!mixerSeen && !StaysOnFirstRow(child.moduleId))
            firstRow = false;
    }
    if (args.placeholder)
        widths.w[1] += args.scale / 6.0f;
}

bool TwoRowsLayout::Place(const ModuleTreeNode& node, RowWidths& widths, const PlaceArgs& args)
{
    const SpriteEntry& strip = args.strip;
    const float hs = strip.h;
    const float height = args.parent.h;
    if (height != 0.0f)
        Lighting((strip.y - 0.2f * hs) / height);
    const bool off = SwitchedOff(node);
    std::uint32_t colour = 0xFF000000u;
    bool firstRow = true;
    for (std::size_t i = 0; i < node.children.size(); ++i)
    {
        const ModuleTreeNode& child = node.children[i];
        if (child.moduleId == 0)
        {
            if (!IsNestedChain(child))
                continue;
            if (i >= 2 && height != 0.0f)
                Lighting(((widths.row - 0.2f) * hs + strip.y) / height);
            Place(child, widths, args);
            mixerSeen = false;
            continue;
        }
        if (const ModuleSlotRecord* record = Record(args.slots, child.moduleId))
        {
            colour = ModuleColour(*record, colour);
            float& row = widths.w[firstRow ? 0 : 1];
            const float x = strip.w * row + strip.x;
            const float y = firstRow ? strip.y : strip.y + hs;
            row += FrameModule(static_cast<std::uint32_t>(child.moduleId), *record, x, y, colour, off, args);
        }
        if (!mixerSeen && !StaysOnFirstRow(child.moduleId))
        {
            if (height != 0.0f)
                Lighting(((widths.row - 0.2f) * hs + strip.y) / height);
            firstRow = false;
        }
    }
    if (args.placeholder && strip.w != 0.0f)
        widths.w[1] += (hs / args.aspect) * (args.scale / 6.0f) / strip.w;
    return true;
}

// DAWLayouter

void DAWLayouter::Measure(const ModuleTreeNode& node, RowWidths& widths, const MeasureArgs& args)
{
    MeasureChains(node, widths, args);
}

bool DAWLayouter::Place(const ModuleTreeNode& node, RowWidths& widths, const PlaceArgs& args)
{
    // Remembered now because the loop and the nested calls move the row on.
    const bool beganOnFirstRow = widths.row == 0;
    const bool off = SwitchedOff(node);
    std::uint32_t colour = 0xFF000000u;
    for (std::size_t i = 0; i < node.children.size(); ++i)
    {
        const ModuleTreeNode& child = node.children[i];
        if (child.moduleId == 0)
        {
            if (!IsNestedChain(child))
                continue;
            if (i >= 2)
                NextRow(widths, args);
            else
                widths.row += 1;
            // The lower rows start again from the left for a nested chain, except when it is the
            // last child of a chain that began on the first row; that one continues from the
            // widths already there.
            if (!(beganOnFirstRow && i + 1 == node.children.size()))
                widths.w[1] = widths.w[2] = 0.0f;
            Place(child, widths, args);
        }
        else
            PlaceOnRow(child.moduleId, widths, args, colour, off);
    }
    return true;
}

} // namespace ambrin
