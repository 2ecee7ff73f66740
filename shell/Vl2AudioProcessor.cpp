#include "shell/Vl2AudioProcessor.h"

std::atomic<std::int32_t> Vl2AudioProcessor::instanceCount{0};

Vl2AudioProcessor::Vl2AudioProcessor(const juce::String& name, const juce::String& ver)
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      productName(name),
      version(ver),
      vireloInterface(productName, version, wrapperType, {}, instanceCount.fetch_add(1), {})
{
}

Vl2AudioProcessor::~Vl2AudioProcessor() = default;

bool Vl2AudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannels();
    const auto in = layouts.getMainInputChannels();
    return out >= 1 && out <= 2 && in >= 1 && in <= 8;
}

void Vl2AudioProcessor::prepareToPlay(double, int) {}

void Vl2AudioProcessor::releaseResources() {}

void Vl2AudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();
    // Until the engine runs here, audio passes through unchanged.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* Vl2AudioProcessor::createEditor()
{
    auto* editor = new juce::GenericAudioProcessorEditor(*this);
    editor->setSize(800, 500);
    return editor;
}

void Vl2AudioProcessor::getStateInformation(juce::MemoryBlock&) {}

void Vl2AudioProcessor::setStateInformation(const void*, int) {}
