#pragma once

// The modules a patch can name, as the program's factory table registers them: the first
// type name of every built-in row with a constructor (but the chain, which holds them), every
// special name with one, and the module constructors a patch reaches by name. A new module
// joins by being registered.

#include "engine/modules/ModuleFactory.h"
#include "formats/PatchText.h"
#include "shell/ModuleFactoryTable.h"

#include <string>
#include <vector>

namespace ambrin::test {

inline std::vector<std::string> RegisteredTypeNames()
{
    const auto table = MakeModuleFactoryTable();
    std::vector<std::string> names;
    for (const BuiltInRow& row : BuiltInModuleRows())
        if (table->builtIn[static_cast<std::size_t>(row.module)] && row.module != BuiltInModule::Chain)
            names.emplace_back(row.typeNames[0]);
    for (int i = 0; i < static_cast<int>(NamedModule::Count); ++i)
        if (table->named[static_cast<std::size_t>(i)])
            names.emplace_back(NamedModuleName(static_cast<NamedModule>(i)));
    if (table->reverb)
        names.emplace_back("Reverb");
    if (table->generatedCabinet)
        names.emplace_back("Cab (1_4242)"); // a cabinet generated from a seed, as a patch names it
    if (table->sampleBank)
        names.emplace_back("Quenpler");
    return names;
}

// The host the module's entry takes in the patch: in the chain after the default tracker. (A
// fixed module or a tracker takes its own host whatever the entry says.)
inline constexpr int kRegisteredModuleHost = 6;

// A patch of the default tracker, a chain and the module's entry.
inline std::string OneModulePatchText(const std::string& moduleEntry)
{
    return "P : Patch\n{\n   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n" + moduleEntry + "}";
}

// The module's entry with no state: its defaults.
inline std::string DefaultEntry(const std::string& typeName)
{
    return "   host " + std::to_string(kRegisteredModuleHost) + " : " + QuotedTypeName(typeName) + "\n   {\n   }\n";
}

} // namespace ambrin::test
