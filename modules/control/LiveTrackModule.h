#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "modules/control/NoteRecorder.h"

namespace ambrin {

// The long-form note recorder (up to 999 seconds), shown as a scrolling piano roll over the
// degrees of the major scale. It also plays, in its right channel, the audio a recording was
// transcribed from.
class TrackModule : public LiveTracks::LiveTracksModule
{
public:
    static constexpr int kMaxSeconds = 999;
    static constexpr int kLeftArrow = 0xF702;
    static constexpr int kRightArrow = 0xF703;

    TrackModule(ModuleAPI& api, const LoadData& state);

    // The zoom after a wheel step, kept within 1..10.
    static double StepZoom(double zoom, float step) noexcept;
    // The anchor after the panel's key events: each arrow without modifiers moves it a beat.
    static float MoveAnchor(float anchor, const KeyPressList& keys) noexcept;
    // The x fractions (0..1, before zoom and scroll) of the beat lines of a loop of beats.
    static std::vector<float> BeatLines(double beats);

    void RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& keys,
                     RenderLoop* views) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    PanelStyle GetPanelStyle() override;
    // Offers the input-only view as well as the panel: the recorders' wheel handler works on
    // a page that shows no panel.
    bool ReservedModuleToggle(bool) override { return true; }

    // The x of a loop fraction on the panel at a phase and zoom: the playing position is at 0.33.
    static float RollX(double fraction, float phase, double zoom) noexcept;
    // The height on the panel of a scale degree: 1 at degree 10, 0 at degree 50.
    static float RollY(float degree) noexcept;

    double zoom = 1.0;
    std::int32_t audioBlock = 0;  // blocks of imported audio already played
    std::int32_t audioOffset = 0; // samples played of the current block

private:
    void DrawRoll(const SpriteEntry& area);

    SecretTexture* backgroundTexture;
};

class LiveTrackProcessor : public ModuleHostProcessor
{
public:
    LiveTrackProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
