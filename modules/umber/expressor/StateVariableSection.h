#pragma once

namespace ambrin {

// One trapezoidal state-variable filter section: the Expressor's crossover sections and its
// voices' harmonic bands. g = tan(pi fc / rate) and the damping k give a1 = 1 / (1 + g (g + k)),
// a2 = g a1, a3 = g a2.
struct StateVariableSection
{
    double ic1 = 0.0, ic2 = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;

    void Tune(double g, double damping) noexcept
    {
        k = damping;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // One sample of u: the band-pass and low-pass outputs.
    void Run(double u, double& bp, double& lp) noexcept
    {
        const double d = u - ic2;
        bp = a1 * ic1 + a2 * d;
        lp = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2.0 * bp - ic1;
        ic2 = 2.0 * lp - ic2;
    }
};

} // namespace ambrin
