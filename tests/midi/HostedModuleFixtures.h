/*
 * Sets up a hosted module that a test can run a block through and then inspect. HostedRig owns the
 * main API, engine, plug-in and module, and its Build must come before anything that reaches the
 * module. Block then writes the enable slot, publishes the grid and runs one delivery in its
 * constructor, leaving the result in its audio member.
 */
#pragma once

// A hosted plug-in module on a fake plug-in, with the state text written and read back as
// the patch writer and loader do.

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/player/TidewellEngine.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "midi/ExternalVSTModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/midi/FakePlugin.h"
#include "tests/midi/OutputModuleFixtures.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace ambrin::test {

struct HostedRig
{
    explicit HostedRig(int inputs = 2, int outputs = 2, int programs = 0, int parameters = 4)
        : plugin(inputs, outputs, programs, parameters)
    {
    }

    // Builds the module, or replaces an earlier one on the same plug-in. The text is wrapped in a
    // state node before parsing, so callers pass just the lines inside the braces, and empty text
    // leaves stateTree as LoadData sets it. Without a plug-in the channel counts still come from
    // the fake one.
    ExternalVSTModule& Build(const std::string& stateText = {}, FileTree* tree = nullptr, bool withPlugin = true)
    {
        LoadData data;
        data.fileTree = tree;
        if (!stateText.empty())
        {
            // The tree is kept in a member because LoadData gets only a bare pointer to it.
            parsed = ParseNotationText("state : {\n" + stateText + "\n}");
            data.stateTree = parsed.get();
        }
        // Ends the old module before the shared plug-in's channel counts are read for the new one.
        module.reset();
        module.emplace(api, kOutputHost, engine, withPlugin ? &plugin : nullptr, plugin.getTotalNumInputChannels(),
                       plugin.getTotalNumOutputChannels(), plugin.acceptsMidi(), true, data);
        Publish();
        module->Prepare(0, 48000, 256);
        return *module;
    }

    // Carries edit row changes through to the grid in use. Call it after writing to EditRow; Block
    // makes the same two calls for the mix.
    void Publish()
    {
        main.grid.PublishGrid();
        main.grid.CopyPendingGrid();
    }

    // The state text as the patch writer renders it.
    std::string Save(FileTree* tree = nullptr)
    {
        ByteBuffer buffer;
        StateTextOutput out{&buffer};
        // A failed save is recorded without stopping, so the caller still gets whatever text was
        // written.
        EXPECT_TRUE(module->SaveState(out, tree));
        return RenderStateText(buffer);
    }

    int Binding(int k) const { return module->processor->knobBindings[static_cast<std::size_t>(k)].load(); }
    ParameterSlot* EditRow() { return main.grid.GetEditRow(kOutputHost); }

    FakeMainAPI main;
    SecretModuleAPI api{&main, kOutputHost};
    TidewellEngine engine;
    FakePlugin plugin;
    std::unique_ptr<NotationNode> parsed;
    // Declared last and so destroyed first, while the plug-in, engine and API it was given still
    // exist.
    std::optional<ExternalVSTModule> module;
};

// One block of constant input through a hosted module's DeliverMidi, with a note on at
// sample 3; the enable slot at mix.
struct Block
{
    // In mono the right value is not used. The module processes the audio in place, so the input
    // is gone once construction ends.
    Block(FakeMainAPI& main, ExternalVSTModule& module, float mix, bool stereo, float left = 0.4f, float right = 0.8f)
        : audio(256)
    {
        ParameterSlot* row = main.grid.GetEditRow(kOutputHost);
        row[0].type = SlotType::Plain;
        row[0].StoreValue(mix);
        main.grid.PublishGrid();
        main.grid.CopyPendingGrid();
        if (stereo)
        {
            StereoBlock* s = audio.ToStereo();
            std::fill(std::begin(s->left), std::end(s->left), left);
            std::fill(std::begin(s->right), std::end(s->right), right);
        }
        else
        {
            MonoBlock* m = audio.ToMono();
            std::fill(std::begin(m->samples), std::end(m->samples), left);
        }
        juce::MidiBuffer in, out;
        in.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(90)), 3);
        module.DeliverMidi(&audio, nullptr, in, out);
    }
    // Needs a built rig, since it dereferences the optional module.
    Block(HostedRig& rig, float mix, bool stereo, float left = 0.4f, float right = 0.8f)
        : Block(rig.main, *rig.module, mix, stereo, left, right)
    {
    }
    SignalValue audio;
};

} // namespace ambrin::test
