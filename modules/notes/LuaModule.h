#pragma once

#include "engine/core/LockFreeRing.h"
#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/LuaScriptState.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct LoadData;

// A note-transforming module written by the user as a Lua script of the "Lua" folder: the
// script runs in a LuaJIT state with the FFI, names the parameter slots and image files, and
// draws through a sprite buffer it shares with the module. Without a script file (the built-in
// "Lua" type) the module reports "No Lua file" and passes notes through.
class LuaModule : public TidewellModule
{
public:
    // The record the script writes through the FFI; the prelude declares the same layout.
    struct LuaSprite
    {
        std::int32_t texture = 0;
        std::uint8_t kind = 0;
        float xx = 0.0f;
        float yy = 0.0f;
        float ww = 0.0f;
        float hh = 0.0f;
        float meter = 0.5f;
        std::int32_t frame = 0;
    };
    static constexpr int kSprites = 100;
    static constexpr int kPointSlots = 100;
    static constexpr int kPointsPerSlot = 128;

    // The text run in front of every script.
    static const char* const kPrelude;

    // scriptFile may be none; a file outside the "Lua" folder of the user data folder is not
    // read.
    LuaModule(ModuleAPI& api, const juce::File& scriptFile, const LoadData& state);

    std::unique_ptr<LuaScriptState> lua;
    LuaSprite sprites[kSprites];
    LockFreeRing<LuaSprite, kSprites> spriteQueue; // to the drawing thread
    std::atomic<std::uint64_t> renderCount{0};
    std::atomic<bool> failed{false};
    std::map<int, std::string> parameterNames;
    std::map<int, std::string> fileNames;
    float pointerX = 0.0f;
    float pointerY = 0.0f;
    SecretTexture* drawingTexture = nullptr;
    std::uint32_t colourWord = 0xff000000;
    std::int32_t sampleRate = 0;
    TidewellFrame outputFrame;
    SecretTexture* plateTexture = nullptr;
    NoteRecord loudestNote{};
    std::unique_ptr<float[]> pointStore; // kPointSlots slots of kPointsPerSlot (x, y) points
    std::int32_t pointSlotsUsed = 0;
    double beatPosition = 0.0;

private:
    void LoadImageFiles();
};

class LuaProcessor : public ModuleHostProcessor
{
public:
    // The built-in "Lua" type: a module without a script file.
    LuaProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};
