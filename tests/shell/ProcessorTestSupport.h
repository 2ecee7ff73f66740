#pragma once

// The plug-in processor built as a host builds it, and a stand-in for the engine's player that
// shows what each engine frame received and lets a test choose what it returns.

#include "engine/core/SignalValue.h"
#include "engine/player/TidewellActor.h"
#include "engine/player/TidewellEngine.h"
#include "shell/Vl2AudioProcessor.h"
#include "tests/shell/InterfaceTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ambrin {

namespace shelltest {

// Takes the player's place as the engine's only actor while it lives.
class EngineSpy final : public TidewellActor
{
public:
    explicit EngineSpy(TidewellEngine& e) : engine(e)
    {
        saved = std::move(engine.actors);
        engine.actors.clear();
        engine.actors.reserve(1);
        self = std::shared_ptr<EngineSpy>(this, [](EngineSpy*) {});
        engine.actors.push_back(self);
    }
    ~EngineSpy() override { engine.actors = std::move(saved); }

    int Process(SignalValue* input, StereoBlock* output, int, const ControllerChangeList&, juce::AudioPlayHead*,
                int) override
    {
        ++calls;
        kind = input->kind;
        count = input->count;
        if (const MonoBlock* mono = input->AsMono())
        {
            mono0 = mono->samples[0], monoLast = mono->samples[count - 1];
            for (int i = 0; i < count; ++i)
                nonFinite += std::isfinite(mono->samples[i]) ? 0 : 1;
        }
        if (MultiChannelBlock* planes = input->AsMultiChannel())
            for (int c = 0; c < MultiChannelBlock::kChannels; ++c)
            {
                plane0[c] = planes->Channel(c)[0];
                for (int i = 0; i < count; ++i)
                    nonFinite += std::isfinite(planes->Channel(c)[i]) ? 0 : 1;
            }
        for (int i = 0; i < output->count; ++i)
        {
            output->left[i] = leftValue + 0.001f * static_cast<float>(i);
            output->right[i] = rightValue;
        }
        for (const juce::MidiMessage& m : midiToSend)
            engine.midiQueue.Push(m);
        return 1;
    }

    TidewellEngine& engine;
    int calls = 0;
    SignalKind kind = SignalKind::Empty;
    int count = 0;
    float mono0 = 0.0f, monoLast = 0.0f;
    float plane0[MultiChannelBlock::kChannels] = {};
    int nonFinite = 0; // input samples that were NaN or infinite
    float leftValue = 0.5f, rightValue = -0.25f;
    std::vector<juce::MidiMessage> midiToSend;

private:
    std::vector<std::shared_ptr<TidewellActor>> saved;
    std::shared_ptr<EngineSpy> self;
};

class ProcessorTest : public InterfaceTest
{
protected:
    static std::unique_ptr<Vl2AudioProcessor>
    MakeProcessor(juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3,
                  const juce::String& product = "Ambrin")
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(wrapper);
        auto processor = std::make_unique<Vl2AudioProcessor>(product, kVersion);
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    // Sets the channel counts and prepares at the rate.
    static void Prepare(Vl2AudioProcessor& p, int inputs, int outputs, int block = 256, double rate = 48000.0)
    {
        p.setPlayConfigDetails(inputs, outputs, rate, block);
        p.prepareToPlay(rate, block);
    }
};

} // namespace shelltest

} // namespace ambrin
