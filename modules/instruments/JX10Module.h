#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "midi/FrameToMidi.h"
#include "modules/instruments/JX10Engine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>

namespace ambrin {

struct LoadData;

// "JX10 AM Synth": plays the note frame on the eight-voice analogue engine. Every block the
// 24 slots become the current program's values, the frame's notes become MIDI with one channel
// per note (2..9) and a bend range of 2, and the engine renders one mono signal to both
// channels. The panel offers the 45 programs and the glide mode on wheels.
//
// The state text holds "program : n" and one entry per knob; a patch without it starts at
// "Solid Backing". A raw state of exactly 124 bytes (program index, then one program record)
// is taken when the text gives none.
//
// Prepare and ProcessAudio run on the audio thread and allocate nothing.
class JX10SynthModule : public TidewellModule
{
public:
    static constexpr int kBinaryStateSize = 4 + static_cast<int>(sizeof(JX10Program));
    static constexpr int kBendRange = 2;
    static constexpr int kGlideSlot = 3;

    class ProgramSelector : public DarkSlotMachineSelector
    {
    public:
        explicit ProgramSelector(JX10SynthModule* module_) : DarkSlotMachineSelector(module_), module(module_) {}
        int GetItemCount() override { return JX10Engine::kPrograms; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override;

        JX10SynthModule* module;
    };

    class GlideSelector : public DarkSlotMachineSelector
    {
    public:
        explicit GlideSelector(JX10SynthModule* module_) : DarkSlotMachineSelector(module_), module(module_) {}
        int GetItemCount() override { return 8; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override;

        JX10SynthModule* module;
    };

    JX10SynthModule(ModuleAPI& api, const LoadData& state);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    bool LoadBinaryState(const void* data, int size) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // Writes the current program's 24 values, clamped to 0..1, into the edit row.
    void WriteProgramToSlots();
    // A slot's value at the published beat clock, from the edit row (panel) or the audio row.
    float EditValue(int slot) const noexcept;

    // The state keys of the 24 slots, in slot order.
    static const char* const kStateKeys[JX10Engine::kValues];
    static const char* const kLabels[JX10Engine::kValues];

    JX10Engine engine;
    double sampleRate = 0.0;
    NoteChannelMap channels;
    TidewellFrame previous;
    juce::MidiBuffer midi;
    // The renderer's velocity and pressure sources: the note's strike and pressure, /127.
    ParameterSlot strikeSource;
    ParameterSlot pressureSource;

    SecretTexture* programTexture = nullptr;
    SecretTexture* oscillatorPanel = nullptr;
    SecretTexture* envelopePanel = nullptr;
    SecretTexture* oscillatorCaption = nullptr;
    SecretTexture* filterCaption = nullptr;
    SecretTexture* ampCaption = nullptr;
    ProgramSelector programSelector{this};
    GlideSelector glideSelector{this};
};

class JX10Processor : public ModuleHostProcessor
{
public:
    JX10Processor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
