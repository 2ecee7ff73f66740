#include "formats/PatchText.h"

#include "formats/ArchiveFileTree.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "tests/formats/NotationDump.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using ambrin::test::DumpNotation;

// The header and the entries as lines "slot name state".
struct Recorder : PatchTextVisitor
{
    void BeginPatch(const std::string& patchName) override { lines.push_back("patch " + patchName); }
    void ModuleEntry(int slot, const std::string& typeName, NotationNode* state) override
    {
        lines.push_back(std::to_string(slot) + " " + typeName + " " + (state ? DumpNotation(state) : "null"));
    }
    std::vector<std::string> lines;
};

ByteBuffer Bytes(const std::string& text)
{
    ByteBuffer b;
    b.AppendBytes(text.data(), text.size());
    return b;
}

TEST(PatchText, EntriesWithTheirSlotsNamesAndStates)
{
    const ByteBuffer text = Bytes("My Song : Patch\n{\n"
                                  "   host 34 : Patch Settings\n   {\n      rows : 2      \n   }\n"
                                  "   host 7 : \"Choir.exs\"\n   {\n   }\n"
                                  "   host 9 : Recorder\n   {\n      file : \"a.wav\"\n   }\n"
                                  "   host 3 : Virelo 2\n   {\n   }\n"
                                  "   stray\n"
                                  "   host 0 : Dynamics\n   {\n      gain : 0.5\n   }\n"
                                  "   host 12 : My Cab (1_12)\n   {\n   }\n"
                                  "   host 32 : MIDI Control\n   {\n      cc : { a : 1 }\n   }\n"
                                  "}");
    Recorder r;
    std::string message = "kept";
    EXPECT_TRUE(ReadPatchText(text, "Song.patch", r, message));
    EXPECT_EQ(message, "Error parsing patch") << "host 0 is skipped and the reading goes on";
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "patch My Song",
                           "34 Patch Settings rows(2;);",
                           "7 Choir.exs ",
                           "4 Recorder file(\"a.wav\";);",
                           "1 Virelo 2 ",
                           "12 My Cab (1_12) ",
                           "32 MIDI Control cc(a(1;););",
                       }));
}

TEST(PatchText, FailuresAndTheirMessages)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"", false, "Error Parsing patch: F.patch"},
        {"P : Patch", false, "Error Parsing patch: F.patch"},
        {"P : Song {", false, "Error Parsing patch: F.patch"},
        {"P { host 5 : Chain { } }", false, "Error Parsing patch: F.patch"},
        {"P : Patch { host 5 : Chain { { }", false, "Error loading plugin Chain in patch F.patch"},
        {"P : Patch { host 5 : Chain }", false, "Error loading plugin Chain in patch F.patch"},
        {"P : Patch { host 5 : Chain { } ", false, "Error reading Patch: F.patch"},
        {"P : Patch { host 5 : Chain { } ! }", false, "Error reading Patch: F.patch"},
        {"P : Patch { host 5 : Chain (a { } }", false, "kept"},
        {"P : Patch { }", true, "kept"},
        {"P : Patch { host 6 : None { } }", true, "kept"},
    };
    for (const Case& c : cases)
    {
        Recorder r;
        std::string message = "kept";
        EXPECT_EQ(ReadPatchText(Bytes(c.text), "F.patch", r, message), c.ok) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

TEST(PatchText, SlotNumbersAndFixedSlots)
{
    EXPECT_EQ(TrailingNumber("host 12"), 12);
    EXPECT_EQ(TrailingNumber("host"), 0);
    EXPECT_EQ(TrailingNumber("12 x"), 0);
    EXPECT_EQ(TrailingNumber("host 99999999999999"), INT_MAX);
    EXPECT_EQ(FixedSlotOf("Virelo 3"), 1);
    EXPECT_EQ(FixedSlotOf("Recorder"), 4);
    EXPECT_EQ(FixedSlotOf("Mixer"), 26);
    EXPECT_EQ(FixedSlotOf("MIDI Control"), 32);
    EXPECT_EQ(FixedSlotOf("Keyboard"), 33);
    EXPECT_EQ(FixedSlotOf("Patch Settings"), 34);
    EXPECT_EQ(FixedSlotOf("Chain"), -1);
}

TEST(PatchText, TheTextIsFoundByNameOrAsTheOnlyPatchEntry)
{
    ArchiveFileTree archive;
    archive.WriteFile("Inside.patch", "x", 1);
    archive.CreateTree("Inside");
    EXPECT_EQ(FindPatchText(archive, "Renamed.patch").get(), &archive.Entry("Inside.patch"));
    archive.WriteFile("Other.PATCH", "y", 1);
    EXPECT_EQ(FindPatchText(archive, "Renamed.patch"), nullptr) << "two candidates";
    EXPECT_EQ(FindPatchText(archive, "Other.PATCH").get(), &archive.Entry("Other.PATCH"));
}

} // namespace
