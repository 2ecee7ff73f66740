/*
 * Runs a real signal through three slightly detuned, decaying complex resonators per band and
 * combines them into one complex value per band. Setup must succeed before Update does any work,
 * since it sets the order, coefficients and gains and clears the states. Update then takes the
 * signal sample by sample, and ReadBands combines the states without changing them. All of them
 * rely on the interleaved layout that RealIndex describes.
 */
#include "engine/player/FilterBank.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

FilterBank::FilterBank(std::size_t bandCount, std::size_t capacityCount)
    : bands(static_cast<std::int64_t>(std::min(bandCount, kMaxBands))),
      capacity(static_cast<std::int64_t>(std::min(capacityCount, kMaxBands))),
      gains(static_cast<std::size_t>(capacity), 0.0f)
{
}

bool FilterBank::Setup(const double* const* centres, std::size_t bandCount, std::size_t newOrder, float sampleRate)
{
    if (newOrder % 2 == 0 || newOrder != kStages || centres == nullptr || *centres == nullptr || !(sampleRate > 0.0f))
        return false;
    if (bandwidths == nullptr && bandCount < 2)
        return false;

    const double* c = *centres;
    const double rate = sampleRate;
    const std::size_t n = std::min(bandCount, static_cast<std::size_t>(capacity));
    order = static_cast<std::int64_t>(newOrder);
    half = (order - 1) / 2;
    for (std::size_t k = 0; k < n; ++k)
    {
        double w;
        if (bandwidths != nullptr)
            w = rate / bandwidths[k];
        else
        {
            // The last band has no next centre and takes the distance before it: centres 100, 200
            // and 400 give widths 100, 200 and 200.
            const std::size_t j = k + 1 < bandCount ? k : bandCount - 2;
            w = std::fabs(c[j + 1] - c[j]);
        }
        // The pole radius: a wider band decays faster. A width of 100 Hz at a rate of 48000 Hz
        // gives about 0.9935, and a gain of about 4.79.
        const double r = std::exp(-M_PI * w / rate);
        gains[k] = static_cast<float>(2.0 * (1.0 / (1.0 - r)) * 0.125 * 0.125);
        for (std::size_t s = 0; s < newOrder; ++s)
        {
            // Offsets are -1, 0 and 1, in sixteenths of the width: centre 1000 with width 100
            // gives 993.75, 1000 and 1006.25 Hz.
            const float offset = static_cast<float>(static_cast<double>(s) - static_cast<double>(newOrder - 1) / 2.0);
            const double f = c[k] + static_cast<double>(offset) * w / 16.0;
            const double theta = 2.0 * M_PI * f / rate;
            const std::size_t i = RealIndex(k, s);
            coefficients[i] = static_cast<float>(r * std::cos(theta));
            coefficients[i + kLanes] = static_cast<float>(r * std::sin(theta));
            states[i] = 0.0f;
            states[i + kLanes] = 0.0f;
        }
    }
    bands = static_cast<std::int64_t>(n);
    return true;
}

void FilterBank::Update(float x) noexcept
{
    if (order != static_cast<std::int64_t>(kStages))
        return;
    // Rounded up to whole groups: 5 bands run 2 groups, and the spare lanes are computed along
    // with them.
    const std::size_t groups = (static_cast<std::size_t>(bands) + kLanes - 1) / kLanes;
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t s = 0; s < kStages; ++s)
        {
            const std::size_t base = (g * kStages + s) * 2 * kLanes;
            float* re = states + base;
            float* im = re + kLanes;
            const float* cr = coefficients + base;
            const float* ci = cr + kLanes;
            for (std::size_t l = 0; l < kLanes; ++l)
            {
                // Both parts need the old state, so they are computed before either is stored.
                const float r = cr[l] * re[l] - ci[l] * im[l] + x;
                const float i = cr[l] * im[l] + ci[l] * re[l];
                re[l] = r;
                im[l] = i;
            }
        }
}

void FilterBank::ReadBands(std::complex<float>* out, int, std::size_t bandCount, float* deviations) const noexcept
{
    if (out == nullptr)
        return;
    const std::size_t n = std::min(bandCount, static_cast<std::size_t>(capacity));
    for (std::size_t k = 0; k < n; ++k)
    {
        float yr = 0.0f;
        float yi = 0.0f;
        for (std::size_t s = 0; s < kStages; ++s)
        {
            // The weights -0.5, 1 and -0.5 add up to 0, so equal states in the three stages
            // cancel.
            const double weight = static_cast<std::int64_t>(s) == half ? 1.0 : -0.5;
            const std::size_t i = RealIndex(k, s);
            yr += static_cast<float>(weight * states[i]);
            yi += static_cast<float>(weight * states[i + kLanes]);
        }
        // A band that was never set up has no gain; it reads 0 rather than 0 / 0.
        const float scale = gains[k] != 0.0f ? static_cast<float>(2.0 / (0.5 * gains[k])) : 0.0f;
        out[k] = {yr * scale, yi * scale};
    }
    if (deviations == nullptr)
        return;
    for (std::size_t k = 0; k < n; ++k)
    {
        const std::complex<float> s0 = State(k, 0);
        const std::complex<float> s1 = State(k, 1);
        const std::complex<float> s2 = State(k, 2);
        // The small constant avoids 0 / 0 in a silent band, which then reads 0. States 0, 3 and 2
        // give (0 - 2) / (6 - 0 - 2) = -0.5.
        const std::complex<float> divisor = 2.0f * s1 - s0 - s2 + std::complex<float>(1e-9f, 0.0f);
        deviations[k] = ((s0 - s2) / divisor).real();
    }
}

// Indexes without a range check: band must be below kMaxBands and stage below kStages.
std::complex<float> FilterBank::Coefficient(std::size_t band, std::size_t stage) const noexcept
{
    const std::size_t i = RealIndex(band, stage);
    return {coefficients[i], coefficients[i + kLanes]};
}

std::complex<float> FilterBank::State(std::size_t band, std::size_t stage) const noexcept
{
    const std::size_t i = RealIndex(band, stage);
    return {states[i], states[i + kLanes]};
}

} // namespace ambrin
