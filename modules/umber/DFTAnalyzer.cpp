/*
 * Keeps the analyser's parameter values behind index-checked accessors and tunes its filter bank
 * to the sample rate. The parameters are only stored and reported here; the bank's tuning depends
 * on the rate and the upper frequency alone.
 */
#include "modules/umber/DFTAnalyzer.h"

#include <cmath>

namespace ambrin {

namespace {

// The order is the parameter index, so "PitchShift" has to stay at kPitchShift.
constexpr const char* kNames[DFTAnalyzer::kParameters] = {"Transient", "Sustain",    "Synth",         "Morph",
                                                          "Q",         "PitchShift", "Vibrato Depth", "Vibrato Freq"};

bool Stored(int index) noexcept
{
    return index >= 0 && index < DFTAnalyzer::kParameters && index != DFTAnalyzer::kPitchShift;
}

} // namespace

DFTAnalyzer::DFTAnalyzer(double upperFrequency_)
    : Effect("DFTAnalyzer", "DFTAnalyzer"), upperFrequency(upperFrequency_),
      bank(std::make_unique<FilterBank>(kBands, kBands))
{
}

void DFTAnalyzer::GetParameterLayout(int columns, std::vector<int>& layout)
{
    if (columns < 1)
        return;
    // Rounded up so that every parameter finds a place: 3 columns give 0 1 2, -2, 3 4 5, -2, 6 7.
    // Entries are appended to what layout already holds.
    const int perColumn = (kParameters + columns - 1) / columns;
    int next = 0;
    for (int c = 0; c < columns; ++c)
    {
        if (c > 0)
            layout.push_back(-2);
        for (int k = 0; k < perColumn && next < kParameters; ++k)
            layout.push_back(next++);
    }
}

juce::String DFTAnalyzer::GetParameterName(int index)
{
    return index >= 0 && index < kParameters ? juce::String(kNames[index]) : juce::String("?");
}

double DFTAnalyzer::GetParameter(int index)
{
    return Stored(index) ? static_cast<double>(values[static_cast<std::size_t>(index)]) : 0.0;
}

void DFTAnalyzer::SetParameter(int index, double value)
{
    if (Stored(index))
        values[static_cast<std::size_t>(index)] = static_cast<float>(value);
}

void DFTAnalyzer::GetParameterRange(int, double& min, double& max, double& step, bool& discrete)
{
    min = 0.0;
    max = 1.0;
    step = 0.01;
    discrete = false;
}

juce::String DFTAnalyzer::GetParameterText(int index)
{
    // Shows a percentage rounded to the nearest whole, so 0.1 reads "10".
    return juce::String(static_cast<long long>(std::floor(100.0 * GetParameter(index) + 0.5)));
}

void DFTAnalyzer::SetSampleRate(int rate, int)
{
    prepared = true;
    sampleRate = rate;
    // 256 centres from 0 to the upper frequency leave 255 gaps, 11025 / 255 = 43.2 Hz each. The
    // bandwidth entry is the rate over that gap, 1020 at 44100 Hz.
    const double width = upperFrequency / (kBands - 1);
    for (int i = 0; i < kBands; ++i)
    {
        centres[static_cast<std::size_t>(i)] = static_cast<double>(i) / (kBands - 1) * upperFrequency;
        bandwidths[static_cast<std::size_t>(i)] = static_cast<float>(rate / width);
    }
    const double* list = centres.data();
    // Both arrays must be filled before Setup, which gets them by pointer.
    bank->bandwidths = bandwidths.data();
    bank->Setup(&list, kBands, FilterBank::kStages, static_cast<float>(rate));
    bank->bandwidths = nullptr; // the list is read only while setting up
}

} // namespace ambrin
