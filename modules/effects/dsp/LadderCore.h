#pragma once

#include "modules/effects/dsp/Oversampling.h"

#include <array>

namespace ambrin {

// A generalised four-pole ladder: two equal two-pole sections of damping h in a loop with
// negative feedback k h^2, as a state-space system (in units of the cut-off frequency)
//
//     x0' = -2h x0 + x1 + k h^2 x3 + u      x1' = -x0
//     x2' = -x1 - 2h x2 + x3                x3' = -x2         y = -x3
//
// so that y = P^2 / (1 + k h^2 P^2) u with P = 1 / (s^2 + 2h s + 1). With h = 1 it is the
// classic four-pole ladder, whose resonance limit is k = 4. Design discretises it with the
// trapezoidal rule at the pre-warped cut-off g; Tick runs it per sample at the oversampled
// rate with tanh saturation of states 0, 2 and 3. Single precision, no allocation.
class LadderCore
{
public:
    using Matrix = std::array<float, 16>; // row-major 4x4
    using Vector = std::array<float, 4>;

    static constexpr int kOversamplers = 5; // factors 1, 2, 4, 8 and 16

    LadderCore();
    LadderCore(const LadderCore&) = delete; // the oversampler table points into the object
    LadderCore& operator=(const LadderCore&) = delete;

    // Designs the oversamplers for rate and zeroes the states (the oversamplers' section
    // states run on).
    void Prepare(float sampleRate) noexcept;
    // Writes A(0,0) = A(2,2) = -2h and A(0,3) = k h^2, then the discrete system for g:
    // H = (I - gA)^-1, Phi = I + 2g H A, Gamma = 2g H B, Cd = C H, Dd = C B.
    void Design(float prewarped, float h, float k) noexcept;
    // Saturation gain G of the states, and the output gain.
    void SetDrive(float gain, float gainOut) noexcept;
    // One input sample through the oversampler in use and the ladder at its rate.
    float Tick(float w) noexcept;
    // Zeroes the states and the oversamplers' section states when any is no longer finite;
    // true when it did.
    bool ClearIfNotFinite() noexcept;

    BaseOversampling& Oversampler() noexcept { return *oversamplers[static_cast<std::size_t>(oversamplingIndex)]; }
    int Factor() const noexcept { return 1 << oversamplingIndex; }

    Matrix A;
    static constexpr Vector B{1.0f, 0.0f, 0.0f, 0.0f};
    static constexpr Vector C{0.0f, 0.0f, 0.0f, -1.0f};
    Matrix phi{};
    Vector gamma{};
    Vector cd{};
    float dd = 0.0f;
    float g = 0.0f;
    Vector x{};
    float driveGain = 1.0f;
    float inverseDriveGain = 1.0f;
    float outputGain = 1.0f;
    int oversamplingIndex = 1; // factor 2

private:
    Oversampling<1, 4> os1;
    Oversampling<2, 4> os2;
    Oversampling<4, 4> os4;
    Oversampling<8, 4> os8;
    Oversampling<16, 4> os16;
    std::array<BaseOversampling*, kOversamplers> oversamplers{&os1, &os2, &os4, &os8, &os16};
};

// The inverse of a row-major 4x4 matrix by cofactors; false (and out untouched) when the
// determinant is 0 or not finite.
bool InvertMatrix4(const LadderCore::Matrix& m, LadderCore::Matrix& out) noexcept;

} // namespace ambrin
