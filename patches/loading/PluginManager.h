#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ambrin {

class ModuleAPI;
class Processor2;
class ProcessorTableEntry;
class TidewellEngine;
class TidewellPlayer;
struct LoadData;

// The thin layer between the code that creates modules and the player's processor table: it
// runs the module factory for one host slot and installs the result, swaps processors into
// entries while keeping the old ones alive until the message thread may destroy them, and
// hands saved state to a processor that already exists.
//
// A processor that leaves an entry goes into the engine's keep-alive list (once) and is
// retired by the player, so neither the audio thread nor the caller destroys it; the
// interface timer releases unreferenced list entries on the message thread
// (TidewellEngine::TakeUnusedProcessor after TidewellPlayer::ReleaseRetiredProcessors).
//
// Threads: a command thread (patch loading holds the player lock) or the message thread at
// start-up; never the audio thread.
namespace PluginManager {

// The module factory: a new processor for the description, or null with the reason in error
// (which may also stay empty).
using ModuleFactory = std::function<std::unique_ptr<Processor2>(
    ModuleAPI& api, TidewellEngine& engine, const juce::PluginDescription& description, const LoadData& state,
    int hostIndex, juce::String& error)>;

// The engine's module factory (CreateModule of ModuleFactory.h, with the installed table).
ModuleFactory EngineModuleFactory();

// Runs the factory for host index and installs the processor there. Returns the factory's
// message when it gave one (a processor that came with it is released), else, when no
// processor came back, "Plugin " + the description's fileOrIdentifier (or its name) + " could
// not be loaded", or "Plugin could not be loaded" when both are empty. Empty on success. A
// failure leaves the entry as it was; an index outside the table gives "No host".
juce::String CreatePluginModule(TidewellPlayer& player, int hostIndex, ModuleAPI& api,
                                const juce::PluginDescription& description, const LoadData& state,
                                const ModuleFactory& factory);

// Puts processor (null empties the entry) into the entry of host index under the player lock;
// the processor it held joins the keep-alive list unless it is there already. Returns the
// entry's processor after the call.
std::shared_ptr<Processor2> RegisterPlugin(TidewellPlayer& player, int hostIndex,
                                           std::shared_ptr<Processor2> processor);

// Hands saved state to an existing processor: "No plugin for loading state" without one,
// "Could not load plugin state" when it refuses the state, else empty.
juce::String LoadPluginState(const std::shared_ptr<Processor2>& processor, const LoadData& state);

// The desktop window that shows a hosted plug-in's own editor, owned by its processor-table
// entry. It ignores the desktop's global scale and has no borders of its own; the close
// button deletes it. Its destructor stores its position in the entry (the slot's next window
// opens there), deletes the editor and clears the entry's window field. Message thread only.
class VSTPluginWindow : public juce::DocumentWindow
{
public:
    // The editor becomes owned content; the window is not on the desktop until shown.
    VSTPluginWindow(ProcessorTableEntry& entry, const juce::String& title, juce::Component* editor,
                    int titleBarButtons);
    ~VSTPluginWindow() override;

    float getDesktopScaleFactor() const override { return 1.0f; }
    void moved() override {}
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }
    void closeButtonPressed() override;

    ProcessorTableEntry* entry;
};

// Opens the editor window of the entry's hosted plug-in, or raises the one open. Stores the
// primary display's area (0, 0, 1000, 800 without one); an empty entry opens nothing. A new
// window (untitled, a close button only) holds the editor of a processor that makes one,
// resizable and on top, at the entry's last position; a processor without an editor still
// gets an empty window in the entry, never shown. Message thread.
//
// With a scale above 0 the window has no title-bar buttons and is laid out on the display:
// 0.87 of its height (0.915 with tall, 0.5 with half), as wide as that height times the scale
// (at most the display's width, the height then following the width), centred at the
// display's bottom edge, shown and brought to the front.
void ShowPluginWindow(ProcessorTableEntry& entry, float scale, bool tall = false, bool half = false);

// Destroys the editor window of every entry of the table (their positions stay in the
// entries). Message thread.
void CloseAllPluginWindows(TidewellPlayer& player);

} // namespace PluginManager

} // namespace ambrin
