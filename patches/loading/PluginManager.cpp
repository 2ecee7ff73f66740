/*
 * Installs processors in the player's table, gives them state, and manages their editor windows.
 * CreatePluginModule runs a factory and passes its result to RegisterPlugin, the one place here
 * that swaps a table entry, under the player lock. The windows hang off the same entries:
 * ShowPluginWindow stores a VSTPluginWindow in its entry, and the window keeps a pointer back to
 * it, through which its destructor saves the position. An entry must therefore outlive its window.
 */
#include "patches/loading/PluginManager.h"

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/Processor2.h"
#include "engine/processors/ProcessorTable.h"
#include "engine/processors/VSTHostProcessor.h"

#include <mutex>

namespace ambrin {

namespace PluginManager {

// The lambda captures nothing, so the returned factory can be copied and kept freely; it only
// moves the host index and the error into the argument order of CreateModule.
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
    // Checked before the factory runs, because the engine is dereferenced for the call and calling
    // an empty std::function would throw.
    if (hostIndex < 0 || hostIndex >= TidewellPlayer::kTableSize || player.engine == nullptr || !factory)
        return "No host";
    juce::String error;
    std::shared_ptr<Processor2> processor = factory(api, *player.engine, description, state, hostIndex, error);
    // The message decides before the pointer does: a processor returned together with an error is
    // not installed.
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
    // CreatePluginModule reaches this without taking the lock itself, and the factory has already
    // finished, so this function holds the lock only for the swap.
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
    // The old processor has to be handed over before SetProcessor replaces it, since afterwards
    // the entry no longer leads to it.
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

// The final false keeps the base class from putting the window on the desktop, so callers can set
// it up first. With an editor given, the window takes its size from it.
VSTPluginWindow::VSTPluginWindow(ProcessorTableEntry& owner, const juce::String& title, juce::Component* editor,
                                 int buttons)
    : juce::DocumentWindow(title, juce::Colours::black, buttons, false), entry(&owner)
{
    if (editor != nullptr)
        setContentOwned(editor, true);
}

VSTPluginWindow::~VSTPluginWindow()
{
    // The position is read while the window still exists and goes to the entry, which outlasts it.
    // Clearing the content then deletes the owned editor before the base class is torn down.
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
    // Either branch destroys this object, so nothing after it may touch a member. The reset
    // empties the field before deleting, which is why the destructor then finds no pointer to
    // release.
    if (entry->window.get() == this)
        entry->window.reset();
    else
        delete this;
}

void ShowPluginWindow(ProcessorTableEntry& entry, float scale, bool tall, bool half)
{
    const juce::Displays::Display* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // The area is recorded even when the entry turns out to be empty or its window is already
    // open.
    const juce::Rectangle<int> area = primary != nullptr ? primary->totalArea : juce::Rectangle<int>(0, 0, 1000, 800);
    entry.displayArea[0] = area.getX();
    entry.displayArea[1] = area.getY();
    entry.displayArea[2] = area.getWidth();
    entry.displayArea[3] = area.getHeight();
    // This local reference keeps the processor, and with it the raw host pointer below, valid
    // until the function returns.
    const std::shared_ptr<Processor2> processor = entry.Get();
    if (processor == nullptr)
        return;
    if (entry.window != nullptr)
    {
        // A window that exists but is not showing is left as it is; in both cases no second one is
        // made, and the stored scale stays that of the existing window.
        if (entry.window->isShowing())
            entry.window->toFront(true);
        return;
    }
    entry.scale = scale;
    // Null for a processor of another kind, which then counts as having no editor.
    auto* host = dynamic_cast<VSTHostProcessor*>(processor.get());
    if (scale > 0.0f)
    {
        auto window = std::make_unique<VSTPluginWindow>(entry, juce::String(), nullptr, 0);
        window->setBackgroundColour(juce::Colours::white);
        // The editor does not size the window here, because the bounds computed below do.
        if (juce::AudioProcessorEditor* editor = host != nullptr ? host->CreateEditor() : nullptr)
            window->setContentOwned(editor, false);
        // half wins over tall when both are set. On a 1920 by 1080 display with scale 1.5 and
        // neither set, the height is 939.6 and the width 1409.4, giving a 1409 by 940 window at x
        // 255, y 140. With scale 2.5 the width would be 2349, so it is cut to 1920 and the height
        // becomes 768.
        const float share = half ? 0.5f : (tall ? 0.915f : 0.87f);
        float height = share * static_cast<float>(area.getHeight());
        float width = height * scale;
        if (width > static_cast<float>(area.getWidth()))
        {
            width = static_cast<float>(area.getWidth());
            height = width / scale;
        }
        const int w = juce::roundToInt(width);
        const int h = juce::roundToInt(height);
        window->setBounds(area.getX() + (area.getWidth() - w) / 2, area.getBottom() - h, w, h);
        window->addToDesktop(window->getDesktopWindowStyleFlags());
        window->setVisible(true);
        window->toFront(true);
        entry.window = std::move(window);
        return;
    }
    auto window = std::make_unique<VSTPluginWindow>(entry, juce::String(), nullptr, juce::DocumentWindow::closeButton);
    window->setBackgroundColour(juce::Colours::white);
    juce::AudioProcessorEditor* editor = host != nullptr ? host->CreateEditor() : nullptr;
    if (editor != nullptr)
    {
        // Before the window reaches the desktop, so that its native window is made once.
        window->setResizable(true, false);
        window->setAlwaysOnTop(true);
    }
    window->addToDesktop(window->getDesktopWindowStyleFlags());
    if (editor != nullptr)
    {
        // Here the window takes the editor's size, so only the position has to be restored from
        // the entry.
        window->setContentOwned(editor, true);
        window->setTopLeftPosition(entry.windowX, entry.windowY);
        window->setVisible(true);
    }
    entry.window = std::move(window);
}

void CloseAllPluginWindows(TidewellPlayer& player)
{
    // Each reset runs the window's destructor, which writes the position back into the entry being
    // visited.
    for (ProcessorTableEntry& entry : player.processorTable)
        entry.window.reset();
}

} // namespace PluginManager

} // namespace ambrin
