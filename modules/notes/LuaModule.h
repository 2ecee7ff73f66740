#pragma once

#include "engine/core/LockFreeRing.h"
#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/LuaScriptState.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct lua_State;

namespace ambrin {

struct LoadData;

// A note-transforming module written by the user as a Lua script of the "Lua" folder. The
// script runs in a sandboxed state (LuaScriptState) after a prelude that gives it the note
// and drawing vocabulary: once per note frame its Render turns the input notes into the
// output notes and draws sprites, which travel through a queue to the panel. Without a script
// file (the built-in "Lua" type) the module reports "No Lua file" and passes notes through; a
// script that fails (an error, its instruction budget, time or memory used up) is never called
// again and the notes pass through from the next frame on. One that outran its time says so in
// the log and on its panel.
class LuaModule : public TidewellModule
{
public:
    // One drawing record of the script, written by the prelude's drawing functions.
    struct LuaSprite
    {
        std::int32_t texture = 0;
        std::uint8_t kind = 0;  // 1 sprite, 100 colour, 101 image, 102 rectangle, 105 ellipse
        float xx = 0.0f;        // x, or red
        float yy = 0.0f;        // y, or green
        float ww = 0.0f;        // width, or blue
        float hh = 0.0f;        // height, or alpha
        float meter = 0.5f;     // DrawImage: the sum of the file name's bytes
        std::int32_t frame = 0; // the render count when queued
    };
    static_assert(offsetof(LuaSprite, kind) == 4 && offsetof(LuaSprite, xx) == 8 && offsetof(LuaSprite, yy) == 12 &&
                  offsetof(LuaSprite, ww) == 16 && offsetof(LuaSprite, hh) == 20 && offsetof(LuaSprite, meter) == 24 &&
                  offsetof(LuaSprite, frame) == 28 && sizeof(LuaSprite) == 32);

    enum SpriteKind : std::uint8_t
    {
        kSpriteKind = 1,
        kColourKind = 100,
        kImageKind = 101,
        kRectangleKind = 102,
        kEllipseKind = 105,
    };
    static constexpr int kSprites = 100;
    static constexpr int kParameters = 20;
    static constexpr int kFiles = 100;
    static constexpr int kMaxOutputNotes = TidewellFrame::kNewNoteLimit;
    static constexpr int kPointSlots = 100;
    static constexpr int kPointsPerSlot = 128;
    static constexpr int kCirclePoints = 30;
    static constexpr int kFrameSamples = 256;

    // The text run in front of every script.
    static const char* const kPrelude;

    // scriptFile may be none; a file outside the "Lua" folder of the user data folder is not
    // read.
    LuaModule(ModuleAPI& api, const juce::File& scriptFile, const LoadData& state);

    void DrawNamePlate(const std::string& title) override;
    // Draws the sprites the script queued (none once it failed).
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // Keeps the loudest note and the beat position for the knobs.
    void ObserveFrame(TidewellFrame* frame) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    // One Render call of the script; allocates nothing from the heap.
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    // The slot's label is the name the script gave it.
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The colour word of a colour record: alpha, blue, green, red from the top byte down.
    static std::uint32_t ColourWord(const LuaSprite& colour) noexcept;

    std::unique_ptr<LuaScriptState> lua;
    LuaSprite sprites[kSprites];
    std::int32_t spriteCount = 0; // written in the current call
    // To the drawing thread; room for one whole call, refusing what does not fit.
    LockFreeRing<LuaSprite, kSprites + 1> spriteQueue;
    std::atomic<std::uint64_t> renderCount{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> stopped{false};       // failed because a call outran its time
    SecretTexture* statusTexture = nullptr; // says so on the panel
    std::map<int, std::string> parameterNames;
    std::map<int, std::string> fileNames;
    std::atomic<float> pointerX{0.0f};
    std::atomic<float> pointerY{0.0f};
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
    void QueueSprites() noexcept;
    void DrawRecord(const LuaSprite& record, const SpriteEntry& area, InputSnapshot& mouse);
    // The next free slot of the point store, or null when all are used this drawing.
    float* NextPointSlot() noexcept;

    static int CallRender(struct lua_State* L);
    static int ApplyNotes(struct lua_State* L);
    TidewellFrame* renderInput = nullptr; // the frame of the call under way
    LuaSprite heldRecord;                 // drawing thread: taken from the queue, not drawn yet
    bool holdingRecord = false;
    std::int32_t drawingTextureBase = 0; // the length of its own picture (a loaded image)
    bool drawingTextureReset = false;    // in the current drawing
    bool statusPainted = false;
    double renderTime = 0.0;
};

class LuaProcessor : public ModuleHostProcessor
{
public:
    // The built-in "Lua" type: a module without a script file.
    LuaProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
