/*
 * Draws three moving sources on a stage and lets the first be dragged along a new path, while
 * audio passes through. On each redraw DrawPanel reads the block index once, handles a press, then
 * tracking or release, and draws paths and markers last, so the picture already shows that frame's
 * input. The state shared between these steps is selected, each source's trail and engaged flag,
 * and the module's private slots 0 and 1. The knobs below work on the edit row instead, not on
 * those private slots.
 */
#include "modules/effects/VivivadovoModule.h"

#include "engine/core/TransportState.h"
#include "engine/modules/Widgets.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "modules/effects/LatencyMeasureModule.h"
#include "render/DrawCommandBuffer.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>

namespace ambrin {

namespace Vivivadovo {

namespace {

constexpr std::uint32_t kBannerColour = 0xff00b0b0;
constexpr float kPathThickness = 0.03f;
constexpr int kPicked = 0; // only source 1 can be picked

// A fresh slot of the given type: the default value fields and nothing else.
ParameterSlot FreshSlot(std::int32_t type) noexcept
{
    ParameterSlot slot;
    slot.type = type;
    return slot;
}

bool Inside(const InputSnapshot& mouse, const SpriteEntry& r) noexcept
{
    return PointerInside(mouse, r.x, r.y, r.w, r.h);
}

} // namespace

VivivadovoModule::VivivadovoModule(ModuleAPI& api_, TidewellEngine& e) : TidewellModule(api_, 1), engine(e)
{
    for (SecretTexture*& texture : panelTextures)
        texture = api.NewTexture(1);
    const float xs[] = {0.3f, 0.5f, 0.7f};
    for (int i = 0; i < kSources; ++i)
    {
        XYPadState& s = sources[i];
        // The source keeps a pointer back to the module, so the module must not move in memory.
        s.owner = this;
        s.x = xs[i];
        s.y = 0.5f;
        // A trail of one point makes the marker stand still at its starting place until a drag is
        // recorded.
        s.trail[0] = {xs[i], 0.5f};
        s.trailCount = 1;
    }
}

// With n points the walk repeats every 2n - 1 blocks: for n = 3 the indices run 0, 1, 2, 2, 1 and
// then start over, so the last point shows twice in a row and the first once. A single point gives
// a period of 1.
XYPoint VivivadovoModule::ShownPoint(const XYPadState& source, std::int64_t c) noexcept
{
    const std::int64_t n = std::clamp<std::int64_t>(source.trailCount, 0, XYPadState::kTrailLength);
    if (n == 0)
        return {0.5f, 0.5f};
    const std::int64_t period = 2 * n - 1;
    // The second remainder brings negative block indices into range: with a period of 5, c = -1
    // gives 4, which shows point 1.
    const std::int64_t m = ((c % period) + period) % period;
    return source.trail[static_cast<std::size_t>(m < n ? m : period - m)];
}

SpriteEntry VivivadovoModule::StageOf(const SpriteEntry& area) noexcept
{
    SpriteEntry a = area;
    a.x = area.x + 0.05f * area.w;
    a.y = area.y + 0.33f * area.h;
    a.w = 0.9f * area.w;
    a.h = 0.54f * area.h;
    return a;
}

// The square is a fifth of the stage each way, centred on the point: (0.5, 0.5) covers 0.4 to 0.6.
// For a point at the rim, half of it reaches past the stage.
SpriteEntry VivivadovoModule::MarkerOf(const SpriteEntry& stage, XYPoint p) noexcept
{
    SpriteEntry m = stage;
    m.x = (p.x - 0.1f) * stage.w + stage.x;
    m.y = (p.y - 0.1f) * stage.h + stage.y;
    m.w = 0.2f * stage.w;
    m.h = 0.2f * stage.h;
    return m;
}

// Both ends are included, so to may be at most kTableSize - 1.
bool VivivadovoModule::HoldsProcessor(int from, int to) const noexcept
{
    const TidewellPlayer* player = engine.PlayerAt(0);
    if (player == nullptr)
        return false;
    for (int i = from; i <= to; ++i)
        if (!player->processorTable[i].IsEmpty())
            return true;
    return false;
}

void VivivadovoModule::DrawNamePlate(const std::string&)
{
    TidewellModule::DrawNamePlate({}); // the plate without the module's name
    if (SecretTexture* banner = panelTextures[0])
    {
        banner->ClearLayers();
        banner->PaintNoteBox("INCOMPLETE/PREVIEW");
    }
    if (namePlateTexture == nullptr)
        return;
    DrawCommandBuffer& l0 = namePlateTexture->GetLayer(kColourLayer);
    l0.FillTriangle(0xff4d4d4d, 0.1f, 0.4f, 0.5f, 0.7f, 0.9f, 0.4f);
    l0.SetColour(0xff666666);
    l0.DrawLineSegment(0.1f, 0.2f, 0.8f, 0.3f, 0.0f);
}

void VivivadovoModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const std::int64_t c = engine.GetBlockIndex();
    const SpriteEntry stage = StageOf(area);
    const bool first = HoldsProcessor(0, 0);

    const bool inside = Inside(mouse, area);
    // A pick needs a fresh press on the marker where it is shown at this block, and a processor in
    // some entry after 0. It empties the trail and recentres the source before the tracking below
    // runs, so the new path can begin in the same frame.
    if (inside && mouse.pressed != 0 && Inside(mouse, MarkerOf(stage, ShownPoint(sources[kPicked], c))) &&
        HoldsProcessor(1, TidewellPlayer::kTableSize - 1))
    {
        XYPadState& s = sources[kPicked];
        s.x = s.y = 0.5f;
        s.trailCount = 0;
        s.engaged = false;
        selected = kPicked;
    }

    if (first)
        for (int s = 0; s < kSources; ++s)
        {
            XYPadState& source = sources[s];
            // While the button is held inside the panel, only the selected source is tracked; the
            // others skip the release step.
            if (inside && mouse.down != 0)
            {
                if (selected == s)
                {
                    UpdateXYPadFromMouse(source, stage, mouse, slots[0], slots[1]);
                    mouse.handled = 1;
                }
                continue;
            }
            // Reached when the button is up or the pointer has left the panel, so leaving ends a
            // drag too. A trail of one point or none leaves the private slots as they were.
            if (source.engaged && source.trailCount > 1)
            {
                slots[0] = FreshSlot(SlotType::PairFirst);
                slots[1] = FreshSlot(SlotType::PairSecond);
            }
            source.engaged = false;
            selected = -1;
        }

    if (first)
    {
        for (const XYPadState& source : sources)
        {
            const int n = source.trailCount;
            if (n <= 0)
                continue;
            // While dragged, the whole path shows. Otherwise it grows by a point per block and
            // starts over: for n = 3 the counts run 0, 1, 2, 3, 0. The marker's walk turns back
            // instead, so the two do not stay together.
            const int shown = source.engaged ? n : static_cast<int>(((c % (n + 1)) + (n + 1)) % (n + 1));
            // The points are passed through the address of the first x, so XYPoint must stay two
            // adjacent coordinates.
            api.AddCurveOfKind(kPathThickness, 1.0f, -1.0f, stage, &source.trail[0].x, shown, 0);
        }
        // A second pass, so that markers are added after all the paths; a source being dragged
        // gets none.
        for (int s = 0; s < kSources; ++s)
            if (!sources[s].engaged)
                api.AddTextureSprite(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, MarkerOf(stage, ShownPoint(sources[s], c)),
                                     slotTextures[s]);
    }

    api.SetDrawColour(kBannerColour);
    api.AddTextureSprite(0.25f, 0.14f, 0.5f, 0.15f, 0.0f, area, panelTextures[0]);

    // Without an edit row the knob is still drawn and registered, but cannot be dragged.
    const auto knob = [&](const SpriteEntry& rect, int slot) {
        if (editRow != nullptr)
            HandleKnobDrag(api, rect, slot, editRow[slot], mouse);
        api.AddTextureSpriteIn(0.0f, 0.8f, rect, slotTextures[slot]);
        api.RegisterSlotControl(0, slot, rect);
    };
    SpriteEntry row = area;
    row.x = area.x + 0.05f * area.w;
    row.y = area.y + 0.8f * area.h;
    row.w = 0.6f * area.w;
    row.h = 0.18f * area.h;
    const float columns[] = {0.0f, 0.33f, 0.66f};
    // Puts slots 4, 5 and 6 side by side; slot 9 gets its own place at the lower right.
    for (int k = 0; k < 3; ++k)
        knob(api.MakeSprite(columns[k], 0.0f, 0.33f, 1.0f, 1.0f, row), 4 + k);
    knob(api.MakeSprite(0.66f, 0.7f, 0.33f, 0.3f, 1.0f, area), 9);
}

void VivivadovoModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr || editRow == nullptr || index < 0 || index >= 20)
        return;
    const ParameterSlot& slot = editRow[index];
    const float v = ParameterSlot::Evaluate(&slot, static_cast<float>(publishedTransport.BeatClock()));
    // The upper end of the knob's scale. A moving slot takes its largest corner, so a ramp with
    // 0.2, 0.8 and 0.5 is drawn against 0.8 however far it has run; other types, Held aside, use
    // the current value itself.
    float upper = v;
    if (slot.type == SlotType::Ramp || slot.type == SlotType::Envelope || slot.type == SlotType::EnvelopeByTime)
        upper = std::max({slot.a, slot.b, slot.c});
    else if (slot.type == SlotType::Held)
        upper = 1.0f;
    const SkinRecord record = PainterSkin(GetSkin());
    const std::uint8_t lit = highlighted ? 1 : 0;
    if (index <= 4)
    {
        if (slot.type == SlotType::Cable)
            texture->PaintSocket(' ', false, lit, record);
        else
            texture->DrawKnob(true, record, "...", nullptr, 0, v, 0.0f, upper);
    }
    else if (index <= 8)
        texture->PaintSocket(' ', false, lit, record);
    else if (index == 9)
        texture->PaintValueFace(true, v, 0.0f, upper);
    else
        PaintGreySlotFace(texture);
}

PanelStyle VivivadovoModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 4.0f;
    return style;
}

TidewellFrame* VivivadovoModule::ProcessAudio(SignalValue*, TidewellFrame* frame) { return frame; }

} // namespace Vivivadovo

VivivadovoProcessor::VivivadovoProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex)
    : ModuleHostProcessor(&parent, "Vivivadovo", "Vivivadovo", hostIndex)
{
    // The module keeps a reference to the engine, so the engine has to outlive it.
    module = std::make_unique<Vivivadovo::VivivadovoModule>(api, engine).release();
}

} // namespace ambrin
