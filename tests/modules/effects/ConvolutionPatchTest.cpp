// The Reverb built by name through the program's factory table, alone in one chain of a patch,
// through engine, player and output stage.

#include "modules/effects/CabinetModule.h"
#include "modules/effects/ReverbModule.h"
#include "tests/modules/effects/OneModulePatch.h"
#include "tests/system/SystemRig.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

class ConvolutionPatchRun : public OneModulePatchRun
{};

// Both output channels follow gain times their response, within 1e-5 of it.
void ExpectScaledResponse(const StereoSignal& out, const std::vector<float>& left, const std::vector<float>& right,
                          float gain)
{
    double worst = 0.0, peak = 0.0;
    for (std::size_t n = 0; n < left.size(); ++n)
    {
        peak = std::max(peak, std::abs(static_cast<double>(gain * left[n])));
        worst = std::max({worst, std::abs(static_cast<double>(out.left[n] - gain * left[n])),
                          std::abs(static_cast<double>(out.right[n] - gain * right[n]))});
    }
    EXPECT_LT(worst, 1e-5) << "peak " << peak;
    EXPECT_GT(peak, 0.01);
}

TEST_P(ConvolutionPatchRun, ReverbTurnsAnImpulseIntoItsScaledResponse)
{
    system.Prepare(rate, block); // the reverb reads the audio settings when it is built
    Load("Reverb", "         seed : 2751769258435193524\n         drywet : 1.00\n");
    auto* reverb = ModuleAt<ReverbModule>(system, kPatchModuleHost);
    ASSERT_NE(reverb, nullptr);
    const auto engine = reverb->Engine();
    ASSERT_NE(engine, nullptr);

    // The expected output: the response resampled by the engine's own preparation path.
    const auto& ir = reverb->ImpulseResponse();
    FloatBuffer::Ptr left = FloatBuffer::Resample(FloatBuffer::FromChannel(ir, 0), 44100, rate);
    FloatBuffer::Ptr right = FloatBuffer::Resample(FloatBuffer::FromChannel(ir, 1), 44100, rate);
    ASSERT_EQ(left->samples.size(), engine->impulseResponseLength());

    std::vector<float> impulse(left->samples.size() + 1000, 0.0f);
    impulse[0] = 1.0f;
    const StereoSignal out = RunEngine(system, impulse);
    // The input reaches both channels; the engine convolves their mid signal.
    ExpectScaledResponse(out, left->samples, right->samples, engine->gain());
}

TEST_P(ConvolutionPatchRun, CabinetFromAFileTurnsAnImpulseIntoItsScaledResponse)
{
    // A decaying response of unit energy, recorded at 44.1 kHz as a float WAV.
    constexpr int kLength = 1500;
    juce::AudioBuffer<float> ir(1, kLength);
    double energy = 0.0;
    for (int n = 0; n < kLength; ++n)
    {
        const float v = std::exp(-n / 200.0f) * std::sin(0.37f * n + 0.5f);
        ir.setSample(0, n, v);
        energy += static_cast<double>(v) * v;
    }
    ir.applyGain(static_cast<float>(1.0 / std::sqrt(energy)));
    const juce::File file(juce::String((home.path() / "cab.wav").string()));
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), 44100, 1, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(ir, 0, kLength);
    }

    system.Prepare(rate, block);
    const std::string type = "\"Cabinet:" + file.getFullPathName().toStdString() + "\"";
    const std::string path = system.patches.GetPatchesFolder() + "/One.patch";
    WriteArchive(path, "One", OneModulePatch("One", type, ""));
    system.patches.LoadDefaultModules();
    std::string message;
    ASSERT_TRUE(system.patches.LoadPatch(path, message)) << message;
    system.keepMidi = false;
    system.Prepare(rate, block);
    auto* cabinet = ModuleAt<ConvolverModule>(system, kPatchModuleHost);
    ASSERT_NE(cabinet, nullptr) << system.NameAt(kPatchModuleHost);
    ASSERT_EQ(cabinet->FileName(), file.getFullPathName().toStdString());
    // The engine for this rate is built off the audio thread; silent blocks adopt it.
    const std::vector<float> silence(static_cast<std::size_t>(block), 0.0f);
    for (int i = 0; i < 500 && (cabinet->HasPendingEngine() || cabinet->ActiveEngine() == nullptr); ++i)
    {
        system.RunBlock(silence, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(cabinet->HasPendingEngine());
    const auto engine = cabinet->ActiveEngine();
    ASSERT_NE(engine, nullptr);

    FloatBuffer::Ptr expected = FloatBuffer::Resample(FloatBuffer::FromChannel(ir, 0), 44100, rate);
    ASSERT_EQ(expected->samples.size(), engine->impulseResponseLength());
    std::vector<float> impulse(expected->samples.size() + 1000, 0.0f);
    impulse[0] = 1.0f;
    const StereoSignal out = RunEngine(system, impulse);
    ExpectScaledResponse(out, expected->samples, expected->samples, engine->gain());
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, ConvolutionPatchRun,
                         ::testing::Combine(::testing::Values(44100, 48000), ::testing::Values(128, 256)),
                         RateAndBlockName);

} // namespace

} // namespace ambrin
