#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/effects/XYPadTracking.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace ambrin {

struct LoadData;

// Turns a gesture drawn on its pad into two per-note modulation sources, slots 0 (X) and 1
// (Y), that other modules cable to. A click sets X and Y to the point clicked; a drag records
// the pointer's path, one point per panel frame (at most 256, the oldest dropped), and on
// release X and Y become tables over that path, so that each note of a consuming module
// replays the gesture along its age, one point per note frame. Notes pass unchanged; the
// loudest one only drives the pad's display.
//
// A finished gesture is a table of its own, never changed after it is made, so a new press
// cannot rewrite what published cells read; a replaced table, and the table of a removed
// module, stays alive until the audio grid no longer names it (RetireGridData).
// The panel writes the four slot records into the edit row every panel frame, so an edit of
// slots 0 to 3 lasts until the next one. State text: "x", "y" (the last plain values).
class XYPadModule : public TidewellModule
{
public:
    static constexpr int kXSlot = 0;
    static constexpr int kYSlot = 1;
    static constexpr int kRecords = 4;

    // A finished drag: its points in 0..1, y upwards.
    struct Gesture
    {
        std::int32_t count = 0;
        std::array<SlotValuePair, XYPadState::kTrailLength> points{};
    };

    XYPadModule(ModuleAPI& api, const LoadData& state);
    // Clears the cells of its row that still name its table and retires the table.
    ~XYPadModule() override;

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // Keeps the frame's loudest note for the panel.
    void ObserveFrame(TidewellFrame* frame) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // True when there is a state tree; "x" and "y" are clamped to 0..1.
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    // Every slot as a jack.
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The square pad of a panel area.
    static SpriteEntry PadOf(const SpriteEntry& area) noexcept;

    std::int32_t sampleRate = 0;
    std::int32_t pressState = -1; // 0 from a press on the pad until its gesture is finished
    XYPadState recorder;
    std::array<ParameterSlot, kRecords> records{};
    NoteRecord held{}; // written by ObserveFrame, under the processor's lock
    std::shared_ptr<const Gesture> gesture;
    // The last plain values of X and Y, for the state text.
    std::atomic<float> plainX{1.0f};
    std::atomic<float> plainY{1.0f};

private:
    // Ends a press: a drag of two points or more becomes the table of X and Y.
    void FinishGesture();
    // The records into the edit row; a table they no longer name is retired.
    void WriteRecords();
    // Publishes the edit grid, which no longer names the table, and retires the table.
    void RetireGesture();
};

class XYPadProcessor : public ModuleHostProcessor
{
public:
    XYPadProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
