#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/effects/XYPadTracking.h"

#include <array>
#include <cstdint>

namespace ambrin {

class TidewellEngine;

namespace Vivivadovo {

// The "Vivivadovo" stage (a preview): three sources placed on a stage, each source's recorded
// path walked forward and back in step with the transport's block index. Source 1 can be
// picked and dragged; the drag is recorded by the XY tracking into the module's private slots.
// It leaves audio and notes alone; its whole behaviour is its panel.
//
// User-interface thread only. The block index is read as an atomic value and the player's
// processor table through its entries' short guard, which the audio thread only tries.
class VivivadovoModule : public TidewellModule
{
public:
    static constexpr int kSlots = 100;
    static constexpr int kSources = 3;

    VivivadovoModule(ModuleAPI& api, TidewellEngine& engine);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    // The trail point a source shows at block index c: walked forward and back, one point per
    // block; (0.5, 0.5) for an empty trail.
    static XYPoint ShownPoint(const XYPadState& source, std::int64_t c) noexcept;
    // The stage area of a panel rectangle.
    static SpriteEntry StageOf(const SpriteEntry& area) noexcept;
    // A source's marker square on the stage.
    static SpriteEntry MarkerOf(const SpriteEntry& stage, XYPoint point) noexcept;

    TidewellEngine& engine;
    TidewellFrame outputFrame;
    bool measuring = false;
    std::int32_t blocks = 0;
    std::int32_t sampleRate = 0;
    SecretTexture* panelTextures[4] = {}; // the first is the banner
    ParameterSlot slots[kSlots];
    std::int32_t selected = -1; // the picked source, or -1
    XYPadState sources[kSources];
    std::array<float, 256> buffer{};

private:
    // Whether the player's table holds a processor in any entry from..to; false without a
    // player. Each entry is read under its short guard, which the audio thread only tries.
    bool HoldsProcessor(int from, int to) const noexcept;
};

} // namespace Vivivadovo

class VivivadovoProcessor : public ModuleHostProcessor
{
public:
    VivivadovoProcessor(ModuleAPI& api, TidewellEngine& engine, int hostIndex);
};

} // namespace ambrin
