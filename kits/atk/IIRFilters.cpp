/*
 * Turns analogue filter prototypes into digital coefficient sets b and a. Each Design method
 * builds a numerator and a denominator in ascending powers of s and hands them to
 * BilinearTransform, which maps them to powers of z^-1. The two Butterworth designs share one
 * prototype polynomial and a prewarped cutoff, while the tone stack computes a third-order pair
 * from component values and three control positions. A rate of zero or less yields a
 * default-constructed design.
 */
#include "kits/atk/IIRFilters.h"

#include <numbers>

namespace ambrin {

namespace atk {

namespace {

// Multiplies the polynomial p (coefficients of z^-0 .. z^-degree) by (1 + sign z^-1).
void MultiplyByFactor(std::array<double, kMaxIIROrder + 1>& p, int degree, double sign) noexcept
{
    // Runs from the top down so that p[k - 1] still holds its old value; going upward would feed
    // updated terms back in. The caller keeps degree + 1 within kMaxIIROrder.
    for (int k = degree + 1; k > 0; --k)
        p[static_cast<std::size_t>(k)] += sign * p[static_cast<std::size_t>(k - 1)];
}

} // namespace

// Both num and den must hold order + 1 values. For order 1, num {1, 0}, den {1, 1} and c = 1, the
// sums are b = {1, 1} and a = {2, 0}, which normalise to b = {0.5, 0.5} and a = {1, 0}.
IIRDesign BilinearTransform(const double* num, const double* den, int order, double c) noexcept
{
    IIRDesign d;
    order = std::clamp(order, 0, kMaxIIROrder);
    d.order = order;
    d.b.fill(0.0);
    d.a.fill(0.0);
    double ck = 1.0;
    for (int k = 0; k <= order; ++k, ck *= c)
    {
        // s^k -> c^k (1 - z^-1)^k (1 + z^-1)^(order - k), over the common (1 + z^-1)^order.
        std::array<double, kMaxIIROrder + 1> term{1.0};
        for (int i = 0; i < k; ++i)
            MultiplyByFactor(term, i, -1.0);
        // The first k factors have already raised the degree to k, so i goes on as the current
        // degree.
        for (int i = k; i < order; ++i)
            MultiplyByFactor(term, i, 1.0);
        for (int j = 0; j <= order; ++j)
        {
            const std::size_t u = static_cast<std::size_t>(j);
            d.b[u] += num[k] * ck * term[u];
            d.a[u] += den[k] * ck * term[u];
        }
    }
    // Copied out because the loop below overwrites d.a[0] on its first step.
    const double a0 = d.a[0];
    if (a0 == 0.0 || !std::isfinite(a0))
        return IIRDesign{};
    for (int j = 0; j <= order; ++j)
    {
        d.b[static_cast<std::size_t>(j)] /= a0;
        d.a[static_cast<std::size_t>(j)] /= a0;
    }
    return d;
}

// Multiplies one quadratic per conjugate pole pair, plus (1 + p) for an odd order. Order 3 gives
// (1 + p + p^2)(1 + p), so the result is {1, 2, 2, 1}.
std::array<double, kMaxIIROrder + 1> ButterworthPolynomial(int order) noexcept
{
    order = std::clamp(order, 1, kMaxIIROrder);
    std::array<double, kMaxIIROrder + 1> p{1.0};
    int degree = 0;
    auto multiply = [&](double c0, double c1, double c2) {
        std::array<double, kMaxIIROrder + 1> r{};
        for (int i = 0; i <= degree; ++i)
        {
            const std::size_t u = static_cast<std::size_t>(i);
            r[u] += c0 * p[u];
            r[u + 1] += c1 * p[u];
            if (c2 != 0.0)
                r[u + 2] += c2 * p[u];
        }
        p = r;
        degree += c2 != 0.0 ? 2 : 1;
    };
    for (int k = 0; k < order / 2; ++k)
        multiply(1.0, 2.0 * std::sin((2.0 * k + 1.0) * std::numbers::pi / (2.0 * order)), 1.0);
    if (order % 2 == 1)
        multiply(1.0, 1.0, 0.0);
    return p;
}

double ButterworthSettings::PrewarpedCutoff(int rate) const noexcept
{
    const double fs = static_cast<double>(rate);
    // The upper bound keeps the tangent's argument below pi / 2, where it would blow up. At 48000
    // Hz a cutoff of 12000 Hz gives tan(pi / 4) = 1.
    const double fc = std::clamp(GetCutOffFrequency(), 1.0, 0.49 * fs);
    return std::tan(std::numbers::pi * fc / fs);
}

IIRDesign ButterworthLowPassCoefficients::Design(int rate) const noexcept
{
    if (rate <= 0)
        return IIRDesign{};
    const int n = GetOrder();
    const std::array<double, kMaxIIROrder + 1> den = ButterworthPolynomial(n);
    const double num[kMaxIIROrder + 1] = {1.0};
    // The prototype in p = s / wc, with wc prewarped so that the corner lands on the cutoff.
    return BilinearTransform(num, den.data(), n, 1.0 / PrewarpedCutoff(rate));
}

IIRDesign ButterworthHighPassCoefficients::Design(int rate) const noexcept
{
    if (rate <= 0)
        return IIRDesign{};
    const int n = GetOrder();
    // p -> 1 / p: numerator p^n over the (palindromic) prototype polynomial.
    const std::array<double, kMaxIIROrder + 1> den = ButterworthPolynomial(n);
    double num[kMaxIIROrder + 1] = {};
    num[n] = 1.0;
    return BilinearTransform(num, den.data(), n, 1.0 / PrewarpedCutoff(rate));
}

// Every term of the s^k coefficient multiplies k capacitors by k resistors, a quick check when
// editing. num[0] = 0 means no gain at DC.
void ToneStackCoefficients::AnalogCoefficients(const Components& k, double l, double m, double t,
                                               std::array<double, 4>& num, std::array<double, 4>& den) noexcept
{
    const double R1 = k.R1, R2 = k.R2, R3 = k.R3, R4 = k.R4, C1 = k.C1, C2 = k.C2, C3 = k.C3;
    num[0] = 0.0;
    num[1] = t * C1 * R1 + m * C3 * R3 + l * (C1 * R2 + C2 * R2) + (C1 * R3 + C2 * R3);
    num[2] = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
             m * (C1 * C3 * R1 * R3 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
             l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4) +
             l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) +
             (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);
    const double c123 = C1 * C2 * C3;
    num[3] = l * m * c123 * (R1 * R2 * R3 + R2 * R3 * R4) - m * m * c123 * (R1 * R3 * R3 + R3 * R3 * R4) +
             m * c123 * (R1 * R3 * R3 + R3 * R3 * R4) + t * c123 * R1 * R3 * R4 - t * m * c123 * R1 * R3 * R4 +
             t * l * c123 * R1 * R2 * R4;
    den[0] = 1.0;
    den[1] = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + m * C3 * R3 + l * (C1 * R2 + C2 * R2);
    den[2] = m * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
             l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
             l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4) +
             (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 + C1 * C3 * R3 * R4 +
              C2 * C3 * R3 * R4);
    den[3] = l * m * c123 * (R1 * R2 * R3 + R2 * R3 * R4) - m * m * c123 * (R1 * R3 * R3 + R3 * R3 * R4) +
             m * c123 * (R3 * R3 * R4 + R1 * R3 * R3 - R1 * R3 * R4) + l * c123 * R1 * R2 * R4 + c123 * R1 * R3 * R4;
}

IIRDesign ToneStackCoefficients::Design(int rate) const noexcept
{
    if (rate <= 0)
        return IIRDesign{};
    std::array<double, 4> num{}, den{};
    AnalogCoefficients(kBassman, GetLow(), GetMiddle(), GetHigh(), num, den);
    // The plain factor 2 x rate, without prewarping, since there is no single corner frequency to
    // match.
    return BilinearTransform(num.data(), den.data(), 3, 2.0 * static_cast<double>(rate));
}

} // namespace atk

} // namespace ambrin
