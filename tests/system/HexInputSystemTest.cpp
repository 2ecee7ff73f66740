// "Virelo HEX" at the tracker place of a patch, run as the plug-in runs it: the player frames
// mono or stereo values only, so the module sees no hexaphonic input, shows its notice and
// sends no notes.

#include "engine/modules/ModuleHostProcessor.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/PluckedStrings.h"
#include "trackers/HexGuitarModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ambrin {

namespace {

using namespace ambrin::test;

TEST(HexInputSystem, MonoInputGivesTheNoticeAndNoNotes)
{
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    SystemRig rig;
    const std::string text =
        "P : Patch\n{\n   host 1 : Virelo HEX\n   {\n   }\n   host 11 : MIDI Output\n   {\n   }\n}";
    ASSERT_EQ(rig.LoadPatchText(text), "");
    ASSERT_EQ(rig.NameAt(1), "Virelo HEX");
    ASSERT_EQ(rig.NameAt(11), "MIDI Output");

    rig.Prepare(48000, 256);
    const auto strings = ambrin::signals::RenderPlucks({{0, 40, 0.1}, {2, 50, 0.3}, {5, 64, 0.5}}, 48000, 1.5);
    rig.Run(ambrin::signals::MixStrings(strings));

    EXPECT_TRUE(NotesOf(rig.midi).empty());
    const auto held = rig.player->processorTable[1].Get();
    auto* processor = dynamic_cast<ModuleHostProcessor*>(held.get());
    ASSERT_NE(processor, nullptr);
    const auto* module = dynamic_cast<const ambrin::HexGuitarModule*>(processor->module);
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->hexInputSeen.load());
    EXPECT_EQ(module->frame.noteCount, 0);
}

} // namespace

} // namespace ambrin
