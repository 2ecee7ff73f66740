#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/TidewellModule.h"
#include "midi/FrameToMidi.h"
#include "midi/GridMidiSlot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ambrin {

class TidewellEngine;
struct TransportState;

// The base of every module that sends the patch's notes as MIDI. Every block its processor
// renders the difference between this block's note frame and the previous one to MIDI
// (RenderFrameToMidi) in the chosen form, bend range and pressure mode, with up to four knob
// controllers, and hands the result to DeliverMidi, which each concrete module implements.
// A change of form, legacy channel or bend range ends every sounding note and first sends a
// reset burst (all notes off, reset controllers, the bend range and MPE zone messages).
//
// Slots: 0 on/off (bypassed below 0.5), 1 legacy channel (floor(v × 15 + 0.5) + 1), 2 velocity,
// 3 pressure, 4 brightness (controller 74; its value switches it), 5 pitch offset (−1 to +1
// semitone, none at 0.5), 10 to 15 the six knobs.
//
// Threads: the selectors, AssignKnob and state readers run on the user-interface or loading
// thread and reach the processor only through its atomic settings, which Process reads once
// per block on the audio thread. Frames, note map, cache and output buffer belong to the audio
// thread; nothing there allocates once the module is built. ObserveFrame (audio thread, under
// the processor's try-lock) and the panel (under the same lock) share the observed note.
class AbstractMIDIOutputModule : public TidewellModule
{
public:
    static constexpr int kKnobs = 6;
    static constexpr int kRendererKnobs = 4;
    static constexpr int kFirstKnobSlot = 10;
    static constexpr int kUnbound = -1000;
    static constexpr int kOnSlot = 0;
    static constexpr int kChannelSlot = 1;
    static constexpr int kVelocitySlot = 2;
    static constexpr int kPressureSlot = 3;
    static constexpr int kBrightnessSlot = 4;
    static constexpr int kPitchSlot = 5;
    static constexpr int kFirstDisplayedSlot = 2;
    static constexpr int kDisplayedSlots = 15; // slots 2 to 16
    // Room for the busiest block: every note ending and starting with all its messages, the
    // controller resets of the cache and a reset burst.
    static constexpr int kOutputBytes = 32768;

    // Knob binding values: -1 to -127 a MIDI controller (its number negated), 0 and above a
    // parameter index of a hosted plug-in, kUnbound none.
    static constexpr bool IsControllerBinding(int binding) noexcept { return binding >= -127 && binding <= -1; }

    class _Widget
    {
    public:
        virtual ~_Widget() = default;
    };

    // The face of a bound knob.
    class KnobWidget : public _Widget
    {
    public:
        explicit KnobWidget(std::string label_) : label(std::move(label_)) {}

        // Empties the texture; a cabled slot as a toggle with the label, any other as a knob
        // showing the slot's value at the published beat clock.
        void Draw(const ParameterSlot* slots, int index, SecretTexture* texture, const HostSettings* skin) const;

        float aspect = 1.0f;
        float x = 0.2f, y = 0.2f, w = 0.2f, h = 0.2f; // layout in the panel
        std::string label;
    };

    // The audio-thread half: settings written by the user interface, the frames, map and cache
    // of the renderer, and the block's MIDI.
    class AbstractProcessor
    {
    public:
        // slots: the module's audio row (may be null: no slots, notes keep their strike).
        explicit AbstractProcessor(const ParameterSlot* slots);
        virtual ~AbstractProcessor() = default;
        AbstractProcessor(const AbstractProcessor&) = delete;
        AbstractProcessor& operator=(const AbstractProcessor&) = delete;

        // Copies the frame whole into the current frame (a null frame keeps it) and returns it.
        virtual TidewellFrame* SetFrame(const TidewellFrame* frame);
        // One block: the reset burst when a setting changed, then the notes' MIDI into output.
        // Returns the current frame. audio gives the block length (256 without it).
        virtual TidewellFrame* Process(SignalValue* audio, TidewellFrame* frame, const TransportState& transport);

        // The form of the settings, as the renderer takes it.
        bool IsLegacy() const noexcept { return !mpe.load() && !multiChannel.load(); }

        const ParameterSlot* slots;
        TidewellFrame current;
        TidewellFrame previous;
        ControllerCache cache;
        bool lastMultiChannel = true;
        bool lastMpe = true;
        int lastLegacyChannel = 0; // 0 in the per-note-channel forms
        int lastBendRange = 48;
        std::atomic<bool> resetPending{true};
        NoteChannelMap noteMap;
        int sampleRate = 0;
        std::atomic<bool> mpe{true};
        std::atomic<bool> multiChannel{true};
        std::atomic<int> bendRange{48};
        std::atomic<int> pressureMode{1}; // 0 none, 1 channel pressure, 2 polyphonic aftertouch
        std::array<std::atomic<int>, kKnobs> knobBindings;
        juce::MidiBuffer output;

    private:
        void AppendResetBurst(bool mpeForm, int range);
        // The legacy channel slot 1 asks for: any int, also outside 1..16 under modulation.
        int LegacyChannel() const noexcept;

        std::array<GridMidiSlot, 4> sources; // slots 2 to 5
        std::array<GridMidiSlot, kKnobs> knobSlots;
    };

    // The selectors of the panel's rows, each working on its module's settings.
    class ModuleSelector : public DarkSlotMachineSelector
    {
    public:
        explicit ModuleSelector(AbstractMIDIOutputModule* module_) noexcept
            : DarkSlotMachineSelector(module_), module(module_)
        {
        }

    protected:
        AbstractMIDIOutputModule* module;
    };

    class FormatSelector : public ModuleSelector
    {
    public:
        using ModuleSelector::ModuleSelector;
        int GetItemCount() override;
        std::string GetItemName(int index) override;
        // Makes slot 1 plain again; 0 legacy, 1 multi-channel, 2 MPE.
        void Select(int index) override;
        int GetCurrent() override;
    };

    class ChannelSelector : public ModuleSelector
    {
    public:
        using ModuleSelector::ModuleSelector;
        int GetItemCount() override { return 16; }
        std::string GetItemName(int index) override;
        // Makes slot 1 plain again and stores index / 15 in it.
        void Select(int index) override;
        // The panel shows slot 1's channel itself.
        int GetCurrent() override { return 0; }
    };

    class AftertouchSelector : public ModuleSelector
    {
    public:
        using ModuleSelector::ModuleSelector;
        int GetItemCount() override;
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override;
    };

    class BendRangeSelector : public ModuleSelector
    {
    public:
        using ModuleSelector::ModuleSelector;
        int GetItemCount() override;
        std::string GetItemName(int index) override;
        // An index outside the list changes nothing.
        void Select(int index) override;
        // A range outside the list shows as item 0.
        int GetCurrent() override;
    };

    // channelRows: the channel and source rows are shown (and the panel is 4 units wide,
    // else 2). Writes the slot defaults and control kinds into the module's row.
    AbstractMIDIOutputModule(ModuleAPI& api, TidewellEngine& engine, bool channelRows);
    ~AbstractMIDIOutputModule() override;

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // Keeps the frame's LoudestNote.
    void ObserveFrame(TidewellFrame* frame) override;
    // The frame's note with the greatest latest pressure (at least 1.0 each, the first of
    // equals), or a cleared record for a frame without notes.
    static NoteRecord LoudestNote(const TidewellFrame& frame) noexcept;
    bool IsBypassed() override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    // Renders the block and hands its MIDI to DeliverMidi; returns the rendered frame.
    TidewellFrame* ProcessAudio(SignalValue* audio, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The block's MIDI to its destination, on the audio thread; returned is an empty buffer
    // for MIDI that comes back (a hosted plug-in's output), discarded by the caller.
    virtual void DeliverMidi(SignalValue* audio, TidewellFrame* frame, juce::MidiBuffer& midi,
                             juce::MidiBuffer& returned) = 0;

    // Binds knob k to a hosted plug-in parameter (binding 0 or above) with a new widget and
    // its start value; ignored for a negative binding or k at or above KnobLimit().
    void AssignKnob(int k, int binding, const std::string& label, float value);
    // The knobs a module offers: all six here; a hosted plug-in module offers fewer.
    virtual int KnobLimit() const { return kKnobs; }
    // Ends the knob assignment in progress (nothing here).
    virtual void EndKnobAssignment() {}

    // Makes slot 2, 3 or 4 its per-note source with the start fields (slot 4 switched off).
    void ResetSourceSlot(int slot);

    TidewellEngine& engine;
    double sampleRate = 0.0;
    bool showFormatRow = true;
    bool showChannelRows;
    bool showPressureAndBendRows = true;
    std::unique_ptr<KnobWidget> knobs[kKnobs];
    BendRangeSelector bendRangeSelector{this};
    AftertouchSelector aftertouchSelector{this};
    FormatSelector formatSelector{this};
    ChannelSelector channelSelector{this};
    SecretTexture* dividerTexture;
    SecretTexture* bendRangeTexture;
    SecretTexture* pressureTexture;
    SecretTexture* formatTexture;
    SecretTexture* channelTexture;
    SecretTexture* logoTexture;
    int panelWidth;
    float displayedValues[kDisplayedSlots] = {};
    NoteRecord observedNote{};
    std::unique_ptr<AbstractProcessor> processor;

private:
    juce::MidiBuffer returnedMidi;
};

} // namespace ambrin
