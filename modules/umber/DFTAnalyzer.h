#pragma once

#include "engine/player/FilterBank.h"
#include "engine/processors/Effect.h"

#include <array>
#include <memory>

namespace ambrin {

// The splitter module's analyser: eight stored parameters ("PitchShift" reads 0 and is never
// stored) and a 256-band resonator bank over 0 .. 11025 Hz, set up for each sample rate. Its
// audio operation produces nothing.
//
// The bank is made once at construction and set up in place by SetSampleRate, which runs on
// the audio thread in the owner's Prepare, so a new rate allocates nothing.
class DFTAnalyzer : public Effect
{
public:
    static constexpr int kParameters = 8;
    static constexpr int kBands = 256;
    static constexpr int kPitchShift = 5;

    explicit DFTAnalyzer(double upperFrequency_ = 11025.0);

    int GetNumPrograms() override { return 1; }
    juce::String GetProgramName(int) override { return {}; }
    void SetProgram(int) override {}
    int GetNumParameters() override { return kParameters; }
    // n columns of ceil(8 / n) indices, a -2 between columns and no -1 filler.
    void GetParameterLayout(int columns, std::vector<int>& layout) override;
    juce::String GetParameterName(int index) override;
    double GetParameter(int index) override;
    void SetParameter(int index, double value) override;
    void GetParameterRange(int index, double& min, double& max, double& step, bool& discrete) override;
    // floor(100 v + 0.5) as a decimal integer.
    juce::String GetParameterText(int index) override;
    void SetStateChunk(const void*, int) override {}
    void GetStateChunk(juce::MemoryBlock&) override {}
    void SetSampleRate(int sampleRate, int blockLength) override;

    const FilterBank& Bank() const noexcept { return *bank; }

    int sampleRate = 0;
    double upperFrequency;
    std::array<double, kBands> centres{};

private:
    std::array<float, kParameters> values{1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.1f};
    std::array<double, kBands> bandwidths{};
    std::unique_ptr<FilterBank> bank;
};

} // namespace ambrin
