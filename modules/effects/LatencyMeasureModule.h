#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ambrin {

class TidewellEngine;

// Shows how many blocks pass between an attack in the audio and the recognised note: every
// block it shifts the block's audio peak (channels summed) and the first note's level
// (max(pressure, 1) / 127 x 0.5, 0 without notes) into two histories of 256 values, oldest
// first, and the panel draws the newest 128 of each with a one-column cursor under the mouse.
// A click in the panel freezes and releases the recording. Audio and notes pass unchanged.
//
// The audio thread publishes the histories under a sequence counter and never waits; the
// panel retries a copy that a block overlapped, so it never shows a torn history.
class LatencyMeasureModule : public TidewellModule
{
public:
    static constexpr int kHistoryLength = 256;
    static constexpr int kShownValues = 128;
    using History = std::array<float, kHistoryLength>;

    LatencyMeasureModule(ModuleAPI& api, TidewellEngine& engine);

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    // A consistent copy of both histories as last published; false (outputs untouched) when
    // every try overlapped a block.
    bool ReadHistories(History& notes, History& peaks) const noexcept;
    // The cursor column under a mouse at x for a panel from left, width wide: floor((x - left) /
    // width x 128 + 0.5), not limited to the panel.
    static int CursorColumn(float mouseX, float left, float width) noexcept;

    TidewellEngine& engine;
    TidewellFrame outputFrame;
    std::atomic<bool> frozen{false};
    SecretTexture* displayTexture = nullptr; // the cursor: opaque black

    // The panel's copies, which its curve sprites point into until they are drawn.
    History shownNotes{};
    History shownPeaks{};

private:
    void Publish() noexcept;

    // Audio thread only.
    History noteHistory{};
    History peakHistory{};
    float scratch[256] = {};
    // Published copies: odd sequence while a block writes them.
    std::atomic<std::uint32_t> sequence{0};
    std::array<std::atomic<float>, kHistoryLength> publishedNotes{};
    std::array<std::atomic<float>, kHistoryLength> publishedPeaks{};
};

// The plain face of a slot without a control: translucent grey, lit white.
void PaintGreySlotFace(SecretTexture* texture);

class LatencyMeasureProcessor : public ModuleHostProcessor
{
public:
    LatencyMeasureProcessor(ModuleAPI& api, TidewellEngine& engine, int hostIndex);
};

} // namespace ambrin
