#pragma once

// Frequency responses for the effect tests: of sequences (impulse responses, settled outputs)
// by direct summation, and of biquad sections from their coefficients.

#include "modules/effects/dsp/Oversampling.h"

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace ambrin::test {

using Complex = std::complex<double>;

inline double Db(double magnitude) { return 20.0 * std::log10(magnitude); }

// sum h[n] e^(-j omega n), omega in radians per sample.
template <typename T>
Complex ResponseAt(const std::vector<T>& h, double omega)
{
    Complex sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, -omega * static_cast<double>(n));
    return sum;
}

// The group delay of a finite sequence in samples: Re(sum n h[n] z^-n / sum h[n] z^-n).
template <typename T>
double GroupDelayAt(const std::vector<T>& h, double omega)
{
    Complex weighted = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n)
    {
        const double t = static_cast<double>(n);
        weighted += t * static_cast<double>(h[n]) * std::polar(1.0, -omega * t);
    }
    return (weighted / ResponseAt(h, omega)).real();
}

// The complex amplitude c of the sinusoid at omega that fits x[n] = Re(c e^(j omega n)) best
// over n = from .. x.size() - 1 (least squares).
template <typename T>
Complex FitSinusoid(const std::vector<T>& x, double omega, std::size_t from)
{
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (std::size_t n = from; n < x.size(); ++n)
    {
        const double c = std::cos(omega * static_cast<double>(n));
        const double s = std::sin(omega * static_cast<double>(n));
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += static_cast<double>(x[n]) * c;
        xs += static_cast<double>(x[n]) * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det; // cosine part
    const double b = (xs * cc - xc * cs) / det; // sine part
    return {a, -b};
}

// A biquad's transfer function at omega, from its coefficients.
inline Complex BiquadResponse(const BiquadSection& s, double omega)
{
    const Complex z1 = std::polar(1.0, -omega);
    const Complex z2 = z1 * z1;
    return (double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) / (1.0 + double(s.a1) * z1 + double(s.a2) * z2);
}

// The group delay of a biquad at omega: that of its numerator less that of its denominator.
inline double BiquadGroupDelay(const BiquadSection& s, double omega)
{
    const auto delay = [omega](const double(&p)[3]) {
        Complex sum = 0.0, weighted = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            const Complex term = p[k] * std::polar(1.0, -omega * k);
            sum += term;
            weighted += double(k) * term;
        }
        return (weighted / sum).real();
    };
    return delay({double(s.b0), double(s.b1), double(s.b2)}) - delay({1.0, double(s.a1), double(s.a2)});
}

// The Butterworth closed form of an oversampler cascade for factor F: its magnitude at f (Hz)
// at the base rate.
inline double ButterworthMagnitude(double f, double rate, int factor, double g)
{
    const double w = std::tan(std::numbers::pi * f / (factor * rate)) / g;
    return 1.0 / std::sqrt(1.0 + std::pow(w, 16.0));
}

// Solves (z I - M) v = b for a row-major 4x4 M by Gaussian elimination with pivoting.
inline std::array<Complex, 4> SolveShifted(const std::array<float, 16>& m, Complex z, const std::array<Complex, 4>& b)
{
    Complex a[4][5];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            a[r][c] = (r == c ? z : Complex(0.0)) - double(m[4 * r + c]);
        a[r][4] = b[r];
    }
    for (int c = 0; c < 4; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        for (int r = 0; r < 4; ++r)
            if (r != c)
            {
                const Complex f = a[r][c] / a[c][c];
                for (int k = c; k < 5; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    std::array<Complex, 4> v;
    for (int r = 0; r < 4; ++r)
        v[r] = a[r][4] / a[r][r];
    return v;
}

// The response and group delay at omega of the state-space system x' = Phi x + Gamma u,
// y = Cd x + Dd u: H(z) = Cd (zI - Phi)^-1 Gamma + Dd and -Re(z H'(z) / H(z)).
struct StateSpacePoint
{
    Complex response;
    double groupDelay;
};
inline StateSpacePoint StateSpaceAt(const std::array<float, 16>& phi, const std::array<float, 4>& gamma,
                                    const std::array<float, 4>& cd, float dd, double omega)
{
    const Complex z = std::polar(1.0, omega);
    const std::array<Complex, 4> g{gamma[0], gamma[1], gamma[2], gamma[3]};
    const std::array<Complex, 4> v = SolveShifted(phi, z, g);
    const std::array<Complex, 4> w = SolveShifted(phi, z, v);
    Complex h = dd, derivative = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        h += double(cd[i]) * v[i];
        derivative -= double(cd[i]) * w[i];
    }
    return {h, -(z * derivative / h).real()};
}

} // namespace ambrin::test
