#pragma once

// Hosting for the MIDI output module tests: a fake main API with its grid, the module API of
// one host place, an engine, and a module run block by block as its processor runs it (the
// frame first, then the audio). Frames come from a FrameBuilder, so notes age from block to
// block.

#include "engine/api/SecretModuleAPI.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"
#include "midi/AbstractMIDIOutputModule.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/midi/MidiFixtures.h"
#include "tests/render/CommandTestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <string>
#include <vector>

namespace ambrin::test {

inline constexpr int kOutputHost = 20;

// An output module that keeps the address of the MIDI of its latest block.
class RecordingOutputModule : public AbstractMIDIOutputModule
{
public:
    RecordingOutputModule(ModuleAPI& api_, TidewellEngine& engine_, bool channelRows = true)
        : AbstractMIDIOutputModule(api_, engine_, channelRows)
    {
    }

    void DeliverMidi(SignalValue*, TidewellFrame*, juce::MidiBuffer& midi, juce::MidiBuffer& returned) override
    {
        delivered = &midi;
        returnedWasEmpty = returned.isEmpty();
        ++blocks;
    }

    const juce::MidiBuffer* delivered = nullptr;
    bool returnedWasEmpty = false;
    int blocks = 0;
};

template <class Module>
struct OutputRig
{
    template <class... Args>
    explicit OutputRig(Args... args) : module(api, engine, args...)
    {
        PublishToAudio();
        module.Prepare(0, 48000, 256);
    }

    // Hands the edit grid to the audio side, as the player does between blocks.
    void PublishToAudio()
    {
        main.grid.PublishGrid();
        main.grid.CopyPendingGrid();
    }

    ParameterSlot* EditRow() { return main.grid.GetEditRow(kOutputHost); }

    // The panel drawn once into panelArea; the frame's sprites.
    const std::vector<SpriteEntry>& DrawPanel(InputSnapshot mouse = {.x = -1, .y = -1})
    {
        api.ClearSprites();
        module.DrawPanel(panelArea, mouse, nullptr);
        return api.GetSprites();
    }

    // A plain slot holding v, on the audio side from the next block.
    void SetPlain(int slot, float v)
    {
        EditRow()[slot].type = SlotType::Plain;
        EditRow()[slot].StoreValue(v);
        PublishToAudio();
    }

    // One block with these notes; the bytes the processor rendered.
    std::string Block(const std::vector<Voice>& voices = {})
    {
        input = frames.Next(voices);
        audio.count = 256;
        module.ProcessAudio(&audio, module.ProcessFrame(&input));
        return Hex(module.processor->output);
    }

    FakeMainAPI main;
    SecretModuleAPI api{&main, kOutputHost};
    TidewellEngine engine;
    Module module;
    FrameBuilder frames;
    TidewellFrame input;
    SignalValue audio{256};
    SpriteEntry panelArea = [] {
        SpriteEntry a;
        a.x = 100;
        a.y = 50;
        a.w = 400;
        a.h = 300;
        return a;
    }();
};

// "B0 78 00 B1 78 00 ..." for a controller with value 0 on channels 1 to 16.
inline std::string OnAllChannels(int controller)
{
    std::string text;
    for (int c = 0; c < 16; ++c)
    {
        char message[16];
        std::snprintf(message, sizeof message, "%sB%X %02X 00", c == 0 ? "" : " ", c, controller);
        text += message;
    }
    return text;
}

// The texts of a texture's text commands, all layers, in order.
inline std::vector<std::string> TextsOf(const SecretTexture* texture)
{
    std::vector<std::string> texts;
    if (texture == nullptr)
        return texts;
    for (int layer = 0; layer < 3; ++layer)
        for (const rendertest::Command& c : rendertest::Decode(texture->GetLayer(layer)))
            if (c.Is(DrawOp::DrawText))
                texts.push_back(c.Text());
    return texts;
}

inline bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The first sprite of the list that shows texture, or null.
inline const SpriteEntry* SpriteOf(const std::vector<SpriteEntry>& sprites, const SecretTexture* texture)
{
    for (const SpriteEntry& s : sprites)
        if (s.kind == 0 && s.texture == texture)
            return &s;
    return nullptr;
}

} // namespace ambrin::test
