#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ambrin {

struct LoadData;

// The fader law of a mixer fader cabled from another slot of the same mixer: the value v read
// through the cable becomes 0.7 sqrt(max(0, (pi/2) sin(1 - asin(2g/pi)))) with g = (v/0.7)^2,
// so raising one fader lowers the other (0 where 2g/pi leaves the range of asin).
float MixerCrossfadeLaw(float v) noexcept;

// A fader value's gain: (v / 0.7)^2, unity at 0.7.
inline double MixerFaderGain(double v) noexcept { return (v / 0.7) * (v / 0.7); }

namespace Mixer {

// The "Mixer": the console at the head of the output chain. The output stage hands it the
// outputs of chains 0 to 3 as one multi-channel value; chains A, B and C (blocks 0-2) get a
// fader (slots 0-2) and a constant-power pan (slots 4-6), block 3 enters the sum unfaded, and
// a MASTER fader (slot 3) scales the stereo sum. Every gain ramps linearly across each block
// from the previous block's target. A scope shows 64 points of each chain's recent sum,
// locked to the pitch of the frame's first note; a meter per column reads the points' RMS.
//
// ProcessAudio reads the audio row and allocates nothing; the scope points and meters reach
// the panel as relaxed atomic floats (a frame may show points of two consecutive blocks).
class MixerModule : public TidewellModule
{
public:
    static constexpr int kColumns = 4;
    static constexpr int kChains = 3;
    static constexpr int kOutputSlot = 3;
    static constexpr int kFirstPanSlot = 4;
    static constexpr int kHistoryLength = 2048;
    static constexpr int kScopePoints = 64;
    static constexpr int kScopeSpacing = 16;
    static constexpr int kMaxChainRecords = 27;

    explicit MixerModule(ModuleAPI& api, const LoadData& state);

    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    // "chainA", "chainB", "chainC" blocks of gain and pan, then "output" with its gain.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // Fader j's value in a row with the cabled law applied when its cable comes from this
    // mixer.
    float FaderValue(const ParameterSlot* row, int j) const noexcept;

    // The panel's fader area, fractions of the panel.
    static constexpr float kFaderX = 0.1f, kFaderY = 0.13f, kFaderW = 0.8f, kFaderH = 0.4f;

    int sampleRate = 0;
    int scopeLength = kScopePoints;
    float scopePhase = 0.0f;
    // Chain sums of left + right after the faders, oldest first; the fourth stays empty.
    float histories[kColumns][kHistoryLength] = {};
    std::array<std::array<std::atomic<float>, kScopePoints>, kColumns> scopePoints{};
    std::array<std::atomic<float>, kColumns> meters{};
    // Targets (A, B, C, output left, then right), then the current gains in the same order.
    float gains[16] = {};
    // The panel's copies: what AddCurve reads until the sprite list has been drawn.
    float drawing[kColumns][kScopePoints] = {};
    // Colours of the player's "Chain" module places, in place order (user-interface thread).
    std::array<std::uint32_t, kMaxChainRecords> chainColours{};
    int chainCount = 0;
    SecretTexture* meterTexture = nullptr;
    bool umber = false;

private:
    void RunScope(const SignalValue& value, const TidewellFrame* frame) noexcept;
};

} // namespace Mixer

class MixerProcessor : public ModuleHostProcessor
{
public:
    MixerProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
