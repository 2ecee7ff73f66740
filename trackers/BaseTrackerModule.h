#pragma once

// The input module of the bass and bowed-string editions: the patch's tracker module, run by
// the player on every 256-sample analysis frame of the instrument signal. It applies the
// input gain, measures the input level, feeds its front end, runs its tracker and returns
// the tracker's note frame. Its panel shows INPUT GAIN with a level meter, GATE with the
// tracker's indicator, NOISE FLOOR with the front end's level, a strip of up to six current
// notes, a help text for the knob under the pointer (the maker's logo otherwise) and, in the
// bowed-strings edition, a wheel for the lowest note.
//
// Threads: ProcessAudio runs on the audio thread and takes no lock; the panel operations run
// on the user-interface thread under the processor's lock. What one side writes and the
// other reads (input level, the strip, the note range, the tracker's gate and indicator) are
// single relaxed atomics; the panel accepts values of different frames.

#include "engine/modules/TidewellModule.h"
#include "trackers/NoteStrip.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ambrin {

class DFTModule;
class FinalTracker3Module;
class FinalTrackerModule;

class BaseTrackerModule : public TidewellModule
{
public:
    static constexpr int kInputKind = 8;
    static constexpr int kModeSlot = 1;
    static constexpr int kGainSlot = 2;
    static constexpr int kGateSlot = 6;
    static constexpr int kNoiseFloorSlot = 8;
    static constexpr int kWheelTextureSlot = 3;
    static constexpr int kWheelNotes = 28; // the wheel's items are notes 28 .. 55
    static constexpr int kFirstWheelNote = 28;

    class LowestNoteSelector final : public SlotMachineSelector
    {
    public:
        explicit LowestNoteSelector(BaseTrackerModule* module_) noexcept : SlotMachineSelector(module_), module(module_)
        {
        }
        int GetItemCount() override { return kWheelNotes; }
        // "E1 BASS", "C2 CELLO", "C3 VIOLA", "G3 VIOLIN" at items 0, 8, 20, 27; the plain
        // note name with sharps for the others; "-" outside the items.
        std::string GetItemName(int index) override;
        // lowestNote = 28 + index (held to 28..55); highestNote = min(lowestNote, 45) + 55.
        void Select(int index) override;
        int GetCurrent() override;

    private:
        BaseTrackerModule* module;
    };

    // Slot 1: 0 MONOPHONIC, 1 DUOPHONIC. Not shown on the panel; nothing tracked reads it.
    class PolyphonySelector final : public SlotMachineSelector
    {
    public:
        explicit PolyphonySelector(BaseTrackerModule* module_) noexcept : SlotMachineSelector(module_), module(module_)
        {
        }
        int GetItemCount() override { return 2; }
        std::string GetItemName(int index) override;
        // Makes slot 1 a plain slot and stores index / (count - 1) in it.
        void Select(int index) override;
        int GetCurrent() override;

    private:
        BaseTrackerModule* module;
    };

    // Kind 8 on api; slot defaults 1 = 1.0, 2 = the host-wide input gain, 6 = 0, 8 = 0.5;
    // the front end and the tracker the product's edition code asks for.
    BaseTrackerModule(ModuleAPI& api, int lowestNote, int highestNote);
    ~BaseTrackerModule() override;

    // The base name plate, "BY  QUENBY" under it, then the tracker's name plate.
    void DrawNamePlate(const std::string& title) override;
    void RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& context,
                     RenderLoop* input) override;
    // Sets the host-wide note range to 38..102 and prepares the front end and the tracker
    // (the tracker with the given code).
    void Prepare(int code, int sampleRate, int blockSize) override;
    // One analysis frame: null for anything but 256 samples (nothing changes). The gain is
    // applied to the value in place, once.
    TidewellFrame* ProcessAudio(SignalValue* audio, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The strip shows the first six notes of the frame: latest pitch, latest level (at
    // least 1).
    void ShowNotes(const TidewellFrame& frame) noexcept;

    // The help text shown for a knob slot (2, 6 or 8), empty for any other.
    static const char* HelpText(int knob) noexcept;

    std::atomic<std::int32_t> lowestNote;
    std::atomic<std::int32_t> highestNote;
    std::int32_t editionCode = 20;
    std::int32_t sampleRate = 44100;
    std::unique_ptr<DFTModule> frontEnd;
    // Edition 20 runs the two-note string tracker, every other edition the bowed tracker.
    std::shared_ptr<FinalTracker3Module> finalTracker3;
    std::shared_ptr<FinalTrackerModule> finalTracker;
    std::atomic<float> inputLevel{0.0f};
    float fanPoints[8 * kNoteStripNotes] = {};
    float rayPoints[4 * kNoteStripNotes] = {};
    PolyphonySelector polyphonySelector{this};
    LowestNoteSelector lowestNoteSelector{this};
    SecretTexture* helpTexture;
    std::atomic<std::int32_t> stripCount{0};
    std::atomic<float> stripPitches[kNoteStripNotes] = {};
    std::atomic<float> stripLevels[kNoteStripNotes] = {};
    std::int32_t hoveredKnob = -1;

protected:
    // Prepare with the tracker's code chosen by the caller.
    void PrepareWithTrackerCode(int trackerCode, int sampleRate, int blockSize);

private:
    // A slot's value for the audio thread (the audio copy of the row) and for the panel
    // (the edit copy), at the transport's beat.
    float AudioSlotValue(int index, float fallback) const noexcept;
    float EditSlotValue(int index) const noexcept;
    void RedrawHelp(int knob);
};

} // namespace ambrin
