#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/MicrotonalModule.h"
#include "modules/notes/NoteFollowing.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ambrin {

struct LoadData;

// Retunes the note frame. In its own mode every MIDI key is one degree of a scale that divides
// a range (12 semitones) into n equal steps (6 to 18), counted from a key centre; each degree
// can move by up to one step either way (its slot's value, 0.5 for none) and be switched off
// (its slot's held value b, 0 for off). Keys keep their order, so a 7-note scale puts 7
// consecutive keys into one octave. After a Scala import or a microtonal state it is in
// microtonal mode for good: panel body, state and transform are the embedded module's.
// State text: "notesInScale", "keyCenter" and "pc<i>" for each degree that is on.
class RetuningModule : public TidewellModule
{
public:
    static constexpr int kPreparedSlots = 20;
    static constexpr int kMaxOutputNotes = 8;
    static constexpr int kFewestNotes = 6;
    static constexpr int kMostNotes = 18;
    static constexpr int kLowestCentre = 28;
    static constexpr int kHighestCentre = 92;
    static constexpr int kPitchClasses = 100;

    class NumNotesInScaleSelector : public TidewellModule::SlotMachineSelector
    {
    public:
        explicit NumNotesInScaleSelector(RetuningModule* m) noexcept : SlotMachineSelector(m, 1), module(m) {}
        int GetItemCount() override { return kMostNotes - kFewestNotes + 1; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override { return module->notesInScale.load() - kFewestNotes; }

    private:
        RetuningModule* module;
    };
    class RootSelector : public TidewellModule::SlotMachineSelector
    {
    public:
        explicit RootSelector(RetuningModule* m) noexcept : SlotMachineSelector(m, 1), module(m) {}
        int GetItemCount() override { return kHighestCentre - kLowestCentre + 1; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override { return module->keyCentre.load() - kLowestCentre; }

    private:
        RetuningModule* module;
    };
    class ScaleRangeSelector : public TidewellModule::SlotMachineSelector
    {
    public:
        explicit ScaleRangeSelector(RetuningModule* m) noexcept : SlotMachineSelector(m), module(m) {}
        int GetItemCount() override { return 7; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override { return 0; }

    private:
        RetuningModule* module;
    };

    RetuningModule(ModuleAPI& api, const LoadData& data);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    std::string LoadResource(const std::string& path) override;
    void Prepare(int, int, int) override {} // keeps nothing, not even the rate
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The retuned pitch of pitch x, read from the audio copy of the degree slots.
    float RetunePitch(float x) const noexcept;
    // The same from the edit copy, as the panel shows it.
    float RetunePitchEdited(float x) const noexcept;
    bool InMicrotonalMode() const noexcept { return microtonal.IsActive(); }
    bool PitchClassActive(int c) const noexcept;

    TidewellFrame outputFrame;
    NoteIdMap pairing; // output id -> input id
    MicrotonalModule microtonal;
    SecretTexture* importButton = nullptr;
    SecretTexture* wheelTextures[2] = {};
    SecretTexture* dialTexture = nullptr; // the dial's ring and spokes, painted with the name plate
    std::atomic<std::int32_t> notesInScale{12};
    std::atomic<std::int32_t> keyCentre{40};
    std::atomic<float> range{12.0f};
    std::int32_t draggedMarker = -1;
    std::atomic<bool> activePitchClasses[kPitchClasses] = {};
    RootSelector rootSelector{this};
    NumNotesInScaleSelector notesSelector{this};
    ScaleRangeSelector rangeSelector{this};

private:
    // Every prepared slot a plain 0.5 and on, its control an on/off one, its marker repainted.
    void ResetSlots();
    void RepaintSlots();
    float Retune(const ParameterSlot* row, float x) const noexcept;
    bool DegreeOn(const ParameterSlot* row, float pitch) const noexcept;
    void DrawDial(const SpriteEntry& area, InputSnapshot& mouse);
};

class TemperamentProcessor : public ModuleHostProcessor
{
public:
    TemperamentProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

class RetuningProcessor : public ModuleHostProcessor
{
public:
    RetuningProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
