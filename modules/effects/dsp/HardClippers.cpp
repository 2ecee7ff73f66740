#include "modules/effects/dsp/HardClippers.h"

namespace ambrin {

void ADAA1::Reset() noexcept
{
    x1 = 0.0;
    ad1Prev = 0.0;
}

double ADAA1::ProcessSample(double x)
{
    const double a = EvaluateAD1(x);
    const double y =
        std::fabs(x - x1) < kIllConditioningTolerance ? Evaluate(0.5 * (x1 + x)) : (a - ad1Prev) / (x - x1);
    ad1Prev = a;
    x1 = x;
    return y;
}

void ADAA2::Reset() noexcept
{
    ADAA1::Reset();
    x2 = 0.0;
    ad2Prev = 0.0;
    dPrev = 0.0;
}

double ADAA2::ProcessSample(double x)
{
    const double a = EvaluateAD2(x);
    const double d =
        std::fabs(x - x1) < kIllConditioningTolerance ? EvaluateAD1(0.5 * (x1 + x)) : (a - ad2Prev) / (x - x1);
    ad2Prev = a;
    double y;
    if (std::fabs(x - x2) < kIllConditioningTolerance)
    {
        // x2 and x nearly equal: the midpoint m lies within half the tolerance of x, so the
        // second difference taken around m is ill-conditioned as well and the clip of the
        // midpoint between m and x stands in for it.
        const double m = 0.5 * (x2 + x);
        y = Evaluate(0.5 * (m + x));
    }
    else
        y = 2.0 * (d - dPrev) / (x - x2);
    dPrev = d;
    x2 = x1;
    x1 = x;
    return y;
}

} // namespace ambrin
