#include "modules/control/LooperModule.h"

#include "engine/api/ProductInfo.h"
#include "engine/core/LoadData.h"
#include "engine/modules/Widgets.h"
#include "modules/control/PanelHelpers.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

} // namespace

LooperModule::LooperModule(ModuleAPI& api_, const LoadData& state)
    : LiveTracksModule(api_, kMaxSeconds, state), playTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      recordTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      clearTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      handTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
}

float LooperModule::HandAngle(double beat) noexcept
{
    return static_cast<float>(-2.0 * std::numbers::pi * (beat / 4.0 + 0.25));
}

float LooperModule::PanelWidth(int rackRows) noexcept { return rackRows < 4 ? 4.0f : 100.0f; }

PanelStyle LooperModule::GetPanelStyle()
{
    PanelStyle style;
    const CurrentPatchInfo* patch = api.GetCurrentPatch();
    style.width = PanelWidth(patch != nullptr ? patch->state : 2);
    style.colour = 0xff000000;
    style.extra = 1;
    style.panelKind = 1;
    return style;
}

void LooperModule::PaintCircle()
{
    handTexture->ClearLayers();
    const auto line = [this](float phi, float width) {
        handTexture->PaintLine(0.5f + 0.1f * std::cos(phi), 0.5f + 0.1f * std::sin(phi), 0.5f + 0.46f * std::cos(phi),
                               0.5f + 0.5f * std::sin(phi), width, 1.0f);
    };
    const float beat = currentBeat.load(std::memory_order_relaxed);
    const float fraction = beat - std::floor(beat);
    const float anchorWidth = fraction < 0.1f ? 0.5f * 0.015f / (fraction + 0.2f) : 0.0075f;
    line(HandAngle(anchor.load()), anchorWidth);
    line(HandAngle(beat), 0.015f);

    // The tracks as arcs turning with the phase, in steps of at most 0.01 turn.
    const double g = length > 0 ? length : 0;
    if (g <= 0)
        return;
    const double turnOffset = std::floor(anchor.load() + 0.5f) / 4.0 + phase.load() + 0.25;
    const int count = TrackCount();
    int steps = 0;
    for (int t = 0; t < count && steps < 128 * 12; ++t)
    {
        const LiveTracks::NoteTrack& track = Track(t);
        if (track.count <= 0)
            continue;
        const double a = track.start / g;
        const double d = track.count / g;
        const float degree = LiveTracks::ScaleDegree(scale, track.pitch[track.count / 2]);
        const float radius = 0.5f * (degree - 10.0f) / 40.0f;
        const int pieces = std::max(1, static_cast<int>(std::ceil(d / 0.01)));
        for (int i = 0; i < pieces; ++i, ++steps)
        {
            const auto from = static_cast<float>(-kTwoPi * (a - turnOffset + d * i / pieces));
            const auto to = static_cast<float>(-kTwoPi * (a - turnOffset + d * (i + 1) / pieces));
            handTexture->PaintLine(0.5f + radius * std::cos(from), 0.5f + radius * std::sin(from),
                                   0.5f + radius * std::cos(to), 0.5f + radius * std::sin(to), 0.01f, 0.75f);
        }
    }
}

void LooperModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* views)
{
    TidewellModule::DrawPanel(area, mouse, views);
    using control_panel::Place;
    if (editRow != nullptr)
    {
        DrawParameterToggle(*this, Place(area, 0.02f, 0.02f, 0.12f, 0.12f), playTexture, kPlaybackSlot, '>', mouse,
                            editRow[kPlaybackSlot].a > 0.5f ? 1.0f : 0.0f);
        DrawParameterToggle(*this, Place(area, 0.16f, 0.02f, 0.12f, 0.12f), recordTexture, kRecordSlot, 'O', mouse,
                            editRow[kRecordSlot].a > 0.5f ? 1.0f : 0.0f);
        const float beat = currentBeat.load(std::memory_order_relaxed);
        const SpriteEntry clear = Place(area, 0.86f, 0.02f, 0.12f, 0.12f);
        DrawParameterToggle(*this, clear, clearTexture, kClearSlot, 'S', mouse,
                            beat - std::floor(beat) < 0.1f ? 1.0f : 0.0f);
        if (mouse.dragging == 0 && mouse.clicked > 0 && control_panel::Hovers(mouse, clear))
            clearRequest.store(1);
        HandleKnobDrag(api, Place(area, 0.86f, 0.86f, 0.12f, 0.12f), kKnobSlot, editRow[kKnobSlot], mouse);
    }
    PaintCircle();
    api.AddTextureSprite(area.x, area.y, area.w, area.h, 1.0f, area, handTexture);
}

LooperProcessor::LooperProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Looper", "Looper", hostIndex)
{
    auto* looper = std::make_unique<LooperModule>(api, state).release();
    looper->panelLock = &lock;
    module = looper;
}
