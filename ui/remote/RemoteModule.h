#pragma once

#include "engine/core/LockFreeRing.h"
#include "engine/core/NoteFrame.h"
#include "engine/modules/ChoiceSelector.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/LuaScriptState.h"
#include "render/RemoteDisplay.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

namespace ambrin {

struct LoadData;

// The receiving end of the remote display: its thread "remoteclient" takes the textures and
// sprite lists that another instance's display server (UDPServer) sends, and its panel draws
// them; the panel's pointer goes back to the server. It also runs the user's script
// "Example.lua" of the "Lua" folder in a sandboxed state, which turns notes into the module's
// output and draws sprites on the panel. Audio passing through is silenced. Script errors
// leave the script running; a call that outran its time stops it for good, and the panel and
// the log say so.
//
// Threads: the network thread fills the inbox's two rings and reads only the pointer record
// (atomics) that the panel draw leaves; the audio thread runs the script and fills the script
// sprite ring; the panel draw (user interface thread) empties all three and posts the
// script's errors, which the audio thread only raises as flags.
class RemoteModule : public TidewellModule, public juce::Thread
{
public:
    // The record the script's DrawSprite writes.
    struct LuaSprite
    {
        std::uint32_t texture = 0; // 0 the screen texture, 1..19 the knob of that slot
        float xx = 0.0f;           // position as fractions of the panel
        float yy = 0.0f;
        float ww = 0.0f; // above 0 a fraction of the panel, below 0 pixels
        float hh = 0.0f;
        float meter = 0.5f;
        std::uint32_t frame = 0; // the frame counter when queued
    };
    static_assert(offsetof(LuaSprite, xx) == 4 && offsetof(LuaSprite, meter) == 20 &&
                  offsetof(LuaSprite, frame) == 24 && sizeof(LuaSprite) == 28);

    class MaxBendRangeSelector : public ChoiceSelector
    {
    public:
        explicit MaxBendRangeSelector(RemoteModule* m) : ChoiceSelector(m, kMaxBendRangeItems, m->maxBendChoice) {}
    };
    class StrikeSelector : public ChoiceSelector
    {
    public:
        explicit StrikeSelector(RemoteModule* m) : ChoiceSelector(m, kStrikeItems, m->strikeChoice) {}
    };

    static constexpr int kSprites = 100;
    static constexpr int kParameters = 20;
    static constexpr int kMaxOutputNotes = TidewellFrame::kNewNoteLimit;
    static constexpr int kFrameSamples = 256;
    // This many pending script sprites or more are all dropped at the next draw.
    static constexpr int kPendingSpriteLimit = 50;
    // The stop time-out of the thread.
    static constexpr int kStopMs = 1000;
    static constexpr int kIdleMs = 10;
    static const char* const kPrelude;

    // The ports new modules link on (tests move them off the fixed pair).
    static std::atomic<int> peerPortForNewModules;
    static std::atomic<int> serverPortForNewModules;

    RemoteModule(ModuleAPI& api, const LoadData& state);
    // Stops the thread (at most kStopMs) before anything it reads goes.
    ~RemoteModule() override;

    // The peer's side of the link until asked to stop: binds 127.0.0.1 at the peer port (a
    // port already taken ends the thread), sends the pointer when it changed, and hands the
    // server's datagrams (only those from 127.0.0.1 at the server port) to the inbox.
    void run() override;

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // Keeps the loudest note and the beat position for the knobs.
    void ObserveFrame(TidewellFrame* frame) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    // The script's Process and _Render; allocates nothing from the heap.
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    // Silences the value in place, whatever its kind.
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    SecretTexture* ScreenTexture() const noexcept { return textures[2]; }
    // Whether the network thread holds its port, and whether binding it failed.
    bool IsLinked() const noexcept { return linked.load(); }
    bool LinkFailed() const noexcept { return linkFailed.load(); }

    std::unique_ptr<LuaScriptState> lua; // none without "Example.lua"
    LuaSprite luaSprites[kSprites];      // the script's drawing buffer ("userData")
    std::int32_t luaSpritesWritten = 0;  // by the script's DrawSprite since its last restart
    // To the panel; a full ring refuses the newest, as the panel may be reading the oldest.
    LockFreeRing<LuaSprite, kSprites + 1> luaSpriteRing;
    std::atomic<std::uint32_t> frameCounter{0}; // successful _Render calls
    std::map<std::int32_t, std::string> parameterNames;
    TidewellFrame outputFrame;
    SecretTexture* textures[3] = {}; // the third is the panel's screen
    NoteRecord loudestNote{};
    double transportPosition = 0.0;
    std::int32_t sampleRate = 0;
    std::int32_t maxBendChoice = 0;
    std::int32_t strikeChoice = 0;
    MaxBendRangeSelector maxBendRange{this};
    StrikeSelector strike{this};

    std::atomic<std::int64_t> receivedBytes{0};
    remotedisplay::PeerInbox inbox;
    std::int32_t shownFrame = 0;
    std::vector<remotedisplay::ReceivedSprite> spriteBuffer; // the shown frame's and later ones
    std::map<std::int32_t, SecretTexture*> remoteTextures;   // by key, rebuilt from 'q'

private:
    static int CallProcess(lua_State* L);
    static int CallRender(lua_State* L);
    void QueueScriptSprites(int count) noexcept;
    void TakeTextures();
    void DrawRemoteSprites();
    void DrawScriptSprites(const SpriteEntry& area, InputSnapshot& mouse);
    void DrawScriptSprite(const LuaSprite& sprite, const SpriteEntry& area, InputSnapshot& mouse);
    remotedisplay::PointerRecord LoadPointer() const noexcept;
    void StorePointer(const InputSnapshot& mouse) noexcept;

    int peerPort;
    int serverPort;
    std::atomic<bool> linked{false};
    std::atomic<bool> linkFailed{false};
    // The pointer fields of the last panel draw: position and drag, buttons, the one after.
    std::atomic<std::int32_t> pointerFields[9] = {};
    std::atomic<bool> processFailed{false};
    std::atomic<bool> renderFailed{false};
    // Set when Process (1) or _Render (2) outran its time: the script is not called again.
    std::atomic<int> stoppedCall{0};
    bool stopPosted = false;
    SecretTexture* statusTexture = nullptr;
    TidewellFrame* processInput = nullptr; // the frame of the call under way
    int renderCount = 0;                   // what _Render returned, clamped to the records
    LuaSprite heldSprite;                  // taken from the ring, waiting for its frame to finish
    bool holdingSprite = false;
};

class RemoteProcessor : public ModuleHostProcessor
{
public:
    RemoteProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
