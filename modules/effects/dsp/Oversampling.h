#pragma once

#include <array>
#include <cmath>
#include <limits>

// Per-sample up- and down-samplers by a factor F: Upsample turns one sample into F (the sample
// times F followed by F - 1 zeros, through an anti-imaging lowpass), the caller works on those
// F samples in Buffer(), and Downsample runs them through an anti-aliasing lowpass and keeps
// the last. Both lowpasses are eighth-order Butterworth cascades of four biquad sections with
// their cut-off at 0.98 of the base rate's Nyquist frequency, so the design depends on F only.
// Single precision, no allocation, no branches on the data.

namespace ambrin {

// One transposed direct form II biquad. Unusable (NaN coefficients) until designed.
struct BiquadSection
{
    static constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();

    float b0 = kUnset, b1 = kUnset, b2 = kUnset, a1 = kUnset, a2 = kUnset;
    float s1 = 0.0f, s2 = 0.0f;

    float Process(float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x + s2 - a1 * y;
        s2 = b2 * x - a2 * y;
        return y;
    }
    bool StateIsFinite() const noexcept { return std::isfinite(s1) && std::isfinite(s2); }
    void ClearState() noexcept { s1 = s2 = 0.0f; }
};

inline constexpr int kLowpassSections = 4;

// The Q of each section of the eighth-order Butterworth lowpass, smallest first
// (about 0.5098, 0.6013, 0.9000, 2.5629).
std::array<float, kLowpassSections> ButterworthSectionQs() noexcept;

// The pre-warped cut-off tan(pi r) of the lowpasses for factor F, r = 0.49 / F.
float OversamplingPrewarp(int factor) noexcept;

// Sets the coefficients of four sections (section 0 gets the smallest Q) to the bilinear-
// transform lowpass for factor; the states are left as they are.
void DesignLowpassSections(BiquadSection* sections, int factor, float sampleRate) noexcept;

class BaseOversampling
{
public:
    virtual ~BaseOversampling() = default;
    // Designs both cascades and zeroes the buffer; the section states run on.
    virtual void Prepare(float sampleRate) = 0;
    // Fills the buffer with the anti-imaged F samples of x; answers the last of them.
    virtual float Upsample(float x) = 0;
    // Runs the buffer through the anti-aliasing cascade; answers the result of its last sample.
    virtual float Downsample() = 0;
    // The F samples at the oversampled rate.
    virtual float* Buffer() = 0;
    virtual int Factor() const = 0;
    // Zeroes the section states when any of them is no longer finite; true when it did.
    virtual bool ClearIfNotFinite() = 0;
};

template <int F, int Sections>
class Oversampling final : public BaseOversampling
{
public:
    static_assert(Sections == kLowpassSections, "the cascades are eighth-order Butterworth lowpasses");
    static_assert(F >= 1 && F <= 16);

    void Prepare(float sampleRate) override
    {
        DesignLowpassSections(antiAliasing.data(), F, sampleRate);
        DesignLowpassSections(antiImaging.data(), F, sampleRate);
        buffer.fill(0.0f);
    }

    float Upsample(float x) override
    {
        buffer.fill(0.0f);
        buffer[0] = static_cast<float>(F) * x;
        float y = 0.0f;
        for (float& v : buffer)
        {
            y = v;
            for (BiquadSection& s : antiImaging)
                y = s.Process(y);
            v = y;
        }
        return y;
    }

    float Downsample() override
    {
        float y = 0.0f;
        for (const float v : buffer)
        {
            y = v;
            for (BiquadSection& s : antiAliasing)
                y = s.Process(y);
        }
        return y;
    }

    float* Buffer() override { return buffer.data(); }
    int Factor() const override { return F; }

    bool ClearIfNotFinite() override
    {
        bool finite = true;
        for (const BiquadSection& s : antiAliasing)
            finite = finite && s.StateIsFinite();
        for (const BiquadSection& s : antiImaging)
            finite = finite && s.StateIsFinite();
        if (finite)
            return false;
        for (BiquadSection& s : antiAliasing)
            s.ClearState();
        for (BiquadSection& s : antiImaging)
            s.ClearState();
        return true;
    }

    std::array<float, F> buffer{};
    std::array<BiquadSection, Sections> antiAliasing; // Downsample
    std::array<BiquadSection, Sections> antiImaging;  // Upsample
};

} // namespace ambrin
