#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ChoiceSelector.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/LuaScriptState.h"
#include "render/DrawCommandBuffer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct LoadData;

// The receiving end of the remote display: its thread "remoteclient" takes the textures and
// sprite lists that another instance's display server sends, and its panel draws them. It also
// runs the user's script "Example.lua" of the "Lua" folder in a sandboxed state, which turns notes into the
// module's output and draws sprites on the panel.
class RemoteModule : public TidewellModule, public juce::Thread
{
public:
    // The record the script's DrawSprite writes.
    struct LuaSprite
    {
        std::uint32_t texture = 0;
        float xx = 0.0f;
        float yy = 0.0f;
        float ww = 0.0f;
        float hh = 0.0f;
        float meter = 0.5f;
        std::uint32_t frame = 0;
    };
    static_assert(offsetof(LuaSprite, xx) == 4 && offsetof(LuaSprite, meter) == 20 &&
                  offsetof(LuaSprite, frame) == 24 && sizeof(LuaSprite) == 28);

    // One sprite of a received frame: the frame's number, the texture's key and its rectangle.
    struct RemoteSprite
    {
        std::int32_t frame = 0;
        std::int32_t key = 0;
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    };
    // One received texture: its key and its three layers.
    struct RemoteTexture
    {
        RemoteTexture();
        std::int32_t key = 0;
        DrawCommandBuffer layers[3];
    };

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
    static constexpr int kRemoteEntries = 10000;
    // The stop time-out of the thread.
    static constexpr int kStopMs = 1000;
    static const char* const kPrelude;

    RemoteModule(ModuleAPI& api, const LoadData& state);
    // Stops the thread (at most kStopMs) before anything it reads goes.
    ~RemoteModule() override;

    // Waits for the display link until asked to stop.
    void run() override;

    std::unique_ptr<LuaScriptState> lua; // none without "Example.lua"
    LuaSprite luaSprites[kSprites];      // the script's drawing buffer ("userData")
    std::int32_t luaSpritesWritten = 0;  // by the script's DrawSprite since its last restart
    std::int32_t spriteCount = kSprites;
    LuaSprite queuedSprites[kSprites];
    std::map<std::int32_t, SecretTexture*> remoteTextures;
    TidewellFrame outputFrame;
    SecretTexture* textures[3] = {}; // the third is the panel's screen
    std::map<std::int32_t, std::string> parameterNames;
    std::int32_t maxBendChoice = 0;
    std::int32_t strikeChoice = 0;
    MaxBendRangeSelector maxBendRange{this};
    StrikeSelector strike{this};
    std::int32_t spriteCapacity = kRemoteEntries;
    std::vector<RemoteSprite> receivedSprites;
    std::vector<RemoteTexture> receivedTextures;
    std::vector<RemoteSprite> spriteBuffer;
    std::atomic<std::int64_t> frameCounter{0};
    std::int32_t sampleRate = 0;
};

class RemoteProcessor : public ModuleHostProcessor
{
public:
    RemoteProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};
