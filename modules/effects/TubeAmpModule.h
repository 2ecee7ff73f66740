#pragma once

#include "engine/core/ObjectHandOver.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "kits/atk/BaseFilter.h"
#include "kits/atk/IIRFilters.h"
#include "kits/atk/Oversampling.h"
#include "kits/atk/Triode.h"

#include <atomic>
#include <memory>

namespace ambrin {

struct LoadData;

// One channel of the Tube Amp: a 60 Hz high-pass, the 2x oversampler, the triode stage at twice
// the rate, a 17 kHz low-pass, the decimator back to the rate and the tone stack, between the
// kit's pointer filters.
class AmpSetup
{
public:
    explicit AmpSetup(int rate);

    // The chain over n samples of in, written to out (n at most 256).
    void Run(const float* in, float* out, int n) noexcept;
    // Every state back to a new chain's: silence in the filters, the triode at rest.
    void Reset() noexcept;
    int Rate() const noexcept { return rate; }

    atk::InPointerFilter<float> input;
    atk::IIRFilter<atk::ButterworthHighPassCoefficients> highPass;
    atk::OversamplingFilter<float, atk::Oversampling6points5order_2> oversampler;
    atk::Triode2Filter triode;
    atk::IIRFilter<atk::ButterworthLowPassCoefficients> lowPass;
    atk::DecimationFilter<float> decimator;
    atk::IIRFilter<atk::ToneStackCoefficients> toneStack;
    atk::OutPointerFilter<float> output;

private:
    const int rate;
};

// The chains of both channels, built together for one rate.
struct AmpChains
{
    explicit AmpChains(int rate_) : left(rate_), right(rate_) {}
    int Rate() const noexcept { return left.Rate(); }

    AmpSetup left;
    AmpSetup right;
    unsigned toneApplied = ~0u; // the tone version last given to the stacks; audio thread
};

// The "Tube Amp": a drive-dependent input gain, per channel an AmpSetup, and an output gain that
// compensates the drive. Slots: 0 DRIVE (read every block), 1 BASS, 2 MID, 3 TREBLE (tone stack
// positions, reaching the chains at Prepare and while their knobs are dragged).
//
// Chains are built off the audio thread and handed over (ObjectHandOver): at construction for
// the engine's rate, and by Prepare (off the audio thread) for another rate, adopted at the next
// block while the old chains play until then; Prepare at the rate already built resets the
// chains in place. The panel hands tone positions over as atomics; the audio thread gives them
// to the stacks at its next block, where the coefficients are recomputed.
class PreAmpModule : public TidewellModule
{
public:
    static constexpr int kDriveSlot = 0;
    static constexpr float kDefault = 0.5f;
    static constexpr int kStateBytes = 16;

    PreAmpModule(ModuleAPI& api, const LoadData& state);
    ~PreAmpModule() override;

    // Input gain 100 (d^3 + 0.01) and output gain 1.7 / (400 tanh(max(g / 10, 0.1))).
    static float InputGain(float drive) noexcept;
    static float OutputGain(float inputGain) noexcept;

    void Prepare(int code, int rate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    // Index 1, 2, 3: the slot rewritten with x clamped to 0..1 (a source slot left alone) and
    // the position handed to the chains; other indices nothing.
    void SetToneControl(int index, double x);

    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    // Exactly 16 bytes: four finite floats for slots 0-3, each clamped to 0..1.
    bool LoadBinaryState(const void* data, int size) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;

    // The newest chains, waiting or running, for panels and tests.
    AmpChains* CurrentChains() const
    {
        return chains.WithNewest([](AmpChains* newest) { return newest; });
    }
    bool HasPendingChains() const noexcept { return chains.HasWaiting(); }
    std::atomic<int> sampleRate{0};

private:
    float EditValue(int slot) const noexcept;
    float AudioValue(int slot) const noexcept;
    void RewriteSlot(int index, float value);
    void StoreTone(int index, double x) noexcept;
    void ApplyTone(AmpChains& amp) noexcept;

    ObjectHandOver<AmpChains> chains;
    std::atomic<float> tone[3] = {kDefault, kDefault, kDefault}; // bass, mid, treble
    std::atomic<unsigned> toneVersion{0};
};

class TubeAmpProcessor : public ModuleHostProcessor
{
public:
    TubeAmpProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
