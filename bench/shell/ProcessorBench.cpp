// The plug-in processor's block path with the engine's actors replaced by one that only
// writes its output and a few MIDI messages: input rings, signal forming, the engine's own
// per-block work, output rings and the MIDI hand-over to the host. Allocations are counted
// per block after warm-up.

#include "engine/core/SignalValue.h"
#include "engine/player/TidewellActor.h"
#include "engine/player/TidewellEngine.h"
#include "shell/Vl2AudioProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace ambrin {

namespace {

// Stands in for the player: a constant output and midiPerBlock note messages.
class NullActor final : public TidewellActor
{
public:
    NullActor(TidewellEngine& e, int messages) : engine(e), midiPerBlock(messages) {}

    int Process(SignalValue* input, StereoBlock* output, int, const ControllerChangeList&, juce::AudioPlayHead*,
                int) override
    {
        for (int i = 0; i < output->count; ++i)
            output->left[i] = output->right[i] = 0.125f;
        for (int m = 0; m < midiPerBlock; ++m)
            engine.midiQueue.Push(juce::MidiMessage::noteOn(1 + m % 16, 40 + m, 0.5f));
        return 1;
    }

private:
    TidewellEngine& engine;
    int midiPerBlock;
};

// A user data folder of its own, so that the bench never touches the real one.
struct BenchDataFolder
{
    BenchDataFolder()
    {
        char pattern[] = "/tmp/ambrin-bench-XXXXXX";
        if (const char* made = mkdtemp(pattern))
        {
            path = made;
            setenv("XDG_DATA_HOME", made, 1);
        }
    }
    ~BenchDataFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// range(0): host block size; range(1): input channels; range(2): MIDI messages per block.
void BM_ProcessBlock(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const int inputs = static_cast<int>(state.range(1));
    const int midiPerBlock = static_cast<int>(state.range(2));
    const BenchDataFolder data;
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<Vl2AudioProcessor>("Ambrin", "3.0.0");
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    TidewellEngine& engine = *processor->Interface().engine;
    engine.actors.clear();
    engine.actors.push_back(std::make_shared<NullActor>(engine, midiPerBlock));
    processor->setPlayConfigDetails(inputs, 2, 48000.0, block);
    processor->prepareToPlay(48000.0, block);

    juce::AudioBuffer<float> buffer(std::max(inputs, 2), block);
    juce::MidiBuffer midi;
    const auto fill = [&](std::int64_t blockIndex) {
        for (int ch = 0; ch < inputs; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample(ch, i, 0.25f * std::sin(0.01f * static_cast<float>(blockIndex * block + i)));
    };
    for (int warm = 0; warm < 16; ++warm)
    {
        fill(warm);
        processor->processBlock(buffer, midi);
    }

    ambrin::test::AllocationCounter counter;
    std::int64_t blocks = 0;
    // processBlock writes its output over the input: the input after warm-up is the null
    // actor's constant, which costs the path the same.
    for (auto _ : state)
    {
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
        ++blocks;
    }
    state.counters["allocs/block"] = static_cast<double>(counter.count()) / static_cast<double>(blocks);
    state.counters["midi/block"] = static_cast<double>(midi.getNumEvents());
    processor->releaseResources();
}
BENCHMARK(BM_ProcessBlock)
    ->Args({128, 1, 0})
    ->Args({256, 1, 0})
    ->Args({128, 2, 0})
    ->Args({256, 2, 0})
    ->Args({256, 2, 8})
    ->Args({256, 8, 0})
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
