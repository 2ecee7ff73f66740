#pragma once

// Magnitude spectra of the most recent window of a sample stream: a sliding history of
// windowLength samples, a window of one of seventeen kinds, and a zero-padded frame on an FFT.

#include "recognition/FFT.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ambrin {

// Window kinds of MakeWindow; 13 and any value outside the table give an all-zero window.
enum WindowKind : int
{
    windowRectangular = 0,
    windowHalfHannFlat = 1,
    windowHamming = 2,
    windowHann = 3,
    windowHannSecondForm = 4,
    windowBlackman = 5,
    windowBlackmanHarris = 6,
    windowGaussian = 7,
    windowWelch = 8,
    windowHalfHannWelch = 9,
    windowLinearTaper = 10,
    windowKaiser = 11,
    windowTukey = 12,
    windowNone = 13,
    windowFlatTop = 14,
    windowExponential = 15,
    windowBlackmanHarrisSecond = 16,
};

// A new zero-filled buffer of `length` floats holding the window. The cosine kinds are the
// symmetric forms (period length - 1). A one-sample window is 1 for every kind that writes
// anything, the limit of every shape as the length shrinks.
std::unique_ptr<AlignedFloatBuffer> MakeWindow(int kind, unsigned length);

class STFT
{
public:
    // fftSize must be a power of two and windowLength at most fftSize; otherwise the
    // transform is refused (IsValid() false, Error() says why) and every spectrum is zero.
    STFT(std::uint32_t windowLength, std::uint32_t fftSize, std::uint32_t windowKind, std::uint32_t backendFlag);
    virtual ~STFT();
    STFT(const STFT&) = delete;
    STFT& operator=(const STFT&) = delete;

    // Root mean square of the history.
    virtual float Energy() noexcept;
    // Appends count samples times gain to the history; a block longer than the window, or a
    // negative count, is ignored.
    virtual void PushSamples(const float* samples, int count, float gain) noexcept;
    // Magnitudes of the windowed history at the start of the zero-padded frame.
    virtual void WindowedFFT(float* magnitudes, int count) noexcept;
    // Magnitudes (and, on the ordered back end, bin offsets) of the windowed history rotated
    // so that the window's centre sits at sample 0; kind 0 is not rotated.
    virtual void ZeroPhaseSpectrum(float* magnitudes, float* binOffsets, int count) noexcept;

    bool IsValid() const noexcept { return errorText.empty(); }
    const std::string& Error() const noexcept { return errorText; }
    std::uint32_t WindowLength() const noexcept { return history.count; }
    std::uint32_t FFTSize() const noexcept { return frame.count; }
    const AlignedFloatBuffer& History() const noexcept { return history; }
    const AlignedFloatBuffer& Window() const noexcept { return *window; }

    const std::int32_t windowKind;

private:
    std::unique_ptr<FFT> fft;
    std::unique_ptr<AlignedFloatBuffer> window;
    AlignedFloatBuffer frame;
    AlignedFloatBuffer history;
    std::string errorText;
};

} // namespace ambrin
