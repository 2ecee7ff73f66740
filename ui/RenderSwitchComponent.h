#pragma once

#include "ui/DisplayChoice.h"
#include "ui/ResourceArchive.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ambrin {

class InterfaceServices;
class MainComponent;
class ModuleAPI;
class PageFactory;
class ProgramPages;
class SpriteServer;
class VLLookAndFeel;

// The one child of the plug-in's editor: the bridge between the framework's components and the
// program's own user interface, which a sprite server draws on the GPU. It reads the resource
// archive and makes its look-and-feel the framework's default, owns the main component (the
// view stack) and the sprite server, records mouse, wheel and keys for the views, grabs the
// keyboard focus when first shown and then, once per process, queues the start-up patch, and
// turns dropped patch files and module or plug-in files into commands.
//
// Threads: everything here runs on the message thread; the views see the input only through
// the main component's raw record and key queue.
class RenderSwitchComponent : public juce::Component, public juce::Timer, public juce::FileDragAndDropTarget
{
public:
    using ServerMaker =
        std::function<std::unique_ptr<SpriteServer>(juce::Component& editor, MainComponent& main, ModuleAPI& mainAPI)>;
    static constexpr int kTimerPeriodMs = 1000;
    static constexpr const char* kStartupPatch = "INTRODUCTION";

    struct Options
    {
        // The interface's remote-display flag: the views go over the loopback to a Remote
        // module (UDPServer) instead of the local OpenGL server.
        bool remoteDisplay = false;
        // The pages of the view stack; null: the program's own.
        PageFactory* pages = nullptr;
        // Makes the sprite server; empty: the local OpenGL server.
        ServerMaker makeServer;
        std::span<const unsigned char> archive = EmbeddedResourceArchive();
        // The desktop's displays; empty: the framework's list.
        std::function<std::vector<DisplayInfo>()> displays;
        // Opens the stand-alone application's audio settings (MainComponent::audioSettings).
        std::function<void()> audioSettings;
    };

    // mainAPI: the interface's main module API; interface: what the start-up check reads of
    // the command queue (null: no commands wait).
    RenderSwitchComponent(ModuleAPI& mainAPI, InterfaceServices* interface);
    RenderSwitchComponent(ModuleAPI& mainAPI, InterfaceServices* interface, Options options);
    // Stops the sprite server, then deletes the views, the look-and-feel and the server.
    ~RenderSwitchComponent() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // The first tick at which the component shows: keyboard focus, then the start-up patch
    // unless one was queued in this process, a patch is loaded or a command waits or runs.
    void timerCallback() override;

    // ".patch" and ".opatch" exactly, or a type the main API accepts.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    // Patches (extension in any case) load as patches; every other file loads as a module or
    // plug-in into the first free place, before the chain's fifth position.
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    MainComponent& GetMainComponent() noexcept { return *main; }
    SpriteServer* GetSpriteServer() noexcept { return spriteServer.get(); }
    VLLookAndFeel& GetLookAndFeel() noexcept { return *lookAndFeel; }

    // Whether the start-up patch was queued in this process (tests reset it).
    static std::atomic<bool>& StartupPatchQueued() noexcept;

private:
    void QueuePluginLoad(const std::string& path);

    bool firstShowing = true;
    ModuleAPI& mainAPI;
    InterfaceServices* interface; // not owned
    std::unique_ptr<ProgramPages> ownPages;
    Options options;
    std::unique_ptr<SpriteServer> spriteServer;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<VLLookAndFeel> lookAndFeel;
    juce::MemoryInputStream resourceStream;
    juce::ZipFile resourceArchive;
};

} // namespace ambrin
