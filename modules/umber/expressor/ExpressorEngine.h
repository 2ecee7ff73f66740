#pragma once

#include "modules/umber/expressor/StateVariableSection.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ambrin {

// The sound of the "Umber Expressor": every sounding note is rebuilt from the first eight
// harmonics that its voice takes out of the input (per-harmonic levels, sustain, dynamics and
// an edge clipper with a per-note low-pass), and what the voices leave of the input (the pluck
// part) is split at 80 Hz into a sub band and a high band, each gated, shaped, clipped and
// low-passed on its own.
//
// Threads: Prepare, ProcessVoice and ProcessSample run on the audio thread and own the per-note
// tables, the filter states and the meter sums. Init, SetParameter, SelectPreset and the
// getters run on the thread that builds the module or draws its panel. The parameters, the
// values derived from them, the pluck-tone coefficients and the meter values cross between the
// two as relaxed atomics; the thread that changes a parameter recomputes the derived values.
// Nothing here allocates or locks.
class ExpressorEngine
{
public:
    static constexpr int kParameters = 15;
    static constexpr int kMaxHarmonics = 8;
    static constexpr int kNotes = 128;
    static constexpr int kPresets = 16;
    static constexpr int kMeters = 10;
    static constexpr int kMeterLimit = 4410;
    static constexpr int kFirstMeterIndex = 98;
    static constexpr int kLastMeterIndex = 107;

    enum Parameter
    {
        kSustain = 0,
        kAttack = 1,
        kDynamics = 2,
        kEdge = 3,
        kPlucktone = 4,
        kFirstLevel = 5, // harmonics 1 .. 8: 5 .. 12
        kSubs = 13,
        kNoisegate = 14,
    };

    ExpressorEngine() noexcept;

    // Parameters and output gain to their initial values.
    void Init() noexcept;
    // Coefficient tables for the rate; zeroes the crossover and the meters, keeps every other
    // state. Writes 10 ms fade-in and 50 ms release into the host's fields. A kind of 20 puts
    // the crossover at 40 Hz, any other kind at 80 Hz. hostData is not read.
    void Prepare(int kind, int sampleRate, int harmonicCount, std::atomic<int>* fadeInMs, std::atomic<int>* releaseMs,
                 void* hostData) noexcept;
    // One sample of one voice: mode 1 the first sample of a new note, 2 sounding, 3 released.
    // band holds the voice's harmonic signals and receives the note's rebuilt signal in
    // band[0] and zeros in the others; envelope holds their levels.
    void ProcessVoice(int note, int mode, double* band, const double* envelope) noexcept;
    // One sample of what the voices left of the input, after every voice of the sample; the
    // pluck part's output. level is not read.
    double ProcessSample(double residual, double level) noexcept;

    static const char* GetParameterName(int i) noexcept;
    // Parameter i (0 .. 14), a meter's value capped at 0.99 (98 .. 107), else 0.
    double GetParameter(int i) const noexcept;
    // The number and suffix shown for parameter i (0 .. 14); the prefix is left empty and
    // nothing is written for other indices.
    void GetParameterDisplay(int i, char prefix[32], int* number, char suffix[32]) const noexcept;
    // Parameter i (0 .. 14) held to 0 .. 1; a value that is not finite changes nothing.
    void SetParameter(int i, double v) noexcept;
    static int GetPresetCount() noexcept { return kPresets; }
    static const char* GetPresetName(int i) noexcept;
    // Presets 1 .. 15; any other index changes nothing.
    void SelectPreset(int i) noexcept;

    // Approximates x^p on the exponent word of x (for positive x).
    static double FastPower(double x, double p) noexcept;
    // The MIDI note's frequency in Hz.
    static double NoteFrequency(int note) noexcept;

    struct Biquad
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, s1 = 0.0, s2 = 0.0;
        double Run(double v) noexcept;
    };
    struct Follower
    {
        double peak = 0.0, smooth = 0.0, release = 0.0, smoothing = 0.0;
        void Step(double v) noexcept;
    };
    struct Meter
    {
        double sum = 0.0;
        int count = 0;
        std::atomic<double> value{0.0};
        void Step(double u) noexcept;
    };
    // The crossover's eighth-order low-pass and the high band as the rest of the input.
    struct Crossover
    {
        std::array<StateVariableSection, 4> sections{};
        // Splits x into low and high = x - low.
        void Split(double x, double& low, double& high) noexcept;
    };

    // Derived values, for tests and the panel.
    double DynNorm() const noexcept { return dynNorm.load(std::memory_order_relaxed); }
    double GateLin() const noexcept { return gateLin.load(std::memory_order_relaxed); }
    double SubsLin() const noexcept { return subsLin.load(std::memory_order_relaxed); }
    double ReleaseStep() const noexcept { return releaseStep.load(std::memory_order_relaxed); }
    double NoteGain(int note) const noexcept { return gain[static_cast<std::size_t>(note & 127)]; }
    double InvMax(int note) const noexcept { return invMax[static_cast<std::size_t>(note & 127)]; }
    double OutputGain() const noexcept { return outputGain.load(std::memory_order_relaxed); }
    bool IsPrepared() const noexcept { return prepared.load(std::memory_order_relaxed); }
    // Whether every filter, follower, gate and per-note value is finite.
    bool StateIsFinite() const noexcept;

    Crossover crossover;

private:
    struct NoteTables
    {
        Biquad lowPass;
        Follower follower;
        std::array<Follower, kMaxHarmonics> harmonics{};
    };

    void RecomputeDerived() noexcept;
    double Parameter(int i) const noexcept
    {
        return parameters[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    }
    double Coefficient(double hz) const noexcept;
    // Butterworth low-pass coefficients for the corner, held below 0.49 x the rate.
    void LowPassCoefficients(double hz, double& b0, double& a1, double& a2) const noexcept;
    // The pluck-tone coefficients as last recomputed (they may change between samples).
    void TakePluckCoefficients(Biquad& state) const noexcept;

    std::atomic<bool> prepared{false};
    std::atomic<int> rate{0};
    std::atomic<int> harmonicCount{0};
    std::atomic<std::atomic<int>*> fadeInField{nullptr};
    std::atomic<std::atomic<int>*> releaseField{nullptr};

    std::array<std::atomic<double>, kParameters> parameters;
    std::atomic<double> outputGain{0.5};
    std::atomic<double> releaseStep{0.0}, expS{0.0}, expD{0.0}, dynNorm{0.0}, attackGain{0.0}, residualGain{0.0};
    std::atomic<double> gateDb{0.0}, gateLin{0.0}, subsDb{0.0}, subsLin{0.0};
    // The pluck-tone low-passes' shared coefficients (b1 = 2 b0, b2 = b0).
    std::atomic<double> pluckB0{0.0}, pluckA1{0.0}, pluckA2{0.0};

    // Audio thread only.
    std::array<double, kNotes> gain{};
    std::array<double, kNotes> maxLevel{};
    std::array<double, kNotes> invMax{};
    std::array<NoteTables, kNotes> notes{};
    std::array<double, kMaxHarmonics> harmonicMax{};
    double A = 0.0, B = 0.0, C = 0.0, D = 0.0, G = 0.0, Hs = 0.0;
    double E = 0.0, F = 0.0, K = 0.0, M = 0.0;
    double releaseA = 0.0, smoothingB = 0.0, releaseC = 0.0, smoothingD = 0.0, gateDecaySub = 0.0, smoothingHs = 0.0;
    double releaseE = 0.0, smoothingF = 0.0, gateDecayHigh = 0.0, smoothingM = 0.0;
    Biquad highTone, subTone;
    std::array<Meter, kMeters> meters{};
};

} // namespace ambrin
