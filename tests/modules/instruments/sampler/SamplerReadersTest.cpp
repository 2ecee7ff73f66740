// The readers of outside text of the samplers, without framework code (also run under
// AddressSanitizer): the Quenpler description with its value readers and the region list of
// consolidated banks.

#include "modules/instruments/sampler/ConsolidatedBankList.h"
#include "modules/instruments/sampler/QuenplerDescription.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

namespace ambrin {

using namespace ambrin::test;
namespace fs = std::filesystem;

namespace {

// Both readers share one contract: the return value tells whether the text was understood, and a
// refused text leaves the caller's variables as they were. A range is refused only for a bound
// beyond an int. A bound that cannot be found reads as 0, so "60" without dots gives 0 and 0, not
// 60 and 60.
TEST(QuenplerDescriptionTest, RangesTimesAndGainsReadAsTheirTextsSay)
{
    struct Range
    {
        const char* text;
        std::int32_t low, high;
        bool read;
    } ranges[] = {{"40 .. 84", 40, 84, true},
                  {"60", 0, 0, true},
                  {"1..128", 1, 128, true},
                  {"abcd", 0, 0, true},
                  {"30 ..", 30, 0, true},
                  {"0 .. 2147483647", 0, 2147483647, true},
                  // Beyond an int: refused, the bounds as they were.
                  {"0 .. 2147483648", -1, -1, false},
                  {"99999999999 .. 5", -1, -1, false},
                  {"1 .. 99999999999999999999999", -1, -1, false}};
    for (const Range& r : ranges)
    {
        // Starting from -1 separates a bound left alone by a refusal from one read as 0.
        std::int32_t low = -1, high = -1;
        EXPECT_EQ(ReadQuenplerRange(r.text, low, high), r.read) << r.text;
        EXPECT_EQ(low, r.low) << r.text;
        EXPECT_EQ(high, r.high) << r.text;
    }
    // Gains are capped at 1.0, so +6dB does not give 1.995, and -100dB is exactly 0 instead of
    // 0.00001. Times come out in seconds, held between 0 and 10. A number without its unit is
    // refused in both.
    struct Value
    {
        const char* text;
        bool read;
        double value;
    } gains[] = {{"+6dB", true, 1.0},
                 {"6dB", true, 1.0},
                 {"-120dB", true, 0.0},
                 {"-100dB", true, 0.0},
                 {"-6dB", true, std::pow(10.0, -6.0 / 20.0)},
                 {"-6", false, 0.5}},
      times[] = {{"20ms", true, 0.02}, {"-5ms", true, 0.0}, {"20000ms", true, 10.0}, {"20", false, 0.5}};
    for (const Value& g : gains)
    {
        // None of the accepted texts gives exactly 0.5 (-6dB is about 0.5012), so finding 0.5
        // afterwards shows that a refusal wrote nothing.
        double v = 0.5;
        EXPECT_EQ(ReadQuenplerGain(g.text, v), g.read) << g.text;
        EXPECT_DOUBLE_EQ(v, g.value) << g.text;
    }
    for (const Value& t : times)
    {
        double v = 0.5;
        EXPECT_EQ(ReadQuenplerMilliseconds(t.text, v), t.read) << t.text;
        EXPECT_DOUBLE_EQ(v, t.value) << t.text;
    }
}

// Readers that make groups named in the bank's file name ("a+b.sfz" has groups a and b, each
// with one region whose path names the bank); an EXS path containing "bad" fails.
QuenplerBankReaders StubReaders(std::vector<std::string>* read = nullptr)
{
    // The lambda holds the pointer by value, so the caller's vector has to outlive the readers.
    // The groups come from the name alone; no file is opened or needs to exist.
    auto groupsOf = [read](const std::string& path, SampleGroupList& groups) {
        if (read != nullptr)
            read->push_back(std::filesystem::path(path).filename().string());
        std::string stem = std::filesystem::path(path).stem().string();
        std::size_t from = 0;
        while (from <= stem.size())
        {
            // With no further '+', find gives npos and min turns it into the stem's length. For
            // "a+b": from 0 to 1 is a, from 2 to 3 is b, then from is 4, past the size of 3, and
            // the loop ends.
            const std::size_t to = std::min(stem.find('+', from), stem.size());
            SampleRegion r;
            r.path = path;
            r.keyCenter = 60;
            groups.push_back(SampleGroup{stem.substr(from, to - from), {r}});
            from = to + 1;
        }
    };
    QuenplerBankReaders readers;
    readers.readSfz = groupsOf;
    // The failure returns before groupsOf runs, so a failed EXS neither adds groups nor shows up
    // in the list of files read.
    readers.readExs = [groupsOf](const std::string& path, SampleGroupList& groups) {
        if (path.find("bad") != std::string::npos)
            return false;
        groupsOf(path, groups);
        return true;
    };
    return readers;
}

// Text order matters: a layer finds its program only among groups of the sources above it, and a
// later group of the same name wins over an earlier one. A source that fails stops the reading of
// later sources, but the layers after it are still returned.
TEST(QuenplerDescriptionTest, SourcesAndLayersAreReadInTheirOrder)
{
    TemporaryFolder folder;
    const std::string description = (folder.path() / "inst.txt").string();
    std::vector<std::string> read;
    const std::vector<QuenplerLayer> layers = ReadQuenplerDescription(
        "Harp : Instrument\n{\n"
        "  early : Layer { program : a\n pitch : 40 .. 84 }\n"
        "  source : \"one/a+b.sfz\"\n"
        "  \"stray\" source : \"x.sfz\"\n"
        "  source : \"two/a.EXS\" (ignored)\n"
        "  soft : Layer { program : \"a\"\n pitch : 40 .. 84\n strike : 1 .. 64\n articulation : legato\n"
        "                 gain : -6dB\n delay : 30ms\n attack : 5ms }\n"
        "  other : Layer { program : b\n articulation : staccato }\n"
        "  source : \"three/bad.exs\"\n"
        "  source : \"four/c.sfz\"\n"
        "  late : Layer { program : c }\n"
        "}\n",
        description, StubReaders(&read));
    EXPECT_EQ(read, (std::vector<std::string>{"a+b.sfz", "x.sfz", "a.EXS"})); // none after the failed EXS
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_TRUE(layers[0].regions.empty()); // a program before any source
    EXPECT_EQ(layers[0].pitchLow, 40);
    const QuenplerLayer& soft = layers[1];
    ASSERT_EQ(soft.regions.size(), 1u);
    EXPECT_EQ(std::filesystem::path(soft.regions[0].path).filename(), "a.EXS"); // the last group named a
    // The bank path follows the group that was chosen, so it names a.EXS and not a+b.sfz, which
    // also has a group a.
    EXPECT_EQ(soft.bankPath, soft.regions[0].path);
    EXPECT_EQ(soft.strikeHigh, 64);
    EXPECT_EQ(soft.articulation, 2);
    EXPECT_DOUBLE_EQ(soft.gain, std::pow(10.0, -6.0 / 20.0));
    EXPECT_DOUBLE_EQ(soft.delay, 0.03);
    EXPECT_DOUBLE_EQ(soft.attack, 0.005);
    // Staccato reads as 1 and legato as 2. Group b of the first source is still found, although
    // another source was read after it.
    EXPECT_EQ(layers[2].articulation, 1);
    EXPECT_EQ(layers[2].regions.size(), 1u);
    // Group c would come from four/c.sfz, which stands after the failed EXS and is never read; the
    // layer stays in the result without regions.
    EXPECT_TRUE(layers[3].regions.empty());
}

// The header has to be a name, a colon, the word Instrument and an opening brace. Each refused
// text breaks one of these, apart from the empty one, which has none.
TEST(QuenplerDescriptionTest, OnlyAnInstrumentBlockGivesLayersAndSourcesResolveFromTheDescriptionsFolder)
{
    TemporaryFolder folder;
    const std::string description = (folder.path() / "inst.txt").string();
    const char* refused[] = {
        "Harp : Instruments { x : Layer { program : a } }",
        "Harp Instrument { x : Layer { program : a } }",
        ": Instrument { x : Layer { program : a } }",
        "Harp : Instrument x : Layer { program : a }",
        "",
    };
    for (const char* text : refused)
        EXPECT_TRUE(ReadQuenplerDescription(text, description, StubReaders()).empty()) << text;

    std::vector<std::string> read;
    const std::vector<QuenplerLayer> layers =
        ReadQuenplerDescription("H : Instrument { source : \"../up.sfz\"\n source : \"/etc/abs.sfz\"\n"
                                " source : \"in/side.sfz\"\n a : Layer { program : up }\n"
                                " b : Layer { program : side } }",
                                description, StubReaders(&read));
    EXPECT_EQ(read, (std::vector<std::string>{"up.sfz", "abs.sfz", "side.sfz"}));
    ASSERT_EQ(layers.size(), 2u);
    // The expected paths start from the canonical folder because the temporary folder may be
    // reached through a symbolic link. The ".." has to be resolved away too, since the comparison
    // is on plain strings.
    EXPECT_EQ(layers[0].bankPath, (fs::canonical(folder.path()).parent_path() / "up.sfz").string());
    EXPECT_EQ(layers[1].bankPath, (fs::canonical(folder.path()) / "in/side.sfz").string());
}

// A range cut to an int would cover notes the text does not say: the layer is left out, and
// the refusal names it and its entry.
TEST(QuenplerDescriptionTest, ALayerWhoseRangeIsBeyondAnIntIsLeftOutAndNamed)
{
    // Cut to 32 bits, 4294967296 would become 0 and the strike range 0 .. 1, while 99999999999
    // would become 1215752191 and the pitch range would take in every note from 40 up. The third
    // layer shows that a refusal does not affect its neighbours.
    TemporaryFolder folder;
    const std::string description = (folder.path() / "inst.txt").string();
    std::vector<std::string> refusals;
    const std::vector<QuenplerLayer> layers =
        ReadQuenplerDescription("H : Instrument { source : \"a.sfz\"\n"
                                " wide : Layer { program : a\n pitch : 40 .. 99999999999 }\n"
                                " hard : Layer { program : a\n strike : 4294967296 .. 1 }\n"
                                " fine : Layer { program : a\n pitch : 40 .. 84 } }",
                                description, StubReaders(), &refusals);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].pitchHigh, 84);
    EXPECT_EQ(refusals,
              (std::vector<std::string>{"layer wide: pitch : 40 .. 99999999999 does not fit a 32-bit integer",
                                        "layer hard: strike : 4294967296 .. 1 does not fit a 32-bit integer"}));
}

// ---------------------------------------------------------------------------------------------
// Region lists of consolidated banks

std::string MapLine(char level, int key, const char* end = ",")
{
    // For a key of at most two digits the tail is six characters plus the ending, so a line is 64
    // + 6 = 70 characters without an ending and 71 with the comma.
    char tail[16];
    std::snprintf(tail, sizeof tail, " %02d %02d%s", key, 7, end);
    return std::string(64, level) + tail;
}

// A record holds 66 numbers: the key, the second number of the line, then the 64 levels from index
// 2. Group lines and map lines share one list, so a line's index counts both kinds.
TEST(RegionListTest, GroupAndMapLinesAreReadAndOtherLinesSkipped)
{
    // The text mixes accepted variations (indentation, a carriage return, blanks after the colon,
    // a missing comma) with lines to skip: brackets, plain words and a map line that ends in x
    // instead of a comma. A group name stops at its first colon.
    const std::string text = "  " + MapLine('1', 40) + "\r\nStrings:  \n[\n  " + MapLine('3', 60) + "\n" +
                             MapLine('4', 61, "") + "\n" + MapLine('5', 62, "x") + "\n]\nnot a line\nBrass: two:\n" +
                             MapLine('A', 70) + "\n";
    const std::vector<RegionListLine> lines = ReadRegionList(text);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_FALSE(lines[0].startsGroup);
    EXPECT_EQ(lines[0].record[0], 40);
    EXPECT_EQ(lines[0].record[1], 7);
    EXPECT_TRUE(lines[1].startsGroup);
    EXPECT_EQ(lines[1].groupName, "Strings");
    EXPECT_EQ(lines[2].record[2], 3);
    EXPECT_EQ(lines[3].record[0], 61); // exactly 70 characters
    EXPECT_EQ(lines[4].groupName, "Brass");
    // Levels are hexadecimal digits, so 'A' reads as 10; index 65 is the last of the 64 levels.
    EXPECT_EQ(lines[5].record[65], 10);

    // Regions: the line before any group is ignored; each region takes the last position whose
    // record has its levels; a line matched nowhere keeps an empty region.
    std::map<std::int64_t, int> positions{{256, 2}, {512, 5}, {1024, 2}, {4096, 0}};
    SampleGroupList groups;
    BuildConsolidatedGroups(lines, positions, "/banks/Studio Violas.caf", groups);
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0].regions.size(), 2u);
    EXPECT_EQ(groups[0].regions[0].sampleStart, 1024);
    EXPECT_EQ(groups[0].regions[0].sampleEnd, 1024 + 132300);
    EXPECT_EQ(groups[0].regions[0].keyCenter, 60);
    EXPECT_EQ(groups[0].regions[0].path, "/banks/Studio Violas.caf");
    // No position points at a line with levels of 4. The region is kept with its default values,
    // so a group still has one region for each of its map lines.
    EXPECT_EQ(groups[0].regions[1].path, "");
    EXPECT_EQ(groups[0].regions[1].keyCenter, 0);
    EXPECT_EQ(groups[0].regions[1].gain, 1.0f);
    ASSERT_EQ(groups[1].regions.size(), 1u);
    EXPECT_EQ(groups[1].regions[0].sampleStart, 512);
}

// The index returned counts the group line: G is 0, the line of 2s is 1 and the line of 3s is 2.
// One differing level out of 64 is enough for -1; there is no nearest match.
TEST(RegionListTest, OnlyAnExactFingerprintPicksARecordAndOnlyFiveNamesHaveLists)
{
    const std::vector<RegionListLine> lines =
        ReadRegionList("G:\n" + MapLine('2', 50) + "\n" + MapLine('3', 51) + "\n");
    Fingerprint q{};
    q.fill(3);
    EXPECT_EQ(ExactRecord(q, lines), 2);
    q[5] = 4;
    EXPECT_EQ(ExactRecord(q, lines), -1);
    EXPECT_EQ(ExactRecord(q, ReadRegionList("G:\n")), -1);

    // Level k comes from bin 2k, scaled so that the largest even bin becomes 15: 2 / 6 * 15 = 5
    // for bin 0 and 15 for bin 2. If bin 3 counted, its 1e6 would press both down to 0.
    float magnitudes[512] = {};
    magnitudes[0] = 4.0f;  // x = 2
    magnitudes[2] = 12.0f; // x = 6, the largest even one
    magnitudes[3] = 1e6f;  // odd bins do not count for the scale
    const Fingerprint f = FingerprintOfMagnitudes(magnitudes);
    EXPECT_EQ(f[0], 5);
    EXPECT_EQ(f[1], 15);
    EXPECT_EQ(f[2], 0);
    // With no magnitude at all there is no largest bin to divide by; the result has to be all
    // zeros.
    EXPECT_EQ(FingerprintOfMagnitudes(std::array<float, 512>{}.data()), Fingerprint{});

    for (const char* name : {"Steinway Piano_consolidated.caf", "Vintage Strat_consolidated.caf",
                             "Mellotron_consolidated.caf", "Liverpool_consolidated.caf", "Studio Violas.caf"})
        EXPECT_TRUE(IsConsolidatedBankName(name)) << name;
    // The comparison is case-sensitive: this differs from an accepted name only in its capitals.
    EXPECT_FALSE(IsConsolidatedBankName("studio violas.caf"));
    EXPECT_FALSE(IsConsolidatedBankName("Other.caf"));
}

// The regions as a pass over every stored position for every line would give them: the last
// position whose line has the levels of the region's line.
SampleGroupList RegionsByFullPasses(const std::vector<RegionListLine>& lines,
                                    const std::map<std::int64_t, int>& positions)
{
    // This is the slow but plain reference for BuildConsolidatedGroups. It fills in only the key
    // centre and the start, so path and end cannot be compared against it.
    SampleGroupList groups;
    for (const RegionListLine& line : lines)
    {
        if (line.startsGroup)
        {
            groups.push_back(SampleGroup{line.groupName, {}});
            continue;
        }
        if (groups.empty())
            continue;
        SampleRegion region;
        // The map runs in ascending position and each match overwrites the one before, which
        // leaves the last. The key centre comes from the line the position points at, not from the
        // region's own: if lines with keys 60 and 72 share their levels and the last position
        // points at the second, both regions get 72.
        for (const auto& [position, index] : positions)
            if (index >= 0 && static_cast<std::size_t>(index) < lines.size() &&
                LevelsOf(lines[static_cast<std::size_t>(index)].record) == LevelsOf(line.record))
            {
                region.keyCenter = lines[static_cast<std::size_t>(index)].record[0];
                region.sampleStart = static_cast<std::int32_t>(position);
            }
        groups.back().regions.push_back(region);
    }
    return groups;
}

TEST(RegionListTest, TheIndexAndTheOnePassGroupsAgreeWithFullPassesOnListsWithRepeats)
{
    // Few distinct levels so that many lines share them, and positions pointing at every kind
    // of line: map lines, group lines and indices outside the list.
    std::mt19937 random(7);
    // The generator is seeded once outside the loop, so the rounds differ from each other while a
    // failing one comes back on the next run.
    for (int round = 0; round < 20; ++round)
    {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 60);
        // About one line in five starts a group, and a map line repeats one digit from 0 to 3
        // throughout, so the map lines share at most four sets of levels. Lists that begin with
        // map lines also exercise the lines before any group.
        for (int i = 0; i < count; ++i)
            text += random() % 5 == 0
                        ? std::string("G") + std::to_string(i) + ":\n"
                        : MapLine(static_cast<char>('0' + random() % 4), static_cast<int>(random() % 90)) + "\n";
        const std::vector<RegionListLine> lines = ReadRegionList(text);
        const RegionListIndex index(lines);
        // When several lines share their levels, the index has to pick the same one as the linear
        // search, not just any match.
        for (const RegionListLine& line : lines)
            EXPECT_EQ(index.Find(LevelsOf(line.record)), ExactRecord(LevelsOf(line.record), lines)) << text;
        Fingerprint absent{};
        // The generated map lines have no level above 3, so levels of 9 match none of them.
        absent.fill(9);
        EXPECT_EQ(index.Find(absent), -1);

        std::map<std::int64_t, int> positions;
        // Repeated positions overwrite each other, so fewer than 40 may remain. The indices run
        // from -1 to size + 1: with 60 lines the remainder is 0 to 62, giving -1 to 61, of which
        // -1, 60 and 61 lie outside. The cast to int comes before the subtraction, so that 0
        // becomes -1 instead of wrapping around.
        for (int p = 0; p < 40; ++p)
            positions[256 * static_cast<std::int64_t>(random() % 200)] =
                static_cast<int>(random() % (lines.size() + 3)) - 1;
        SampleGroupList groups;
        BuildConsolidatedGroups(lines, positions, "/banks/Studio Violas.caf", groups);
        const SampleGroupList expected = RegionsByFullPasses(lines, positions);
        // The sizes are asserted, here and for the regions below, because the loops index both
        // lists with the same counter.
        ASSERT_EQ(groups.size(), expected.size()) << text;
        for (std::size_t g = 0; g < groups.size(); ++g)
        {
            ASSERT_EQ(groups[g].regions.size(), expected[g].regions.size()) << text;
            for (std::size_t r = 0; r < groups[g].regions.size(); ++r)
            {
                // Regions without a match are compared too: both sides have to leave them at their
                // defaults.
                EXPECT_EQ(groups[g].regions[r].sampleStart, expected[g].regions[r].sampleStart) << text;
                EXPECT_EQ(groups[g].regions[r].keyCenter, expected[g].regions[r].keyCenter) << text;
            }
        }
    }
}

} // namespace

} // namespace ambrin
