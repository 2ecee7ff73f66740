/*
 * Pins down how note numbers become wheel names and how a whole-number setting is read from and
 * written to a module's state text. Reading is checked on parsed text and writing on the rendered
 * text of a buffer, so a change to either side of the format shows here.
 */
#include "modules/notes/NoteModuleSettings.h"

#include "formats/ByteBuffer.h"
#include "formats/Notation.h"

#include <gtest/gtest.h>

#include <string>

namespace ambrin {

namespace {

TEST(NoteModuleSettings, TheWheelsNameSeventyTwoNotesFromE1ToDSharp7)
{
    const char* letters[] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};
    int named = 0;
    for (int note = -2; note <= 130; ++note)
    {
        const std::string name = MidiNoteName(note);
        // Has to come before the array access: -2 % 12 is -2 in C++, which would index in front of
        // letters. For 28 the lookup gives 28 % 12 = 4 and 28 / 12 - 1 = 1, so "E 1".
        if (note < 28 || note > 99)
        {
            EXPECT_EQ(name, "?") << note;
            continue;
        }
        ++named;
        EXPECT_EQ(name, std::string(letters[note % 12]) + std::to_string(note / 12 - 1)) << note;
    }
    EXPECT_EQ(named, 72);
    EXPECT_EQ(MidiNoteName(28), "E 1");
    EXPECT_EQ(MidiNoteName(45), "A 2");
    EXPECT_EQ(MidiNoteName(99), "D#7");
}

TEST(NoteModuleSettings, SettingsAreReadClampedAndOtherTextGivesTheFallback)
{
    struct Case
    {
        const char* block;
        int expected; // of "from" in 0..126, fallback 40
    };
    // Numbers beyond the int range end at the nearer limit instead of wrapping, and of two lines
    // with the same name the first wins.
    const Case cases[] = {
        {"from : 55", 55},
        {"from : 500", 126},
        {"from : -3", 0},
        {"from : \"61\"", 61},
        {"from : 12.7", 12},
        {"from : .5", 0},
        {"from : 99999999999", 126},
        {"from : -99999999999", 0},
        {"from : 1e3", 1}, // a whole number at the start
        {"from : x", 40},
        {"from : ", 40},
        {"from : {\n a : 3\n}", 40},
        {"from : Cable\n{\nhost : 1\n}", 40},
        {"to : 50", 40},
        {"from : 50\nfrom : 60", 50},
        {"", 40},
    };
    for (const Case& c : cases)
    {
        const auto tree = ParseNotationText(std::string("state : {\n") + c.block + "\n}");
        EXPECT_EQ(ReadSetting(tree.get(), "from", 0, 126, 40), c.expected) << c.block;
    }
    EXPECT_EQ(ReadSetting(nullptr, "from", 0, 126, 40), 40);
}

TEST(NoteModuleSettings, ASettingIsOneLineOfItsWholeNumber)
{
    ByteBuffer buffer;
    ASSERT_TRUE(SaveSetting(buffer, "root", 11));
    ASSERT_TRUE(SaveSetting(buffer, "key", -2));
    EXPECT_EQ(RenderStateText(buffer), "root : 11\nkey : -2\n");
}

} // namespace

} // namespace ambrin
