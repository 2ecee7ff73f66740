#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace ambrin {

struct LoadData;

// The head of a module chain: names the chain, shows the modules of its positions as plates,
// opens the slot-content browser on a position, lets a module be dragged out of one, switches
// the chain on and off and carries its colour. Slot 0 is the enable switch, slots 1 to 6 the
// positions and slot 8 the chain's input connection. While disabled, the frame leaving it has
// no notes and its audio is silence.
//
// The chain's node is looked up in the module tree every frame under a try-lock of the player
// lock (the panel runs under the processor's lock, which comes after the player's): only the
// ids are kept, never a node, since a patch load frees the tree and EnsureChildCount moves it.
// A frame that cannot take the lock keeps the previous frame's ids.
class ChainModule : public TidewellModule
{
public:
    static constexpr int kPositions = 6;
    static constexpr int kEnableSlot = 0;
    static constexpr int kInputSlot = 8;
    static constexpr int kCableType = 111;
    static constexpr int kAmpHost = 3;
    static constexpr int kAmpChainHost = 12;

    ChainModule(ModuleAPI& api, const LoadData& state);

    // Every new chain head lowers the process-wide hue by 10/57 of a turn, wrapping below -0.5,
    // and takes the result; 0.15 at program start. Chains are created one at a time by the
    // factory's callers.
    static std::atomic<float> hueCounter;

    // The plate text of a module's type name: a path's file name without extension, "Cabinet",
    // "Reverb", a backing track's file name (or "Backing Track"), "... " and the last 26 code
    // points of a name of 31 or more, else the name.
    static std::string PositionLabel(const std::string& name);
    // The chain's title by its host and the module type in host 3.
    static std::string Title(int host, std::string_view hostThreeType);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    bool IsBypassed() override;
    bool UsesEngineParameters() override { return true; }
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    TidewellFrame ownFrame;
    SecretTexture* wheelTexture = nullptr;
    SecretTexture* positionTextures[kPositions] = {};
    // Positions shown: 6 for chains of the main rack (host index below 21), else 4.
    std::int32_t visiblePositions = 4;
    // What each plate shows now: its module's type name and whether it was empty or bypassed.
    std::string cachedNames[kPositions];
    bool cachedIdle[kPositions] = {};
    std::uint32_t colour = 0; // red in the lowest byte, then green, blue, alpha
    float hue = 0.0f;
    float saturationPick = 0.75f;
    float valuePick = 0.75f;
    bool pickerOpen = false;

    // From the last look-up of the chain in the module tree.
    bool chainFound = false;
    std::int32_t firstPosition = 1; // 2 when child 1 of the chain is a nested chain head
    bool positionExists[kPositions] = {};
    std::int32_t positionIds[kPositions] = {};

private:
    // The look-up; false when the player lock was busy (the ids stay).
    bool FindChain();
    bool AmpForm();
    void ForgetPlates();
    float EnableValue(const ParameterSlot* row) const noexcept;
    void DrawPositions(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input);
    void DrawPicker(const SpriteEntry& area, InputSnapshot& mouse);
    void PaintWheel();
};

class ChainProcessor : public ModuleHostProcessor
{
public:
    ChainProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
