// A Lua script module between the tracker and the MIDI output, offline, named in patch text by
// its path in the "Lua" folder: the generated bowed phrase (G3 A3 B3 D4 E4) comes out an octave
// higher through a script that raises every note by 12, and a script that runs away in the
// middle of the phrase costs one frame: the block completes, "Lua Render error" is reported and
// the later notes pass unchanged.

#include "formats/ArchiveFileTree.h"
#include "platform/UserDataFolder.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/BowedPhrase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
using ambrin::signals::DemoPhrase;
using ambrin::signals::RenderBowedPhrase;

constexpr int kRate = 48000;
constexpr int kBlock = 256;

class LuaSystemTest : public ::testing::Test
{
protected:
    // The phrase through the tracker, the chain, the module entry (none when empty) in slot 6
    // and the MIDI output.
    void Run(SystemRig& rig, const std::string& moduleEntry)
    {
        const std::string text = "P : Patch\n{\n   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n" +
                                 moduleEntry + "   host 11 : MIDI Output\n   {\n   }\n}";
        ArchiveFileTree archive;
        archive.WriteFile("P.patch", text.data(), static_cast<std::int32_t>(text.size()));
        archive.CreateTree("P");
        const std::string path = (std::filesystem::path(rig.patches.GetPatchesFolder()) / "P.patch").string();
        ASSERT_EQ(archive.Save(path), "");
        rig.patches.LoadDefaultModules();
        std::string message;
        ASSERT_TRUE(rig.patches.LoadPatch(path, message)) << message;
        rig.Prepare(kRate, kBlock);
        rig.Run(RenderBowedPhrase(DemoPhrase(), kRate));
    }
    std::string ScriptEntry(const std::string& name, const std::string& script)
    {
        const std::filesystem::path file = std::filesystem::path(GetUserDataFolder("Lua")) / name;
        writeFile(file, script);
        return "   host 6 : \"" + file.string() + "\"\n   {\n   }\n";
    }

    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
};

constexpr const char* kOctaveUp = "function Initialize() end\n"
                                  "function Render(notes)\n"
                                  "  local out = {}\n"
                                  "  for id, n in pairs(notes) do\n"
                                  "    %s\n"
                                  "    out[#out + 1] = {nid = id, pitch = n.pitch + 12, pressure = n.pressure}\n"
                                  "  end\n"
                                  "  return out\n"
                                  "end\n";

std::string OctaveUp(const std::string& extra)
{
    const std::string script = kOctaveUp;
    const std::size_t at = script.find("%s");
    std::string out(script, 0, at);
    out.append(extra);
    out.append(script, at + 2, std::string::npos);
    return out;
}

TEST_F(LuaSystemTest, AScriptRaisingEveryNoteSendsThePhraseAnOctaveHigher)
{
    SystemRig plain;
    Run(plain, "");
    SystemRig rig;
    Run(rig, ScriptEntry("Octave.lua", OctaveUp("")));
    ASSERT_EQ(rig.NameAt(6), (std::filesystem::path(GetUserDataFolder("Lua")) / "Octave.lua").string());
    const std::vector<HeardNote> before = NotesOf(plain.midi);
    const std::vector<HeardNote> after = NotesOf(rig.midi);
    ASSERT_EQ(before.size(), 5u);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].note, before[i].note + 12);
        EXPECT_EQ(after[i].onset / kBlock, before[i].onset / kBlock);
    }
}

TEST_F(LuaSystemTest, ARunawayRenderCostsOneFrameAndTheNotesPassUnchangedAfterwards)
{
    SystemRig plain;
    Run(plain, "");
    SystemRig rig;
    // Runs away in the frame in which D4 (62) appears.
    Run(rig, ScriptEntry("Runaway.lua", OctaveUp("if n.pitch > 61 then while true do end end")));
    rig.api.RunAudioThreadRequests();
    EXPECT_EQ(rig.api.TakeMessage(), "Lua Render error");
    const std::vector<HeardNote> before = NotesOf(plain.midi);
    const std::vector<HeardNote> after = NotesOf(rig.midi);
    ASSERT_EQ(before.size(), 5u);
    ASSERT_GE(after.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(after[i].note, before[i].note + 12) << i;
    // E4 starts after the failure and passes unchanged, at its own time.
    EXPECT_EQ(after.back().note, 64);
    EXPECT_EQ(after.back().onset, before.back().onset);
}

} // namespace

} // namespace ambrin
