/*
 * Records one audio peak and one note level per block and draws both as curves over each other, so
 * the gap between their rises can be read in blocks. ProcessAudio shifts the values into private
 * histories, and Publish copies these into atomics guarded by a sequence counter. DrawPanel takes
 * its copy through ReadHistories and draws the newer half. The frozen flag goes the other way: the
 * panel toggles it and ProcessAudio obeys it.
 */
#include "modules/effects/LatencyMeasureModule.h"

#include "engine/core/SignalValue.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr std::uint32_t kPeakColour = 0xff0000ff;
constexpr std::uint32_t kNoteColour = 0xffff0000;
constexpr float kCurveThickness = 0.005f;
// The curves' vertical mapping y = top + height (v c + b): 1.0 at the top, -1.0 at the foot.
constexpr float kCurveOffset = 0.5f;
// Negative because y grows downwards: a value of 0.5 lies a quarter of the way down, and 0 lies in
// the middle.
constexpr float kCurveScale = -0.5f;
// Bounded, so the drawing thread gives up on a copy instead of spinning.
constexpr int kReadTries = 8;

void ShiftIn(LatencyMeasureModule::History& history, float v) noexcept
{
    // The ranges overlap, which std::copy allows here because the destination starts before the
    // source. The oldest value drops out and the newest is last.
    std::copy(history.begin() + 1, history.end(), history.begin());
    history.back() = v;
}

} // namespace

LatencyMeasureModule::LatencyMeasureModule(ModuleAPI& api_, TidewellEngine& e) : TidewellModule(api_, 1), engine(e)
{
    displayTexture = api.NewTexture(1);
    if (displayTexture != nullptr)
        displayTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < kHistoryLength; ++i)
    {
        publishedNotes[i].store(0.0f, std::memory_order_relaxed);
        publishedPeaks[i].store(0.0f, std::memory_order_relaxed);
    }
}

// The width must not be 0, which DrawPanel checks first. With left 100 and width 256, x = 101
// gives 0.5 + 0.5, so column 1, while x = 100.5 gives column 0.
int LatencyMeasureModule::CursorColumn(float mouseX, float left, float width) noexcept
{
    return static_cast<int>(std::floor((mouseX - left) / width * kShownValues + 0.5f));
}

TidewellFrame* LatencyMeasureModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    // Leaving before either shift keeps the two histories aligned, so equal indices mean the same
    // block.
    if (frozen.load(std::memory_order_relaxed))
        return frame;
    float level = 0.0f;
    // The floor of 1 keeps a held note apart from no note: it gives about 0.004 instead of 0, and
    // a level of 127 gives 0.5.
    if (frame != nullptr && frame->noteCount > 0)
        level = std::max(frame->notes[0].levelRing.Latest(), 1.0f) / 127.0f * 0.5f;
    ShiftIn(noteHistory, level);

    float peak = 0.0f;
    const int count = value != nullptr ? ClampSignalCount(value->count) : 0;
    if (count > 0)
    {
        value->MixToBuffer(scratch);
        for (int i = 0; i < count; ++i)
            peak = std::max(peak, std::fabs(scratch[i]));
    }
    // A missing or empty block still shifts in a 0, so both histories advance together.
    ShiftIn(peakHistory, peak);
    Publish();
    return frame;
}

// Works for a single writer only, since the counter is loaded and stored in separate steps.
void LatencyMeasureModule::Publish() noexcept
{
    const std::uint32_t s = sequence.load(std::memory_order_relaxed);
    sequence.store(s + 1, std::memory_order_relaxed);
    // Orders the odd counter before the values: a reader that sees a new value also finds the
    // counter changed when it checks again.
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < kHistoryLength; ++i)
    {
        publishedNotes[i].store(noteHistory[i], std::memory_order_relaxed);
        publishedPeaks[i].store(peakHistory[i], std::memory_order_relaxed);
    }
    // Even again. The release order makes the values visible to a reader that loads this count.
    sequence.store(s + 2, std::memory_order_release);
}

bool LatencyMeasureModule::ReadHistories(History& notes, History& peaks) const noexcept
{
    History n, p;
    for (int attempt = 0; attempt < kReadTries; ++attempt)
    {
        const std::uint32_t before = sequence.load(std::memory_order_acquire);
        // Odd means a write is under way, so this try is used up without copying.
        if ((before & 1u) != 0)
            continue;
        for (int i = 0; i < kHistoryLength; ++i)
        {
            n[i] = publishedNotes[i].load(std::memory_order_relaxed);
            p[i] = publishedPeaks[i].load(std::memory_order_relaxed);
        }
        // Keeps the value loads ahead of the second counter read; without it that check could pass
        // for a mixed copy.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) == before)
        {
            notes = n;
            peaks = p;
            return true;
        }
    }
    return false;
}

void LatencyMeasureModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    // A click that something else has already handled does not toggle the recording.
    if (PointerInside(mouse, area.x, area.y, area.w, area.h) && mouse.handled == 0 && mouse.clicked != 0)
        frozen.store(!frozen.load(std::memory_order_relaxed), std::memory_order_relaxed);

    const float mouseX = static_cast<float>(mouse.x);
    if (mouseX > area.x && area.w > 0.0f && displayTexture != nullptr)
    {
        const int q = CursorColumn(mouseX, area.x, area.w);
        SpriteEntry cursor = area;
        cursor.x = area.x + static_cast<float>(q) / kShownValues * area.w;
        cursor.w = area.w / kShownValues;
        const float w = std::round(cursor.w);
        const float h = std::round(cursor.h);
        // The texture is resized only to a size of at least one pixel each way; otherwise it keeps
        // its last size.
        if (w >= 1.0f && h >= 1.0f)
            displayTexture->Resize(w, h);
        api.AddTextureSpriteIn(0.0f, 1.0f, cursor, displayTexture);
    }

    ReadHistories(shownNotes, shownPeaks); // a failed read keeps the previous frame's copy
    api.SetDrawColour(kPeakColour);
    // Starts at index 128 of 256, so the curve covers the newest 128 values and ends with the
    // latest block.
    api.AddCurve(kCurveThickness, kCurveOffset, kCurveScale, area, shownPeaks.data() + kShownValues, kShownValues);
    api.SetDrawColour(kNoteColour);
    api.AddCurve(kCurveThickness, kCurveOffset, kCurveScale, area, shownNotes.data() + kShownValues, kShownValues);
}

void LatencyMeasureModule::DrawSlot(int index, SecretTexture* texture, bool)
{
    if (index >= 0 && index < 20)
        PaintGreySlotFace(texture);
}

void PaintGreySlotFace(SecretTexture* texture)
{
    if (texture == nullptr)
        return;
    // Cleared first, so repeated painting does not pile up translucent fills.
    texture->ClearLayers();
    DrawCommandBuffer& colour = texture->GetLayer(kColourLayer);
    colour.SetColour(0xe6808080);
    colour.FillRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    DrawCommandBuffer& overlay = texture->GetLayer(kDepthLayer);
    overlay.SetColour(0xffffffff);
    overlay.FillRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
}

PanelStyle LatencyMeasureModule::GetPanelStyle()
{
    // Starts from the base style, so the fields not set here follow it.
    PanelStyle style = TidewellModule::GetPanelStyle();
    style.width = 4.0f;
    style.colour = 0xff000000;
    return style;
}

LatencyMeasureProcessor::LatencyMeasureProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex)
    : ModuleHostProcessor(&parent, "Latency Measure", "", hostIndex)
{
    module = std::make_unique<LatencyMeasureModule>(api, engine).release();
}

} // namespace ambrin
