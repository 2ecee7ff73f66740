#pragma once

// A patch of one chain (host 5) holding one effect module at host 6, written as an archive
// the system loads, and runs of signals through the whole engine.

#include "engine/modules/ModuleHostProcessor.h"
#include "formats/ArchiveFileTree.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin::test {

inline constexpr int kPatchModuleHost = 6;

// The patch text with the state lines given.
inline std::string OneModulePatch(const std::string& name, const std::string& type, const std::string& state)
{
    return name + " : Patch\n{\n   host 5 : Chain\n   {\n   }\n   host 6 : " + type + "\n   {\n" + state + "   }\n}";
}

inline void WriteArchive(const std::string& path, const std::string& name, const std::string& text)
{
    ArchiveFileTree archive;
    archive.WriteFile(name + ".patch", text.data(), static_cast<std::int32_t>(text.size()));
    archive.CreateTree(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(archive.Save(path), "");
}

template <class M>
M* ModuleAt(SystemRig& rig, int host)
{
    auto* p = dynamic_cast<ModuleHostProcessor*>(rig.player->processorTable[host].Get().get());
    return p != nullptr ? dynamic_cast<M*>(p->module) : nullptr;
}

// The left and right outputs of x through the engine (its last block filled up with silence).
inline StereoSignal RunEngine(SystemRig& rig, const std::vector<float>& x)
{
    StereoSignal out;
    for (std::size_t start = 0; start < x.size(); start += static_cast<std::size_t>(rig.block))
    {
        rig.RunBlock(x, start);
        out.left.insert(out.left.end(), rig.output.left, rig.output.left + rig.block);
        out.right.insert(out.right.end(), rig.output.right, rig.output.right + rig.block);
    }
    out.left.resize(x.size());
    out.right.resize(x.size());
    return out;
}

// A run of one module's patch at the parameter's rate and block length.
class OneModulePatchRun : public ::testing::TestWithParam<std::tuple<int, int>>
{
protected:
    // Loads the one-module patch into the system and prepares it at the test's rate and block.
    void Load(const std::string& type, const std::string& state)
    {
        const std::string path = system.patches.GetPatchesFolder() + "/One.patch";
        WriteArchive(path, "One", OneModulePatch("One", type, state));
        system.patches.LoadDefaultModules();
        std::string message;
        ASSERT_TRUE(system.patches.LoadPatch(path, message)) << message;
        ASSERT_EQ(system.NameAt(kPatchModuleHost), type);
        system.keepMidi = false;
        system.Prepare(rate, block);
    }

    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    SystemRig system;
    const int rate = std::get<0>(GetParam());
    const int block = std::get<1>(GetParam());
};

// The test name of a (rate, block) parameter.
inline std::string RateAndBlockName(const ::testing::TestParamInfo<std::tuple<int, int>>& p)
{
    return std::to_string(std::get<0>(p.param)) + "Hz" + std::to_string(std::get<1>(p.param));
}

} // namespace ambrin::test
