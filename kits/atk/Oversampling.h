#pragma once

#include "kits/atk/BaseFilter.h"

#include <algorithm>
#include <array>

namespace ambrin {

// Rate changes by two: an oversampler that interpolates each input interval at its start and
// its middle, and a decimator that keeps every second sample. Set the oversampler's input rate
// to R and output rate to 2R, the decimator's the other way round.
namespace atk {

// Niemitalo's optimal 6-point, 5th-order polynomial for 2x oversampled input (z-form):
// y[-2 .. 3] around the interval from y[0] to y[1], x in 0 .. 1 across it.
struct Oversampling6points5order_2
{
    static constexpr int kPoints = 6;

    template <class T>
    static T Interpolate(const T* y, T x) noexcept // y points at y[-2]
    {
        const T z = x - T(0.5);
        const T even1 = y[3] + y[2], odd1 = y[3] - y[2];
        const T even2 = y[4] + y[1], odd2 = y[4] - y[1];
        const T even3 = y[5] + y[0], odd3 = y[5] - y[0];
        const T c0 = even1 * T(0.40513396007145713) + even2 * T(0.09251794438424393) + even3 * T(0.00234806603570670);
        const T c1 = odd1 * T(0.28342806338906690) + odd2 * T(0.21703277024054901) + odd3 * T(0.01309294748731515);
        const T c2 = even1 * T(-0.191337682540351941) + even2 * T(0.16187844487943592) + even3 * T(0.02946017143111912);
        const T c3 = odd1 * T(-0.16471626190554542) + odd2 * T(-0.00154547203542499) + odd3 * T(0.03399271444851909);
        const T c4 = even1 * T(0.03845798729588149) + even2 * T(-0.05712936104242644) + even3 * T(0.01866750929921070);
        const T c5 = odd1 * T(0.04317950185225609) + odd2 * T(-0.01802814255926417) + odd3 * T(0.00152170021558204);
        return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
    }
};

// Two output samples per input sample, interpolated by Interpolator over the last kPoints
// inputs (a delay of kPoints / 2 - 1 input samples plus the interval's start).
template <class T, class Interpolator>
class OversamplingFilter final : public TypedBaseFilter<T>
{
public:
    OversamplingFilter() : TypedBaseFilter<T>(1, 1) {}

    void Clear() noexcept { history.fill(T{}); }

protected:
    int InputCount(int n) const noexcept override { return n / 2; }

    void ProcessChunk(int n) noexcept override
    {
        const T* x = this->Input(0);
        T* y = this->Output(0);
        for (int i = 0; i + 1 < n; i += 2)
        {
            std::copy(history.begin() + 1, history.end(), history.begin());
            history.back() = x != nullptr ? x[i / 2] : T{};
            y[i] = Interpolator::Interpolate(history.data(), T(0));
            y[i + 1] = Interpolator::Interpolate(history.data(), T(0.5));
        }
    }

private:
    std::array<T, Interpolator::kPoints> history{};
};

// One output sample for every second input sample (the first of each pair kept). Any
// band-limiting goes ahead of it.
template <class T>
class DecimationFilter final : public TypedBaseFilter<T>
{
public:
    DecimationFilter() : TypedBaseFilter<T>(1, 1) {}

protected:
    int InputCount(int n) const noexcept override { return 2 * n; }

    void ProcessChunk(int n) noexcept override
    {
        const T* x = this->Input(0);
        T* y = this->Output(0);
        for (int i = 0; i < n; ++i)
            y[i] = x != nullptr ? x[2 * i] : T{};
    }
};

} // namespace atk

} // namespace ambrin
