#pragma once

#include "engine/core/NoteRecord.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <span>

namespace ambrin {

struct LoadData;
struct SlotStateKey;

// What the Umber family's control modules share: no audio of their own, the default 0.5 in
// slots 0 .. 9, the loudest note of the last frame for the panel's handles, the "UMBER AMP"
// header on the name plate, and their slots saved under their state keys.
class UmberControlModule : public TidewellModule
{
public:
    static constexpr int kDefaultSlots = 10;

    // panelWidth_: the panel's width in rack units (a black panel).
    UmberControlModule(ModuleAPI& api, std::span<const SlotStateKey> keys_, float panelWidth_);

    void Prepare(int code, int sampleRate, int blockLength) override;
    // Keeps the frame's loudest note: the largest latest pressure (at least 1), ties to the
    // earlier record, a cleared record when there are no notes.
    void ObserveFrame(TidewellFrame* frame) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    PanelStyle GetPanelStyle() override;

    // Top of the slot's slider handle as a fraction of the slider area's height: 1 - e - 0.2
    // with e the slot evaluated for the loudest note, 0.8 without a note.
    float HandleTop(int slot) const noexcept;

    // Slot of the audio row at the transport's beat position; NaN without a row.
    float AudioValue(int slot) noexcept;

    NoteRecord loudest{};
    double sampleRate = 0.0;

protected:
    void DrawHeader();
    // Track, handle, slider input and slot texture of one vertical slider column.
    void DrawSliderColumn(const SpriteEntry& area, float x, float w, int slot, SecretTexture* track,
                          InputSnapshot& mouse);
    // A track texture: one shaded box of grey 0.1 over the whole texture.
    static void PaintTrack(SecretTexture* track);

private:
    std::span<const SlotStateKey> keys;
    float panelWidth;
};

// Eight sliders: the gains of harmonics 1 .. 8 in the splitter voices.
class UmberHarmonicsModule : public UmberControlModule
{
public:
    UmberHarmonicsModule(ModuleAPI& api, const LoadData& state);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    bool UsesEngineParameters() override { return true; }
    bool FillEngineParameters(EngineParameters& parameters) override;

    SecretTexture* trackTexture = nullptr;
    SecretTexture* labelTexture = nullptr;
};

// One knob: the resynthesis pitch ratio, one octave down to unison.
class UmberWhammyModule : public UmberControlModule
{
public:
    UmberWhammyModule(ModuleAPI& api, const LoadData& state);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    bool UsesEngineParameters() override { return true; }
    bool FillEngineParameters(EngineParameters& parameters) override;
};

// Gain of a Harmonics slider value: (2 (x + 0.1) / 1.1)^2, 0 at -0.1 and below and for NaN.
float HarmonicGain(float x) noexcept;
// Pitch ratio of a Whammy value: 2^(x - 1), 1 for a value that is not finite.
float WhammyRatio(float x) noexcept;

class UmberHarmonicsProcessor : public ModuleHostProcessor
{
public:
    UmberHarmonicsProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

class UmberWhammyProcessor : public ModuleHostProcessor
{
public:
    UmberWhammyProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
