/*
 * Feeds whole patch texts to ReadPatchText and checks the visitor calls, the returned flag and the
 * message. Recorder turns each callback into a line of text, so a test can compare the order and
 * content of a reading at once. Two kinds of trouble are kept apart: a refused entry goes to the
 * visitor and the reading continues, while a failure of the whole text returns false and sets the
 * message. Further tests cover the slot numbers, the search for the text inside an archive, and
 * the limits on the length and the number of tokens.
 */
#include "formats/PatchText.h"

#include "formats/ArchiveFileTree.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "tests/formats/NotationDump.h"

#include <gtest/gtest.h>

#include <climits>

namespace ambrin {

namespace {

using ambrin::test::DumpNotation;

// The header and the entries as lines "slot name state", refused ones as "refused slot name:
// reason".
struct Recorder : PatchTextVisitor
{
    void BeginPatch(const std::string& patchName) override { lines.push_back("patch " + patchName); }
    void ModuleEntry(int slot, const std::string& typeName, std::unique_ptr<NotationNode> state) override
    {
        // The tree is freed when this call returns, so only its dump is kept. A null state is
        // spelled out, because an empty tree dumps as nothing and leaves just the trailing space
        // seen in the expected lines.
        lines.push_back(std::to_string(slot) + " " + typeName + " " + (state ? DumpNotation(state.get()) : "null"));
    }
    void RefusedEntry(int slot, const std::string& typeName, const std::string& reason) override
    {
        lines.push_back("refused " + std::to_string(slot) + " " + typeName + ": " + reason);
    }
    // Lines stand in the order of the calls, so after a good header the patch name is at index 0
    // and the entries start at index 1.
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
    // Some type names have a fixed slot that overrides the number in the text: Recorder is written
    // as host 9 but arrives in slot 4, and host 3 arrives in slot 1. The line "stray" has no type
    // and no block and leaves no trace in the result. Quotes around a type name are dropped, while
    // parentheses inside one stay.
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
    EXPECT_EQ(message, "kept") << "host 0 is refused on its own and the reading goes on";
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "patch My Song",
                           "34 Patch Settings rows(2;);",
                           "7 Choir.exs ",
                           "4 Recorder file(\"a.wav\";);",
                           "1 Virelo 2 ",
                           "refused 0 Dynamics: Error parsing patch",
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
    // The message tells how far the reading came. A missing header or block, or a type other than
    // Patch, is an error in parsing the patch. A module whose own block or name does not close is
    // an error in loading that plugin. Once the modules are read, a missing closing brace or a
    // stray character in the outer block is an error in reading the patch.
    const Case cases[] = {
        {"", false, "Error Parsing patch: F.patch"},
        {"P : Patch", false, "Error Parsing patch: F.patch"},
        {"P : Song {", false, "Error Parsing patch: F.patch"},
        {"P { host 5 : Chain { } }", false, "Error Parsing patch: F.patch"},
        {"P : Patch { host 5 : Chain { { }", false, "Error loading plugin Chain in patch F.patch"},
        {"P : Patch { host 5 : Chain }", false, "Error loading plugin Chain in patch F.patch"},
        {"P : Patch { host 5 : Chain { } ", false, "Error reading Patch: F.patch"},
        {"P : Patch { host 5 : Chain { } ! }", false, "Error reading Patch: F.patch"},
        {"P : Patch { host 5 : Chain (a { } }", false, "Error loading plugin Chain in patch F.patch"},
        {"P : Patch { }", true, "kept"},
        {"P : Patch { host 6 : None { } }", true, "kept"},
    };
    for (const Case& c : cases)
    {
        Recorder r;
        // The message starts with a marker, because a successful reading must leave it untouched
        // and not clear it.
        std::string message = "kept";
        EXPECT_EQ(ReadPatchText(Bytes(c.text), "F.patch", r, message), c.ok) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

TEST(PatchText, SlotNumbersAndFixedSlots)
{
    // Only digits at the very end count, so "12 x" gives 0, just as a name with no number does. A
    // number too large for an int becomes INT_MAX and does not wrap round to some other slot.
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
    // The result -1 means that the type has no slot of its own and the number written in the entry
    // is used.
    EXPECT_EQ(FixedSlotOf("Chain"), -1);
}

TEST(PatchText, TheTextIsFoundByNameOrAsTheOnlyPatchEntry)
{
    ArchiveFileTree archive;
    archive.WriteFile("Inside.patch", "x", 1);
    archive.CreateTree("Inside");
    // The pointers are compared, so the result must be the archive's own entry and not a copy. No
    // entry has the wanted name, but there is only one with the patch extension, and the tree
    // called Inside does not count as a second.
    EXPECT_EQ(FindPatchText(archive, "Renamed.patch").get(), &archive.Entry("Inside.patch"));
    // The extension is matched without regard to case, so this entry makes the choice ambiguous.
    archive.WriteFile("Other.PATCH", "y", 1);
    EXPECT_EQ(FindPatchText(archive, "Renamed.patch"), nullptr) << "two candidates";
    // An exact name is taken first, however many other patch entries there are.
    EXPECT_EQ(FindPatchText(archive, "Other.PATCH").get(), &archive.Entry("Other.PATCH"));
}

// A value, or a type name, longer than the reader holds refuses its entry with its length;
// one of the longest length that fits is read whole, and the entries after both are read.
TEST(PatchText, ATokenLongerThanTheReaderHoldsRefusesItsEntry)
{
    const std::int32_t most = NotationReader::kScratchSize - 1;
    // The quotes count towards the length: most - 2 characters and two quotes make exactly the
    // longest token. The text below is one character longer, so with its quotes it has most + 1
    // bytes, the figure named in the refusal.
    const std::string fits(static_cast<std::size_t>(most - 2), 'v'); // with its quotes, the longest token
    const std::string tooLong(static_cast<std::size_t>(most - 1), 'w');
    const ByteBuffer text = Bytes("P : Patch {\n host 5 : Chain { a : \"" + tooLong + "\" }\n host 6 : Delay { b : \"" +
                                  fits + "\" }\n host 7 : \"" + tooLong + "\" { }\n host 8 : Dynamics { }\n}");
    Recorder r;
    std::string message = "kept";
    EXPECT_TRUE(ReadPatchText(text, "F.patch", r, message));
    EXPECT_EQ(message, "kept");
    // The header and four entries; this must hold before the lines are indexed.
    ASSERT_EQ(r.lines.size(), 5u);
    const std::string reason = "a value of " + std::to_string(most + 1) + " bytes is longer than the " +
                               std::to_string(most) + " a value may hold";
    EXPECT_EQ(r.lines[1], "refused 5 Chain: " + reason);
    EXPECT_EQ(r.lines[2], "6 Delay b(\"" + fits + "\";);");
    // Only the slot at the start and the reason at the end are checked, because the overlong name
    // itself could not be read and the test does not fix what stands in its place.
    EXPECT_EQ(r.lines[3].substr(0, 10), "refused 7 ");
    EXPECT_EQ(r.lines[3].substr(r.lines[3].size() - reason.size()), reason);
    EXPECT_EQ(r.lines[4], "8 Dynamics ");
}

// Quoted strings side by side in a type name are one name with a double quote where they
// meet, as the writer doubles it; a bare word before a quote is not joined.
TEST(PatchText, DoubledQuotesInATypeNameReadAsOne)
{
    // The first name is three quoted strings that touch, and each of the two joints becomes one
    // quote character. The second is two empty strings with a single joint, so the whole name is
    // one quote.
    const ByteBuffer text = Bytes("P : Patch {\n host 5 : \"My \"\"Big\"\" Synth\" { }\n"
                                  " host 6 : \"\"\"\" { }\n host 7 : \"a\" \"b\" { }\n}");
    Recorder r;
    std::string message = "kept";
    ReadPatchText(text, "F.patch", r, message);
    ASSERT_GE(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[1], "5 My \"Big\" Synth ");
    EXPECT_EQ(r.lines[2], "6 \" ");
}

// The bound on tokens holds for the whole text, whether one block or many modules hold them;
// a text under it reads whole.
TEST(PatchText, AnyTextPastTheTokenBoundIsRefusedAsTooLarge)
{
    // Repeats one entry n times; the room is reserved first, as some of the texts run to several
    // megabytes.
    const auto entries = [](int n, const std::string& entry) {
        std::string s;
        s.reserve(static_cast<std::size_t>(n) * entry.size());
        for (int i = 0; i < n; ++i)
            s += entry;
        return s;
    };
    struct Case
    {
        const char* what;
        std::string text;
        bool read;
    };
    // With a key, a colon, a value and each brace as a token, 400,000 entries of three make 1.2
    // million. A small module has at least eight, so 200,000 of them pass the bound of one
    // million, while 60,000 stay well below it even at nine each.
    const Case cases[] = {
        {"one block of 1.2 M tokens", "P : Patch {\n host 5 : Chain {\n" + entries(400000, " a : 1\n") + " }\n}",
         false},
        {"200,000 small modules", "P : Patch {\n" + entries(200000, " host 5 : Chain { a : 1 }\n") + "}", false},
        {"a long value list", "P : Patch {\n host 5 : Chain { a : [" + entries(600000, "1, ") + "1] }\n}", false},
        {"keys without colons", "P : Patch {\n" + entries(1100000, "\nk") + "\n}", false},
        {"60,000 small modules", "P : Patch {\n" + entries(60000, " host 5 : Chain { a : 1 }\n") + "}", true},
    };
    for (const Case& c : cases)
    {
        // Counts the entries and lets each tree go at once, so the large texts are not also held
        // as dumps. Refused entries count too, so the total does not depend on whether a module
        // was accepted.
        struct Counter : PatchTextVisitor
        {
            void BeginPatch(const std::string&) override {}
            void ModuleEntry(int, const std::string&, std::unique_ptr<NotationNode>) override { ++entries; }
            void RefusedEntry(int, const std::string&, const std::string&) override { ++entries; }
            int entries = 0;
        } counter;
        std::string message;
        EXPECT_EQ(ReadPatchText(Bytes(c.text), "Big.patch", counter, message), c.read) << c.what;
        if (c.read)
        {
            EXPECT_EQ(message, "") << c.what;
            // This number belongs to the one case in the table that is read to its end; another
            // readable case would need a count of its own.
            EXPECT_EQ(counter.entries, 60000) << c.what;
        }
        else
        {
            EXPECT_EQ(message, "Patch too large: Big.patch holds more than the 1000000 tokens a patch text may hold")
                << c.what;
        }
    }
}

} // namespace

} // namespace ambrin
