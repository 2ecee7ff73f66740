#pragma once

#include "kits/atk/BaseFilter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>

namespace ambrin {

// Recursive filters of the kit: one IIRFilter over a coefficient designer. The designer holds
// the settings (atomic, so a user interface may change them while the audio thread runs the
// filter) and turns them into the digital transfer function; the filter redesigns at the first
// chunk after a setting or a rate changed, on the thread that runs it, and keeps its state.
// Samples are float at the ports; coefficients and state are double.
namespace atk {

inline constexpr int kMaxIIROrder = 4;

// Digital coefficients b[0..order], a[0..order] with a[0] = 1.
struct IIRDesign
{
    int order = 0;
    std::array<double, kMaxIIROrder + 1> b{1.0};
    std::array<double, kMaxIIROrder + 1> a{1.0};
};

// The bilinear transform s = c (1 - z^-1) / (1 + z^-1) of the analog transfer function
// sum num[k] s^k / sum den[k] s^k (order at most kMaxIIROrder), normalised to a[0] = 1.
IIRDesign BilinearTransform(const double* num, const double* den, int order, double c) noexcept;

// The denominator of the normalised Butterworth prototype of the order (1 .. kMaxIIROrder),
// coefficients of p^0 .. p^order; palindromic.
std::array<double, kMaxIIROrder + 1> ButterworthPolynomial(int order) noexcept;

// Settings shared by the Butterworth designers: cutoff in Hz (clamped into 1 Hz .. 0.49 of the
// rate when designed) and order (clamped to 1 .. kMaxIIROrder).
class ButterworthSettings
{
public:
    void SetCutOffFrequency(double hz) noexcept
    {
        cutoff.store(std::isfinite(hz) ? hz : 1.0, std::memory_order_relaxed);
        version.fetch_add(1, std::memory_order_release);
    }
    double GetCutOffFrequency() const noexcept { return cutoff.load(std::memory_order_relaxed); }
    void SetOrder(int n) noexcept
    {
        order.store(std::clamp(n, 1, kMaxIIROrder), std::memory_order_relaxed);
        version.fetch_add(1, std::memory_order_release);
    }
    int GetOrder() const noexcept { return order.load(std::memory_order_relaxed); }
    unsigned Version() const noexcept { return version.load(std::memory_order_acquire); }

protected:
    // K = tan(pi fc / fs), the prewarped cutoff of the bilinear transform.
    double PrewarpedCutoff(int rate) const noexcept;

    std::atomic<double> cutoff{1000.0};
    std::atomic<int> order{1};
    std::atomic<unsigned> version{0};
};

// Butterworth low-pass by the bilinear transform with prewarping: -3.01 dB at the cutoff.
class ButterworthLowPassCoefficients : public ButterworthSettings
{
public:
    IIRDesign Design(int rate) const noexcept;
};

// Butterworth high-pass by the bilinear transform with prewarping: -3.01 dB at the cutoff.
class ButterworthHighPassCoefficients : public ButterworthSettings
{
public:
    IIRDesign Design(int rate) const noexcept;
};

// The classic passive three-band tone stack (treble potentiometer R1, bass potentiometer R2,
// middle potentiometer R3, R4, C1 to C3) as analysed by Yeh and Smith: a third-order analog
// transfer function of the low, middle and high positions, discretised bilinearly. Positions
// are clamped into 0 .. 1; all three start at 0.5.
class ToneStackCoefficients
{
public:
    struct Components
    {
        double R1, R2, R3, R4, C1, C2, C3;
    };
    static constexpr Components kBassman{250e3, 1e6, 25e3, 45e3, 250e-12, 20e-9, 20e-9};

    // The analog coefficients of s^0 .. s^3 of numerator and denominator for the positions.
    static void AnalogCoefficients(const Components& parts, double low, double middle, double high,
                                   std::array<double, 4>& num, std::array<double, 4>& den) noexcept;

    void SetLow(double x) noexcept { Store(low, x); }
    void SetMiddle(double x) noexcept { Store(middle, x); }
    void SetHigh(double x) noexcept { Store(high, x); }
    double GetLow() const noexcept { return low.load(std::memory_order_relaxed); }
    double GetMiddle() const noexcept { return middle.load(std::memory_order_relaxed); }
    double GetHigh() const noexcept { return high.load(std::memory_order_relaxed); }
    unsigned Version() const noexcept { return version.load(std::memory_order_acquire); }

    IIRDesign Design(int rate) const noexcept;

private:
    void Store(std::atomic<double>& position, double x) noexcept
    {
        position.store(std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0, std::memory_order_relaxed);
        version.fetch_add(1, std::memory_order_release);
    }

    std::atomic<double> low{0.5};
    std::atomic<double> middle{0.5};
    std::atomic<double> high{0.5};
    std::atomic<unsigned> version{0};
};

// One input, one output: y = the designer's transfer function of x, in transposed direct
// form II.
template <class Coefficients>
class IIRFilter final : public TypedBaseFilter<float>, public Coefficients
{
public:
    IIRFilter() : TypedBaseFilter<float>(1, 1) {}

    // Silence in the state; the design stays.
    void Clear() noexcept { state.fill(0.0); }

    // The current design (recomputed first when a setting changed); on the thread that runs
    // the filter.
    const IIRDesign& CurrentDesign() noexcept
    {
        RedesignIfChanged();
        return design;
    }

    // The transfer function of the current design at f Hz.
    std::complex<double> Response(double f) noexcept
    {
        const IIRDesign& d = CurrentDesign();
        const double rate = GetInputSamplingRate() > 0 ? GetInputSamplingRate() : 1.0;
        const std::complex<double> zInv = std::polar(1.0, -2.0 * 3.14159265358979323846 * f / rate);
        std::complex<double> num = 0.0, den = 0.0, power = 1.0;
        for (int k = 0; k <= d.order; ++k, power *= zInv)
        {
            num += d.b[static_cast<std::size_t>(k)] * power;
            den += d.a[static_cast<std::size_t>(k)] * power;
        }
        return num / den;
    }

protected:
    void SetupRates() override
    {
        seen = this->Version() - 1;
        RedesignIfChanged();
    }

    void ProcessChunk(int n) noexcept override
    {
        RedesignIfChanged();
        const float* x = Input(0);
        float* y = Output(0);
        const int designOrder = design.order;
        for (int i = 0; i < n; ++i)
        {
            const double in = x != nullptr ? static_cast<double>(x[i]) : 0.0;
            const double out = design.b[0] * in + state[0];
            for (int k = 0; k < designOrder; ++k)
            {
                const std::size_t j = static_cast<std::size_t>(k);
                state[j] = design.b[j + 1] * in - design.a[j + 1] * out + (k + 1 < designOrder ? state[j + 1] : 0.0);
            }
            y[i] = static_cast<float>(out);
        }
    }

private:
    void RedesignIfChanged() noexcept
    {
        const unsigned now = this->Version();
        if (now == seen)
            return;
        seen = now;
        design = this->Design(GetInputSamplingRate());
    }

    IIRDesign design;
    std::array<double, kMaxIIROrder> state{};
    unsigned seen = ~0u;
};

} // namespace atk

} // namespace ambrin
