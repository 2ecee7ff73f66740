#pragma once

// The string trackers' spectral front end: a 4096-sample history slid by one 256-sample
// frame at a time, and three Kaiser-windowed magnitude spectra of its newest 1019, 2043 and
// 4096 samples, all on the same 4096-point grid (bin k at k * rate / 4096 Hz). Its owner
// runs it on each frame, then lets a tracker read the spectra and the values it carries
// (noise floor, level, per-note and monophonic hints). DFTModule is its module face.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace ambrin {

// The current spectra: 4096 floats each, bins 0..2047 magnitudes 2|X_k| / L, bins
// 2048..4095 zero. Stable from the first ProcessAudio after a Prepare until the next Prepare.
struct DFTSpectra
{
    const float* longSpectrum = nullptr;   // 4096-sample window
    const float* mediumSpectrum = nullptr; // 2043-sample window
    const float* shortSpectrum = nullptr;  // 1019-sample window
    // Set by the front end: the spectrum is all zeros, its window having held digital silence
    // (or, for the long one, its owner having asked for none: see analyseLong).
    bool longSilent = false;
    bool mediumSilent = false;
    bool shortSilent = false;
};

class SpectralFrontEnd
{
public:
    static constexpr int kFrameSamples = 256;
    static constexpr int kHistorySamples = 4096;
    static constexpr int kLadderRungs = 11;
    static constexpr std::array<int, 3> kSelectedRungs{2, 6, 10}; // short, medium, long
    static constexpr double kKaiserBeta = 4.0;

    SpectralFrontEnd();
    ~SpectralFrontEnd();
    SpectralFrontEnd(const SpectralFrontEnd&) = delete;
    SpectralFrontEnd& operator=(const SpectralFrontEnd&) = delete;

    // Starts the analysis afresh for `sampleRate` (cleared history and spectra). The FFT
    // plan and the windows are built by the constructor, so this allocates nothing and may
    // run on the audio thread; the owner calls it before the first frame and on rate changes.
    void Prepare(int code, int sampleRate, int blockSize);

    // Analyses one frame of kFrameSamples mono samples; non-finite samples count as 0 and
    // magnitudes beyond 1e30 are clamped, so the spectra stay finite.
    // Allocates nothing. Does nothing before the first Prepare.
    void ProcessAudio(const float* samples) noexcept;

    // lround(4096 / 1.19^(10 - i)) for i = 0..10: 719, 856, 1019, ..., 3442, 4096.
    static std::array<int, kLadderRungs> WindowLengthLadder() noexcept;

    // Window coefficients of selected window 0 (short), 1 (medium) or 2 (long); empty
    // before Prepare.
    std::span<const double> Window(int which) const noexcept;

    double rate = 0.0;
    DFTSpectra spectra;
    float noteHints[128] = {};
    std::int32_t monoNoteAge = 0;
    float monoPitch = 0.0f;
    std::atomic<float> levelDb{-90.0f}; // read by the owner's panel
    double noiseFloorDb = -80.0;
    // Cleared by an owner whose tracker reads no long spectrum in the coming frame: the long
    // window is then not transformed, and its spectrum holds zeros (longSilent). The history
    // is kept whole, so the next frame that asks for it has the spectrum a front end that
    // never skipped would have.
    bool analyseLong = true;

private:
    struct Analysis;
    std::unique_ptr<Analysis> analysis;
    bool prepared = false;
};

} // namespace ambrin
