#pragma once

#include "engine/core/TransportState.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <cstdint>
#include <string>

namespace ambrin {

class TidewellEngine;
struct CurrentPatchInfo;
struct LoadData;

// The settings that belong to the patch as a whole, and the rack's header bar. Its slots let
// cables drive the tempo (0), step to the previous (1) or next (2) patch on an upward crossing
// of 0.5, and start or stop the transport (10); the host's program changes select patches by
// their place in the sorted patch list. The state text keeps the tempo and the rack's rows.
//
// Threads: ProcessAudio and ObserveFrame on the audio thread; the panel and the selectors on
// the user-interface thread under the processor's lock. The engine's tempo setting is written
// by exchange from both sides; the rack's row count lives in the patch record of the API.
class PatchSettingsModule : public TidewellModule
{
public:
    static constexpr int kTempoSlot = 0;
    static constexpr int kPatchUpSlot = 1;
    static constexpr int kPatchDownSlot = 2;
    static constexpr int kPlaySlot = 10;
    static constexpr int kMaxTempo = 300;
    static constexpr int kControlKind = 3;
    static constexpr int kControlledSlots = 20;
    static constexpr std::uint32_t kHighLoadColour = 0xFF2020A0;
    static constexpr std::uint32_t kMiddleLoadColour = 0xFF309090;
    static constexpr std::uint32_t kLowLoadColour = 0xFF308D60;

    // "0 BPM" .. "300 BPM"; choosing sets the engine's tempo. A click on the wheel opens the
    // full list instead of stepping.
    class BPMSelector final : public DarkSlotMachineSelector
    {
    public:
        explicit BPMSelector(PatchSettingsModule* module_) noexcept : DarkSlotMachineSelector(module_), module(module_)
        {
        }
        int GetItemCount() override { return kMaxTempo + 1; }
        std::string GetItemName(int index) override;
        int ReservedSelectorQuery() override;
        void Select(int index) override;
        int GetCurrent() override { return index; }

        std::int32_t index = 120;

    private:
        PatchSettingsModule* module;
    };

    // "1 ROW" .. "3 ROWS": the rack's row count in the patch record.
    class RowsSelector final : public DarkSlotMachineSelector
    {
    public:
        explicit RowsSelector(PatchSettingsModule* module_) noexcept : DarkSlotMachineSelector(module_), module(module_)
        {
        }
        int GetItemCount() override { return 3; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        // -1 for a row count below 1, the last item for 3 or more.
        int GetCurrent() override;

    private:
        PatchSettingsModule* module;
    };

    PatchSettingsModule(ModuleAPI& api, TidewellEngine& engine, const LoadData& state);

    // The CPU meter's face and the introduction note; the header bar has no name plate.
    void DrawNamePlate(const std::string& title) override;
    void RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& keys,
                     RenderLoop* views) override;
    // Keeps a copy of the block's transport for the play switch.
    void ObserveFrame(TidewellFrame* frame) override;
    // "BPM" (the tempo, or slot 0's cable), "Rows", and the cables of slots 1 and 2.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    // Transport requests, the cabled tempo, cabled patch steps and host program changes. No
    // allocation unless a command is queued.
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    // Nothing for slots 0 to 2, the play symbol for slot 10, the base's drawing for the rest.
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The header bar's title: the scan message while a scan runs; once plug-ins are known the
    // patch ("Select Patch" while none is loaded); before that the scan invitation.
    static std::string HeaderTitle(bool scanRunning, int knownPlugins, const std::string& patch,
                                   const std::string& lastScanMessage);
    // A patch path inside the product's patch folder as the path relative to it; any other
    // text unchanged.
    static std::string PatchDisplayName(const std::string& patch, const std::string& productName);
    // The sum of the 100 per-host loads, capped at 1 (null loads count as 0).
    static float TotalLoad(const float* loads) noexcept;
    static std::uint32_t LoadColour(float load) noexcept;
    // The frame statistics, each rounded to the nearest 10: "60 FPS", or with detail
    // "60/1000FPS b:10".
    static std::string FrameRateText(int frameRate, int possibleRate, int batches, bool detail);
    // A tempo read from state text: numbers below 1 give 0, above 299 give 300; text that is
    // not a number counts as 0.
    static int TempoFromText(const std::string& text) noexcept;

    // The patch record of the API, or null.
    CurrentPatchInfo* PatchInfo();

    TidewellEngine& engine;
    RowsSelector rowsSelector{this};
    BPMSelector bpmSelector{this};
    SecretTexture* backgroundTexture;
    SecretTexture* rowsTexture;
    SecretTexture* tempoTexture;
    SecretTexture* cpuTexture;
    SecretTexture* preferencesTexture;
    SecretTexture* newTexture;
    SecretTexture* saveTexture;
    SecretTexture* shareTexture;
    SecretTexture* titleTexture;
    SecretTexture* frameRateTexture;
    SecretTexture* upTexture;
    SecretTexture* downTexture;
    SecretTexture* introductionTexture;
    bool scanRunning = false;
    std::int32_t knownPlugins = 0;
    bool openTempoList = false;
    float previousPatchUp = 0.0f;
    float previousPatchDown = 0.0f;
    bool edgesPrimed = false; // the previous values hold a block's levels
    std::string drawnTitle;
    std::string drawnFrameRate;
    std::string lastScanMessage = "Scanning for plugins...";
    TransportState transportCopy;

private:
    // Slot index of the audio row at the published beat clock; 0 without a row.
    float AudioValue(int index) const noexcept;
    // Sets the tempo selector, the engine's tempo and slot 0 to tempo t.
    void ApplyTempo(int t);
    void RedrawTitle(const std::string& title);
    void RedrawFrameRate(const std::string& text);
};

class PatchSettingsProcessor : public ModuleHostProcessor
{
public:
    PatchSettingsProcessor(ModuleAPI& api, TidewellEngine& engine, int hostIndex, const LoadData& state);
};

} // namespace ambrin
