#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "midi/AbstractMIDIOutputModule.h"

#include <atomic>

namespace ambrin {

struct LoadData;

// Renders the patch's notes to MIDI as an output module would and, instead of sending them,
// shows what was sent on channels 1 to 8: per channel an outline placed by note and bend
// (notes 40 to 64 across the right three quarters of the panel), raised by controller 74 and
// sized by velocity (white) and pressure (dark blue). The audio passes unchanged.
//
// The channel state is written by DeliverMidi on the audio thread and read by the panel on
// the user-interface thread without a lock; an outline may mix two successive blocks.
class MIDITroubleshootModule : public AbstractMIDIOutputModule
{
public:
    static constexpr int kChannels = 8;
    static constexpr int kOutlinePoints = 16;

    MIDITroubleshootModule(ModuleAPI& api, TidewellEngine& engine);

    // The base name plate with one shaded box per semitone of the display on its depth layer.
    void DrawNamePlate(const std::string& title) override;
    // The base panel in the left 0.4 of the area, then the outlines over the whole area.
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    PanelStyle GetPanelStyle() override;
    // Channels 1 to 8: note on and off, pitch bend (at the processor's bend range), channel
    // pressure and controller 74. Everything else is ignored.
    void DeliverMidi(SignalValue* audio, TidewellFrame* frame, juce::MidiBuffer& midi,
                     juce::MidiBuffer& returned) override;

    // Per channel slot (MIDI channel − 1); note 0 while none sounds.
    std::atomic<float> note[kChannels] = {};
    std::atomic<float> bend[kChannels] = {}; // semitones
    std::atomic<float> velocity[kChannels] = {};
    std::atomic<float> pressure[kChannels] = {};
    std::atomic<float> brightness[kChannels] = {}; // controller 74
    // (x, y) pairs in panel units; the sprite list points at them until it is drawn.
    float velocityOutline[kChannels][2 * kOutlinePoints] = {};
    float pressureOutline[kChannels][2 * kOutlinePoints] = {};
};

class MIDITroubleshootProcessor : public ModuleHostProcessor
{
public:
    MIDITroubleshootProcessor(ModuleAPI& api, int hostIndex, TidewellEngine& engine, const LoadData& state);
};

} // namespace ambrin
