/*
 * Carries the framework's window events into the interface's own view system and turns dropped
 * files into commands of the main API. The constructor builds from the inside out: the pages go
 * into the main component, and that goes into the sprite server. The destructor first stops the
 * server's thread and then takes them apart. The mouse handlers scale logical positions to display
 * pixels and write them to the main component's raw record, while keys go to its key queue. A slow
 * timer does the work that has to wait until the component shows.
 */
#include "ui/RenderSwitchComponent.h"

#include "engine/api/InterfaceServices.h"
#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/grid/ModuleTree.h"
#include "engine/processors/ProcessorTable.h"
#include "ui/GLServer.h"
#include "ui/KeyNormaliser.h"
#include "ui/MainComponent.h"
#include "ui/ProgramPages.h"
#include "ui/SidewaysWheel.h"
#include "ui/UDPServer.h"
#include "ui/VLLookAndFeel.h"

#include <cmath>
#include <mutex>

namespace ambrin {

namespace {

constexpr int kLoadPatchCommand = 3;  // ModuleAPI::RunCommand
constexpr int kLoadPluginCommand = 6; // ModuleAPI::LoadPluginAt
constexpr int kModuleRecordOfChain = 5;
constexpr int kTargetPosition = 4; // the chain's fifth child

// Truncates toward zero: 11 at scale 1.5 is 16.5 and gives 16, and -11 gives -16.
std::int32_t Scaled(double value, float scale) noexcept { return static_cast<std::int32_t>(value * scale); }

// The extension starts at the last dot and includes it: "a.b.PATCH" gives ".PATCH", which matches
// only with ignoreCase.
bool IsPatchFile(const juce::String& path, bool ignoreCase)
{
    const juce::String extension = juce::File(path).getFileExtension();
    if (ignoreCase)
        return extension.equalsIgnoreCase(".patch") || extension.equalsIgnoreCase(".opatch");
    return extension == ".patch" || extension == ".opatch";
}

} // namespace

// A function-local static, so every component in the process shares the one flag.
std::atomic<bool>& RenderSwitchComponent::StartupPatchQueued() noexcept
{
    static std::atomic<bool> queued{false};
    return queued;
}

RenderSwitchComponent::RenderSwitchComponent(ModuleAPI& mainAPI_, InterfaceServices* interface_)
    : RenderSwitchComponent(mainAPI_, interface_, Options())
{
}

// Members are initialised in the order the header declares them: options is filled before the
// stream reads options.archive, and the stream exists before the ZIP reader. The stream does not
// copy the bytes and the reader does not own the stream, so the archive's memory must outlive this
// component.
RenderSwitchComponent::RenderSwitchComponent(ModuleAPI& mainAPI_, InterfaceServices* interface_, Options options_)
    : mainAPI(mainAPI_), interface(interface_), options(std::move(options_)),
      resourceStream(options.archive.data(), options.archive.size(), false), resourceArchive(&resourceStream, false)
{
    setOpaque(true);
    setWantsKeyboardFocus(true);

    PageFactory* pages = options.pages;
    if (pages == nullptr)
    {
        ownPages = std::make_unique<ProgramPages>(mainAPI, interface);
        pages = ownPages.get();
    }
    main = std::make_unique<MainComponent>(mainAPI, interface, pages);
    main->audioSettings = options.audioSettings;
    // The main component needs the page factory in its own constructor, so pages made here learn
    // of the main component only afterwards.
    if (ownPages != nullptr)
        ownPages->SetMainComponent(main.get());

    // A given maker wins over remoteDisplay.
    if (options.makeServer)
        spriteServer = options.makeServer(*this, *main, mainAPI);
    else if (options.remoteDisplay)
        spriteServer = std::make_unique<UDPServer>(*this, *main, mainAPI);
    else
        spriteServer = std::make_unique<GLServer>(*this, *main, mainAPI);
    main->SetSpriteServer(spriteServer.get());

    lookAndFeel = std::make_unique<VLLookAndFeel>(&resourceArchive);
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    // Faces resolved before it (an empty one for a name no other look-and-feel knows) would
    // stay cached for the framework's own windows.
    juce::Typeface::clearTypefaceCache();
    startTimer(kTimerPeriodMs);
}

RenderSwitchComponent::~RenderSwitchComponent()
{
    // The server's thread frames the views: it stops before they go.
    std::unique_ptr<SpriteServer> server = std::move(spriteServer);
    // Only the thread ends here. The object is kept until after main, which still holds the
    // pointer given to SetSpriteServer. With the member emptied, a late resized() returns at once.
    if (server != nullptr)
        server->Shutdown();
    main.reset();
    // Another instance may have installed its own look-and-feel since. Only this one's is taken
    // out, and before it is deleted, so that the framework keeps no pointer to it.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == lookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    lookAndFeel.reset();
    server.reset();
    stopTimer();
}

void RenderSwitchComponent::mouseMove(const juce::MouseEvent& event)
{
    // While the raw input marks a drag, moves are left out; mouseDrag reports a distance instead.
    if (!main->AcceptsMouseInput() || main->GetRawInput().dragging != 0)
        return;
    const float scale = main->GetDisplayScale();
    main->GetRawRecord().Move(Scaled(event.getPosition().x, scale), Scaled(event.getPosition().y, scale));
}

void RenderSwitchComponent::mouseDown(const juce::MouseEvent&)
{
    if (main->AcceptsMouseInput())
        main->GetRawRecord().Press();
}

void RenderSwitchComponent::mouseDrag(const juce::MouseEvent& event)
{
    if (!main->AcceptsMouseInput() || !event.mouseWasDraggedSinceMouseDown())
        return;
    // The distance to the nearest integer (halves to even), then scaled and truncated.
    const juce::Point<float> distance = event.position - event.mouseDownPosition;
    // The distance counts from the press, not from the previous event. 10.6 at scale 1.5 becomes
    // 11, then 16.5, then 16.
    const float scale = main->GetDisplayScale();
    main->GetRawRecord().Drag(Scaled(std::nearbyint(distance.x), scale), Scaled(std::nearbyint(distance.y), scale));
}

void RenderSwitchComponent::mouseUp(const juce::MouseEvent& event)
{
    if (main->AcceptsMouseInput())
        main->GetRawRecord().Release(event.mouseWasDraggedSinceMouseDown());
}

void RenderSwitchComponent::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& given)
{
    // Shift is applied before the doubling: a vertical step of 50/256 with Shift held is recorded
    // as 0.390625 sideways and 0 vertically.
    const juce::MouseWheelDetails wheel = SidewaysWithShift(given, event.mods);
    if (main->AcceptsMouseInput())
        main->GetRawRecord().Wheel(2.0f * wheel.deltaX, 2.0f * wheel.deltaY);
}

void RenderSwitchComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colours::black); }

bool RenderSwitchComponent::keyPressed(const juce::KeyPress& key)
{
    // The result tells the framework whether the key was used; on false it offers the key to the
    // parent components.
    const Keys::KeyPress k = NormaliseKey(key);
    return main->Key(k.keyCode, k.modifiers, k.character);
}

void RenderSwitchComponent::resized()
{
    if (spriteServer == nullptr)
        return;
    juce::Component* top = getTopLevelComponent();
    const std::vector<DisplayInfo> displays = options.displays ? options.displays() : DesktopDisplays();
    const DisplayChoice choice = ChooseDisplay(displays, top->getScreenBounds(), getWidth(), getHeight());
    // Without a usable display the server keeps its former size, scale and density.
    if (!choice.usable)
        return;
    spriteServer->displayScaleFactor = static_cast<float>(choice.scale);
    spriteServer->dotsPerInch = static_cast<float>(choice.dpi);
    spriteServer->SetSize(getWidth(), getHeight());
}

void RenderSwitchComponent::timerCallback()
{
    if (!firstShowing || !isShowing())
        return;
    // Cleared before the checks below, so this component tries the start-up patch once: a tick
    // that finds a command running is not followed by another try.
    firstShowing = false;
    InstallSidewaysWheel();
    grabKeyboardFocus();

    if (StartupPatchQueued().load())
        return;
    // A current patch with an empty path counts as none loaded.
    const CurrentPatchInfo* patch = mainAPI.GetCurrentPatch();
    if (patch != nullptr && !patch->path.empty())
        return;
    if (interface != nullptr && !interface->IsIdle())
        return;
    mainAPI.RunCommand(0, kLoadPatchCommand, kStartupPatch);
    // Set only once the command is queued, so a component that returned above leaves the chance to
    // the next one in the process.
    StartupPatchQueued() = true;
}

bool RenderSwitchComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    // One accepted file admits the whole drop, so filesDropped can also get files that matched
    // nothing here.
    for (const juce::String& file : files)
        if (IsPatchFile(file, false) || mainAPI.IsKnownFileType(file.toStdString()))
            return true;
    return false;
}

void RenderSwitchComponent::filesDropped(const juce::StringArray& files, int, int)
{
    for (const juce::String& file : files)
    {
        const std::string path = juce::File(file).getFullPathName().toStdString();
        if (IsPatchFile(file, true))
            mainAPI.RunCommand(0, kLoadPatchCommand, path);
        else
            QueuePluginLoad(path);
    }
}

void RenderSwitchComponent::QueuePluginLoad(const std::string& path)
{
    // The chain is named by its head's module id (an atomic) and found by the command when it
    // runs: the message thread neither waits for the player lock, which a patch load holds for
    // its whole length, nor keeps a node that load may free. While the lock is free the tree
    // is looked at now, so that a drop with no chain to go to is told at once.
    const ModuleSlotRecord* record = mainAPI.GetModuleSlotRecord(kModuleRecordOfChain);
    // An id of 0 stands for no chain, as does a missing record.
    const std::int32_t chainHead = record != nullptr ? record->moduleId.load() : 0;
    bool noChain = chainHead == 0;
    if (!noChain)
        if (RecursivePriorityMutex* lock = mainAPI.GetPlayerLock(); lock != nullptr && lock->try_lock())
        {
            // try_lock has already taken the lock, so the guard only releases it. Had try_lock
            // failed, noChain would stay false and the command would be queued unchecked.
            const std::lock_guard<RecursivePriorityMutex> held(*lock, std::adopt_lock);
            ModuleTreeNode* root = mainAPI.GetModuleTree();
            noChain = root == nullptr || root->FindChild(chainHead) == nullptr;
        }
    if (noChain)
    {
        mainAPI.SetMessage("No chain to load the plug-in into");
        return;
    }
    mainAPI.LoadPluginAt(ChainPosition{chainHead, kTargetPosition}, kLoadPluginCommand, path);
}

} // namespace ambrin
