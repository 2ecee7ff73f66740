#pragma once

// The program's own module factory for the synthesiser tests.

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/player/TidewellEngine.h"
#include "engine/processors/Processor2.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/ModuleTestSupport.h"

#include <memory>

namespace ambrin::test {

// A processor of the program's own factory table for a type name, or null.
struct FactoryRig
{
    std::unique_ptr<Processor2> Create(const juce::String& typeName, const LoadData& state = {})
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = typeName;
        error.clear();
        return CreateModule(*table, api, engine, d, state, 7, error);
    }

    FakeMainAPI api;
    TidewellEngine engine;
    std::shared_ptr<ModuleConstructors> table = MakeModuleFactoryTable();
    juce::String error;
};

} // namespace ambrin::test
