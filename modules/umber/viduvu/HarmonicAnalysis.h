#pragma once

#include "kits/fft/FourierTransform.h"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace ambrin {

namespace Viduvu {

inline constexpr int kFftSize = 8192;
inline constexpr int kSpectrumBins = 4096;
inline constexpr int kTracks = 128;
inline constexpr int kWindows = 4;
inline constexpr int kHistoryLength = 8192;

// A magnitude spectrum: bin b stands for b x rate / 8192 Hz.
using Spectrum = std::array<float, kSpectrumBins>;

// floor(x + 0.5), the rounding every position of the analysis uses.
int RoundBin(double x) noexcept;

// One analysis window: its length in samples and its weights w(0 .. length - 1), filled in
// place at each note set-up (the buffer holds kFftSize weights from construction).
struct SpectrumWindow
{
    int length = 0;
    int kind = 0; // 0 .. 3: Gaussian of 4, 2 and 3 periods, Blackman-Harris of 8
    std::vector<double> weights = std::vector<double>(kFftSize, 0.0);
};

// One harmonic's partial: position in bins of the 8192-point spectrum and amplitude in the
// spectra's magnitude scale. frames counts the blocks since the note set-up.
struct PartialTrack
{
    float bin = 0.0f;
    float amplitude = 0.0f;
    std::int32_t frames = 0;
};

using PartialTracks = std::array<PartialTrack, kTracks>;

struct Candidate
{
    float bin = 0.0f;
    float amplitude = 0.0f;
};

// A list of (bin, amplitude) pairs of fixed capacity; appends past it are dropped.
template <int Capacity>
struct CandidateList
{
    static constexpr int kCapacity = Capacity;
    void Clear() noexcept { count = 0; }
    void Append(float bin, float amplitude) noexcept
    {
        if (count < Capacity)
            items[static_cast<std::size_t>(count++)] = {bin, amplitude};
    }
    Candidate* begin() noexcept { return items.data(); }
    Candidate* end() noexcept { return items.data() + count; }
    const Candidate* begin() const noexcept { return items.data(); }
    const Candidate* end() const noexcept { return items.data() + count; }

    std::array<Candidate, Capacity> items{};
    int count = 0;
};

// Strict maxima of bins 3 .. 4093 are at most 2046.
using PeakList = CandidateList<2048>;
// The first pair, 127 early harmonics, masked peaks of one spectrum and fill-ins of another.
using Candidates = CandidateList<1 + 127 + 2 * 2048>;

// The gain factor of window kind k.
double WindowGain(int kind) noexcept;
// 6.875 x 2^((note + 3) / 12) Hz.
float NominalFundamental(int note) noexcept;
// floor(rate x periods / f0 + 0.5) samples, halved while above 8192; at least 1.
int WindowLength(double rate, int periods, float f0) noexcept;
// Sets the window's kind and length and fills its weights.
void FillWindow(SpectrumWindow& window, int kind, int length) noexcept;

// Parabolic peaks of the log magnitudes of bins 3 .. 4093, ascending: (position, the centre
// bin's magnitude), kept for positions in 3 .. 4094.
void PickPeaks(const Spectrum& magnitudes, PeakList& peaks) noexcept;

// One repair pass: a track whose neighbours a harmonic below and above are both stronger is
// moved midway between them, and a fundamental weaker than its octave to half the octave;
// either takes the magnitude of S at its new place.
void ResolvePartials(const Spectrum& s, PartialTracks& tracks, double fundamentalBins) noexcept;

// The harmonic analysis of one note at a time: four windowed 8192-point spectra of the
// newest input, peaks picked and masked, sorted by strength and assigned to 128 harmonic
// tracks, and the measured fundamental.
//
// The FFT is planned and every buffer made at construction; a note set-up fills the windows
// and clears the history and tracks in place, so nothing after construction allocates. Each
// instance keeps its own scratch: instances may run on different threads.
class HarmonicAnalysis
{
public:
    HarmonicAnalysis();
    HarmonicAnalysis(const HarmonicAnalysis&) = delete;
    HarmonicAnalysis& operator=(const HarmonicAnalysis&) = delete;

    void SetRate(double rate) noexcept { sampleRate = rate; }
    double Rate() const noexcept { return sampleRate; }

    // A new single note: its level from the pressure, the windows for its pitch, a history of
    // zeros and silent tracks.
    void SetUpNote(int note, float pressure) noexcept;
    // Note, level and both fundamentals to 0: analysis stops; spectra keep their values.
    void Reset() noexcept;

    // One block: while a note is set up the history and spectra, then (always) candidates,
    // tracks and the fundamental. frameMs is the frame's duration, age the single note's age
    // (0 for none or several notes).
    void AnalyseBlock(const float* left, int count, float frameMs, int age) noexcept;

    // The window applied to samples[0 .. n) (n must be the window's length; otherwise the
    // spectrum is cleared), transformed, scaled by the kind's gain: |X_b| / n x 5 for
    // b = 0 .. 4094, bin 4095 reads 0.
    void AnalyseWindow(const SpectrumWindow& window, const float* samples, int n, Spectrum& magnitudes) noexcept;

    // The steps of AnalyseBlock, in order.
    void UpdateHistory(const float* left, int count) noexcept;
    void ComputeSpectra() noexcept;
    void SearchCandidates(double ageMs) noexcept;
    void UpdateTracks() noexcept;
    void MeasureFundamental() noexcept;

    int Note() const noexcept { return note; }
    int Level() const noexcept { return level; }
    float Fundamental() const noexcept { return f0; }
    // The nominal fundamental in bins; 0 without a note or a rate.
    double FundamentalBins() const noexcept;
    double Measured() const noexcept { return measured; }
    const SpectrumWindow& Window(int k) const noexcept { return windows[static_cast<std::size_t>(k)]; }
    const std::vector<float>& History() const noexcept { return history; }
    Spectrum& SpectrumAt(int k) noexcept { return spectra[static_cast<std::size_t>(k)]; }
    const Spectrum& SpectrumAt(int k) const noexcept { return spectra[static_cast<std::size_t>(k)]; }
    PartialTracks& Tracks() noexcept { return tracks; }
    const PartialTracks& Tracks() const noexcept { return tracks; }
    Candidates& CandidatePairs() noexcept { return candidates; }
    // The masking curve of the last SearchCandidates.
    const std::vector<float>& Masking() const noexcept { return masking; }

private:
    double sampleRate = 0.0;
    int note = 0;
    int level = 0;
    float f0 = 0.0f;
    double measured = 0.0;

    // The windowed samples are real: a real transform gives the bins the spectra keep.
    ambrin::fft::RealFFT<double> fft{kFftSize};
    ambrin::fft::AlignedBuffer<double> fftIn{kFftSize};
    int written = kFftSize; // fftIn is zero from here on
    ambrin::fft::AlignedBuffer<std::complex<double>> fftOut{kFftSize / 2 + 1};
    std::array<SpectrumWindow, kWindows> windows;
    std::vector<float> history = std::vector<float>(kHistoryLength, 0.0f);
    std::array<Spectrum, kWindows> spectra{};
    PartialTracks tracks{};

    // Working data of one block.
    Candidates candidates;
    PeakList peaks;
    PeakList nearest; // S0's peaks for the refinement
    std::array<bool, kTracks> claimed{};
    std::array<bool, kTracks> filled{};
    std::vector<float> masking = std::vector<float>(kSpectrumBins, 0.0f);
    std::vector<float> peakLevels = std::vector<float>(kSpectrumBins, 0.0f);
};

} // namespace Viduvu

} // namespace ambrin
