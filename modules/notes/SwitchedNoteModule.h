#pragma once

#include "engine/modules/TidewellModule.h"

#include <cstdint>

namespace ambrin {

// A note module with an enable switch in slot 0, drawn across the panel's foot and lit while
// the module hands notes on. The switch is kept in the state text as "enabled" (its value, or
// the cable that drives it). Derived modules store their own slot defaults, read their state
// at the end of their constructors (LoadModuleState) and add their own state lines after the
// switch's.
class SwitchedNoteModule : public TidewellModule
{
public:
    static constexpr int kEnableSlot = 0;
    static constexpr std::uint8_t kPlainIcon = 32;

    // Kind 2; slot 0 defaults to on and is marked as an on/off control (kind 3).
    explicit SwitchedNoteModule(ModuleAPI& api);

    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // True when there is a state tree; an "enabled" entry sets slot 0 (a number clamped to
    // 0..1, or a cable), and without one the switch keeps its value.
    bool LoadState(const LoadData& data) override;
    // Exactly when slot 0's value is 0.0; the rack's views ask it, the frame operation does not.
    bool IsBypassed() override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    // The base panel, the module's own controls, then the enable switch.
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // Slot 0 as a jack while cabled, else as a plain button; other slots paint nothing here.
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // Whether slot 0 of the edit row enables the module now (a NaN does not).
    bool IsEnabled() const noexcept;

    std::int32_t sampleRate = 0;

protected:
    // The panel's controls between the base panel and the switch.
    virtual void DrawControls(const SpriteEntry&, InputSnapshot&) {}
    // Whether the module held notes after the last frame (read without a lock).
    virtual bool HoldsNotes() const noexcept = 0;
};

} // namespace ambrin
