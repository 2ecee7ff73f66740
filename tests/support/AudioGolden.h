#pragma once

// Golden records of a module's stereo output over a few seconds of a fixed input. A record
// holds a digest of every sample's bits (the check of a change that keeps the arithmetic) and
// a sketch that a change which only rounds differently must still meet: per 256-sample block
// and channel the energy (sum of squares, which sees every sample) and one sample at a place
// that moves from block to block, and each channel's peak. Records are one line per case in a
// GoldenFile (GoldenDigest.h).

#include "tests/support/GoldenDigest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace ambrin::test {

struct AudioRecord
{
    static constexpr std::size_t kBlock = 256;

    std::string digest;
    std::size_t samples = 0;
    float peak[2] = {0.0f, 0.0f};
    std::vector<double> energy; // block-major: left, right
    std::vector<float> sample;  // block-major: left, right

    static std::size_t Place(std::size_t block) { return block * 97 % kBlock; }

    static AudioRecord Of(const std::vector<float>& left, const std::vector<float>& right)
    {
        AudioRecord r;
        GoldenDigest digest;
        for (const std::vector<float>* channel : {&left, &right})
            for (const float v : *channel)
            {
                char bytes[sizeof v];
                std::memcpy(bytes, &v, sizeof v);
                digest.Add(std::string(bytes, sizeof v));
            }
        r.digest = digest.Hex();
        r.samples = std::min(left.size(), right.size());
        const std::vector<float>* channels[2] = {&left, &right};
        for (std::size_t start = 0; start + kBlock <= r.samples; start += kBlock)
            for (int c = 0; c < 2; ++c)
            {
                double e = 0.0;
                for (std::size_t i = start; i < start + kBlock; ++i)
                    e += double((*channels[c])[i]) * double((*channels[c])[i]);
                r.energy.push_back(e);
                r.sample.push_back((*channels[c])[start + Place(start / kBlock)]);
            }
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < r.samples; ++i)
                r.peak[c] = std::max(r.peak[c], std::fabs((*channels[c])[i]));
        return r;
    }

    std::string Line() const
    {
        std::ostringstream out;
        char number[64];
        out << digest << ' ' << samples;
        for (const float p : peak)
        {
            std::snprintf(number, sizeof number, " %.9g", double(p));
            out << number;
        }
        for (std::size_t i = 0; i < energy.size(); ++i)
        {
            std::snprintf(number, sizeof number, " %.9g %.9g", energy[i], double(sample[i]));
            out << number;
        }
        return out.str();
    }

    // False when the line is not a record.
    static bool Parse(const std::string& line, AudioRecord& r)
    {
        std::istringstream in(line);
        if (!(in >> r.digest >> r.samples >> r.peak[0] >> r.peak[1]))
            return false;
        const std::size_t values = r.samples / kBlock * 2;
        r.energy.resize(values);
        r.sample.resize(values);
        for (std::size_t i = 0; i < values; ++i)
            if (!(in >> r.energy[i] >> r.sample[i]))
                return false;
        return true;
    }
};

// How far a record may move: every sketched sample by `sample` times its channel's peak, every
// block's energy by `energy` of itself (plus the energy of the sample tolerance over the block,
// for blocks near silence). exact: the digest must match as well.
struct AudioTolerance
{
    bool exact = true;
    double sample = 0.0;
    double energy = 0.0;
};

// The largest departure of now from stored: of a sketched sample, as a share of its channel's
// peak, and of a block's energy, as a share of that energy.
struct AudioDeparture
{
    double sample = 0.0;
    double energy = 0.0;
};

inline AudioDeparture DepartureOf(const AudioRecord& stored, const AudioRecord& now)
{
    AudioDeparture d;
    for (std::size_t i = 0; i < std::min(now.energy.size(), stored.energy.size()); ++i)
    {
        const double peak = std::max(double(stored.peak[i % 2]), 1e-30);
        d.sample = std::max(d.sample, std::fabs(double(now.sample[i]) - double(stored.sample[i])) / peak);
        if (stored.energy[i] > 0.0)
            d.energy = std::max(d.energy, std::fabs(now.energy[i] - stored.energy[i]) / stored.energy[i]);
    }
    return d;
}

// Empty when now meets stored within the tolerance; else what differs first.
inline std::string CompareAudio(const AudioRecord& stored, const AudioRecord& now, const AudioTolerance& tolerance)
{
    if (now.samples != stored.samples || now.energy.size() != stored.energy.size())
        return "the output has " + std::to_string(now.samples) + " samples, the golden " +
               std::to_string(stored.samples);
    char text[200];
    for (std::size_t i = 0; i < now.energy.size(); ++i)
    {
        const int channel = int(i % 2);
        const double block = double(i / 2);
        const double limit = tolerance.sample * double(stored.peak[channel]);
        if (std::fabs(double(now.sample[i]) - double(stored.sample[i])) > limit)
        {
            std::snprintf(text, sizeof text, "block %.0f channel %d: sample %.9g, golden %.9g", block, channel,
                          double(now.sample[i]), double(stored.sample[i]));
            return text;
        }
        // Energies are stored to nine digits.
        const double energyLimit =
            std::max(tolerance.energy, 1e-8) * stored.energy[i] + double(AudioRecord::kBlock) * limit * limit + 1e-30;
        if (std::fabs(now.energy[i] - stored.energy[i]) > energyLimit)
        {
            std::snprintf(text, sizeof text, "block %.0f channel %d: energy %.9g, golden %.9g", block, channel,
                          now.energy[i], stored.energy[i]);
            return text;
        }
    }
    if (tolerance.exact && now.digest != stored.digest)
        return "the samples' digest is " + now.digest + ", the golden " + stored.digest +
               " (the sketch agrees: the arithmetic changed)";
    return {};
}

} // namespace ambrin::test
