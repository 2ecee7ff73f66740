#include "patches/loading/PluginManager.h"

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/Processor2.h"
#include "engine/processors/ProcessorTable.h"

#include <mutex>

namespace PluginManager {

ModuleFactory EngineModuleFactory()
{
    return [](ModuleAPI& api, TidewellEngine& engine, const juce::PluginDescription& description, const LoadData& state,
              int hostIndex,
              juce::String& error) { return CreateModule(api, engine, description, state, hostIndex, error); };
}

juce::String CreatePluginModule(TidewellPlayer& player, int hostIndex, ModuleAPI& api,
                                const juce::PluginDescription& description, const LoadData& state,
                                const ModuleFactory& factory)
{
    if (hostIndex < 0 || hostIndex >= TidewellPlayer::kTableSize || player.engine == nullptr || !factory)
        return "No host";
    juce::String error;
    std::shared_ptr<Processor2> processor = factory(api, *player.engine, description, state, hostIndex, error);
    if (error.isNotEmpty())
        return error; // a processor that came with the message goes here, off the audio thread
    if (processor == nullptr)
    {
        if (description.fileOrIdentifier.isNotEmpty())
            return "Plugin " + description.fileOrIdentifier + " could not be loaded";
        if (description.name.isNotEmpty())
            return "Plugin " + description.name + " could not be loaded";
        return "Plugin could not be loaded";
    }
    RegisterPlugin(player, hostIndex, std::move(processor));
    return {};
}

std::shared_ptr<Processor2> RegisterPlugin(TidewellPlayer& player, int hostIndex, std::shared_ptr<Processor2> processor)
{
    if (hostIndex < 0 || hostIndex >= TidewellPlayer::kTableSize)
        return nullptr;
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
    if (player.engine != nullptr)
        player.engine->KeepProcessorAlive(player.processorTable[hostIndex].Get());
    player.SetProcessor(hostIndex, std::move(processor));
    return player.processorTable[hostIndex].Get();
}

juce::String LoadPluginState(const std::shared_ptr<Processor2>& processor, const LoadData& state)
{
    if (processor == nullptr)
        return "No plugin for loading state";
    if (!processor->LoadState(state))
        return "Could not load plugin state";
    return {};
}

VSTPluginWindow::VSTPluginWindow(ProcessorTableEntry& owner, const juce::String& title, juce::Component* editor,
                                 int buttons)
    : juce::DocumentWindow(title, juce::Colours::black, buttons, false), entry(&owner)
{
    if (editor != nullptr)
        setContentOwned(editor, true);
}

VSTPluginWindow::~VSTPluginWindow()
{
    entry->windowX = getX();
    entry->windowY = getY();
    clearContentComponent();
    // Deleted through the entry the field is already null; deleted any other way it must not
    // be deleted again.
    if (entry->window.get() == this)
        (void)entry->window.release();
}

void VSTPluginWindow::closeButtonPressed()
{
    if (entry->window.get() == this)
        entry->window.reset();
    else
        delete this;
}

void CloseAllPluginWindows(TidewellPlayer& player)
{
    for (ProcessorTableEntry& entry : player.processorTable)
        entry.window.reset();
}

} // namespace PluginManager
