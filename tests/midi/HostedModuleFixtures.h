#pragma once

// A hosted plug-in module on a fake plug-in, with the state text written and read back as
// the patch writer and loader do.

#include "engine/LoadData.h"
#include "engine/StateTextOutput.h"
#include "engine/TidewellEngine.h"
#include "midi/ExternalVSTModule.h"
#include "patches/ByteBuffer.h"
#include "patches/Notation.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/midi/FakePlugin.h"
#include "tests/midi/OutputModuleFixtures.h"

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

    ExternalVSTModule& Build(const std::string& stateText = {}, FileTree* tree = nullptr, bool withPlugin = true)
    {
        LoadData data;
        data.fileTree = tree;
        if (!stateText.empty())
        {
            parsed = ParseNotationText("state : {\n" + stateText + "\n}");
            data.stateTree = parsed.get();
        }
        module.reset();
        module.emplace(api, kOutputHost, engine, withPlugin ? &plugin : nullptr, plugin.getTotalNumInputChannels(),
                       plugin.getTotalNumOutputChannels(), plugin.acceptsMidi(), true, data);
        Publish();
        module->Prepare(0, 48000, 256);
        return *module;
    }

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
    std::optional<ExternalVSTModule> module;
};

} // namespace ambrin::test
