/*
 * Owns one plug-in instance and prepares it for the engine's rate and block size before building
 * the module that plays it. The module borrows the plug-in pointer, so construction runs plug-in
 * first and module second, and the destructor stops the callbacks before it frees the plug-in.
 * Without an instance, no module is created here and the accessors return null.
 */
#include "midi/ExternalVSTProcessor.h"

#include "engine/player/TidewellEngine.h"
#include "engine/processors/PluginDisplayName.h"
#include "midi/RemoteVSTModule.h"

namespace ambrin {

namespace {

// A given name wins; the plug-in's description is consulted only when the name is empty.
juce::String DisplayName(const juce::String& name, const juce::AudioPluginInstance* plugin)
{
    if (name.isNotEmpty() || plugin == nullptr)
        return name;
    juce::PluginDescription description;
    plugin->fillInPluginDescription(description);
    return PluginDisplayName(description);
}

} // namespace

ExternalVSTProcessor::ExternalVSTProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex,
                                           std::unique_ptr<juce::AudioPluginInstance> instance,
                                           const juce::String& name_, const LoadData& state)
    : ModuleHostProcessor(&parent, DisplayName(name_, instance.get()), juce::String(), hostIndex)
{
    int rate = engine.sampleRate.load();
    int block = engine.blockSize.load();
    // If either value is still 0, both are replaced, so a rate of 48000 with block 0 also uses the
    // fallback rate.
    if (rate == 0 || block == 0)
    {
        rate = kFallbackRate;
        block = kFallbackBlock;
    }
    plugin = std::move(instance);
    if (plugin == nullptr)
        return;

    // The bus layout is settled before the channel counts are read, so they cover the main buses
    // only.
    plugin->enableAllBuses();
    plugin->disableNonMainBuses();
    const bool midi = plugin->acceptsMidi();
    const int inputs = plugin->getTotalNumInputChannels();
    const int outputs = plugin->getTotalNumOutputChannels();
    plugin->setRateAndBufferSizeDetails(static_cast<double>(rate), block);
    plugin->prepareToPlay(static_cast<double>(rate), block);

    if (plugin->getName() == kAmpPluginName)
        module = new RemoteVSTModule(api, hostIndex, engine, plugin.get(), inputs, outputs, midi, state);
    else
        module = new ExternalVSTModule(api, hostIndex, engine, plugin.get(), inputs, outputs, midi, true, state);
    // Listening starts once module is set, so a change reported from here on can invalidate it.
    plugin->addListener(this);
}

ExternalVSTProcessor::~ExternalVSTProcessor()
{
    if (plugin == nullptr)
        return;
    // Removed first, so that releasing the plug-in cannot call back into a processor being
    // destroyed.
    plugin->removeListener(this);
    plugin->releaseResources();
    plugin.reset();
}

juce::AudioProcessorEditor* ExternalVSTProcessor::CreateEditor()
{
    return plugin != nullptr ? plugin->createEditorIfNeeded() : nullptr;
}

const juce::AudioProcessorParameterGroup* ExternalVSTProcessor::GetParameterGroup()
{
    return plugin != nullptr ? &plugin->getParameterTree() : nullptr;
}

void ExternalVSTProcessor::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&)
{
    if (module != nullptr)
        module->Invalidate();
}

} // namespace ambrin
