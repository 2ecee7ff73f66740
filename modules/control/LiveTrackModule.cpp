#include "modules/control/LiveTrackModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "modules/control/PanelHelpers.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TrackModule::TrackModule(ModuleAPI& api_, const LoadData& state) : LiveTracksModule(api_, kMaxSeconds, state)
{
    knobLetter = true;
}

double TrackModule::StepZoom(double z, float step) noexcept { return std::clamp(z + step, 1.0, 10.0); }

float TrackModule::MoveAnchor(float a, const KeyPressList& keys) noexcept
{
    for (const Keys::KeyPress& key : keys)
    {
        if ((key.modifiers & 0xF) != 0)
            continue;
        if (key.keyCode == kLeftArrow)
            a -= 1.0f;
        else if (key.keyCode == kRightArrow)
            a += 1.0f;
    }
    return a;
}

std::vector<float> TrackModule::BeatLines(double beats)
{
    std::vector<float> lines;
    if (!(beats > 0.0))
        return lines;
    for (int i = 0; i < 40; ++i)
        lines.push_back(static_cast<float>(i / beats));
    return lines;
}

TidewellFrame* TrackModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    StereoBlock* stereo = value->ToStereo();
    if (stereo == nullptr)
        return frame;
    std::fill(std::begin(stereo->left), std::end(stereo->left), 0.0f);
    std::fill(std::begin(stereo->right), std::end(stereo->right), 0.0f);
    if (playing != 0 && api.GetTransport().playing && busy.load(std::memory_order_acquire) == 0)
    {
        // Advance by the samples played, so short blocks skip nothing.
        const std::size_t from = static_cast<std::size_t>(audioBlock) * kFrameSamples + audioOffset;
        const int count = std::clamp(value->count, 0, kSignalBlockSize);
        for (int i = 0; i < count && from + static_cast<std::size_t>(i) < importedAudio.size(); ++i)
            stereo->right[i] = importedAudio[from + static_cast<std::size_t>(i)];
        audioOffset += count;
        audioBlock += static_cast<std::int32_t>(audioOffset / kFrameSamples);
        audioOffset %= kFrameSamples;
    }
    return frame;
}

void TrackModule::RenderPanel(const SpriteEntry&, InputSnapshot& mouse, const KeyPressList& keys, RenderLoop*)
{
    if (mouse.dragging == 0 && std::abs(mouse.wheelY) > std::abs(mouse.wheelX))
        zoom = StepZoom(zoom, mouse.wheelY);
    anchor.store(MoveAnchor(anchor.load(), keys));
}

PanelStyle TrackModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 20.0f;
    style.colour = 0xff000000;
    style.extra = 1;
    style.panelKind = 1;
    return style;
}

LiveTrackProcessor::LiveTrackProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "LiveTrack", "LiveTrack", hostIndex)
{
    auto* track = std::make_unique<TrackModule>(api, state).release();
    track->panelLock = &lock;
    module = track;
}
