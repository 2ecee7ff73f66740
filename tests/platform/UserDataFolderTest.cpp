/*
 * Checks where user data goes as the environment changes: below XDG_DATA_HOME if that is absolute,
 * else below .local/share in HOME, else nowhere. The variables change between calls in one
 * process, so a folder remembered from an earlier call would fail here. The last test gives up its
 * account for good and therefore runs in a child process.
 */
#include "platform/UserDataFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace ambrin {

namespace {

namespace fs = std::filesystem;
using ambrin::test::ScopedEnvironment;
using ambrin::test::TemporaryFolder;

TEST(UserDataFolder, IsTheFamilyFolderInsideXdgDataHome)
{
    TemporaryFolder data;
    ScopedEnvironment xdg("XDG_DATA_HOME", data.path().string());
    const fs::path folder = data / "Virelo";

    EXPECT_EQ(GetUserDataFolder(""), folder.string());
    EXPECT_FALSE(fs::exists(folder)) << "an empty sub-path creates nothing";
    // This has to come before the first call with a sub-path, which creates the folder and would
    // hide a path lookup that does so too.
    EXPECT_EQ(GetUserDataPath("Lua/x.lua"), folder / "Lua" / "x.lua");
    EXPECT_FALSE(fs::exists(folder)) << "a path is only a path";

    EXPECT_EQ(GetUserDataFolder("Plugins/AudioUnit"), (folder / "Plugins" / "AudioUnit").string());
    EXPECT_TRUE(fs::is_directory(folder / "Plugins" / "AudioUnit")) << "both levels are made";
    // Joining "/Lua/" with the path operator would drop the left side and give the root's /Lua, so
    // the leading slash has to go first.
    EXPECT_EQ(GetUserDataFolder("/Lua/"), (folder / "Lua").string()) << "a sub-path stays below the folder";
    EXPECT_EQ(UserDataFolderError(), "");
}

TEST(UserDataFolder, FallsBackToTheHomeFolderAndFollowsTheEnvironment)
{
    TemporaryFolder home, other;
    ScopedEnvironment homeVariable("HOME", home.path().string());
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", "");
        EXPECT_EQ(GetUserDataFolder(), (home / ".local/share/Virelo").string());
    }
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(GetUserDataFolder(), (home / ".local/share/Virelo").string()) << "a relative value is ignored";
        // A relative value would resolve against the working directory, so that is where a wrongly
        // made folder would show.
        EXPECT_FALSE(fs::exists("relative"));
    }
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", other.path().string());
        EXPECT_EQ(GetUserDataFolder(), (other / "Virelo").string()) << "a changed environment is looked up again";
    }
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", "");
        ::unsetenv("XDG_DATA_HOME");
        // An unset variable reads as null, not as the empty text of the first block; both lead to
        // HOME.
        EXPECT_EQ(GetUserDataFolder(), (home / ".local/share/Virelo").string());
    }
    EXPECT_EQ(HomeFolder(), home.path());
}

// Without an absolute XDG_DATA_HOME or HOME and with an account that has no home entry, there
// is no folder: every path is empty, never relative. Run in a child that takes such an account.
TEST(UserDataFolder, WithoutAnyHomeThereIsNoFolderAndTheReasonIsReported)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to switch to an account without a home entry";
    // The group changes before the user, since after setuid the process may no longer change its
    // group. Exit code 2 means the switch failed, 1 that a check failed and 0 that all held; the
    // text is matched against the child's stderr.
    EXPECT_EXIT(
        {
            ::setenv("XDG_DATA_HOME", "data", 1);
            ::setenv("HOME", "home", 1);
            if (::setgid(54321) != 0 || ::setuid(54321) != 0)
                std::_Exit(2);
            const bool none = GetUserDataFolder("").empty() && GetUserDataFolder("Lua").empty() &&
                              GetUserDataPath("x").empty() && !UserDataFolderError().empty() && !fs::exists("Lua") &&
                              !fs::exists("data");
            std::_Exit(none ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "No user data folder");
}

} // namespace

} // namespace ambrin
