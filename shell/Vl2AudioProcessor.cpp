#include "shell/Vl2AudioProcessor.h"

#include "engine/api/ProductInfo.h"
#include "engine/core/SignalValue.h"
#include "engine/grid/ModuleTree.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "shell/InterfaceCommands.h"
#include "shell/PluginState.h"
#include "shell/Vl2AudioProcessorEditor.h"
#include "shell/Vst3HostName.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ambrin {

std::atomic<std::int32_t> Vl2AudioProcessor::instanceCount{0};

namespace {

// "word 3" runs as "word": a trailing blank and a positive number name a variant, not the
// product.
juce::String WithoutVariantNumber(const juce::String& name)
{
    const int blank = name.lastIndexOfChar(' ');
    if (blank < 0)
        return name;
    const juce::String number = name.substring(blank + 1);
    if (number.isEmpty() || !number.containsOnly("0123456789") || number.getLargeIntValue() <= 0)
        return name;
    return name.substring(0, blank);
}

constexpr float kSilence[Vl2AudioProcessor::kLargeBlock] = {};

// A NaN or infinity from the host would run through every module to the host's output (and
// into the tracker's spectrum): it enters the engine as silence.
void ZeroNonFinite(float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
            samples[i] = 0.0f;
}

template <typename Ring>
void PushSilence(Ring& ring, int count) noexcept
{
    while (count > 0)
    {
        const int run = std::min(count, Vl2AudioProcessor::kLargeBlock);
        ring.Push(kSilence, run);
        count -= run;
    }
}

void ClearOutputs(juce::AudioBuffer<float>& buffer, int outputs) noexcept
{
    if (buffer.hasBeenCleared())
        return;
    const int channels = std::min(outputs, buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());
}

} // namespace

Vl2AudioProcessor::Vl2AudioProcessor(const juce::String& name, const juce::String& ver)
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      compiledName(name), productName(WithoutVariantNumber(name)), version(ver),
      vireloInterface(productName, version, wrapperType, {}, instanceCount.fetch_add(1), {})
{
    hexInput = productName.endsWith(" HEX");
    midiThroughHost = wrapperType != wrapperType_AudioUnit && wrapperType != wrapperType_AudioUnitv3;
    ResetRings();

    if (IsRemoteDisplay())
        LoadRemotePatch();
    else
        vireloInterface.LoadDefaultModules();

    // The remote-display build keeps its Remote patch: a default patch would replace it at
    // the first prepare.
    if (wrapperType != wrapperType_Standalone && !IsRemoteDisplay())
    {
        const std::int32_t edition = vireloInterface.EditionCode();
        if (edition == 30 || edition == 10)
            QueuePatch(EditionDefaultPatch(edition));
    }
}

void Vl2AudioProcessor::QueuePatch(const std::string& name)
{
    queuedPatch->Queue(name);
    vireloInterface.Queue(std::make_unique<VireloInterface::LoadPatchCommand>(queuedPatch));
}

void Vl2AudioProcessor::LoadRemotePatch()
{
    static constexpr int kRemoteHost = 5;
    vireloInterface.Log("Loading Remote Patch");
    vireloInterface.CreateModule(kRemoteHost, "Remote", {}, 0);
    vireloInterface.currentPatch.path = "REMOTE";
    vireloInterface.currentPatch.serial = NextPatchSerial();
    vireloInterface.currentPatch.flag = 0;
    vireloInterface.currentPatch.rows = 2;
    if (TidewellPlayer* player = vireloInterface.Player())
    {
        ModuleTreeNode chain;
        chain.children.emplace_back(player->modulePlaces[kRemoteHost].moduleId.load());
        ModuleTreeNode root;
        root.children.push_back(std::move(chain));
        const std::lock_guard guard(player->playerLock);
        player->moduleTree = std::move(root);
    }
}

Vl2AudioProcessor::~Vl2AudioProcessor()
{
    // Hosted plug-ins' editor windows go before the system that holds their processors.
    vireloInterface.ResetPlayerResources();
}

bool Vl2AudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const juce::AudioChannelSet output = layouts.getMainOutputChannelSet();
    const bool outputFits = output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
    const bool hasInput = !layouts.inputBuses.isEmpty() && layouts.inputBuses.getReference(0).size() >= 1;
    return outputFits && hasInput;
}

void Vl2AudioProcessor::ResetRings() noexcept
{
    for (Ring& ring : rings)
        ring.Reset();
}

void Vl2AudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    ResetRings();
    vireloInterface.Log("Preparing to play: " + juce::String(sampleRate) + "/" +
                        juce::String(maximumExpectedSamplesPerBlock));
    // Said here as well as by the timer: an offline render may be over before the timer runs.
    vireloInterface.ReportHostBlockSize(maximumExpectedSamplesPerBlock);
    vireloInterface.ReportHostSampleRate(sampleRate);
    // The first block after this runs the queued patch, however soon the host sends it.
    if (!queuedPatch->Pending().empty())
    {
        vireloInterface.CloseHostedPluginWindows();
        LoadQueuedPatch(vireloInterface, *queuedPatch);
    }
    const auto rate = static_cast<std::int32_t>(std::floor(sampleRate + 0.5));
    ExternalAudioSystem& audio = *vireloInterface.AudioSystem();
    TidewellEngine& engine = *vireloInterface.engine;
    if (audio.sampleRate.load() > 0)
    {
        engine.Suspend();
        audio.sampleRate.store(0);
    }
    audio.sampleRate.store(rate);
    if (rate > 0)
        engine.Prepare(rate, maximumExpectedSamplesPerBlock);
    if (TidewellPlayer* player = vireloInterface.Player())
        player->hostPrepared.store(true);
}

void Vl2AudioProcessor::releaseResources()
{
    vireloInterface.Log("Releasing resources");
    ExternalAudioSystem& audio = *vireloInterface.AudioSystem();
    if (audio.sampleRate.load() > 0)
        vireloInterface.engine->Suspend();
    audio.sampleRate.store(0);
}

void Vl2AudioProcessor::memoryWarningReceived() { vireloInterface.Log("Warning: Too high memory usage", true); }

void Vl2AudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    TidewellEngine& engine = *vireloInterface.engine;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const int inputs = getTotalNumInputChannels();
    const int outputs = getTotalNumOutputChannels();
    engine.hostBlockSize.exchange(n);
    engine.hostInputChannels.exchange(inputs);
    engine.hostOutputChannels.exchange(outputs);

    if (channels == 0 || (n != kSmallBlock && n != kLargeBlock))
    {
        ResetRings();
        ClearOutputs(buffer, outputs);
        return;
    }

    if (inputs >= 1)
    {
        const int pushed = std::min({inputs, kInputRings, channels});
        for (int ch = 0; ch < pushed; ++ch)
            rings[static_cast<std::size_t>(ch)].Push(buffer.getReadPointer(ch), n);
    }
    else
        PushSilence(rings[0], n);

    while (rings[0].Ready() >= kSmallBlock)
        RunFrame(inputs, channels);

    ClearOutputs(buffer, outputs);
    if (rings[kLeftRing].Ready() >= n)
    {
        if (channels >= 1 && outputs >= 1)
            rings[kLeftRing].Pop(buffer.getWritePointer(0), n);
        if (channels >= 2 && outputs >= 2)
            rings[kRightRing].Pop(buffer.getWritePointer(1), n);
    }
    engine.bufferedSamples.exchange(rings[0].Ready() + rings[kLeftRing].Ready());

    midi.clear();
    juce::MidiMessage message;
    const bool perNote = pressurePerNote.load(std::memory_order_relaxed);
    while (engine.midiQueue.Pop(message) == 1)
    {
        if (perNote)
            perNotePressure.Add(message, midi, 0);
        else
            midi.addEvent(message, 0);
    }
    if (!midiThroughHost)
        midi.clear();
}

void Vl2AudioProcessor::RunFrame(int hostInputs, int bufferChannels) noexcept
{
    const int samples = rings[0].Ready();
    const int frameChannels = hostInputs < 2 ? 1 : hostInputs;
    const int taken = std::min({bufferChannels, frameChannels, kInputRings});
    for (int ch = 0; ch < taken; ++ch)
    {
        float* channel = frameInput[static_cast<std::size_t>(ch)].data();
        std::fill_n(channel, samples, 0.0f);
        rings[static_cast<std::size_t>(ch)].Pop(channel, samples);
        ZeroNonFinite(channel, samples);
    }
    // Channels of the frame that the host buffer does not have are silent.
    for (int ch = taken; ch < std::min(frameChannels, kInputRings); ++ch)
        std::fill_n(frameInput[static_cast<std::size_t>(ch)].data(), samples, 0.0f);

    outputFrame.count = samples;
    std::fill(std::begin(outputFrame.left), std::end(outputFrame.left), 0.0f);
    std::fill(std::begin(outputFrame.right), std::end(outputFrame.right), 0.0f);
    if (vireloInterface.AudioSystem()->sampleRate.load() >= kLowestEngineRate && samples <= kSignalBlockSize)
        CallEngine(frameChannels, samples);

    // A frame longer than the engine's block (never one of an accepted host block) is silent
    // beyond it.
    const int produced = std::min(samples, kSignalBlockSize);
    rings[kLeftRing].Push(outputFrame.left, produced);
    rings[kRightRing].Push(outputFrame.right, produced);
    PushSilence(rings[kLeftRing], samples - produced);
    PushSilence(rings[kRightRing], samples - produced);
}

void Vl2AudioProcessor::CallEngine(int frameChannels, int samples) noexcept
{
    ShellAudioSystem& audio = *vireloInterface.AudioSystem();
    TidewellEngine& engine = *vireloInterface.engine;
    audio.inputChannels.store(frameChannels);
    audio.outputChannels.store(2);
    SignalValue signal(samples);

    // Held to the end of the frame: a replacement meanwhile cannot destroy it.
    if (const std::shared_ptr<AudioSystemFile> file = audio.InputFile())
    {
        float* left = audio.recordedSamples.getWritePointer(0);
        float* right = audio.recordedSamples.getWritePointer(1);
        file->Read(left, right, samples);
        ZeroNonFinite(left, samples);
        ZeroNonFinite(right, samples);
        file->position += samples;
        MonoBlock* mono = signal.ToMono();
        for (int i = 0; i < samples; ++i)
            mono->samples[i] = (left[i] + right[i]) * 0.5f;
        engine.ProcessBlock(&signal, &outputFrame, -1, {}, getPlayHead(), file->position, file->LengthInSamples(),
                            file->KeyAt(file->position));
        return;
    }

    const auto channel = [this](int ch) { return frameInput[static_cast<std::size_t>(ch)].data(); };
    if (frameChannels == 1 || frameChannels == 2)
    {
        MonoBlock* mono = signal.ToMono();
        std::copy_n(channel(0), samples, mono->samples);
        if (frameChannels == 2)
            for (int i = 0; i < samples; ++i)
                mono->samples[i] += channel(1)[i];
    }
    else if (frameChannels >= 6 && hexInput)
    {
        MultiChannelBlock* planes = signal.MakeMultiChannel();
        for (int ch = 0; ch < std::min(frameChannels, kInputRings); ++ch)
            std::copy_n(channel(ch), samples, planes->Channel(ch));
    }
    engine.ProcessBlock(&signal, &outputFrame, -1, {}, getPlayHead(), -1, -1, -1);
}

juce::AudioProcessorEditor* Vl2AudioProcessor::createEditor() { return new Vl2AudioProcessorEditor(*this); }

void Vl2AudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    vireloInterface.CloseHostedPluginWindows();
    if (IsRemoteDisplay())
        return;
    // A queued patch not yet in place is the one the project holds.
    std::string patch = queuedPatch->Pending();
    if (patch.empty())
        patch = SavedPatchPath();
    const std::string blob = plugin_state::MakeBlob(patch, vireloInterface.editorWidth, vireloInterface.editorHeight);
    destData.append(blob.data(), blob.size());
}

std::string Vl2AudioProcessor::SavedPatchPath()
{
    // Read under the record's own short lock, never the player lock: a load that holds that
    // (and may itself wait for the message thread) cannot hold up the host or leave it a stale
    // or empty name. During a load it is the patch being loaded.
    return vireloInterface.currentPatch.path.Get();
}

void Vl2AudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (IsRemoteDisplay() || sizeInBytes <= 0)
        return;
    const plugin_state::Restored restored = plugin_state::ReadBlob(data, static_cast<std::size_t>(sizeInBytes));
    if (!restored.valid)
        return;
    if (restored.hasSize)
    {
        vireloInterface.editorWidth = restored.width;
        vireloInterface.editorHeight = restored.height;
    }
    if (restored.patch.empty())
        return;
    // Commands run one at a time: the patch loads once the scan has finished.
    vireloInterface.Queue(std::make_unique<VireloInterface::ScanForPluginsCommand>(false));
    QueuePatch(restored.patch);
}

void Vl2AudioProcessor::setIHostApplication(Steinberg::FUnknown* hostContext)
{
    // Ardour turns a plug-in's channel pressure into a three-byte message, which its own MIDI
    // buffers then refuse; key pressure it passes as it is.
    pressurePerNote.store(Vst3HostName(hostContext).startsWith("Ardour"), std::memory_order_relaxed);
}

} // namespace ambrin
