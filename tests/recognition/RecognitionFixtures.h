#pragma once

// Signals and spectra generated in code for the recogniser tests: harmonic tones and chords,
// their spectra through the polyphonic front end, and hand-built analysis records.

#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/NoteMask.h"
#include "recognition/PitchCandidates.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace ambrin::test {

inline double MidiToHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

inline NoteMask MaskOf(std::initializer_list<int> notes)
{
    NoteMask mask = 0;
    for (int n : notes)
        mask |= NoteBit(n);
    return mask;
}

// A sum of harmonic tones: for each note, harmonics 1..harmonics at amplitude gain / h. The
// phases run on from sample to sample, so notes and gain may change between blocks (glides,
// swells) without clicks; they start apart per note and harmonic so that chords do not line
// up.
struct ToneGenerator
{
    int rate = 44100;
    std::vector<double> notes; // fractional MIDI pitches
    int harmonics = 10;
    double gain = 1.0;
    std::vector<std::vector<double>> phases;

    ToneGenerator() = default;
    ToneGenerator(int sampleRate, std::vector<double> pitches, int harmonicCount = 10, double amplitude = 1.0)
        : rate(sampleRate), notes(std::move(pitches)), harmonics(harmonicCount), gain(amplitude)
    {
    }

    void Fill(float* out, int count)
    {
        if (phases.size() != notes.size())
        {
            phases.resize(notes.size());
            for (std::size_t n = 0; n < notes.size(); ++n)
            {
                phases[n].assign(std::size_t(harmonics), 0.0);
                for (int h = 1; h <= harmonics; ++h)
                    phases[n][std::size_t(h - 1)] = 0.7 * double(n) + 0.3 * h * h;
            }
        }
        for (int i = 0; i < count; ++i)
        {
            double sum = 0.0;
            for (std::size_t n = 0; n < notes.size(); ++n)
            {
                const double f = MidiToHz(notes[n]);
                for (int h = 1; h <= harmonics; ++h)
                {
                    double& phase = phases[n][std::size_t(h - 1)];
                    if (h * f < 0.45 * rate)
                        sum += gain / h * std::sin(phase);
                    phase = std::fmod(phase + 2.0 * std::numbers::pi * h * f / rate, 2.0 * std::numbers::pi);
                }
            }
            out[i] = float(sum);
        }
    }

    std::vector<float> Block(int count)
    {
        std::vector<float> block(std::size_t(count), 0.0f);
        Fill(block.data(), count);
        return block;
    }
};

// The polyphonic front end's spectrum (bin 0 zeroed) of a signal made block by block by
// fill(float* block, int count), pushed with the recogniser's gain of 0.33.
template <typename Fill>
std::array<float, 1024> SpectrumOfSignal(int rate, Fill&& fill)
{
    const auto family = FindSampleRateFamily(rate);
    STFT stft(SpectrumWindowLength(SpectrumOwner::polyphonic, family), std::uint32_t(8192 * family.multiple),
              windowWelch, 0);
    const int length = int(stft.WindowLength());
    std::vector<float> block(256);
    for (int done = 0; done < length + 4096; done += 256)
    {
        fill(block.data(), 256);
        stft.PushSamples(block.data(), 256, 0.33f);
    }
    std::array<float, 1024> spectrum{};
    stft.WindowedFFT(spectrum.data(), 1024);
    spectrum[0] = 0.0f;
    return spectrum;
}

// A steady tone mix, scaled by the input module's 0.1.
inline std::array<float, 1024> SpectrumOf(int rate, std::initializer_list<double> notes, int harmonics = 10,
                                          double gain = 1.0)
{
    ToneGenerator tone{rate, std::vector<double>(notes), harmonics, 0.1 * gain};
    return SpectrumOfSignal(rate, [&](float* out, int count) { tone.Fill(out, count); });
}

// White noise of the given peak amplitude (after the input module's scaling).
inline std::array<float, 1024> WhiteNoiseSpectrum(int rate, unsigned seed, float amplitude = 0.05f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    return SpectrumOfSignal(rate, [&](float* out, int count) {
        for (int i = 0; i < count; ++i)
            out[i] = uniform(random);
    });
}

inline std::array<float, 1024> NoiseSpectrum(unsigned seed, float scale = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(0.0f, scale);
    std::array<float, 1024> spectrum{};
    for (float& v : spectrum)
        v = uniform(random);
    spectrum[0] = 0.0f;
    return spectrum;
}

inline std::unique_ptr<PitchCandidates> Analyse(const std::array<float, 1024>& spectrum, int baseRate = 44100,
                                                int exponent = 8, float threshold = 1.5f)
{
    auto r = std::make_unique<PitchCandidates>();
    WhitenAndPickPeaks(*r, spectrum.data(), baseRate, exponent, threshold);
    return r;
}

// A record built by hand: flat magnitude `background`, no peaks until regions are added.
struct HandRecord
{
    std::unique_ptr<PitchCandidates> pc = std::make_unique<PitchCandidates>();

    explicit HandRecord(float background = 0.0f)
    {
        for (int b = 1; b < 1024; ++b)
        {
            pc->magnitude[b] = background;
            pc->whitened[b] = background;
        }
    }

    // A region [start, end) around a peak of the given height at bin peak.
    void AddRegion(int start, int end, int peak, float height)
    {
        const int index = pc->peakBins.size();
        pc->peakBins.push_back(peak);
        pc->regionStart.push_back(start);
        pc->regionEnd.push_back(end);
        for (int b = start; b < end; ++b)
            pc->regionOfBin[b] = index;
        pc->magnitude[peak] = height;
        pc->whitened[peak] = height;
    }

    // Harmonic h of note at bin h * f0 (rounded), for h = 1..count while within the spectrum.
    void SetHarmonics(int note, float f0, int count = 11)
    {
        for (int h = 1; h <= 11; ++h)
        {
            const int bin = int(std::floor(float(h) * f0 + 0.5f));
            pc->harmonicBins[note][h] = h <= count && bin <= 1023 ? bin : 0;
        }
    }
};

} // namespace ambrin::test
