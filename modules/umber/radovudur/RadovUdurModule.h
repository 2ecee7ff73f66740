#pragma once

#include "engine/core/ObjectHandOver.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/umber/radovudur/GainProcessor.h"
#include "modules/umber/radovudur/RadovUdurFilters.h"

#include <atomic>
#include <memory>
#include <string>

namespace ambrin {

struct LoadData;

namespace RadovUdur {

// The "RadovUdur": a tone stage (gain, noise gate, low cut, mid band, high cut, drive and a
// look-ahead limiter) run by a GainProcessor on the left channel of a stereo block, with a
// panel that draws the response of its tone stages. Slot i (0 .. 6) sets the processor's
// parameter i; Master keeps its -10 dB.
//
// Slot values reach the processor at Prepare and while a knob is dragged. The processor for
// the engine's rate is built at construction; Prepare (off the audio thread) at that rate
// resets it in place, and for a new rate builds and prepares one that the audio thread adopts
// from the hand-over at its next block. The panel draws under the hand-over's builder lock,
// so a processor it uses is never freed meanwhile.
class RadovUdurModule : public TidewellModule
{
public:
    static constexpr int kSlots = 7;
    static constexpr float kDefaults[kSlots] = {0.35f, 0.5f, 0.0f, 0.5f, 0.27f, 1.0f, 0.0f};
    static constexpr const char* kKeys[kSlots] = {"gain", "noisegate", "low", "midamount", "mid", "high", "drive"};
    static constexpr int kStateBytes = 32;

    RadovUdurModule(ModuleAPI& api, const LoadData& state);
    ~RadovUdurModule() override;

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    // More than 4 bytes whose first float rounds to 1: accepted; exactly 32 also set slots
    // 0 .. 6 from the next seven floats (all finite), held to 0 .. 1.
    bool LoadBinaryState(const void* data, int size) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    // Refills the curve and markers from the processor's parameters (user-interface thread).
    void UpdateResponseCurve(GainProcessor& processor);
    // The text a slot shows under its knob ("10dB", "330Hz"), empty without a processor.
    std::string ValueText(int slot) const;

    // The newest processor, waiting or running (panels and tests).
    GainProcessor* CurrentProcessor() const
    {
        return processors.WithNewest([](GainProcessor* newest) { return newest; });
    }
    bool HasPendingProcessor() const noexcept { return processors.HasWaiting(); }
    const ResponseCurve& Curve() const noexcept { return curve; }
    SecretTexture* MarkerTexture() const noexcept { return textures[4]; }
    int curveUpdates = 0; // UpdateResponseCurve calls, for tests

    std::atomic<int> sampleRate{0};

private:
    float EditValue(int slot) const noexcept;
    float AudioValue(int slot) const noexcept;
    // A processor's preparation (off the audio thread): fresh states, its rate and the slots.
    void PrepareProcessor(GainProcessor& processor) noexcept;
    static std::string ValueTextOf(const GainProcessor& processor, int slot);
    void DrawPanelWith(GainProcessor& processor, const SpriteEntry& area, InputSnapshot& mouse);
    void DrawKnobRow(const SpriteEntry& row, const int* slots, int count, GainProcessor& processor,
                     InputSnapshot& mouse, bool updatesCurve);

    ObjectHandOver<GainProcessor> processors;
    std::atomic<int> blockSize{256};
    SecretTexture* textures[5] = {};
    ResponseCurve curve;
    bool curveDirty = true;
};

} // namespace RadovUdur

class RadovUdurProcessor : public ModuleHostProcessor
{
public:
    RadovUdurProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
