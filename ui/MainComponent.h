#pragma once

#include "render/SpriteEntry.h"
#include "ui/KeyQueue.h"
#include "ui/RawInput.h"
#include "ui/RenderComponent.h"
#include "ui/core/InputSnapshot.h"
#include "ui/core/KeyPress.h"
#include "ui/core/ScrollState.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ambrin {

class InterfaceServices;
class PageFactory;
class SpriteServer;

// The top of the view system. It forms each frame's input snapshot from the editor's mouse
// record, keeps a root view on the stack (the agreement page until the agreement of this
// version has been accepted, then the rack page), frames each stacked view for the sprite
// server, takes the keyboard with its command keys and recordings, and opens pages by type.
//
// Threads: BeginFrame, DrawView, DrainKeys, TakeKey, CreateView and the stack run on the
// sprite server's thread; Key and the raw mouse record are the message thread's (the editor's
// handlers), reaching the frame only through the key queue, the raw record and the last key,
// all atomics.
class MainComponent : public RenderComponent
{
public:
    // interface: the application interface, whose engine plays the recordings; pages: the
    // page factory. Either may be null; without pages no root view and no page is built.
    MainComponent(ModuleAPI& mainContext, InterfaceServices* interface, PageFactory* pages);
    ~MainComponent() override;

    // The editor's sprite server, whose display answers the forwards below (null: none).
    void SetSpriteServer(SpriteServer* server) noexcept { spriteServer = server; }
    float GetDisplayScale();
    bool GetAtlasFlag(int atlas);
    bool AtlasesWereReset();
    bool GetRenderStatistics(int* a, int* b, int* c);
    // Hands the opening of the framework's audio settings (audioSettings) to the message thread;
    // without them (in a plug-in) nothing opens.
    void OpenAudioSettings();

    // Message thread. key code and modifiers as the key normaliser gives them (8 = the command
    // key alone). Command+L, +N and +S queue a patch load (asking for the file), a clear and a
    // save (ModuleAPI::RunCommand); Command+Q ends the stand-alone application (quit) and does
    // nothing inside a host; F1 to F12 make the recordings of the user data folder's
    // "Recordings" folder (".wav", then ".mp3", then ".aif" files, each by name) the engine's
    // audio input and start its transport. Every key then goes to the key queue and becomes
    // the last key. Always true.
    bool Key(std::int32_t keyCode, std::int32_t modifiers, std::int32_t character);
    // True, clearing the last key, when the key matches it: same code and modifiers (not both
    // 0), and either character 0 or equal.
    bool TakeKey(std::int32_t keyCode, std::int32_t modifiers, std::int32_t character);
    // Sprite thread: the keys waiting in the queue, appended oldest first.
    void DrainKeys(KeyPressList& out) { keyQueue.Drain(out); }

    // The editor's mouse record (message thread) and a copy of it.
    RawInput& GetRawRecord() noexcept { return raw; }
    InputSnapshot GetRawInput() const noexcept { return raw.Read(); }
    // The snapshot every view of the current frame shares; the remote link writes it itself.
    InputSnapshot& GetViewSnapshot() noexcept { return snapshot; }

    // The frame entry: with formInput the snapshot is formed from the raw record; rebuild
    // deletes every stacked view (without OnClose). An empty stack gets a new root view,
    // pushed for the end of this frame. Width and height are not used.
    void BeginFrame(int width, int height, bool formInput, bool rebuild) override;
    // One view's frame: clears the highlighted slot, frames the view with the shared snapshot,
    // queues its removal when it asks for it; answers its sprites.
    std::vector<SpriteEntry>& DrawView(const SpriteEntry& parent, View& view, const KeyPressList& keys);

    // 1 the preferences page, 3 and 4 a plug-in view of the processor at index (flag false and
    // true), 5 the audio devices page; null for any other type. Not pushed.
    View* CreateView(std::int32_t type, std::int32_t index) override;
    // A file selector page on the folder, not pushed.
    View* OpenFileSelector(int ignored, const std::string& folder);

    // The interface's display style (the main API's skin record).
    HostSettings* GetStyle() override;
    // Copies the style fields (flags, levels, font) into it.
    void SetStyle(const HostSettings& style) override;

    // The rack's scroll state, reset whenever a rack page is built, and the rack's slide-in
    // panel state, which survives rebuilds of the rack page.
    ScrollState rackScroll;
    ScrollState slideInScroll;

    // Ends the stand-alone application: stops the framework's message loop.
    std::function<void()> quit;
    // Opens the stand-alone application's audio device settings (message thread); set before
    // the first frame, empty in a plug-in.
    std::function<void()> audioSettings;

private:
    // Whether this version's acceptance marker exists (never asked in the application
    // sandbox). Any failure counts as not accepted.
    bool AgreementAccepted();
    void PlayRecording(int number);

    InterfaceServices* interface; // not owned
    PageFactory* pages;
    SpriteServer* spriteServer = nullptr;

    InputSnapshot snapshot;
    InputSnapshot previousRaw;
    RawInput raw;
    KeyQueue keyQueue;
    // Key code in the low half, modifiers in the high half; 0 when no key is pending.
    std::atomic<std::int64_t> lastKey{0};
    std::atomic<std::int32_t> lastCharacter{0};
};

} // namespace ambrin
