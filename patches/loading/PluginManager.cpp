#include "patches/loading/PluginManager.h"

#include "engine/LoadData.h"
#include "engine/ModuleFactory.h"
#include "engine/Processor2.h"
#include "engine/ProcessorTable.h"
#include "engine/TidewellEngine.h"
#include "engine/TidewellPlayer.h"

#include <algorithm>
#include <mutex>

namespace PluginManager {

ModuleFactory EngineModuleFactory()
{
    return [](ModuleAPI& api, TidewellEngine& engine, const juce::PluginDescription& description,
              const LoadData& state, int hostIndex, juce::String& error) {
        return CreateModule(api, engine, description, state, hostIndex, error);
    };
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
    if (std::shared_ptr<Processor2> old = player.processorTable[hostIndex].Get(); old != nullptr && player.engine != nullptr)
    {
        auto& keepAlive = player.engine->loadedProcessors;
        if (std::find(keepAlive.begin(), keepAlive.end(), old) == keepAlive.end())
            keepAlive.push_back(std::move(old));
    }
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

bool ReleaseUnreferencedProcessor(TidewellPlayer& player)
{
    player.ReleaseRetiredProcessors();
    if (player.engine == nullptr || !player.playerLock.try_lock())
        return false;
    std::shared_ptr<Processor2> released;
    auto& keepAlive = player.engine->loadedProcessors;
    const auto unreferenced = std::find_if(keepAlive.begin(), keepAlive.end(),
                                           [](const std::shared_ptr<Processor2>& p) { return p.use_count() == 1; });
    if (unreferenced != keepAlive.end())
    {
        released = std::move(*unreferenced);
        keepAlive.erase(unreferenced);
    }
    player.playerLock.unlock();
    // Destroyed outside the lock: a processor's destructor may register processors itself.
    const bool any = released != nullptr;
    released.reset();
    return any;
}

VSTPluginWindow::VSTPluginWindow(ProcessorTableEntry& owner, const juce::String& title, juce::Component* editor,
                                 int titleBarButtons)
    : juce::DocumentWindow(title, juce::Colours::black, titleBarButtons, false), entry(&owner)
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
        entry->window.release();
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
