#include "patches/loading/InterfacePatches.h"

#include "engine/modules/ModuleFactory.h"
#include "patches/loading/PatchWriter.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/patches/loading/PatchTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ambrin {

namespace {

using namespace ambrin::test;

// The engine's factory with the program's constructor table; its messages are kept.
void UseProgramModules(InterfaceRig& r, std::shared_ptr<const ModuleConstructors> table,
                       std::vector<std::string>& errors)
{
    // The table is captured by shared pointer and stays alive with the factory, but errors is
    // captured by reference and must outlive every load.
    r.patches.factory = [table, &errors](ModuleAPI& api, TidewellEngine& engine, const juce::PluginDescription& d,
                                         const LoadData& state, int host, juce::String& error) {
        auto p = CreateModule(*table, api, engine, d, state, host, error);
        // Tested by message rather than by a null result, so a message that comes with a usable
        // module is kept too.
        if (error.isNotEmpty())
            errors.push_back(error.toStdString());
        return p;
    };
}

// Patches with the program's own module classes, as far as they exist yet.
struct RealModulesTest : ::testing::Test, InterfaceRig
{
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    std::shared_ptr<const ModuleConstructors> table = MakeModuleFactoryTable();
    std::vector<std::string> errors;

    // Runs after the members above are initialised, so table is already filled when the factory
    // copies it.
    RealModulesTest() { UseProgramModules(*this, table, errors); }
};

TEST_F(RealModulesTest, TheDefaultPatchBuildsWhatExistsAndRoundTrips)
{
    patches.LoadDefaultModules();
    // The preset text shows that loading the default patch, chosen by an empty path, leaves the
    // message alone.
    std::string message = "kept";
    ASSERT_TRUE(patches.LoadPatch("", message));
    EXPECT_EQ(message, "kept");
    EXPECT_EQ(NameAt(5), "Chain");
    EXPECT_EQ(NameAt(14), "Dynamics");
    EXPECT_EQ(NameAt(1), "Ambrin");
    EXPECT_EQ(NameAt(26), "Mixer");
    EXPECT_EQ(std::find(errors.begin(), errors.end(), "The Mixer module isn't available yet."), errors.end());
    EXPECT_EQ(player.moduleTree.children.size(), 5u);
    EXPECT_NE(player.moduleTree.children[4].children[0].moduleId, 0) << "the Mixer heads the output chain";

    const std::string folder = patches.GetPatchesFolder();
    const std::string first = folder + "/First.patch";
    ASSERT_EQ(SavePatchArchive(player, "First", first), "");

    // A fresh rig holds nothing from the first player, so what it saves must come from the archive
    // or the defaults.
    InterfaceRig other;
    std::vector<std::string> otherErrors;
    UseProgramModules(other, table, otherErrors);
    // As in the program: the fixed modules exist before any patch loads.
    other.patches.LoadDefaultModules();
    std::string otherMessage;
    ASSERT_TRUE(other.patches.LoadPatch(first, otherMessage));
    EXPECT_EQ(other.NameAt(14), "Dynamics");
    EXPECT_EQ(other.NameAt(27), "Chain");
    const std::string second = folder + "/Second.patch";
    // Saved under the name "First" again, so that a different name can't make the archives differ.
    ASSERT_EQ(SavePatchArchive(other.player, "First", second), "");
    const std::string firstBytes = readFile(first), secondBytes = readFile(second);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two binary archives; only their
    // sizes are shown.
    EXPECT_TRUE(secondBytes == firstBytes) << firstBytes.size() << " bytes then " << secondBytes.size();
}

} // namespace

} // namespace ambrin
