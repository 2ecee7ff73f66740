// The SFZ reader on generated texts (opcodes, headers, values, comments, completion, the
// budget, very long input), the built-in instruments, and bank map lines.

#include "modules/instruments/banks/SfzReader.h"
#include "modules/instruments/banks/BuiltInSampleBanks.h"
#include "modules/instruments/banks/SampleBank.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Feeds SFZ texts to the reader and compares the groups and regions that come out. Most tests
// parse a string, through this helper or through ParseSFZText directly when they need a list that
// already has groups or want the refusals; ParseSFZ is used for files and for the built-in
// instruments, which it finds by their path. Several results come from a completion step after the
// text is read, which puts the default path in front of samples and widens untouched key ranges.
// The last test covers DecodeBankMapLine, which turns one text line into a fixed record.
SampleGroupList Parse(const std::string& text)
{
    SampleGroupList groups;
    ParseSFZText(text, groups);
    return groups;
}

// What a case expects of the whole list and of the first group's first region.
struct Expected
{
    // The defaults describe a completed region that sets nothing, so a case spells out values up
    // to the last one that differs. {{"Group 1"}, 1, "", 0, 0, 36, 40} means key centre 0, start 0
    // and keys 36 to 40, with velocities left at 0 to 127.
    Expected(std::vector<std::string> names, std::size_t regionCount = 1, std::string firstPath = {}, int key = 0,
             int start = 0, int lowKey = 0, int highKey = 127, int lowVel = 0, int highVel = 127)
        : groupNames(std::move(names)), regions(regionCount), path(std::move(firstPath)), keyCenter(key),
          sampleStart(start), loKey(lowKey), hiKey(highKey), loVel(lowVel), hiVel(highVel)
    {
    }

    std::vector<std::string> groupNames;
    std::size_t regions; // in the first group
    std::string path;
    int keyCenter, sampleStart, loKey, hiKey, loVel, hiVel;
};

struct SfzCase
{
    const char* text;
    Expected expected;
};

// A region that names neither key bound ends up with 0 to 127, but "lokey=60" alone leaves hiKey
// at 0: the range is widened only if both bounds are still 0. The default path is applied at the
// end, so "/b/" also reaches the region written before it. "//" starts a comment up to the line's
// end, which cuts "ab//cd.wav" to "ab" and drops lokey=5, while hivel=9 on the next line still
// counts. A number too large for an int costs the region but not its group, hence one name and 0
// regions.
const SfzCase kCases[] = {
    {"<region> lokey=36 hikey=40", {{"Group 1"}, 1, "", 0, 0, 36, 40}},
    {"default_path=/x/\n<region> sample=a\\b.wav", {{"Group 1"}, 1, "/x/a/b.wav"}},
    {"<region>", {{"Group 1"}}},
    {"<group>\r\n<group>", {{"Group 1", "Group 2"}, 0}},
    {"<region>\n<group> group_label= Strings \n<region>", {{"Group 1", "Strings"}}},
    {"<region> offset_random=100", {{"Group 1"}, 1, "", 0, 100}},
    {"header=region", {{"Group 1"}}},
    {"<region> lokey=60", {{"Group 1"}, 1, "", 0, 0, 60, 0}},
    {"<Region>\n<REGION>\n<region >", {{"Group 1"}, 2}},
    {"<region> sample=ab//cd.wav lokey=5\n hivel=9", {{"Group 1"}, 1, "ab", 0, 0, 0, 127, 0, 9}},
    {"<region> sample=\"my file.wav\" lokey=3", {{"Group 1"}, 1, "\"my file.wav\"", 0, 0, 3, 0}},
    {"default_path=/a/\n<region>\ndefault_path=/b/", {{"Group 1"}, 1, "/b/"}},
    {"<region>\npitch_keycenter = 60", {{"Group 1"}, 1, "", 60}},
    {"<region>\npitch_keycenter=60", {{"Group 1"}, 1, "", 60}},
    {"<region> pitch_keycenter=c4", {{"Group 1"}, 1, "", 0}},
    {"<region> lovel=10 hivel=20", {{"Group 1"}, 1, "", 0, 0, 0, 127, 10, 20}},
    {"<region> lokey=2147483647 hikey=-2147483648", {{"Group 1"}, 1, "", 0, 0, INT_MAX, INT_MIN}},
    {"<region> lokey=99999999999999999999999 hikey=-99999999999", {{"Group 1"}, 0}},
    // Mended: a sample name is never read as a number, and a text value that ran into the next
    // "=" leaves the word in front of it as the next key, also with blanks around the "=".
    {"<region> sample=01_kick.wav", {{"Group 1"}, 1, "01_kick.wav"}},
    {"<region> lokey = 36 hikey = 40", {{"Group 1"}, 1, "", 0, 0, 36, 40}},
    {"<region>\tsample = drums\\01 kick.wav\tpitch_keycenter = 36", {{"Group 1"}, 1, "drums/01 kick.wav", 36}},
    // Pairs before any header, and headers the reader does not know, change nothing.
    {"lokey=5 <control> <global>\n<region> <curve>", {{"Group 1"}}},
    {"", {{}, 0}},
};

TEST(SfzReaderTest, TextsGiveTheirGroupsAndFirstRegion)
{
    for (const SfzCase& c : kCases)
    {
        SCOPED_TRACE(c.text);
        const SampleGroupList groups = Parse(c.text);
        const Expected& e = c.expected;
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // same g.
        ASSERT_EQ(groups.size(), e.groupNames.size());
        for (std::size_t g = 0; g < groups.size(); ++g)
            EXPECT_EQ(groups[g].name, e.groupNames[g]);
        if (groups.empty())
            continue;
        ASSERT_EQ(groups[0].regions.size(), e.regions);
        // A group without regions has no regions[0] to look at.
        if (e.regions == 0)
            continue;
        const SampleRegion& r = groups[0].regions[0];
        EXPECT_EQ(r.path, e.path);
        EXPECT_EQ(r.keyCenter, e.keyCenter);
        EXPECT_EQ(r.sampleStart, e.sampleStart);
        EXPECT_EQ(r.loKey, e.loKey);
        EXPECT_EQ(r.hiKey, e.hiKey);
        EXPECT_EQ(r.loVel, e.loVel);
        EXPECT_EQ(r.hiVel, e.hiVel);
    }
}

TEST(SfzReaderTest, EveryRegionOpcodeSetsItsFieldAndTheRestKeepTheirDefaults)
{
    // The second region is bare, to show that values of the first do not carry over into it and
    // that its path is the default path alone.
    const SampleGroupList groups =
        Parse("<group>\ngroup_label=Pads\ndefault_path=/s/\n<region> sample=a.wav offset=3 end=500 loop_start=5 "
              "loop_end=400 lokey=1 hikey=2 lovel=3 hivel=4 pitch_keycenter=61 volume=-6 pan=20\n<region>");
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].regions.size(), 2u);
    const SampleRegion& r = groups[0].regions[0];
    EXPECT_EQ(groups[0].name, "Pads");
    EXPECT_EQ(r.path, "/s/a.wav");
    EXPECT_EQ(r.sampleStart, 3);
    EXPECT_EQ(r.sampleEnd, 500);
    EXPECT_EQ(r.loopStart, 5);
    EXPECT_EQ(r.loopEnd, 400);
    EXPECT_EQ(r.loKey, 1);
    EXPECT_EQ(r.hiKey, 2);
    EXPECT_EQ(r.loVel, 3);
    EXPECT_EQ(r.hiVel, 4);
    EXPECT_EQ(r.keyCenter, 61);
    // The text's volume=-6 and pan=20 leave the gain at 1.
    EXPECT_FLOAT_EQ(r.gain, 1.0f);
    EXPECT_EQ(r.sampleRate, 0.0f);
    EXPECT_EQ(r.leftSamples, nullptr);
    EXPECT_EQ(r.rightSamples, nullptr);
    EXPECT_TRUE(std::all_of(r.mapRecord.begin(), r.mapRecord.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(groups[0].regions[1].path, "/s/");
}

// A number cut to fit its field would say what the bank does not (a region no key reaches):
// the region is left out, and the refusal names its sample and the pair.
TEST(SfzReaderTest, ARegionWithANumberBeyondAnIntIsLeftOutAndNamed)
{
    struct Case
    {
        const char* region;
        const char* refusal; // null: kept
    };
    // The first two rows are the largest and smallest int and are kept; one step beyond either is
    // refused. The message gives the completed path, even if the sample follows the bad number, as
    // in the pitch_keycenter row. With two bad numbers the first in the text is named, and a
    // region without a sample shows just the default path.
    const Case cases[] = {
        {"sample=a.wav lokey=2147483647", nullptr},
        {"sample=a.wav offset=-2147483648", nullptr},
        {"sample=a.wav lokey=2147483648", "/s/a.wav: lokey=2147483648 does not fit a 32-bit integer"},
        {"sample=a.wav end=-2147483649", "/s/a.wav: end=-2147483649 does not fit a 32-bit integer"},
        {"pitch_keycenter=99999999999 sample=a.wav",
         "/s/a.wav: pitch_keycenter=99999999999 does not fit a 32-bit integer"},
        {"sample=a.wav\nloop_end= 99999999999", "/s/a.wav: loop_end=99999999999 does not fit a 32-bit integer"},
        {"hivel=99999999999 lovel=99999999999", "/s/: hivel=99999999999 does not fit a 32-bit integer"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.region);
        SampleGroupList groups;
        std::vector<std::string> refusals;
        // The neighbours on both sides must survive, so a refusal may neither end the parse nor
        // spill into the next region.
        ParseSFZText(std::string("default_path=/s/\n<region> sample=before.wav\n<region> ") + c.region +
                         "\n<region> sample=after.wav",
                     groups, &refusals);
        ASSERT_EQ(groups.size(), 1u);
        const std::vector<SampleRegion>& regions = groups[0].regions;
        ASSERT_EQ(regions.size(), c.refusal == nullptr ? 3u : 2u);
        EXPECT_EQ(regions.front().path, "/s/before.wav");
        EXPECT_EQ(regions.back().path, "/s/after.wav");
        if (c.refusal == nullptr)
            EXPECT_TRUE(refusals.empty());
        else
            EXPECT_EQ(refusals, std::vector<std::string>{c.refusal});
    }

    // Past the first few, the rest are counted.
    std::string many;
    // Five more than the limit: the list then holds kMostSfzRefusals messages that name their
    // region and one last line that counts the other 5. The good region after them shows that
    // parsing goes on once the limit is reached.
    for (std::size_t i = 0; i < kMostSfzRefusals + 5; ++i)
        many += "<region> sample=x" + std::to_string(i) + ".wav lokey=5000000000\n";
    SampleGroupList groups;
    std::vector<std::string> refusals;
    ParseSFZText(many + "<region> sample=kept.wav", groups, &refusals);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].regions.size(), 1u);
    EXPECT_EQ(groups[0].regions[0].path, "kept.wav");
    ASSERT_EQ(refusals.size(), kMostSfzRefusals + 1);
    EXPECT_EQ(refusals.front(), "x0.wav: lokey=5000000000 does not fit a 32-bit integer");
    EXPECT_EQ(refusals.back(), "and 5 more regions whose numbers do not fit a 32-bit integer");
}

TEST(SfzReaderTest, GroupsAreAppendedAndOnlyTheNewOnesAreCompleted)
{
    // Stands for a group that another bank has already put in the list. Its region keeps an empty
    // path and hiKey 0, although the new text has a default path and completion would make the
    // range 0 to 127.
    SampleGroupList groups(1);
    groups[0].name = "kept";
    groups[0].regions.emplace_back();
    ParseSFZText("default_path=/d/\n<region>", groups);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].regions[0].path, "");
    EXPECT_EQ(groups[0].regions[0].hiKey, 0);
    EXPECT_EQ(groups[1].regions[0].path, "/d/");
}

TEST(SfzReaderTest, FilesAreReadAndUnreadablePathsGiveNothing)
{
    TemporaryFolder folder;
    writeFile(folder / "bank.sfz", "<group>\r\ngroup_label=One\r\n<region> sample=x.wav lokey=1\r\n");
    SampleGroupList groups;
    ParseSFZ((folder / "bank.sfz").string(), groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "One");
    EXPECT_EQ(groups[0].regions.at(0).path, "x.wav");
    // A missing file, a folder and an empty path each leave the list as it was, with the one group
    // from the good file.
    for (const std::string& path : {(folder / "missing.sfz").string(), folder.path().string(), std::string()})
    {
        ParseSFZ(path, groups);
        EXPECT_EQ(groups.size(), 1u) << path;
    }
}

// Megabytes of one character (a header that never closes, or nothing but "=" signs) make
// nothing and are read in one pass; a quadratic reader would not finish here.
TEST(SfzReaderTest, LongDegenerateTextsParseToNothing)
{
    for (const char c : {'<', '=', '"', '/', '\\', '-', '.'})
    {
        SampleGroupList groups;
        // "<" and "=" are repeated 10 << 20 = 10,485,760 times, the others 1 << 20 = 1,048,576
        // times.
        ParseSFZText(std::string(c == '<' || c == '=' ? 10u << 20 : 1u << 20, c), groups);
        EXPECT_TRUE(groups.empty()) << c;
    }
    // 200,000 copies of 20 characters make 4,000,000 characters and 400,000 pairs in a single
    // region. With blanks around "=", each value runs up to the next "=" and has to give back the
    // word in front of it as the next key, so that step must not rescan the text either.
    std::string many;
    for (int i = 0; i < 200000; ++i)
        many += "lokey = 1 hikey = 2 ";
    SampleGroupList groups;
    ParseSFZText("<region> " + many, groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].regions[0].hiKey, 2);
}

// A megabyte default path copied into hundreds of regions would ask for gigabytes.
TEST(SfzReaderTest, ABankPastTheRecordBudgetAppendsNothing)
{
    // The text is only about a megabyte long; it is the 300 completed paths of a megabyte each
    // that exceed the budget. The bank is then dropped as a whole, not cut to the regions that
    // would fit.
    std::string text = "default_path=/" + std::string(1u << 20, 'p') + "\n";
    for (int i = 0; i < 300; ++i)
        text += "<region>";
    SampleGroupList groups(1);
    ParseSFZText(text, groups);
    EXPECT_EQ(groups.size(), 1u);

    // The same path with two regions stays within the budget, so the refusal above comes from the
    // number of copies and not from the path's length.
    std::string fits = "default_path=/" + std::string(1u << 20, 'p') + "\n<region><region>";
    ParseSFZText(fits, groups);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].regions.size(), 2u);
}

// What a built-in instrument must parse to. The groups are in the order of the text, each with its
// number of regions, and the two keys are the lowest and highest key centres over all groups
// together, not per group.
struct BuiltIn
{
    std::string_view path;
    std::vector<std::pair<std::string, std::size_t>> groups;
    int lowestKey;
    int highestKey;
    std::string_view folders; // every sample's first folder is one of these, "|" between
};

const BuiltIn kBuiltIns[] = {
    {"/Quenby/Cello.sfz",
     {{"Legato Forte", 19},
      {"Legato Mezzo Forte", 19},
      {"Legato Piano", 19},
      {"Tremolo", 37},
      {"Trills Half Tone", 36},
      {"Trills Whole Tone", 35},
      {"Pizzicato Forte", 38},
      {"Pizzicato Mezzo Forte", 38},
      {"Staccato Down", 38},
      {"Staccato Up", 38}},
     36,
     73,
     "Cellos"},
    {"/Quenby/Sax.sfz", {{"ALTO SAX", 18}}, 50, 79, "Alto Sax"},
    {"/Quenby/Brass.sfz", {{"Sus", 36}, {"Stacc", 28}}, 22, 84, "Trombones|Trumpets|Tuba Solo"},
    {"/Quenby/Bassoon.sfz", {{"Sus", 23}, {"stacc", 23}}, 34, 74, "Bassoon Solo"},
    {"/Quenby/Flute.sfz", {{"stacc", 22}, {"sus", 22}}, 60, 98, "Flute Solo"},
    {"/Quenby/Clarinet.sfz", {{"stacc", 22}, {"sus", 24}}, 50, 91, "Clarinet Solo"},
};

TEST(SfzReaderTest, BuiltInInstrumentsHaveTheirGroupsKeysAndFolders)
{
    for (const BuiltIn& b : kBuiltIns)
    {
        SCOPED_TRACE(b.path);
        // Must hold before the text is fetched further down, where the returned pointer is
        // dereferenced without a check.
        ASSERT_TRUE(IsBuiltInSampleBank(b.path));
        SampleGroupList groups;
        ParseSFZ(std::string(b.path), groups);
        ASSERT_EQ(groups.size(), b.groups.size());
        // Both start outside the key range 0 to 127, so the first region replaces them; an
        // instrument without regions would fail the comparison below.
        int lowest = 1000, highest = -1;
        for (std::size_t g = 0; g < groups.size(); ++g)
        {
            EXPECT_EQ(groups[g].name, b.groups[g].first);
            EXPECT_EQ(groups[g].regions.size(), b.groups[g].second);
            for (const SampleRegion& r : groups[g].regions)
            {
                lowest = std::min(lowest, r.keyCenter);
                highest = std::max(highest, r.keyCenter);
                EXPECT_EQ(r.loKey, 0);
                EXPECT_EQ(r.hiKey, 127);
                EXPECT_EQ(r.hiVel, 127);
                // Stops the test if the prefix is absent, since the substr below cuts off that
                // many characters whatever they are.
                ASSERT_TRUE(r.path.starts_with(kBuiltInSampleFolder)) << r.path;
                const std::string relative = r.path.substr(kBuiltInSampleFolder.size());
                const std::string first = relative.substr(0, relative.find('/'));
                // Bars are put around both the list and the name so that only a whole entry
                // matches: "|Trumpets|" is found in "|Trombones|Trumpets|Tuba Solo|", while
                // "|Tuba|" would not be.
                EXPECT_NE(std::string("|").append(b.folders).append("|").find("|" + first + "|"), std::string::npos)
                    << relative;
                EXPECT_TRUE(relative.ends_with(".wav")) << relative;
            }
        }
        EXPECT_EQ(lowest, b.lowestKey);
        EXPECT_EQ(highest, b.highestKey);

        const std::string& text = *BuiltInSampleBankText(b.path);
        EXPECT_TRUE(text.starts_with(
            "\r\n\r\n<group> // " + b.groups[0].first + "\r\ngroup_label=" + b.groups[0].first +
            "\r\ndefault_path = " + std::string(kBuiltInSampleFolder) + "\r\n\r\n<region>\r\nsample = "));
        std::size_t bareLineFeeds = 0;
        // Adds 1 for each line feed without a carriage return in front of it. The test for i == 0
        // comes first so that text[i - 1] is not read before the start.
        for (std::size_t i = 0; i < text.size(); ++i)
            bareLineFeeds += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
        EXPECT_EQ(bareLineFeeds, 0u);
    }
    SampleGroupList cello;
    ParseSFZ("/Quenby/Cello.sfz", cello);
    EXPECT_EQ(cello[0].regions[0].path,
              std::string(kBuiltInSampleFolder) + "Cellos/Cellos-L_legato_f/VC-L_legato_f_C2.wav");
    EXPECT_EQ(cello[0].regions[0].keyCenter, 36);
    // Built-in paths are matched exactly: another case gives a null text, and the leading slash is
    // required.
    EXPECT_EQ(BuiltInSampleBankText("/Quenby/cello.sfz"), nullptr);
    EXPECT_FALSE(IsBuiltInSampleBank("Quenby/Cello.sfz"));
}

TEST(SfzReaderTest, BankMapLinesDecodeDigitsAndLeaveOtherBytesAlone)
{
    const std::string hex = "0123456789ABCDEF";
    const std::string line = hex + hex + hex + hex + ",60,07";
    BankMapRecord record;
    // 0xEE is no value that a digit or a two-digit number here can give, so a byte that still
    // holds it was not written.
    record.fill(0xEE);
    DecodeBankMapLine(record, line);
    EXPECT_EQ(record[0], 60);
    EXPECT_EQ(record[1], 7);
    // Each hex digit fills a byte of its own, from record[2] on, and digits are not paired: the 64
    // digits take 64 bytes. The two decimal numbers stand last in the line but first in the
    // record.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(record[2 + i], i % 16) << i;

    record.fill(0xEE);
    // Each decimal field is two characters wide, so "255" is read as 25 and its last digit is
    // ignored.
    DecodeBankMapLine(record, std::string(64, 'a') + ",99,255");
    EXPECT_EQ(record[0], 99);
    EXPECT_EQ(record[1], 25);
    for (int i = 2; i < 66; ++i)
        EXPECT_EQ(record[i], 0xEE) << i; // lower case is no digit here

    // A shorter line reads its missing characters as "0", and its hex digits as far as it goes.
    struct Short
    {
        std::string line;
        int byte0, byte1;
    };
    // A missing character counts as "0" in its own place, so ",7" gives 7 tens and 0 ones, which
    // is 70, and ",12,3" gives 12 and 30.
    for (const Short& s : {Short{"", 0, 0}, Short{"F", 0, 0}, Short{hex + hex + hex + hex + ",7", 70, 0},
                           Short{hex + hex + hex + hex + ",12,3", 12, 30}})
    {
        record.fill(0xEE);
        DecodeBankMapLine(record, s.line);
        EXPECT_EQ(record[0], s.byte0) << s.line;
        EXPECT_EQ(record[1], s.byte1) << s.line;
        // Hex digits get no such filling: the empty line leaves this byte at 0xEE, "F" gives 15,
        // and the longer lines start with "0".
        EXPECT_EQ(record[2], s.line.empty() ? 0xEE : (s.line[0] == 'F' ? 15 : 0)) << s.line;
        // The second digit of the longer lines is "1"; "F" and the empty line have none, and the
        // byte stays as it was.
        EXPECT_EQ(record[3], s.line.size() > 1 ? 1 : 0xEE) << s.line;
    }
}

} // namespace

} // namespace ambrin
