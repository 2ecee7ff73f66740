#include "kits/atk/Triode.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace atk {

namespace {

// ln(1 + e^x) without overflow, and its derivative 1 / (1 + e^-x), from one exponential.
struct Softplus
{
    double value, slope;
};
Softplus SoftplusOf(double x) noexcept
{
    if (x > 30.0)
        return {x, 1.0};
    const double e = std::exp(x);
    return {std::log1p(e), e / (1.0 + e)};
}

// Solves J d = r for the 3 x 3 system by Cramer's rule; false when J is singular.
bool Solve3(const double (&j)[3][3], const double (&r)[3], double (&d)[3]) noexcept
{
    auto det = [](double a, double b, double c, double e, double f, double g, double h, double i, double k) {
        return a * (f * k - g * i) - b * (e * k - g * h) + c * (e * i - f * h);
    };
    const double D = det(j[0][0], j[0][1], j[0][2], j[1][0], j[1][1], j[1][2], j[2][0], j[2][1], j[2][2]);
    if (D == 0.0 || !std::isfinite(D))
        return false;
    d[0] = det(r[0], j[0][1], j[0][2], r[1], j[1][1], j[1][2], r[2], j[2][1], j[2][2]) / D;
    d[1] = det(j[0][0], r[0], j[0][2], j[1][0], r[1], j[1][2], j[2][0], r[2], j[2][2]) / D;
    d[2] = det(j[0][0], j[0][1], r[0], j[1][0], j[1][1], r[1], j[2][0], j[2][1], r[2]) / D;
    return true;
}

// Newton steps larger than this (volts) are scaled down, so that a jump into cut-off or grid
// conduction cannot overshoot into a region where the currents vanish.
constexpr double kLargestStep = 100.0;
constexpr double kTolerance = 1e-9; // volts

} // namespace

DempwolfTriodeFunction::Currents DempwolfTriodeFunction::Evaluate(double vgk, double vpk) const noexcept
{
    Currents c{};
    const Softplus cathode = SoftplusOf(C * (vpk / mu + vgk));
    const double k = cathode.value / C;
    if (k > 0.0)
    {
        const double kg = std::pow(k, gamma - 1.0);
        c.ik = G * kg * k;
        c.dikDu = G * gamma * kg * cathode.slope;
    }
    const Softplus grid = SoftplusOf(Cg * vgk);
    const double g = grid.value / Cg;
    c.ig = Ig0;
    if (g > 0.0)
    {
        const double gx = std::pow(g, xi - 1.0);
        c.ig += Gg * gx * g;
        c.digDvgk = Gg * xi * gx * grid.slope;
    }
    return c;
}

Triode2Filter::Triode2Filter() : TypedBaseFilter<float>(1, 1) { SolveQuiescent(); }

bool Triode2Filter::Solve(double vin, const Companion& c, double (&x)[3], int maxSteps, int& steps) const noexcept
{
    const Circuit& k = circuit;
    const double m = triode.mu;
    // The load node follows the plate linearly: Vo = (gCo Vp - sCo) / (gCo + 1 / Ro).
    const double outDen = c.gCo + 1.0 / k.Ro;
    const double dIoDvp = c.gCo / (k.Ro * outDen);
    steps = 0;
    while (steps < maxSteps)
    {
        ++steps;
        const DempwolfTriodeFunction::Currents t = triode.Evaluate(x[0] - x[2], x[1] - x[2]);
        const double a = t.dikDu, b = t.digDvgk;
        const double io = (c.gCo * x[1] - c.sCo) / outDen / k.Ro;
        const double ipg = c.gCpg * (x[0] - x[1]) - c.sCpg;
        const double ick = c.gCk * x[2] - c.sCk;
        // Kirchhoff's current law at grid, plate and cathode, and its Jacobian.
        const double r[3] = {-((vin - x[0]) / k.Rg - t.ig - ipg), -((k.Vbias - x[1]) / k.Rp - (t.ik - t.ig) - io + ipg),
                             -(t.ik - x[2] / k.Rk - ick)};
        const double j[3][3] = {{-1.0 / k.Rg - b - c.gCpg, c.gCpg, b},
                                {-(a - b) + c.gCpg, -1.0 / k.Rp - a / m - dIoDvp - c.gCpg, a * (1.0 + 1.0 / m) - b},
                                {a, a / m, -a * (1.0 + 1.0 / m) - 1.0 / k.Rk - c.gCk}};
        double d[3];
        if (!Solve3(j, r, d))
            return false;
        const double largest = std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
        const double scale = largest > kLargestStep ? kLargestStep / largest : 1.0;
        for (int i = 0; i < 3; ++i)
            x[i] += scale * d[i];
        if (largest < kTolerance * (1.0 + std::abs(x[1])))
            return true;
    }
    return false;
}

void Triode2Filter::SolveQuiescent() noexcept
{
    // No input, capacitors open: the grid leaks its current through Rg, the cathode carries
    // the tube's current through Rk.
    double x[3] = {0.0, 0.5 * circuit.Vbias, 1.0};
    int steps = 0;
    Solve(0.0, Companion{}, x, 200, steps);
    std::copy(x, x + 3, quiescent);
    std::copy(x, x + 3, v);
}

void Triode2Filter::SetupRates()
{
    const double rate = GetInputSamplingRate() > 0 ? GetInputSamplingRate() : 1.0;
    caps.gCo = 2.0 * circuit.Co * rate;
    caps.gCk = 2.0 * circuit.Ck * rate;
    caps.gCpg = 2.0 * circuit.Cpg * rate;
    Clear();
}

void Triode2Filter::Clear() noexcept
{
    std::copy(quiescent, quiescent + 3, v);
    // Charged, with no current: the history term of each capacitor is 2C/T times its voltage.
    caps.sCo = caps.gCo * quiescent[1];
    caps.sCk = caps.gCk * quiescent[2];
    caps.sCpg = caps.gCpg * (quiescent[0] - quiescent[1]);
}

double Triode2Filter::Tick(double vin) noexcept
{
    double x[3] = {v[0], v[1], v[2]};
    int steps = 0;
    if (!Solve(vin, caps, x, kMaxIterations, steps))
        ++unconverged;
    mostIterations = std::max(mostIterations, steps);
    if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2]))
        std::copy(v, v + 3, x); // keep the last sound solution rather than poison the states
    std::copy(x, x + 3, v);

    const double vo = (caps.gCo * x[1] - caps.sCo) / (caps.gCo + 1.0 / circuit.Ro);
    caps.sCpg = 2.0 * caps.gCpg * (x[0] - x[1]) - caps.sCpg;
    caps.sCk = 2.0 * caps.gCk * x[2] - caps.sCk;
    caps.sCo = 2.0 * caps.gCo * (x[1] - vo) - caps.sCo;
    return vo;
}

void Triode2Filter::ProcessChunk(int n) noexcept
{
    const float* x = Input(0);
    float* y = Output(0);
    for (int i = 0; i < n; ++i)
        y[i] = static_cast<float>(Tick(x != nullptr ? static_cast<double>(x[i]) : 0.0));
}

} // namespace atk

} // namespace ambrin
