#pragma once

#include "kits/atk/BaseFilter.h"

#include <atomic>
#include <cmath>

namespace ambrin {

// A four-pole ladder lowpass without resonance, on the kit's filter base: each stage a
// trapezoidal one-pole whose tanh is replaced by a Pade gain of its own state (the input
// stage's by that of the mean of the last two inputs). The output is the last stage times 80,
// limited to -0.99 .. 0.99, so it can drive a delay modulation directly. State in double.
//
// The cutoff (Hz) is atomic: the drawing side sets it while the audio thread runs the filter.
template <class T>
class MyLowpassFilter final : public atk::TypedBaseFilter<T>
{
public:
    static constexpr double kOutputGain = 80.0;
    static constexpr T kLimit = T(0.99);

    struct State
    {
        double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
        double fs = 0.0;
        double xp = 0.0;
        double fcUsed = 0.0;
        double g = 0.0;
    };

    MyLowpassFilter() : atk::TypedBaseFilter<T>(1, 1) {}

    void SetCutoff(T hz) noexcept { cutoff.store(hz, std::memory_order_relaxed); }
    T GetCutoff() const noexcept { return cutoff.load(std::memory_order_relaxed); }

    // Silence in every stage; the rate stays.
    void Reset() noexcept { state = State{0.0, 0.0, 0.0, 0.0, state.fs, 0.0, 0.0, 0.0}; }
    const State& GetState() const noexcept { return state; }

    // tanh(v) / v by its Pade approximant.
    static double PadeGain(double v) noexcept
    {
        const double v2 = v * v;
        const double v4 = v2 * v2;
        return (v4 + 105.0 * v2 + 945.0) / (15.0 * v4 + 420.0 * v2 + 945.0);
    }

    // One input sample to one output sample.
    T Tick(double x) noexcept;

protected:
    void SetupRates() override
    {
        state = State{};
        state.fs = this->GetInputSamplingRate();
    }
    void ProcessChunk(int n) noexcept override
    {
        const T* x = this->Input(0);
        T* y = this->Output(0);
        for (int i = 0; i < n; ++i)
            y[i] = Tick(x != nullptr ? static_cast<double>(x[i]) : 0.0);
    }

private:
    State state;
    std::atomic<T> cutoff{T(20000)};
};

template <class T>
T MyLowpassFilter<T>::Tick(double x) noexcept
{
    const double fc = static_cast<double>(cutoff.load(std::memory_order_relaxed));
    State& s = state;
    if (fc != s.fcUsed || fc != fc || s.fcUsed != s.fcUsed)
    {
        s.g = s.fs > 0.0 ? std::tan(3.141592653589793 * fc / s.fs) : 0.0;
        s.fcUsed = fc;
    }
    const double g = s.g;
    const double t1 = PadeGain(s.s1), t2 = PadeGain(s.s2), t3 = PadeGain(s.s3), t4 = PadeGain(s.s4);
    const double tin = PadeGain((s.xp + x) / 2.0);
    const double g1 = 1.0 / (1.0 + g * t1), g2 = 1.0 / (1.0 + g * t2), g3 = 1.0 / (1.0 + g * t3),
                 g4 = 1.0 / (1.0 + g * t4);
    const double q = x * tin;
    const double o1 = t1 * g1 * (s.s1 + g * q);
    const double o2 = t2 * g2 * (s.s2 + g * o1);
    const double o3 = t3 * g3 * (s.s3 + g * o2);
    const double y4 = g4 * (s.s4 + g * o3);
    T out = static_cast<T>(y4) * static_cast<T>(kOutputGain);
    out = out > kLimit ? kLimit : (out < -kLimit ? -kLimit : out);
    if (out != out)
        out = T(0);
    s.s1 += 2.0 * g * (q - o1);
    s.s2 += 2.0 * g * (o1 - o2);
    s.s3 += 2.0 * g * (o2 - o3);
    s.s4 += 2.0 * g * (o3 - t4 * y4);
    s.xp = x;
    if (!std::isfinite(s.s1 + s.s2 + s.s3 + s.s4 + s.xp))
        Reset(); // one bad input sample does not silence the filter for good
    return out;
}

} // namespace ambrin
