#pragma once

// Direct O(N^2) DFT in long double, the reference the FFT tests compare against.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace ambrin::test {

// X_k = sum_n x_n e^(sign 2 pi i k n / N) for k = 0 .. N - 1 (sign -1: forward).
template <typename T>
std::vector<std::complex<long double>> naiveDFT(const std::vector<std::complex<T>>& x, int sign = -1)
{
    const std::size_t n = x.size();
    std::vector<std::complex<long double>> twiddle(n);
    for (std::size_t m = 0; m < n; ++m)
    {
        const long double angle = sign * 2.0L * std::numbers::pi_v<long double> * (long double)(m) / (long double)(n);
        twiddle[m] = {std::cos(angle), std::sin(angle)};
    }
    std::vector<std::complex<long double>> out(n);
    for (std::size_t k = 0; k < n; ++k)
    {
        std::complex<long double> sum = 0;
        for (std::size_t j = 0; j < n; ++j)
            sum += std::complex<long double>(x[j].real(), x[j].imag()) * twiddle[(k * j) % n];
        out[k] = sum;
    }
    return out;
}

template <typename T>
std::vector<std::complex<long double>> naiveDFT(const std::vector<T>& x)
{
    std::vector<std::complex<T>> c(x.begin(), x.end());
    return naiveDFT(c, -1);
}

// Largest |X_k| of a spectrum: the scale that relative FFT errors are measured against.
inline long double peakMagnitude(const std::vector<std::complex<long double>>& x)
{
    long double peak = 0;
    for (const auto& v : x)
        peak = std::max(peak, std::abs(v));
    return peak;
}

} // namespace ambrin::test
