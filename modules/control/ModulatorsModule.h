#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ambrin {

struct LoadData;

// "Modulators": four modulation sources for the knobs of other modules. Slot b (0..3) is
// modulator b's output, its type the modulator's kind and its value fields the kind's levels
// (y0, y1, y2, y3) and times (x1, x2, x3); slots 4 + 4b .. 7 + 4b are its inputs, free (type
// 255) or cables, linked as the modulator's modulation children. A knob cabled to slot b is
// evaluated through these cells by the grid's slot evaluation, per note or by the beat.
//
// The module leaves the frame and the audio alone; on the audio thread it only copies the
// loudest note (ObserveFrame). The panel plots each modulator for that note and edits the
// levels with handles.
class ModulatorsModule : public TidewellModule
{
public:
    static constexpr int kModulators = 4;
    static constexpr int kInputs = 4;
    static constexpr int kTraceLength = 64;
    static constexpr int kKinds = 11; // offered in the menu

    struct Kind
    {
        const char* menuText;
        std::int32_t code;
        const char* stateName;
        float defaults[7]; // y0, x1, y1, x2, y2, x3, y3
    };
    static const Kind kMenu[kKinds];
    static const Kind kStaccato;

    class Selector : public SlotMachineSelector
    {
    public:
        Selector(ModulatorsModule* module_, int modulator_)
            : SlotMachineSelector(module_), module(module_), modulator(modulator_)
        {
        }
        int GetItemCount() override { return kKinds; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override;

        ModulatorsModule* module;
        int modulator;
        int lastChosen = -1;
    };

    ModulatorsModule(ModuleAPI& api, const LoadData& state);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void ObserveFrame(TidewellFrame* frame) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    bool SlotChanged(int index) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // Modulator b becomes the kind of code with its defaults; its inputs become free (their
    // cables dropped).
    void SetKind(int b, std::int32_t code, bool freeInputs);
    // Points modulator b's children at its input slots.
    void LinkInputs() noexcept;
    // The kind entry of a slot type (OFF for a type without one).
    static const Kind& KindOf(std::int32_t code) noexcept;
    // The code of a state name: unknown names (and "Sourced") are OFF.
    static std::int32_t CodeOfStateName(const std::string& name) noexcept;
    // Which inputs the kind shows, and their labels (empty when unused).
    static std::array<const char*, kInputs> InputLabels(std::int32_t code) noexcept;
    // The level's lower bound when dragged: 0.01 for the inputs the kind divides or scales by.
    static float LowerBound(std::int32_t code, int input) noexcept;

    // Modulator b's value for the loudest note at its elapsed time (the panel's view).
    float ValueForLoudestNote(int b) const noexcept;
    float ElapsedMs() const noexcept { return elapsedMs; }
    Selector& SelectorOf(int b) noexcept { return selectors[static_cast<std::size_t>(b & 3)]; }
    SecretTexture* TitleTexture(int b) const noexcept { return titleTextures[static_cast<std::size_t>(b & 3)]; }
    const NoteRecord& LoudestNote() const noexcept { return loudest; }
    const double* WobbleTable() const noexcept { return wobbleTable.data(); }

private:
    void DrawModulator(int b, const SpriteEntry& row, InputSnapshot& mouse, RenderLoop* views, float beat);

    std::vector<double> wobbleTable;
    double sampleRate = 0.0;
    int draggedHandle = -1; // modulator * 4 + input
    NoteRecord loudest{};
    float elapsedMs = 0.0f;

    std::array<Selector, kModulators> selectors{
        {Selector(this, 0), Selector(this, 1), Selector(this, 2), Selector(this, 3)}};
    std::array<SecretTexture*, kModulators> titleTextures{};
    std::array<ParameterSlot, kModulators> drawnSlots{};
    std::array<bool, kModulators> titleDrawn{};
    std::array<std::array<float, kTraceLength>, kModulators> traces{};
    std::array<std::array<float, kTraceLength>, kModulators> envelopes{};
    std::array<SecretTexture*, 11> labelTextures{};
};

class ModulatorsProcessor : public ModuleHostProcessor
{
public:
    ModulatorsProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
