#pragma once

#include "kits/atk/BaseFilter.h"

#include <cstdint>

namespace ambrin {

// A common-cathode triode gain stage, solved per sample.
namespace atk {

// The Dempwolf-Zoelzer physically motivated triode equations: cathode current
// Ik = G (ln(1 + e^(C (Vpk / mu + Vgk))) / C)^gamma and grid current
// Ig = Gg (ln(1 + e^(Cg Vgk)) / Cg)^xi + Ig0; the plate carries Ik - Ig. Defaults: the 12AX7 fit.
struct DempwolfTriodeFunction
{
    double G = 1.371e-3;
    double mu = 83.9;
    double gamma = 1.349;
    double C = 4.56;
    double Gg = 3.263e-4;
    double xi = 1.156;
    double Cg = 11.99;
    double Ig0 = 3.917e-8;

    // Currents and their derivatives at the grid-cathode and plate-cathode voltages.
    struct Currents
    {
        double ik, dikDu; // cathode current and its derivative by u = Vpk / mu + Vgk
        double ig, digDvgk;
    };
    Currents Evaluate(double vgk, double vpk) const noexcept;
};

// The stage: input through the grid resistor to the grid, plate resistor to the supply,
// cathode resistor with its bypass capacitor, grid-plate capacitance, and the plate coupled
// through the output capacitor into the load. Capacitors are discretised by the trapezoidal
// rule; each sample is solved by Newton's method from the previous sample's voltages, with at
// most kMaxIterations steps. Output 0 is the voltage across the load. Samples are float at the
// ports and double inside.
class Triode2Filter final : public TypedBaseFilter<float>
{
public:
    struct Circuit
    {
        double Rp = 200e3;    // plate
        double Rg = 220e3;    // grid
        double Ro = 220e3;    // output load
        double Rk = 1e3;      // cathode
        double Vbias = 300;   // supply
        double Co = 22e-9;    // output coupling
        double Ck = 1e-6;     // cathode bypass
        double Cpg = 1.7e-12; // grid to plate
    };
    static constexpr int kMaxIterations = 16;

    Triode2Filter();

    // Back to the quiescent point: the capacitors charged to the operating point at no input.
    void Clear() noexcept;

    // Samples whose iteration ended at the bound without converging, since construction.
    std::int64_t UnconvergedSamples() const noexcept { return unconverged; }
    // The most Newton steps any sample took, since construction.
    int MostIterations() const noexcept { return mostIterations; }
    // The quiescent grid, plate and cathode voltages.
    double QuiescentPlate() const noexcept { return quiescent[1]; }

    const Circuit circuit;
    const DempwolfTriodeFunction triode;

protected:
    void SetupRates() override;
    void ProcessChunk(int n) noexcept override;

private:
    // The capacitors' trapezoidal companions: conductance 2C / T and history term of each.
    struct Companion
    {
        double gCo = 0, gCk = 0, gCpg = 0;
        double sCo = 0, sCk = 0, sCpg = 0;
    };

    // Newton's method on the grid, plate and cathode voltages x from their start values; true
    // when it converged within maxSteps.
    bool Solve(double vin, const Companion& c, double (&x)[3], int maxSteps, int& steps) const noexcept;
    // One sample: solves the circuit for vin and advances the capacitor states.
    double Tick(double vin) noexcept;
    void SolveQuiescent() noexcept;

    Companion caps;
    double v[3] = {0, 0, 0}; // grid, plate, cathode of the last sample
    double quiescent[3] = {0, 0, 0};
    std::int64_t unconverged = 0;
    int mostIterations = 0;
};

} // namespace atk

} // namespace ambrin
