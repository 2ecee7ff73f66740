/*
 * Renders a list of plucks into one audio buffer per string, by summing decaying sine harmonics.
 * RenderPlucks first sorts by onset, and the search for the next pluck on the same string, which
 * cuts the current note short, relies on that order. MixStrings then folds the channels into one.
 */
#include "tools/signals/PluckedStrings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrin::signals {

namespace {

constexpr int kHarmonics = 12;
constexpr double kDampSeconds = 0.01; // a stopped note dies away over this

double frequencyOf(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

} // namespace

PluckedStrings RenderPlucks(std::vector<Pluck> plucks, int rate, double seconds, int strings)
{
    // A stable sort keeps the given order among equal onsets. Of two plucks on one string at the
    // same moment, the earlier in the list ends at its own onset and the later one sounds on.
    std::stable_sort(plucks.begin(), plucks.end(), [](const Pluck& a, const Pluck& b) { return a.onset < b.onset; });
    PluckedStrings out;
    out.plucks = plucks;
    const auto length = std::size_t(std::max(0.0, seconds) * rate);
    out.channels.assign(std::size_t(std::max(strings, 0)), std::vector<float>(length, 0.0f));

    for (std::size_t p = 0; p < plucks.size(); ++p)
    {
        const Pluck& pluck = plucks[p];
        // A pluck on a string without a channel makes no sound but stays in out.plucks.
        if (pluck.string < 0 || pluck.string >= strings)
            continue;
        double end = pluck.seconds > 0.0 ? pluck.onset + pluck.seconds : seconds;
        for (std::size_t q = p + 1; q < plucks.size(); ++q)
            if (plucks[q].string == pluck.string)
            {
                end = std::min(end, plucks[q].onset);
                break;
            }
        const double f = frequencyOf(pluck.note);
        // Plucked a fifth of the way along: harmonic h has amplitude |sin(pi h / 5)| / h.
        double amplitude[kHarmonics + 1] = {};
        double decay[kHarmonics + 1] = {};
        double sum = 0.0;
        for (int h = 1; h <= kHarmonics; ++h)
        {
            if (h * f >= 0.45 * rate)
                break;
            // The 0.02 keeps a trace of harmonics 5 and 10, whose sine term is zero at this
            // plucking point.
            amplitude[h] = std::fabs(std::sin(std::numbers::pi * h / 5.0)) / h + 0.02;
            decay[h] = 1.5 + 0.9 * h; // per second
            sum += amplitude[h];
        }
        // The sum stays zero when the fundamental itself is at or above the limit; skipping the
        // pluck avoids a division by zero below.
        if (sum <= 0.0)
            continue;
        std::vector<float>& channel = out.channels[std::size_t(pluck.string)];
        const auto first = std::size_t(std::max(0.0, pluck.onset) * rate);
        // The note runs 10 ms past its end while damping with a time constant of 2 ms, so at the
        // cut it is down to e^-5, under 1 percent.
        const auto last = std::min(length, std::size_t((end + kDampSeconds) * rate));
        for (std::size_t i = first; i < last; ++i)
        {
            const double t = double(i - first) / rate;
            const double damp =
                double(i) / rate > end ? std::exp(-(double(i) / rate - end) / (0.2 * kDampSeconds)) : 1.0;
            // A 2 ms ramp from zero, so the note does not start with a click.
            const double attack = std::min(1.0, t / 0.002);
            double v = 0.0;
            for (int h = 1; h <= kHarmonics; ++h)
                if (amplitude[h] > 0.0)
                    v += amplitude[h] * std::exp(-decay[h] * t) * std::sin(2.0 * std::numbers::pi * h * f * t);
            // Dividing by the sum of the amplitudes keeps the pluck within its level. The samples
            // are added because the damped tail of one note overlaps the start of the next on the
            // same channel.
            channel[i] += float(pluck.level * attack * damp * v / sum);
        }
    }
    return out;
}

std::vector<float> MixStrings(const PluckedStrings& strings)
{
    // The first channel sets the length, and with no channels the mix is empty.
    std::vector<float> mix(strings.channels.empty() ? 0 : strings.channels[0].size(), 0.0f);
    for (const auto& channel : strings.channels)
        for (std::size_t i = 0; i < mix.size() && i < channel.size(); ++i)
            mix[i] += channel[i];
    return mix;
}

} // namespace ambrin::signals
