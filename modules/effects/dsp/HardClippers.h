#pragma once

#include <algorithm>
#include <cmath>

// Hard clippers to -1..+1, plain or with antiderivative anti-aliasing (ADAA): the anti-aliased
// kinds output divided differences of the clip's antiderivatives instead of the clip itself,
// which lowers the aliasing a clip creates. The shape (HardClip) supplies the non-linearity and
// its first two antiderivatives; the kind (StandardNL, ADAA1, ADAA2) supplies the per-sample
// step and its history. Arithmetic is double precision; blocks are float.
//
// Owners hold clippers as BaseNL and call Prepare whenever the processing rate changes, then
// ProcessBlock once per block. The history runs on across blocks. Nothing here allocates.

namespace ambrin {

// What the user of a clipper sees.
class BaseNL
{
public:
    virtual ~BaseNL() = default;
    // Clears the kind's history; both arguments are ignored.
    virtual void Prepare(double sampleRate, int blockSize) = 0;
    // Replaces each of the first count samples by the kind's step of it, in order; a count of
    // 0 or less does nothing. A history that a non-finite sample made non-finite is cleared at
    // the end of the block, so one bad block does not reach into the next.
    virtual void ProcessBlock(float* samples, int count) = 0;
    // The non-linearity and its first and second antiderivatives.
    virtual double Evaluate(double x) const = 0;
    virtual double EvaluateAD1(double x) const = 0;
    virtual double EvaluateAD2(double x) const = 0;
};

// Inputs closer than this to the ones they are divided against take the midpoint forms.
inline constexpr double kIllConditioningTolerance = 1e-5;

// The plain kind: y = Evaluate(x), no history.
class StandardNL
{
public:
    virtual ~StandardNL() = default;
    virtual void Reset() noexcept {}
    virtual double ProcessSample(double x) { return Evaluate(x); }
    bool HistoryIsFinite() const noexcept { return true; }

    virtual double Evaluate(double x) const = 0;
    virtual double EvaluateAD1(double x) const = 0;
    virtual double EvaluateAD2(double x) const = 0;
};

// First-order ADAA: y = (AD1(x) - AD1(x1)) / (x - x1), the mean of the clip over the segment
// from the previous input.
class ADAA1 : public StandardNL
{
public:
    void Reset() noexcept override;
    double ProcessSample(double x) override;
    bool HistoryIsFinite() const noexcept { return std::isfinite(x1) && std::isfinite(ad1Prev); }

protected:
    double x1 = 0.0;      // previous input
    double ad1Prev = 0.0; // AD1(x1)
};

// Second-order ADAA: the divided difference of the first divided differences of AD2 over the
// current and two previous inputs.
class ADAA2 : public ADAA1
{
public:
    void Reset() noexcept override;
    double ProcessSample(double x) override;
    bool HistoryIsFinite() const noexcept
    {
        return ADAA1::HistoryIsFinite() && std::isfinite(x2) && std::isfinite(ad2Prev) && std::isfinite(dPrev);
    }

protected:
    double x2 = 0.0;      // the input before x1
    double ad2Prev = 0.0; // AD2(x1)
    double dPrev = 0.0;   // the previous first divided difference
};

// The hard clip run by one of the kinds.
template <class Kind>
class HardClip final : public BaseNL, public Kind
{
public:
    void Prepare(double, int) override { Kind::Reset(); }

    void ProcessBlock(float* samples, int count) override
    {
        for (int i = 0; i < count; ++i)
            samples[i] = static_cast<float>(Kind::ProcessSample(samples[i]));
        if (!Kind::HistoryIsFinite())
            Kind::Reset();
    }

    double Evaluate(double x) const override { return x < -1.0 ? -1.0 : std::min(x, 1.0); }

    double EvaluateAD1(double x) const override
    {
        const double a = std::fabs(x);
        return a <= 1.0 ? 0.5 * x * x : a - 0.5;
    }

    double EvaluateAD2(double x) const override
    {
        if (std::fabs(x) <= 1.0)
            return x * x * x / 6.0;
        const double sign = x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
        return sign * (0.5 * x * x + 1.0 / 6.0) - 0.5 * x;
    }
};

} // namespace ambrin
