#pragma once

#include "engine/core/SignalValue.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/effects/dsp/HardClippers.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace ambrin {

struct LoadData;

// The Clean Drive's working record for one channel count: three JUCE half-band polyphase IIR
// oversamplers (2x, 4x, 8x) and one bank of clippers (plain, ADAA1, ADAA2) per channel. Three
// fixed selectors pick the 2x oversampler and the ADAA1 clippers of bank 0. Built off the
// audio thread for blocks of up to kMaxBlock samples.
struct ClipperStages
{
    static constexpr int kMaxBlock = 256;

    explicit ClipperStages(int channels);

    // Fresh state: oversamplers reset, every clipper prepared for the oversampled rate.
    void Reset(double rate) noexcept;
    // The channels through the active oversampler and clippers, in place; n at most kMaxBlock.
    void Process(float* const* channels, int n) noexcept;
    int ActiveFactor() const noexcept;

    int channelCount;
    const float oversamplerSelector = 0.5f;
    const float clipperKind = 1.0f;
    const float clipperBank = 0.0f;
    // banks[bank][kind][channel]
    std::vector<std::array<std::vector<std::unique_ptr<BaseNL>>, 3>> banks;
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, 3> oversamplers;
    double sampleRate = 44100.0;
    int activeIndex = 0;
};

// The "Clean Drive": raises the level by up to 40 dB (DRIVE, slot 0), clips with an
// anti-aliased hard clipper at twice the rate and scales back by 0.05 / tanh(0.05 g), so quiet
// signals leave about as loud as they came. The gain g follows the DRIVE target by one step of
// 5 % per block.
//
// Records for 1, 2 and 8 channels are built at construction; a block whose kind needs another
// channel count than the last one resets the record it selects. ProcessAudio allocates nothing.
class OverdriveModule : public TidewellModule
{
public:
    static constexpr int kDriveSlot = 0;
    static constexpr float kDefaults[2] = {0.1f, 0.38f};

    // Writes the slot defaults, declares DRIVE's control kind and restores the state.
    OverdriveModule(ModuleAPI& api, const LoadData& state);

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;
    // "drive": the slot's value or cable.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    // The channel count a signal kind runs with: 1, 2, 8, 8, 1, 1 for kinds 1 to 6, else 0.
    static int ChannelsOfKind(SignalKind kind) noexcept;
    // The target gain for a DRIVE value: 10^(2 v), 40 v dB.
    static double TargetGain(float drive) noexcept;
    // 0.05 / tanh(0.05 g).
    static double OutputGain(double gain) noexcept;

    // The record for a channel count (1, 2 or 8), else null.
    ClipperStages* StagesFor(int channels) noexcept;

    double sampleRate = 0.0;
    double gain = 0.0;       // smoothed; audio thread
    double outputGain = 0.0; // of the last block
    int activeChannels = -1; // the count of the last block's kind
    ClipperStages mono{1};
    ClipperStages stereo{2};
    ClipperStages eight{8};

private:
    float AudioDrive() const noexcept;

    std::array<std::array<float, ClipperStages::kMaxBlock>, 8> quadScratch{};
};

class OverdriveProcessor : public ModuleHostProcessor
{
public:
    OverdriveProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
