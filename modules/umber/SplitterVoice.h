#pragma once

#include "engine/core/EngineParameters.h"
#include "engine/core/NoteRecord.h"
#include "engine/core/VoiceRenderer.h"

#include <array>
#include <cstdint>

namespace ambrin {

struct WavetableBanks;

// What the splitter module shares with all its voices; the module sets it in Prepare and
// blockLength before each block's Update.
struct VoiceSettings
{
    double sampleRate = 0.0;
    std::int32_t fadeInMs = 7;
    std::int32_t releaseMs = 100;
    double resonanceBase = 10.0;
    double blockMs = 6.0;           // the module's prepared block duration, for the attack ramp
    std::int32_t blockLength = 256; // samples of the block about to be rendered, 1 .. 256
};

// The Umber AMP splitter's voice for one note. Two banks of band-pass resonators tuned to
// harmonics 1 .. 11 of the note: bank A picks the harmonics out of the input (the tonal
// output), bank B takes them out of the chain signal in proportion to the envelope (what the
// last voice leaves is the transient). Sine partials 1 .. 99 (below 10 kHz) can take a
// harmonic over from its resonator once the bow tables prescribe at least its measured level,
// and then sustain it at the prescribed level.
//
// Reset, Restart, Update, Release and RenderSample allocate nothing; voices are made up front
// (VoicePool) and reset when taken.
class SplitterVoiceRenderer final : public TidewellFrame::VoiceRenderer
{
public:
    static constexpr int kHarmonics = 128;
    static constexpr int kResonators = 12; // record 0 unused
    static constexpr int kFirstSynthesised = 12;
    static constexpr int kLastPartial = 99;
    static constexpr float kPartialLimitHz = 10000.0f;
    static constexpr int kMaxBlock = 256;

    explicit SplitterVoiceRenderer(const VoiceSettings* settings_) noexcept;

    // The state of a newly made voice.
    void Reset() noexcept;

    void Restart() override;
    void Update(const NoteRecord& record, const EngineParameters* parameters) override;
    bool RenderSample(const NoteRecord& record, int mode, double* first, double* second, float input,
                      float secondInput) override;
    void Release() override
    {
        if (releasePoint == 0)
        {
            SettlePhases();
            releasePoint = sampleCount;
            phasorsStale = true;
        }
    }
    bool IsFinished() override { return finished; }
    std::int32_t ReleasePoint() override { return releasePoint; }

    // Renders count samples (at most 256): x is the module's input, chain the chain value that
    // the voice before this one left (replaced by this voice's), sum gains the tonal output.
    // The same as count RenderSample calls, bit for bit, in a few passes over the block.
    void RenderBlock(const float* x, float* chain, double* sum, int count) noexcept;

    // One bank of band-pass resonators as parallel arrays indexed by harmonic (lane 0 unused):
    // two states and five coefficients per band, padded to whole vectors.
    static constexpr int kBandLanes = 12;
    struct Bank
    {
        alignas(32) double ic1[kBandLanes];
        alignas(32) double ic2[kBandLanes];
        alignas(32) double g[kBandLanes];
        alignas(32) double k[kBandLanes];
        alignas(32) double a1[kBandLanes];
        alignas(32) double a2[kBandLanes];
        alignas(32) double a3[kBandLanes];
    };

    // The note of the table set nearest to note among MIDI notes 20 .. 73 that has an
    // amplitude table (ties to the lower note), or -1 when there is none.
    static int NearestTableNote(const WavetableBanks& banks, int note) noexcept;

    NoteRecord record{};  // the module's copy of the voice's note, renewed every frame
    bool matched = false; // the module's per-block mark: the voice's note is in the frame
    const VoiceSettings* settings;

    std::int32_t sampleCount = 0;
    std::int32_t releasePoint = 0;
    bool finished = false;
    Bank bankA{}; // on the input: the tonal output
    Bank bankB{}; // in series on the chain
    std::array<float, kHarmonics> A{}, D{}, P{}, T{};
    std::array<std::uint8_t, kHarmonics> F{};
    std::array<float, kResonators> G{};
    double envelope = 0.0;
    double releaseCoefficient = 0.0;
    std::int32_t frameCounter = 5;
    std::int32_t rowIndex = -1; // the table row of the last Update, -1 without a table

    static constexpr int kPartialSlots = 104; // 0 .. 99, padded to whole groups of lanes

private:
    static constexpr int kLanes = 8;

    void PreparePhasors(const NoteRecord& r) noexcept;
    // Moves the phases P on by the samples rendered since the phasors were made.
    void SettlePhases() noexcept;
    void SwitchToPartial(int h, float weight) noexcept;
    // The envelope over count samples into e[0 .. count).
    void RunEnvelope(double* e, int count) noexcept;
    // count samples of both banks and the partials for the record r: the tonal output and the
    // chain value after this voice, per sample, in double.
    void Render(const NoteRecord& r, const float* x, const float* chainIn, double* chainOut, double* tonal,
                int count) noexcept;

    // Per block: the partials below the limit and their sine as a rotating phasor, renewed
    // from P whenever the frequency, a phase or a partial's source may have changed. The phases
    // themselves move on once per block (SettlePhases).
    bool phasorsStale = true;
    int partialCount = 0;
    int activeGroups = 0; // groups of lanes holding a sounding partial
    int pendingSamples = 0;
    alignas(32) std::array<float, kPartialSlots> re{}, im{}, rotRe{}, rotIm{}, mask{};
    // The same partials for the fused loops: s(t + 1) = s(t) + d(t + 1), d(t + 1) = d(t) - c s(t),
    // with c = 4 sin^2(w / 2); silent lanes hold s = d = 0.
    alignas(32) std::array<float, kPartialSlots> sine{}, difference{}, curvature{};
    bool fused = false; // the phasors were prepared for the fused loops
    std::array<double, kLastPartial + 1> step{};
};

// exp(-9.210440366976517 / (ms * rate / 1000)): -80 dB over ms; 0 for a time or rate of 0 or less.
double ReleaseCoefficient(double ms, double rate) noexcept;

} // namespace ambrin
