/*
 * Draws the rack once per frame: from the patch's mode it works out how high the header, the rows
 * and the foot are, frames the fixed panels, and has a layouter measure the module tree and then
 * place it on a strip that scrolls sideways. The sprites and control regions gathered on the way
 * go into this view's ModuleAPI, and the later steps (drop, cables, new cable, scroll) look up
 * those regions, so they must follow the placing. These steps share geometry, strip and slots, and
 * pass over input already marked handled. Cable ropes live on between frames, in fractions of the
 * strip.
 */
#include "ui/rack/ModulesView.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/grid/ModuleTree.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/Widgets.h"
#include "engine/processors/ProcessorTable.h"
#include "render/CurveSprite.h"
#include "render/SecretTexture.h"
#include "ui/MainComponent.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/SpritePlacing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace ambrin {

namespace {

// How far UpdateSideways lets an offset run past its limits: limits of -1 and 0 admit -1.02 to
// 0.02.
constexpr float kOvershoot = 0.02f;
constexpr float kShadowShare = 0.02f;
// DrawFrame makes a view for each of these hosts, and FramePanels names the same numbers again to
// place them; a change here needs one there.
constexpr std::int32_t kFixedHosts[] = {32, 33, 34};

// Holds only while nothing earlier in the frame has marked the input handled, so one click does
// not serve two controls.
bool Clicked(const InputSnapshot& input, float x, float y, float w, float h)
{
    return input.clicked >= 1 && input.handled == 0 && PointerInside(input, x, y, w, h);
}

// Whether a cable from an output of kind source may end on a slot of kind target.
bool Fits(std::int32_t source, std::int32_t target)
{
    // Kinds 4 and 7 stand on both sides: a slot of kind 4 can feed another of kind 4, and one of
    // kind 7 another of kind 7. NewCable therefore has to rule out a slot meeting itself.
    switch (source)
    {
    case 0: return target == 1;
    case 2:
    case 4: return target == 3 || target == 4 || target == 6 || target == 7;
    case 5:
    case 7: return target == 6 || target == 7;
    default: return false;
    }
}

// Lists the same kinds as the cases of Fits. A kind added only here would start cables that can
// end nowhere.
bool IsCableSourceKind(std::int32_t kind) { return kind == 0 || kind == 2 || kind == 4 || kind == 5 || kind == 7; }

// The region's area as a whole number; regions of no or of a non-finite size never win.
double Area(const ControlRegion& r)
{
    // Widening w first makes the product a double. Rounding down lets sizes that differ by less
    // than one square pixel tie, and SmallestRegion then keeps the earlier region.
    const double a = std::floor(static_cast<double>(r.rectangle.w) * r.rectangle.h);
    return std::isfinite(a) ? a : std::numeric_limits<double>::max();
}

// The strip scroll's sideways update over area: a sideways drag moves the strip with the
// pointer and builds up velocity, with which the strip coasts on, decaying, once the drag
// ends; the wheel's horizontal delta moves it directly. An offset of 1 moves the strip by
// width pixels.
void UpdateSideways(ScrollState& s, InputSnapshot& input, const SpriteEntry& area, float width)
{
    const bool inside = PointerInside(input, area.x, area.y, area.w, area.h);
    const bool sideways = input.dragging != 0 && std::abs(input.dragX) > std::abs(input.dragY);
    const auto bounded = [&s](double v) {
        return std::min(std::max(v, s.minimum - kOvershoot), s.maximum + kOvershoot);
    };
    const double before = s.offset;

    // A steady drag of 10 pixels a frame settles at a velocity of 20 (half of 20, plus 10).
    // Without a drag a tenth is lost each frame: 20, 18, 16.2.
    s.velocity = inside && sideways ? 0.5 * s.velocity + input.dragStepX : 0.9 * s.velocity;
    if (inside && (input.pressed != 0 || input.wheelX != 0.0f))
    {
        // Clearing the press keeps the code that runs later in the frame from acting on it too.
        // The first press or wheel step wakes the scroll; one on a scroll already active stops its
        // coasting.
        input.pressed = 0;
        if (!s.active)
            s.active = true;
        else
            s.velocity = 0.0;
    }
    if (s.active && input.dropped == 0)
    {
        if (input.wheelX != 0.0f)
            s.offset = bounded(s.offset + input.wheelX);
        else if (inside && sideways)
        {
            if (width > 0.0f)
                s.offset = bounded(s.offset + input.dragStepX / width);
        }
        else
        {
            // Turns the velocity from pixels into offset units. With one row and an area 1000
            // pixels wide, 60 gives a step of 0.06, which passes the 0.05 threshold; two frames
            // later 48.6 gives 0.0486 and the strip stands still.
            const double step = area.w > 0.0f ? s.rows * s.velocity / area.w : 0.0;
            if (std::abs(step) > (s.snap ? 0.15 : 0.05))
                s.offset += step;
            s.offset = bounded(s.offset);
            // Draws a slow offset three tenths of the way to the nearest whole one, looking two
            // steps ahead: 0.6 at rest becomes 0.7 x 0.6 + 0.3 x 1 = 0.72.
            if (s.snap && std::abs(step) < 0.167)
                s.offset = 0.7 * s.offset + 0.3 * std::round(s.offset + 2.0 * step);
        }
    }
    if (s.active && input.down == 0)
    {
        // The scroll goes inactive only within 0.001 of a whole offset with the pointer up.
        // settledChanged is merely raised here, never lowered, so a change stays noted through
        // later frames.
        const double r = std::round(s.offset);
        if (std::abs(s.offset - r) <= 0.001)
        {
            s.offset = r;
            s.active = false;
            s.velocity = 0.0;
            s.settledChanged = s.settledChanged || r != s.position;
            s.position = r;
        }
    }
    s.moved = s.offset != before;
}

} // namespace

// CableRope

CableRope::CableRope(float sx, float sy, float tx, float ty)
{
    // Spreads the points evenly on the straight line between the ends. Equal current and previous
    // positions mean that the rope starts at rest.
    for (int i = 0; i < kPoints; ++i)
    {
        const float t = static_cast<float>(i) / (kPoints - 1);
        points[i][0] = previous[i][0] = sx + t * (tx - sx);
        points[i][1] = previous[i][1] = sy + t * (ty - sy);
    }
    // The rest lengths together come to about 1/20000 of the first span, so nearly any segment
    // counts as too long and pulls its ends together. The value is not renewed when the ends move
    // later.
    restLength = std::hypot(tx - sx, ty - sy) / kPoints / 20000.0f;
}

// One step per call: each inner point goes on by its last movement plus gravity, then several
// passes pull the segments towards the rest length. The two end points are never moved here;
// UpdateCables sets them.
void CableRope::Simulate()
{
    for (int i = 0; i < kPoints; ++i)
    {
        // The older position must be read before it is overwritten, since the new one is the
        // current one plus the last movement: from 0.10 to 0.12 leads on to 0.14.
        const float px = previous[i][0], py = previous[i][1];
        previous[i][0] = points[i][0];
        previous[i][1] = points[i][1];
        if (i == 0 || i == kPoints - 1)
            continue;
        points[i][0] = 2.0f * points[i][0] - px;
        points[i][1] = 2.0f * points[i][1] - py + kGravityStep * gravity;
    }
    // Moves towards i (positive) or from it, by the segment's error, along the segment.
    const auto correction = [this](int i, float& cx, float& cy) {
        const float dx = points[i][0] - points[i + 1][0];
        const float dy = points[i][1] - points[i + 1][1];
        const float d = std::hypot(dx, dy);
        cx = cy = 0.0f;
        // Leaves the correction at zero for points that coincide, where the division by d below
        // would fail.
        if (d == restLength || !(d > 0.0f))
            return;
        const float sign = d > restLength ? 1.0f : -1.0f;
        const float amount = kStiffness * std::fabs(d - restLength) * sign / d;
        cx = amount * dx;
        cy = amount * dy;
    };
    // Corrections work in place, so a segment already sees what its neighbour changed in the same
    // pass. More passes make the rope stiffer.
    for (int pass = 0; pass < kPasses; ++pass)
    {
        float cx = 0.0f, cy = 0.0f;
        // The first segment stands apart because point 0 is pinned: only point 1 gives way. The
        // test inside the loop spares the last point in the same manner.
        correction(0, cx, cy);
        points[1][0] += cx;
        points[1][1] += cy;
        for (int i = 1; i < kPoints - 1; ++i)
        {
            correction(i, cx, cy);
            points[i][0] -= cx;
            points[i][1] -= cy;
            if (i + 1 != kPoints - 1)
            {
                points[i + 1][0] += cx;
                points[i + 1][1] += cy;
            }
        }
    }
}

// ModulesView

ModulesView::ModulesView(ModuleAPI* owner, MainComponent& main_, bool desk_)
    : View(owner), main(main_), chainLayout(owner), twoRowsLayout(owner), dawLayouter(owner), desk(desk_)
{
    // The scroll limits set below hold just until DrawFrame works them out from the strip's real
    // width.
    atlasIndex = 1;
    stripScroll.minimum = -1.0;
    stripScroll.maximum = 0.0;
    stripScroll.rows = 1;
    stripScroll.snap = false;
    stripScroll.stepOnClick = false;

    if (ModuleAPI* api = GetAPI())
    {
        stripTexture = api->NewTexture(SecretTexture::kDrawnTexture);
        dimmingTexture = api->NewTexture(SecretTexture::kDrawnTexture);
        shadowTexture = api->NewTexture(SecretTexture::kDrawnTexture);
    }
    // The picture is recorded once and covers the unit square, so it stretches to whatever cell it
    // is laid over.
    if (dimmingTexture != nullptr)
    {
        DrawCommandBuffer& layer = dimmingTexture->GetLayer(kColourLayer);
        layer.SetColour(0x80000000u);
        layer.FillRect(0, 0, 1, 1, 0);
    }
    if (shadowTexture != nullptr)
    {
        DrawCommandBuffer& layer = shadowTexture->GetLayer(kColourLayer);
        GradientSpec g;
        g.count = 3;
        // Both x values are 0.5 while y runs from 0 to 0.5, so the shadow changes from top to
        // bottom and is even across its width.
        g.x1 = 0.5f, g.y1 = 0.0f, g.x2 = 0.5f, g.y2 = 0.5f;
        g.colours[0] = 0x00000000u, g.colours[1] = 0x60000000u, g.colours[2] = 0xA0000000u;
        g.positions[0] = 0, g.positions[1] = 90, g.positions[2] = 100;
        layer.SetGradient(g);
        layer.FillRect(0, 0, 1, 1, 0);
        layer.mode = 1;
    }
    // Remembers which patch this view stands for. Draw compares these three values each frame and
    // returns false once one of them differs.
    if (owner != nullptr)
        if (const CurrentPatchInfo* patch = owner->GetCurrentPatch())
        {
            patchPath = patch->path;
            patchMode = patch->rows;
            patchId = patch->serial;
        }
}

// The panels' views were made for this view through CreateView and are held as plain pointers, so
// they are destroyed here.
ModulesView::~ModulesView()
{
    for (auto& [host, view] : fixedPanels)
        View::Destroy(view);
}

// Null for indices out of range and for a slot without a rope. The rope stays owned by cables, and
// UpdateCables may delete it in a later frame.
const CableRope* ModulesView::Rope(int host, int slot) const noexcept
{
    if (host < 0 || host >= kCableHosts || slot < 0 || slot >= kCableSlots)
        return nullptr;
    return cables[host][slot].get();
}

View* ModulesView::FixedPanel(int host) const noexcept
{
    const auto found = fixedPanels.find(host);
    return found != fixedPanels.end() ? found->second : nullptr;
}

// Reads geometry.mode, so DrawFrame has to set the mode before it asks for the layouter.
Layouter& ModulesView::CurrentLayouter() noexcept
{
    if (geometry.mode == 2)
        return twoRowsLayout;
    if (geometry.mode >= 5)
        return dawLayouter;
    return chainLayout;
}

// The result is at least 1, which DrawFrame and the cable drawing rely on when they divide by the
// mode.
std::int32_t ModulesView::LayoutMode(const std::string& path, std::int32_t mode) noexcept
{
    if (mode < 1 || path.find(" MINI") != std::string::npos)
        return 1;
    return mode;
}

bool ModulesView::UsesPlaceholder(const std::string& path) noexcept
{
    return path.find(" MINI") == std::string::npos && path != "INTRODUCTION";
}

// Returns false only when the current patch is no longer the one this view was made for; a frame
// that is skipped still returns true.
bool ModulesView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;
    std::unique_lock<RecursivePriorityMutex> hold;
    if (RecursivePriorityMutex* lock = api->GetPlayerLock())
    {
        // Trying instead of waiting keeps the drawing thread from standing still during a load.
        // Once taken, the lock is held until Draw returns.
        hold = std::unique_lock<RecursivePriorityMutex>(*lock, std::try_to_lock);
        if (!hold.owns_lock())
            return true; // a patch is loading
    }
    if (const CurrentPatchInfo* patch = api->GetCurrentPatch())
        if (patch->path != patchPath || patch->rows != patchMode || patch->serial != patchId)
            return false;
    DrawFrame(parent, input, keys);
    // The map holds plain pointers to module records, so it is emptied while the lock is still
    // held.
    slots.clear();
    return true;
}

void ModulesView::DrawFrame(const SpriteEntry& a, InputSnapshot& input, const KeyPressList& keys)
{
    ModuleAPI& api = *GetAPI();
    // The offset runs from 0, with the strip just below the header, to 1, with the strip slid
    // down. It belongs to the main component, so changes made here reach its other users.
    ScrollState& panel = main.slideInScroll;

    for (const Keys::KeyPress& key : keys)
        if (key.character == 't')
        {
            const SpriteEntry d = api.MakeDisplaySprite();
            // Only gives the panel a push towards the other end, a quarter of the display's
            // height: on a display of 800, offset 0.7 gets -200.
            panel.velocity = (panel.offset > 0.5 ? -0.25 : 0.25) * d.h;
            panel.active = true;
        }

    const std::string& path = patchPath;
    Geometry& g = geometry;
    g.mode = LayoutMode(path, patchMode);
    g.placeholder = UsesPlaceholder(path);
    const int m = g.mode;
    const float fm = static_cast<float>(m);

    // While the panel is slid down, a click in the view's lowest part sends it back up. The frame
    // ends there, before any panel or module is framed.
    if (panel.offset > 0.5 && Clicked(input, a.x, a.y + (1.0f - 0.1f / fm) * a.h, a.w, 0.1f / fm * a.h))
    {
        panel.velocity = -0.25 * api.MakeDisplaySprite().h;
        panel.active = true;
        return;
    }

    const HostSettings* style = main.GetStyle();
    g.aspect = style != nullptr && style->lockedStyle != 0 ? 1.0f : 1.167f;
    if (m < 4)
    {
        // Header, rows and foot fill the height exactly: mode 2 gives rows of 0.4, a header of
        // 0.08 and a foot of 0.12, so 0.08 + 0.8 + 0.12 = 1. From mode 4 on header and foot are as
        // high as a row: mode 4 makes six parts of 1/6.
        g.k = 1.0f / (fm + 0.5f);
        g.header = 0.2f * g.k;
        g.foot = 0.3f * g.k;
    }
    else
        g.k = g.header = g.foot = 1.0f / (fm + 2.0f);
    const float p = static_cast<float>(panel.offset);
    const float hs = g.k * a.h;
    // Sliding moves the strip's top by the height less the foot: in mode 2 from 0.08 to 0.96 of
    // the view.
    const float ys = a.y + a.h * (g.header + (1.0f - g.foot) * p);
    g.rowHeight = hs;
    g.stripTop = ys;

    for (const std::int32_t host : kFixedHosts)
    {
        const ModuleSlotRecord* record = api.GetModuleSlotRecord(host);
        // A panel is made in the first frame in which its host has a module, then kept. If no view
        // comes back nothing is stored, and the next frame tries again.
        if (record != nullptr && record->moduleId.load() != 0 && fixedPanels.find(host) == fixedPanels.end())
            if (View* view = main.CreateView(3, host))
                fixedPanels.emplace(host, view);
    }

    slots.clear();
    api.ListModuleSlots(slots);
    ModuleTreeNode* tree = api.GetModuleTree();
    Layouter& layouter = CurrentLayouter();
    RowWidths measured;
    MeasureArgs measure;
    measure.scale = moduleScale;
    measure.slots = &slots;
    measure.mode = m;
    measure.placeholder = g.placeholder;
    if (tree != nullptr)
        layouter.Measure(*tree, measured, measure);
    // Adds room for half a unit, since a unit takes a third of the scale: 0.85 / 6 is about 0.14
    // row units. It goes to the row the measuring ended on, so it must come before Widest.
    if (g.placeholder)
        measured.Current() += moduleScale / 6.0f;
    const float W = measured.Widest();

    const float ws = hs / g.aspect * W;
    // The share of the view's width the strip leaves free. In a view of 1000 pixels, a strip of
    // 800 gives 0.2 and is pinned at 0.1, centred; one of 1500 gives -0.5, and the offset may run
    // from -0.5, where the right ends meet, to 0.
    const float r = a.w > 0.0f ? (a.w - ws) / a.w : 0.0f;
    if (r > 0.0f)
        stripScroll.minimum = stripScroll.maximum = r / 2.0f;
    else
    {
        stripScroll.minimum = r;
        stripScroll.maximum = 0.0;
    }
    // The limits change with the strip's width, so an offset from the last frame can lie outside
    // them.
    stripScroll.offset = std::clamp(stripScroll.offset, stripScroll.minimum, stripScroll.maximum);
    const float xs = a.x + a.w * static_cast<float>(stripScroll.offset);
    g.stripX = xs;
    g.stripWidth = ws;
    panel.minimum = 0.0;
    panel.maximum = 1.0;

    SpriteEntry light;
    light.kind = static_cast<std::int32_t>(SpriteKind::Lighting);
    light.x = 0.5f, light.y = -0.5f, light.w = 1.0f, light.h = 0.075f;
    api.AddColouredSprite(light);

    FramePanels(a, input, keys);

    // With nothing to place, the fixed panels framed so far are still published. Leaving here also
    // keeps a strip of zero width from the steps below.
    if (W == 0.0f || tree == nullptr)
    {
        api.PublishGrid();
        return;
    }

    strip = SpriteEntry{};
    strip.x = xs, strip.y = ys, strip.w = ws, strip.h = hs;
    strip.texture = stripTexture;

    if (ModuleAPI* layouterAPI = layouter.GetAPI())
    {
        // The layouter collects into its own ModuleAPI, which is emptied before placing so that
        // the last frame's sprites are not copied again.
        layouterAPI->ClearSprites();
        // Placing starts from fresh widths, because it advances along the rows anew and counts in
        // fractions of the strip, not in row units.
        RowWidths placed;
        PlaceArgs place;
        place.scale = moduleScale;
        place.aspect = g.aspect;
        place.shrink = kModuleShrink;
        place.parent = a;
        place.strip = strip;
        place.slots = &slots;
        place.main = &main;
        place.input = &input;
        place.keys = &keys;
        place.mode = m;
        place.placeholder = g.placeholder;
        place.dimming = dimmingTexture;
        layouter.Place(*tree, placed, place);
        for (const SpriteEntry& s : layouterAPI->GetSprites())
            api.AddSprite(s);
        // Without these copies the drop and cable steps below would not find the modules'
        // controls.
        for (const ControlRegion& region : layouterAPI->GetControlRegions())
            api.AddControlRegion(region);
    }

    constexpr float kShadowDepth = 0.5f;
    PlaceTexture(api, MovedTo({}, xs, ys - kShadowShare * hs, ws, kShadowShare * hs), kShadowDepth, shadowTexture);
    // Each shadow ends at its row's lower edge: for rows of 200 pixels it covers the last 4.
    if (m <= 3)
        for (int row = 0; row < m; ++row)
            PlaceTexture(api, MovedTo({}, xs, ys + (row + 1 - kShadowShare) * hs, ws, kShadowShare * hs), kShadowDepth,
                         shadowTexture);

    // Order matters here: NewCable marks a drag as handled when it pulls a cable, and Scroll,
    // coming after it, then leaves the strip alone.
    Drop(tree, input);
    UpdateCables();
    NewCable(input);
    Scroll(a, input);
    api.PublishGrid();
}

void ModulesView::FramePanels(const SpriteEntry& a, InputSnapshot& input, const KeyPressList& keys)
{
    ModuleAPI& api = *GetAPI();
    const Geometry& g = geometry;
    const float fm = static_cast<float>(g.mode);
    const SpriteEntry display = api.MakeDisplaySprite();
    // Frames a panel's view, then copies its sprites and regions into this view's ModuleAPI. A
    // host without a panel is passed over.
    const auto frame = [&](std::int32_t host, float x, float y, float w, float h) {
        View* view = FixedPanel(host);
        if (view == nullptr)
            return;
        SpriteEntry placement = display;
        placement.x = x, placement.y = y, placement.w = w, placement.h = h;
        view->Frame(placement, input, keys);
        for (const SpriteEntry& s : view->GetSprites())
            api.AddSprite(s);
        if (ModuleAPI* viewAPI = view->GetAPI())
            for (const ControlRegion& region : viewAPI->GetControlRegions())
                api.AddControlRegion(region);
    };
    const auto lighting = [&](float x, float y, float w, float h) {
        SpriteEntry light;
        light.kind = static_cast<std::int32_t>(SpriteKind::Lighting);
        light.x = x, light.y = y, light.w = w, light.h = h;
        api.AddColouredSprite(light);
    };
    // The foot hangs on the strip's top, so panels 32 and 33 slide along with the rows, while
    // panel 34 keeps its place at the head of the view.
    const float foot = g.stripTop + fm * g.rowHeight;
    frame(32, a.x, foot, 0.31f * a.w, 0.3f * g.rowHeight);
    if (FixedPanel(33) != nullptr)
        lighting(0.3f, std::pow(1.2f, 1.0f / fm), 1.0f, 0.35f / fm);
    frame(33, a.x + 0.33f * a.w, foot, 0.66f * a.w, 0.3f * g.rowHeight);
    if (FixedPanel(34) != nullptr)
        lighting(0.5f, -0.3f / fm, 1.0f, 0.075f);
    frame(34, a.x, a.y, a.w, g.header * a.h);
}

// Works over several frames: during the drag it notes the place under the pointer, and in the
// first frame after it sends the move. draggedId is set only over a place, so a drag that never
// met one moves nothing.
void ModulesView::Drop(ModuleTreeNode* tree, InputSnapshot& input)
{
    if (input.handled != 0)
        return;
    ModuleAPI& api = *GetAPI();
    std::int32_t tag = 0;
    SpriteEntry picture;
    if (input.dragging != 0 && api.GetInputRecord(&tag, &picture))
    {
        // Cleared each frame, so that a place the pointer has left again does not stay the target.
        targetModule = 0;
        const float px = static_cast<float>(input.x + input.dragX);
        const float py = static_cast<float>(input.y + input.dragY);
        const ControlRegion* last = nullptr;
        // The search goes on after a hit, so where places overlap the last one in the list wins. A
        // region names its host by processor index, and the slots turn that into the module's id.
        for (const ControlRegion& region : api.GetControlRegions())
        {
            if (region.kind != kDropPlaceKind || !Inside(region.rectangle, px, py))
                continue;
            for (const auto& [id, record] : slots)
                if (record != nullptr && record->processorIndex.load() == region.host)
                {
                    targetModule = static_cast<std::int32_t>(id);
                    targetChild = region.slot;
                    draggedId = tag;
                    last = &region;
                    break;
                }
        }
        if (last != nullptr)
        {
            // Over a place the dragged picture snaps to its corner; elsewhere it stays where the
            // input record put it.
            picture.x = last->rectangle.x;
            picture.y = last->rectangle.y;
        }
        api.AddSprite(picture);
        return;
    }
    if (input.dragging != 0 || draggedId == 0)
        return;
    // The command finds the place by chain and index when it runs: a patch load meanwhile
    // replaces the tree and its nodes.
    if (targetModule == 0)
        api.MovePluginTo(draggedId, ChainPosition{}, 7);
    else
    {
        if (tree == nullptr || tree->FindChild(targetModule) == nullptr)
            return; // the target left the patch: nothing moves
        if (targetChild >= 0)
            api.MovePluginTo(draggedId, ChainPosition{targetModule, targetChild}, 7);
    }
    // Forgetting the drag keeps the next frame from sending the move again.
    draggedId = targetModule = targetChild = 0;
}

// Returns the first match, or null when the control was not framed in this frame. The pointer
// leads into the ModuleAPI's region list and should not be kept beyond the frame.
const ControlRegion* ModulesView::RegionOf(std::int32_t host, std::int32_t slot) const
{
    for (const ControlRegion& region : GetAPI()->GetControlRegions())
        if (region.host == host && region.slot == slot)
            return &region;
    return nullptr;
}

// Gives the region's centre in fractions of the strip, with y counted in rows: on a strip at x
// 100, 800 wide, a region at 300, 20 wide, gives 210 / 800 = 0.2625. Scrolling therefore does not
// shake the ropes. When it returns false, x and y may be unset.
bool ModulesView::StripPoint(const ControlRegion& region, float& x, float& y) const
{
    const SpriteEntry& r = region.rectangle;
    if (!(strip.w > 0.0f) || !(strip.h > 0.0f))
        return false;
    x = (r.x + r.w / 2 - strip.x) / strip.w;
    y = (r.y + r.h / 2 - strip.y) / strip.h;
    return std::isfinite(x) && std::isfinite(y);
}

// Where regions lie inside each other the smallest is taken, so a control of 20 x 20 wins over a
// surface of 200 x 300 around it. On equal areas the earlier region stays.
template <typename Accept>
const ControlRegion* ModulesView::SmallestRegion(float x, float y, Accept accept) const
{
    const ControlRegion* best = nullptr;
    double bestArea = 0.0;
    for (const ControlRegion& region : GetAPI()->GetControlRegions())
    {
        if (!accept(region) || !Inside(region.rectangle, x, y))
            continue;
        const double area = Area(region);
        if (best == nullptr || area < bestArea)
        {
            best = &region;
            bestArea = area;
        }
    }
    return best;
}

void ModulesView::UpdateCables()
{
    ModuleAPI& api = *GetAPI();
    for (int h = 0; h < kScannedHosts; ++h)
    {
        const ParameterSlot* row = api.GetEditRow(h);
        if (row == nullptr)
            continue;
        for (int s = 0; s < kCableSlots; ++s)
        {
            const ParameterSlot& slot = row[s];
            // A rope is filed under the slot the cable ends on, and that slot names its source; a
            // slot thus has at most one rope.
            std::unique_ptr<CableRope>& rope = cables[h][s];
            if (slot.type != SlotType::Cable)
            {
                rope.reset();
                continue;
            }
            const ControlRegion* source = RegionOf(slot.sourceHost, slot.sourceParameter);
            const ControlRegion* target = RegionOf(h, s);
            float sx, sy, tx, ty;
            // When an end is not framed, an existing rope keeps its last ends and is still drawn;
            // a new one waits until both ends are found.
            if (source == nullptr || target == nullptr || !StripPoint(*source, sx, sy) || !StripPoint(*target, tx, ty))
                continue;
            if (rope == nullptr)
                rope = std::make_unique<CableRope>(sx, sy, tx, ty);
            else
            {
                // Only the end points jump to the controls; the inner points follow through
                // Simulate, which makes the rope swing.
                rope->points[0][0] = sx, rope->points[0][1] = sy;
                rope->points[CableRope::kPoints - 1][0] = tx, rope->points[CableRope::kPoints - 1][1] = ty;
            }
        }
    }
    SetSpriteColour(kRopeColour);
    const float thickness = 0.01f / static_cast<float>(geometry.mode);
    for (auto& row : cables)
        for (std::unique_ptr<CableRope>& rope : row)
            if (rope != nullptr)
            {
                // One step per drawn frame, so the ropes' speed follows the frame rate.
                rope->Simulate();
                DrawRope(&rope->points[0][0], CableRope::kPoints, thickness);
            }
}

void ModulesView::DrawRope(const float* points, int count, float thickness)
{
    ModuleAPI& api = *GetAPI();
    // The points are fractions of the strip, so the strip's rectangle goes in just ahead of the
    // curve.
    api.AddColouredSprite(strip);
    api.AddColouredSprite(MakeCurveSprite(static_cast<std::int32_t>(SpriteKind::PointLine),
                                          {points, count, thickness, 1.0f, 0.0f, 1.0f}, 0));
}

void ModulesView::NewCable(InputSnapshot& input)
{
    if (input.handled != 0 || input.dragging == 0)
    {
        sourceHost = sourceSlot = -1;
        return;
    }
    ModuleAPI& api = *GetAPI();
    const float pressX = static_cast<float>(input.x), pressY = static_cast<float>(input.y);
    // The source is looked up at the point of the press and then kept for the whole drag, however
    // far the pointer goes.
    if (sourceHost < 0)
    {
        const ControlRegion* source =
            SmallestRegion(pressX, pressY, [](const ControlRegion& r) { return IsCableSourceKind(r.kind); });
        if (source == nullptr)
            return;
        sourceHost = source->host;
        sourceSlot = source->slot;
        sourceKind = source->kind;
    }
    input.handled = 1;
    const float px = static_cast<float>(input.x + input.dragX), py = static_cast<float>(input.y + input.dragY);
    const std::int32_t kind = sourceKind;
    const ControlRegion* target = SmallestRegion(px, py, [kind](const ControlRegion& r) { return Fits(kind, r.kind); });
    // A slot of kind 4 or 7 fits its own kind, so the source can turn up as its own target; such a
    // drop connects nothing.
    const bool own = target != nullptr && target->host == sourceHost && target->slot == sourceSlot;
    if (target != nullptr && input.dropped != 0 && !own)
        api.ConnectSlot(sourceHost, sourceSlot, target->host, target->slot);

    // Looked up again each frame, because the control moves with the strip.
    const ControlRegion* source = RegionOf(sourceHost, sourceSlot);
    if (source == nullptr || !(strip.w > 0.0f) || !(strip.h > 0.0f))
        return;
    float sx, sy, ex, ey;
    if (!StripPoint(*source, sx, sy))
        return;
    // Over a fitting slot the cable's end snaps to the slot's centre; otherwise it follows the
    // pointer, converted to the same strip fractions.
    if (target == nullptr || !StripPoint(*target, ex, ey))
    {
        ex = (px - strip.x) / strip.w;
        ey = (py - strip.y) / strip.h;
    }
    newCable[0][0] = sx, newCable[0][1] = sy;
    newCable[1][0] = ex, newCable[1][1] = ey;
    SetSpriteColour(kNewCableColour);
    SpriteEntry frame = strip;
    frame.texture = nullptr;
    api.AddColouredSprite(frame);
    api.AddColouredSprite(
        MakeCurveSprite(static_cast<std::int32_t>(SpriteKind::PointLine),
                        {&newCable[0][0], 2, 0.01f / static_cast<float>(geometry.mode), 1.0f, 0.0f, 1.0f}, 0));
}

void ModulesView::Scroll(const SpriteEntry& a, InputSnapshot& input)
{
    if (input.handled != 0)
        return;
    ModuleAPI& api = *GetAPI();
    ScrollState& panel = main.slideInScroll;
    SpriteEntry area = strip;
    area.texture = nullptr;
    // The strip's height is that of one row, so it is multiplied to let the scrolling react on all
    // rows.
    area.h = static_cast<float>(geometry.mode) * strip.h;
    if (panel.offset < 0.5)
    {
        if (desk)
            api.Seek(true, std::fabs(input.wheelX) > std::fabs(input.wheelY) ? input.wheelX : 0.0);
        else
            UpdateSideways(stripScroll, input, area, a.w);
    }
    if (input.handled != 0)
        return;
    ScrollSelectorWheel(panel, input, area);
    if (input.handled != 0)
        return;
    // Measured from the view's lower edge, so unlike the panels in the foot these click areas do
    // not slide with the strip.
    const float footY = a.y + (1.0f - geometry.foot) * a.h;
    const float footH = geometry.foot * a.h;
    if (Clicked(input, a.x, footY, 0.1f * a.w, footH))
    {
        // The foot's left tenth jumps to the strip's start and its right tenth to its end. Zero
        // velocity keeps the strip from coasting on, and for a centred strip both limits are
        // equal, so nothing moves.
        stripScroll.position = stripScroll.offset = stripScroll.maximum;
        stripScroll.velocity = 0.0;
    }
    else if (Clicked(input, a.x + 0.9f * a.w, footY, 0.1f * a.w, footH))
    {
        stripScroll.position = stripScroll.offset = std::min(stripScroll.minimum, stripScroll.maximum);
        stripScroll.velocity = 0.0;
    }
}

} // namespace ambrin
