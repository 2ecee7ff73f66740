#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "modules/control/NoteRecorder.h"

namespace ambrin {

// The short-form note recorder: at most 30 seconds a recording, drawn as a circle on which the
// loop turns like a clock (one turn is a bar of four beats). It plays no imported audio.
class LooperModule : public LiveTracks::LiveTracksModule
{
public:
    static constexpr int kMaxSeconds = 30;

    LooperModule(ModuleAPI& api, const LoadData& state);

    // The angle in radians of a hand pointing at a beat position.
    static float HandAngle(double beat) noexcept;
    // Panel width: 4 units in racks of fewer than 4 rows, else 100.
    static float PanelWidth(int rackRows) noexcept;

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* views) override;
    PanelStyle GetPanelStyle() override;
    // Offers the input-only view as well as the panel: the recorders' wheel handler works on
    // a page that shows no panel.
    bool ReservedModuleToggle(bool) override { return true; }

private:
    void PaintHands();
    void DrawArcs(const SpriteEntry& area);

    SecretTexture* handTexture;
    SecretTexture* dialTexture;
};

class LooperProcessor : public ModuleHostProcessor
{
public:
    LooperProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
