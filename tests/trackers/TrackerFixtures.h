#pragma once

// Signals and spectra for the tracker tests: harmonic tones fed through the front end, and
// crafted spectra with narrow peaks where a test needs one spectrum to differ from another.

#include "trackers/BowedTrackerState.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace ambrin::test {

inline constexpr int kTestRate = 44100;

// A sum of harmonics of one or more fundamentals, produced frame by frame.
class ToneSource
{
public:
    struct Partial
    {
        double hz;
        double amplitude;
    };

    ToneSource& AddNote(double pitch, std::vector<double> harmonicAmplitudes)
    {
        const double f0 = PitchToFrequency(float(pitch));
        for (std::size_t h = 0; h < harmonicAmplitudes.size(); ++h)
            partials.push_back({f0 * double(h + 1), harmonicAmplitudes[h]});
        return *this;
    }

    ToneSource& AddNoise(double amplitude)
    {
        noiseAmplitude = amplitude;
        return *this;
    }

    std::vector<float> NextFrame()
    {
        std::vector<float> x(256);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        for (auto& sample : x)
        {
            double v = 0.0;
            for (const auto& p : partials)
                v += p.amplitude * std::sin(2.0 * std::numbers::pi * p.hz * double(position) / kTestRate);
            if (noiseAmplitude > 0.0)
                v += noiseAmplitude * noise(random);
            sample = float(v);
            ++position;
        }
        return x;
    }

    void Feed(SpectralFrontEnd& dft, int frames)
    {
        for (int f = 0; f < frames; ++f)
            dft.ProcessAudio(NextFrame().data());
    }

    std::vector<std::vector<float>> Frames(int count)
    {
        std::vector<std::vector<float>> frames;
        for (int f = 0; f < count; ++f)
            frames.push_back(NextFrame());
        return frames;
    }

private:
    std::vector<Partial> partials;
    double noiseAmplitude = 0.0;
    long position = 0;
    std::mt19937 random{99};
};

// A bowed-like tone: harmonics falling as 1/h.
inline std::vector<double> SawAmplitudes(int harmonics, double first = 0.3)
{
    std::vector<double> a;
    for (int h = 1; h <= harmonics; ++h)
        a.push_back(first / h);
    return a;
}

// Band-limited sawtooth: 11 harmonics at 1/h, scaled so its peak is `peakDbfs`.
inline std::vector<float> Sawtooth(double hz, double seconds, int rate, double peakDbfs)
{
    const auto n = std::size_t(seconds * rate);
    std::vector<float> x(n);
    double peak = 0.0;
    std::vector<double> raw(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= 11; ++h)
            v += std::sin(2.0 * std::numbers::pi * hz * h * double(i) / rate) / h;
        raw[i] = v;
        peak = std::max(peak, std::fabs(v));
    }
    const double scale = std::pow(10.0, peakDbfs / 20.0) / peak;
    for (std::size_t i = 0; i < n; ++i)
        x[i] = float(raw[i] * scale);
    return x;
}

// A bowed-like tone: harmonics at 1/h with a slight slope, a 60 ms bow attack, bow noise,
// and vibrato of +-cents at vibratoHz around `pitch`. truePitch receives the pitch per sample.
inline std::vector<float> BowedTone(double pitch, double cents, double vibratoHz, double seconds, int rate,
                                    std::vector<double>* truePitch)
{
    const auto n = std::size_t(seconds * rate);
    std::vector<float> x(n);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = double(i) / rate;
        const double p = pitch + cents / 100.0 * std::sin(2.0 * std::numbers::pi * vibratoHz * t);
        if (truePitch != nullptr)
            truePitch->push_back(p);
        const double f = PitchToFrequency(float(p));
        phase += f / rate;
        phase -= std::floor(phase);
        double v = 0.0;
        for (int h = 1; h <= 12; ++h)
            if (f * h < rate / 2.0)
                v += std::sin(2.0 * std::numbers::pi * h * phase) / (h * (1.0 + 0.05 * h));
        const double attack = std::min(1.0, t / 0.06);
        x[i] = float(0.15 * attack * v + 0.002 * noise(random));
    }
    return x;
}

// A front end prepared at the test rate and filled with `frames` frames of the source.
inline void PrimeFrontEnd(SpectralFrontEnd& dft, ToneSource& source, int frames = 17)
{
    dft.Prepare(0, kTestRate, 256);
    source.Feed(dft, frames);
}

// A source run through a front end, with a tracker state for the candidate stage and the
// set search over notes 28..76.
struct AnalysedSource
{
    explicit AnalysedSource(ToneSource tone, int frames = 17) : source(std::move(tone))
    {
        PrimeFrontEnd(dft, source, frames);
    }

    // The candidate stage on the current spectra, and the search's view of them.
    SetSearchContext Frame()
    {
        RunCandidateStage(dft, kTestRate, 28, 76, state.work, state.notes);
        return SetSearchContext::Of(dft, kTestRate, 28, 76, state.work, state.notes);
    }

    ToneSource source;
    SpectralFrontEnd dft;
    TrackerState state;
};

// A spectrum of narrow three-bin peaks (the rest 0), each on a parabola whose vertex lies
// exactly at the peak's frequency.
struct CraftedSpectrum
{
    void AddPeak(double hz, float height)
    {
        const double position = hz * 4096.0 / kTestRate;
        const long centre = std::lround(position);
        for (long b = centre - 1; b <= centre + 1; ++b)
        {
            const double d = double(b) - position;
            bins[std::size_t(b)] = std::max(bins[std::size_t(b)], float(height * (1.0 - 0.4 * d * d)));
        }
    }

    void AddHarmonics(double pitch, std::initializer_list<int> harmonics, float height)
    {
        for (const int h : harmonics)
            AddPeak(PitchToFrequency(float(pitch)) * h, height);
    }

    // Rayleigh-distributed magnitudes of scale `sigma` (a white noise's) added to bins
    // `from` .. `to` - 1; the same seed gives the same noise.
    void AddNoise(int from, int to, float sigma, unsigned seed = 1)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(1e-12, 1.0);
        for (int b = from; b < to; ++b)
            bins[std::size_t(b)] += float(sigma * std::sqrt(-2.0 * std::log(uniform(random))));
    }

    std::vector<float> bins = std::vector<float>(4096, 0.0f);
};

} // namespace ambrin::test
