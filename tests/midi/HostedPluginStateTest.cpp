/*
 * Saves a module that hosts a plug-in as patch text, builds a second module from that text and
 * compares the two; later tests hand the reader texts of their own. The fake plug-in's state is
 * what a save picks up, while restored and restores show what a load handed back. That state
 * travels inside the text or as a file of an ArchiveFileTree; in the second case the text holds
 * just the file's name, so Save and Build need the same tree.
 */
#include "formats/ArchiveFileTree.h"
#include "tests/midi/HostedModuleFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace ambrin {

namespace {

using ambrin::test::HostedRig;

TEST(HostedPluginState, SettingsKnobsAndPluginStateRoundTrip)
{
    HostedRig rig;
    ExternalVSTModule& m = rig.Build();
    m.processor->mpe.store(false);
    m.processor->multiChannel.store(false);
    m.processor->bendRange.store(12);
    m.processor->pressureMode.store(2);
    m.SetSlotValue(AbstractMIDIOutputModule::kChannelSlot, SlotType::Plain, 4.0f / 15.0f); // channel 5
    m.AssignKnob(0, 0, "Cutoff", 0.25f);
    m.AssignKnob(3, 3, "Resonance", 0.75f);
    // This knob is bound to a controller by hand. A binding of 0 and up is a plug-in parameter and
    // a controller is stored with its sign turned, so -7 is CC 7; kUnbound lies below the
    // controllers.
    m.knobs[1] = std::make_unique<AbstractMIDIOutputModule::KnobWidget>("CC 7");
    m.processor->knobBindings[1].store(-7);
    rig.plugin.state = std::string(300, 'x');

    ArchiveFileTree tree;
    const std::string text = rig.Save(&tree);
    EXPECT_NE(text.find("mode : legacy"), std::string::npos) << text;
    EXPECT_NE(text.find("midi channel : 5"), std::string::npos) << text;
    EXPECT_NE(text.find("parameter : 0"), std::string::npos) << text;
    EXPECT_NE(text.find("state : \"plugin 20.bin\""), std::string::npos) << text;
    ByteBuffer stored;
    EXPECT_EQ(tree.ReadFile("plugin 20.bin", stored), "");
    EXPECT_EQ(stored.length(), 300);

    HostedRig other;
    ExternalVSTModule& o = other.Build(text, &tree);
    EXPECT_TRUE(o.processor->IsLegacy());
    EXPECT_EQ(o.processor->bendRange.load(), 12);
    EXPECT_EQ(o.processor->pressureMode.load(), 2);
    EXPECT_FLOAT_EQ(other.EditRow()[AbstractMIDIOutputModule::kChannelSlot].a, 4.0f / 15.0f);
    EXPECT_EQ(other.Binding(0), 0);
    EXPECT_EQ(other.Binding(1), -7);
    EXPECT_EQ(other.Binding(2), AbstractMIDIOutputModule::kUnbound);
    EXPECT_EQ(other.Binding(3), 3);
    ASSERT_NE(o.knobs[0], nullptr);
    EXPECT_EQ(o.knobs[0]->label, "Cutoff");
    EXPECT_EQ(o.knobs[2], nullptr) << "a knob place never bound stays a place-holder";
    EXPECT_FLOAT_EQ(other.EditRow()[13].a, 0.75f);
    EXPECT_EQ(other.plugin.restored, std::string(300, 'x'));
    // Saving the loaded module again has to give the same text, which also catches a setting that
    // is read but not applied.
    EXPECT_EQ(other.Save(&tree), text);
}

// A label is written between double quotes, so a quote inside it would end it early and spoil what
// follows. The writer turns such quotes into single ones: the label changes on its first save, and
// from then on the text stays the same.
TEST(HostedPluginState, AKnobLabelWithADoubleQuoteKeepsTheTextReadable)
{
    HostedRig rig;
    ExternalVSTModule& m = rig.Build();
    m.AssignKnob(0, 0, "Size \"XL\"", 0.25f);
    m.AssignKnob(1, 1, "Tone", 0.5f);
    rig.plugin.state = "abc";
    ArchiveFileTree tree;
    const std::string text = rig.Save(&tree);
    EXPECT_NE(text.find("label : \"Size 'XL'\""), std::string::npos) << text;

    HostedRig other;
    ExternalVSTModule& o = other.Build(text, &tree);
    ASSERT_NE(o.knobs[0], nullptr);
    EXPECT_EQ(o.knobs[0]->label, "Size 'XL'");
    ASSERT_NE(o.knobs[1], nullptr) << "what follows the label still reads back";
    EXPECT_EQ(o.knobs[1]->label, "Tone");
    EXPECT_EQ(other.Binding(1), 1);
    EXPECT_EQ(other.plugin.restored, "abc");
    EXPECT_EQ(other.Save(&tree), text);
}

TEST(HostedPluginState, ACabledLegacyChannelComesBackWithTheKnobs)
{
    HostedRig rig;
    ExternalVSTModule& m = rig.Build();
    m.processor->mpe.store(false);
    m.processor->multiChannel.store(false);
    // A cable from host 3 now feeds slot 1, the channel slot, so the text says Cable in place of a
    // channel number.
    ASSERT_TRUE(rig.main.ConnectSlot(3, 5, ambrin::test::kOutputHost, 1));
    m.AssignKnob(2, 1, "Drive", 0.5f);
    const std::string text = rig.Save();
    EXPECT_NE(text.find("midi channel : Cable"), std::string::npos) << text;

    HostedRig other;
    other.Build(text);
    EXPECT_EQ(other.EditRow()[1].type, SlotType::Cable);
    EXPECT_EQ(other.main.FindCableSource(&other.EditRow()[1]).host, 3);
    EXPECT_EQ(other.Binding(2), 1);
}

TEST(HostedPluginState, TheReaderClampsAndIgnoresWhatIsOutOfRange)
{
    struct Case
    {
        const char* text;
        int bendRange, pressure, binding0;
    };
    // Settings a text leaves out keep 48, 1 and -1000, the last meaning unbound. Pressure is held
    // to 0 to 2, while a bend range that is no number reads as 0. Parameter 999 is accepted and
    // 1000 is not; controller 64 is stored as -64 and 128 is refused. With both keys present the
    // parameter decides even if it is unreadable: x with cc 64 leaves the knob unbound.
    const Case cases[] = {
        {"bendrange : 96", 48, 1, -1000},
        {"bendrange : abc\nchannelpressure : -3", 0, 0, -1000},
        {"channelpressure : 7", 48, 2, -1000},
        {"widgets : {\nknob0 : Knob {\nparameter : 1000\nlabel : \"A\"\n}\n}", 48, 1, -1000},
        {"widgets : {\nknob0 : Knob {\ncc : 128\nlabel : \"A\"\n}\n}", 48, 1, -1000},
        {"widgets : {\nknob0 : Knob {\ncc : 64\nlabel : \"A\"\n}\n}", 48, 1, -64},
        {"widgets : {\nknob0 : Knob {\nparameter : 999\ncc : 64\n}\n}", 48, 1, 999},
        {"widgets : {\nknob0 : Knob {\nparameter : x\ncc : 64\n}\n}", 48, 1, -1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        HostedRig rig;
        rig.Build(c.text);
        EXPECT_EQ(rig.module->processor->bendRange.load(), c.bendRange);
        EXPECT_EQ(rig.module->processor->pressureMode.load(), c.pressure);
        EXPECT_EQ(rig.Binding(0), c.binding0);
    }

    HostedRig layout;
    // Width 12 is cut to 8, x from 2 to 1, y is raised from -1 to 0, and the missing h reads as 0.
    // The knob names neither parameter nor controller, yet its widget is still made.
    layout.Build("widgets : {\nWidth : 12\nknob1 : Knob {\nlabel : \"L\"\nLayout : {\nx : 2\ny : -1\nw : 0.5\n}\n}\n}");
    EXPECT_EQ(layout.module->panelWidth, 8);
    ASSERT_NE(layout.module->knobs[1], nullptr) << "the knob at the block's position 1";
    EXPECT_FLOAT_EQ(layout.module->knobs[1]->x, 1.0f);
    EXPECT_FLOAT_EQ(layout.module->knobs[1]->y, 0.0f);
    EXPECT_FLOAT_EQ(layout.module->knobs[1]->w, 0.5f);
    EXPECT_FLOAT_EQ(layout.module->knobs[1]->h, 0.0f);
}

TEST(HostedPluginState, ThePluginsOwnStateInlineOrAsAFileOfThePatch)
{
    struct Case
    {
        const char* name;
        std::string stored; // plug-in state at save
        bool withTree;
        const char* message; // after saving
        bool inline_;
    };
    // Without a tree the state has to fit into the text: 100 bytes still do, while 101 raise the
    // message and leave the state line out. An empty state writes no line even when a tree could
    // hold a file.
    const Case cases[] = {
        {"small, shared as text", std::string(100, 'a'), false, "", true},
        {"too large to share", std::string(101, 'b'), false, "Cannot share patch which contains external plugins",
         false},
        {"empty", "", true, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostedRig rig;
        rig.Build();
        rig.plugin.state = c.stored;
        ArchiveFileTree tree;
        const std::string text = rig.Save(c.withTree ? &tree : nullptr);
        EXPECT_EQ(rig.main.TakeMessage(), c.message);
        EXPECT_EQ(text.find("state :") != std::string::npos, c.inline_) << text;
        if (c.inline_)
        {
            HostedRig other;
            other.Build(text);
            EXPECT_EQ(other.plugin.restored, c.stored);
        }
    }

    // JUCE's own base64 form puts the byte count and a dot before the characters, so the output of
    // a standard encoder would not do here.
    const std::string base64 = juce::MemoryBlock("abc", 3).toBase64Encoding().toStdString();
    struct Load
    {
        std::string text;
        int restores;
        const char* message;
    };
    ArchiveFileTree tree;
    tree.WriteFile("plugin 20.bin", "xyz", 3);
    // A quoted value may be base64 or the name of a file in the tree. An unquoted value, or a text
    // that is neither, is passed over without a message, whereas a path that leaves the tree is
    // reported by name and restores nothing.
    const Load loads[] = {
        {"state : \"" + base64 + "\"", 1, ""},
        {"state : " + base64, 0, ""}, // unquoted
        {"state : \"plugin 20.bin\"", 1, ""},
        {"state : \"../../etc/plugin 20.bin\"", 0, "Name outside the file tree: ../../etc/plugin 20.bin"},
        {"state : \"/tmp/x.bin\"", 0, "Name outside the file tree: /tmp/x.bin"},
        {"state : \"not base 64 !\"", 0, ""},
    };
    for (const Load& l : loads)
    {
        SCOPED_TRACE(l.text);
        HostedRig rig;
        rig.Build(l.text, &tree);
        EXPECT_EQ(rig.plugin.restores, l.restores);
        EXPECT_EQ(rig.main.TakeMessage(), l.message);
    }
    HostedRig noTree;
    noTree.Build("state : \"plugin 20.bin\"");
    EXPECT_EQ(noTree.plugin.restores, 0) << "no file tree, nothing restored";
}

} // namespace

} // namespace ambrin
