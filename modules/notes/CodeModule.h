#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ChoiceSelector.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/CodeTree.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ambrin {

struct LoadData;

// A module in two halves. On the note side it holds released notes while its switch (slot 7)
// is on: "PIANO-TYPE" lets them die away over the release time (10 r^2 seconds for slot 3's
// value r) at their nearest whole note, "HOLD CHORD" keeps them sounding and takes no new
// notes. On the panel it is a structure editor of the skin file "BYOD/Zivoded.skin", read
// once at construction; its "SAVE" builds the C text of the edited tree and drops it: nothing
// is written, logged or compiled.
class CodeModule : public TidewellModule
{
public:
    static constexpr int kReleaseSlot = 3;
    static constexpr int kSwitchSlot = 7;
    static constexpr int kGlyphs = 95; // character codes 32 to 126
    static constexpr int kGridRows = 30;
    enum Kind : std::int32_t
    {
        kPianoType = 0,
        kHoldChord = 1,
    };
    using Selector = BasicChoiceSelector<TidewellModule::SlotMachineSelector, std::atomic<std::int32_t>>;

    CodeModule(ModuleAPI& api, const LoadData& state);

    void RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& keys,
                     RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    // Allocates nothing. Reads its settings from the audio grid.
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // What "SAVE" does: the C text of the tree, built and handed back (the panel drops it).
    std::string Save();

    SecretTexture* backgroundTexture = nullptr;
    SecretTexture* glyphTextures[kGlyphs] = {};
    std::int32_t scrollRows = 0;
    float scroll = 0.0f; // within -73..0
    SecretTexture* saveTexture = nullptr;
    SecretTexture* thumbTexture = nullptr;
    CodeTree tree; // touched by the constructor and the drawing thread only
    std::atomic<std::int32_t> kind{kHoldChord};
    Selector selector;
    SecretTexture* wheelTexture = nullptr;
    double sampleRate = 0.0;
    std::atomic<float> level{0.0f};
    TidewellFrame outputFrame;

private:
    void DrawGlyph(char c, float x, float y, float w, float h, float value);
};

class CodeProcessor : public ModuleHostProcessor
{
public:
    CodeProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
