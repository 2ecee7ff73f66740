// The EXS reader on generated instruments in both byte orders: zones, groups and samples become
// regions; damaged size fields, short chunks and wrong signatures give false and nothing.

#include "modules/instruments/banks/ExsReader.h"
#include "tests/modules/instruments/banks/ExsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Builds EXS instruments byte by byte with ExsWriter, stores them in a temporary folder and
// compares the groups and regions that ParseEXS returns. Write turns a writer's bytes into a file
// and gives its path, while Basic and BasicZone supply a small valid instrument that tests vary or
// damage. The damaged variants go to ParseEXSData straight from memory. GoogleTest creates a new
// fixture for each test, so each has a folder of its own; inside one test, writes under the
// default name share one path.
class ExsReaderTest : public ::testing::Test
{
protected:
    std::string Write(const ExsWriter& w, const std::string& name = "bank.exs")
    {
        const std::filesystem::path p = folder / name;
        writeFile(p, std::string(w.bytes.begin(), w.bytes.end()));
        return p.string();
    }

    // The instrument of the basic case: one group, one sample, one zone.
    ExsWriter Basic(const std::string& signature, ExsZone zone)
    {
        // The zone's default indices are 0, so it refers to this one group and this one sample.
        ExsWriter w(signature);
        w.Group("G");
        w.Sample("C3.wav", (folder / "exs").string());
        w.Zone(zone);
        return w;
    }

    static ExsZone BasicZone()
    {
        ExsZone z;
        z.keyCenter = 60;
        // As a signed byte 0xF4 is 244 - 256 = -12, and 10^(-12/20) = 0.2512 is the gain expected
        // below.
        z.volume = 0xF4;
        z.loKey = 48;
        z.hiKey = 72;
        z.end = 1000;
        z.loopStart = 100;
        // Lies past the zone's end of 1000 so that the reader has to shorten the loop.
        z.loopEnd = 5000;
        z.loopOn = true;
        return z;
    }

    TemporaryFolder folder;
};

TEST_F(ExsReaderTest, AZoneBecomesARegionOfItsGroupInBothByteOrders)
{
    SampleGroupList little, big;
    // The same four signature letters in reverse order mark the big-endian file.
    ASSERT_TRUE(ParseEXS(Write(Basic("TBOS", BasicZone())), little));
    ASSERT_TRUE(ParseEXS(Write(Basic("SOBT", BasicZone()), "big.exs"), big));
    ASSERT_EQ(little.size(), 1u);
    EXPECT_EQ(little[0].name, "G");
    ASSERT_EQ(little[0].regions.size(), 1u);
    const SampleRegion& r = little[0].regions[0];
    EXPECT_EQ(r.path, (folder / "exs").string() + "/C3.wav");
    EXPECT_EQ(r.keyCenter, 60);
    EXPECT_NEAR(r.gain, 0.2512f, 1e-4f);
    EXPECT_EQ(r.loKey, 48);
    EXPECT_EQ(r.hiKey, 72);
    EXPECT_EQ(r.loVel, 0);
    EXPECT_EQ(r.hiVel, 127);
    EXPECT_EQ(r.sampleStart, 0);
    EXPECT_EQ(r.sampleEnd, 1000);
    EXPECT_EQ(r.loopStart, 100);
    EXPECT_EQ(r.loopEnd, 1000); // cut to the sample's end
    // Parsing fills in the path but loads no audio: C3.wav does not even exist in this test, and
    // the rate and the sample pointer stay empty.
    EXPECT_EQ(r.sampleRate, 0.0f);
    EXPECT_EQ(r.leftSamples, nullptr);

    ASSERT_EQ(big.size(), 1u);
    ASSERT_EQ(big[0].regions.size(), 1u);
    const SampleRegion& b = big[0].regions[0];
    EXPECT_EQ(big[0].name, little[0].name);
    EXPECT_EQ(b.path, r.path);
    EXPECT_EQ(
        std::tie(b.keyCenter, b.loKey, b.hiKey, b.loVel, b.hiVel, b.sampleStart, b.sampleEnd, b.loopStart, b.loopEnd),
        std::tie(r.keyCenter, r.loKey, r.hiKey, r.loVel, r.hiVel, r.sampleStart, r.sampleEnd, r.loopStart, r.loopEnd));
    EXPECT_EQ(b.gain, r.gain);
}

TEST_F(ExsReaderTest, ZoneFieldsGiveGainLoopsAndPaths)
{
    struct Case
    {
        const char* what;
        ExsZone zone;
        float gain;
        int loopStart, loopEnd;
        bool knownSample;
    };
    // Each zone starts with a loop from 100 to 500. The flag is off by default, so rows that leave
    // it alone expect 0 and 0.
    const auto zone = [](auto change) {
        ExsZone z;
        z.loopStart = 100;
        z.loopEnd = 500;
        change(z);
        return z;
    };
    // Volume is in decibels: 40 is held at 32, giving 10^(32/20) = 39.81. At -99 a tiny gain of
    // about 0.0000112 remains, while -100 is exactly 0.
    const Case cases[] = {
        {"volume 40 counts as 32", zone([](ExsZone& z) { z.volume = 40; }), 39.81f, 0, 0, true},
        {"volume -100 is silence", zone([](ExsZone& z) { z.volume = -100; }), 0.0f, 0, 0, true},
        {"volume -99", zone([](ExsZone& z) { z.volume = -99; }), std::pow(10.0f, -4.95f), 0, 0, true},
        {"loop flag cleared keeps no loop", zone([](ExsZone& z) { z.loopOn = false; }), 1.0f, 0, 0, true},
        {"loop inside the sample", zone([](ExsZone& z) { z.loopOn = true; }), 1.0f, 100, 500, true},
        {"sample index past the list", zone([](ExsZone& z) { z.sample = 1; }), 1.0f, 0, 0, false},
        {"negative sample index", zone([](ExsZone& z) { z.sample = -1; }), 1.0f, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SampleGroupList groups;
        ASSERT_TRUE(ParseEXS(Write(Basic("JBOS", c.zone)), groups));
        ASSERT_EQ(groups.at(0).regions.size(), 1u);
        const SampleRegion& r = groups[0].regions[0];
        // The tolerance follows the gain, with a floor of 1e-7 for tiny ones, which is still fine
        // enough to tell volume -99 from silence.
        EXPECT_NEAR(r.gain, c.gain, 1e-3f * std::max(c.gain, 1e-4f));
        EXPECT_EQ(r.loopStart, c.loopStart);
        EXPECT_EQ(r.loopEnd, c.loopEnd);
        // An unknown sample leaves folder and file name empty, so only the separator remains.
        EXPECT_EQ(r.path, c.knownSample ? (folder / "exs").string() + "/C3.wav" : "/");
    }
}

TEST_F(ExsReaderTest, ZonesJoinTheirGroupsInFileOrderAndStrayGroupIndicesAreDropped)
{
    ExsWriter w("SOBJ");
    w.Group("A");
    w.Sample("one.wav", "/s");
    ExsZone z;
    // Group 1 is B, whose chunk is written after the zones, so indices can be resolved only once
    // the whole file has been read. 5 and -1 match no group, and their zones disappear without
    // making the parse fail.
    for (const auto& [group, key] : {std::pair{1, 10}, {0, 20}, {5, 30}, {1, 40}, {-1, 50}})
    {
        z.group = group;
        z.keyCenter = key;
        w.Zone(z);
    }
    w.Group("B");
    w.Group("Empty");
    SampleGroupList groups(1); // what the list held stays
    ASSERT_TRUE(ParseEXS(Write(w), groups));
    // One entry held before plus three from the file, so the file's group 0 is at index 1.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[1].name, "A");
    EXPECT_EQ(groups[2].name, "B");
    EXPECT_EQ(groups[3].name, "Empty");
    ASSERT_EQ(groups[1].regions.size(), 1u);
    EXPECT_EQ(groups[1].regions[0].keyCenter, 20);
    ASSERT_EQ(groups[2].regions.size(), 2u);
    EXPECT_EQ(groups[2].regions[0].keyCenter, 10);
    EXPECT_EQ(groups[2].regions[1].keyCenter, 40);
    EXPECT_TRUE(groups[3].regions.empty());
}

TEST_F(ExsReaderTest, SampleChunksOfEachLengthGiveFolderAndFileName)
{
    ExsWriter w;
    w.Group("G");
    w.Sample("short name.wav", "/a");
    // Chunks of 592 and 600 carry a separate file name, which wins over the chunk name.
    w.Sample("chunk name", "/b", 592, "long file.aif");
    w.Sample("chunk name", "/c", 600, "\xE9t\xE9.wav  ");
    ExsZone z;
    for (int s = 0; s < 3; ++s)
    {
        z.sample = s;
        // Zones of 120 bytes read like the usual 104; 100 counts as damage in a later test.
        w.Zone(z, 120);
    }
    SampleGroupList groups;
    ASSERT_TRUE(ParseEXS(Write(w), groups));
    ASSERT_EQ(groups.at(0).regions.size(), 3u);
    EXPECT_EQ(groups[0].regions[0].path, "/a/short name.wav");
    EXPECT_EQ(groups[0].regions[1].path, "/b/long file.aif");
    EXPECT_EQ(groups[0].regions[2].path, "/c/\xC3\xA9t\xC3\xA9.wav"); // Latin-1 as UTF-8, blanks trimmed
}

TEST_F(ExsReaderTest, OldLibraryFoldersMoveOnlyWhenTheSampleIsMissingThere)
{
    const std::string old = (folder / "Library/GarageBand/Strings").string();
    std::filesystem::create_directories(old);
    writeFile(old + "/here.wav", "x");
    ExsWriter w;
    w.Group("G");
    w.Sample("here.wav", old);
    w.Sample("gone.wav", old);
    ExsZone z;
    w.Zone(z);
    z.sample = 1;
    w.Zone(z);
    SampleGroupList groups;
    ASSERT_TRUE(ParseEXS(Write(w), groups));
    ASSERT_EQ(groups.at(0).regions.size(), 2u);
    EXPECT_EQ(groups[0].regions[0].path, old + "/here.wav");
    // Nothing was created under the new folder either: the path is rewritten because the old file
    // is missing, not because a new one was found.
    EXPECT_EQ(groups[0].regions[1].path,
              (folder / "Library/Application Support/GarageBand/Strings").string() + "/gone.wav");
}

TEST_F(ExsReaderTest, LargeSizesCorrectedBy32768AreReadAsTheirBodies)
{
    // The size field says 32768 more than the 16 bytes that follow. Unless the reader subtracts
    // it, the next chunk would be sought far past the end of the file.
    ExsWriter w("TBOS", 32768 + 16);
    w.Chunk(0x02000000, "G", 40, 32768 + 40);
    ExsZone z;
    z.keyCenter = 61;
    const std::size_t zone = w.bytes.size();
    w.Zone(z);
    // Zone wrote the true size of 104, so the field, four bytes into the chunk, is overwritten
    // afterwards.
    w.Put32(zone + 4, 32768 + 104);
    SampleGroupList groups;
    ASSERT_TRUE(ParseEXS(Write(w), groups));
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].regions.size(), 1u);
    EXPECT_EQ(groups[0].regions[0].keyCenter, 61);
    EXPECT_EQ(groups[0].regions[0].path, "/");
}

TEST_F(ExsReaderTest, EmptyInstrumentsAndTrailingBytesAreValid)
{
    // 70 bytes are fewer than one 84-byte chunk head, but the signature at offset 16 is there, so
    // this counts as an instrument without groups.
    std::vector<std::uint8_t> tiny(70, 0);
    std::copy_n("JBOS", 4, tiny.begin() + 16);
    writeFile(folder / "tiny.exs", std::string(tiny.begin(), tiny.end()));
    SampleGroupList groups;
    EXPECT_TRUE(ParseEXS((folder / "tiny.exs").string(), groups));
    EXPECT_TRUE(groups.empty());

    ExsWriter w = Basic("TBOS", BasicZone());
    w.bytes.resize(w.bytes.size() + 84, 0xFF); // too short to hold another chunk
    // Taken as a chunk, these bytes would give a size of -1, which is refused as damage in the
    // next test.
    EXPECT_TRUE(ParseEXS(Write(w), groups));
    EXPECT_EQ(groups.size(), 1u);
}

// Each damage gives false, appends nothing and ends the walk.
TEST_F(ExsReaderTest, DamagedFilesGiveFalseAndNothing)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    const auto damaged = [&](const char* what, auto change) {
        ExsWriter w = Basic("TBOS", BasicZone());
        change(w);
        cases.push_back({what, w.bytes});
    };
    // The header chunk takes 84 + 16 bytes, so 84 + 16 + 4 is the size field of the first chunk
    // after it.
    damaged("negative size", [](ExsWriter& w) { w.Put32(84 + 16 + 4, -5); });
    damaged("size past the file", [](ExsWriter& w) { w.Put32(84 + 16 + 4, 0x7FFFFFF0); });
    damaged("header size past the file", [](ExsWriter& w) { w.Put32(4, 0x7FFFFFFF); });
    {
        ExsWriter w("TBOS", 32768 + 16);
        // Even after 32768 is subtracted, 0x7FFF0000 bytes are far more than the file holds.
        w.Chunk(0x02000000, "G", 16, 32768 + 0x7FFF0000);
        cases.push_back({"corrected size past the file", w.bytes});
    }
    damaged("last chunk cut short",
            [](ExsWriter& w) { w.bytes.resize(std::max<std::size_t>(w.bytes.size(), 10) - 10); });
    // A valid zone stands before the short one, so this also shows that groups read earlier are
    // not handed over when a later chunk fails.
    damaged("short zone", [](ExsWriter& w) {
        ExsZone z;
        w.Zone(z, 100);
    });
    damaged("sample chunk of another length", [](ExsWriter& w) { w.Sample("x.wav", "/x", 400); });
    damaged("no signature", [](ExsWriter& w) { w.bytes[16] = 'X'; });
    // The signature takes bytes 16 to 19, and these 18 bytes end in the middle of it.
    cases.push_back({"shorter than the signature", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'B'}});
    cases.push_back({"empty", {}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Two entries beforehand show that a failed parse neither adds to the list nor clears it.
        SampleGroupList groups(2);
        EXPECT_FALSE(ParseEXSData(c.bytes.data(), c.bytes.size(), groups, {}));
        EXPECT_EQ(groups.size(), 2u);
    }
    SampleGroupList groups;
    // An empty path, a missing file and a folder are refused alike.
    for (const std::string& path : {std::string(), (folder / "missing.exs").string(), folder.path().string()})
        EXPECT_FALSE(ParseEXS(path, groups)) << path;
    EXPECT_TRUE(groups.empty());
}

TEST(ExsFixedStringTest, FieldsEndAtTheirFirstNulAndCutFieldsAreEmpty)
{
    // Blanks and tabs before the zero byte are trimmed, giving "ab". Offset 5 with length 3 ends
    // exactly at the data's 8 bytes and needs no zero byte; length 4 would pass the end and gives
    // an empty text, not a shortened one.
    const unsigned char data[] = {'a', 'b', ' ', '\t', 0, 'z', 'q', 0xE4};
    EXPECT_EQ(ReadFixedString(data, sizeof data, 0, 8), "ab");
    EXPECT_EQ(ReadFixedString(data, sizeof data, 5, 3), "zq\xC3\xA4");
    EXPECT_EQ(ReadFixedString(data, sizeof data, 5, 4), "");
    EXPECT_EQ(ReadFixedString(data, sizeof data, 9, 1), "");
    EXPECT_EQ(ReadFixedString(data, sizeof data, 8, 0), "");
}

} // namespace

} // namespace ambrin
