/*
 * Feeds hand-built archives to UnpackZip and checks both the files on disk and the reported
 * result. The archive lies in the very folder it is unpacked into, and a folder named outside,
 * under the same temporary root, is a place that no entry may reach. Entries are handled in order
 * and extraction ends at the first one refused, with the earlier files kept, so several tests put
 * a good entry before the bad one.
 */
#include "shell/ZipUnpacking.h"
#include "tests/support/StoredZip.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ambrin {

namespace fs = std::filesystem;
using ambrin::test::readFile;
using ambrin::test::StoredZip;
using ambrin::test::writeFile;
using ambrin::test::ZipEntrySpec;

namespace {

class ZipUnpackingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(folder);
        fs::create_directories(outside);
    }

    UnpackResult Unpack(const std::string& bytes, const UnpackLimits& limits = {})
    {
        // Each call overwrites pack.zip but leaves files from earlier calls in the folder, so a
        // test that unpacks repeatedly has to remove what it wants to check afresh.
        writeFile(archive, bytes);
        return UnpackZip(archive, folder, limits);
    }

    // Every path below the temporary root, for "nothing outside" checks.
    std::vector<std::string> Everything() const
    {
        std::vector<std::string> paths;
        // The iterator does not follow links to folders, so a link is listed but not what lies
        // behind it.
        for (const auto& entry : fs::recursive_directory_iterator(root.path()))
            paths.push_back(fs::relative(entry.path(), root.path()).string());
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Must stay the first member, because the paths below are built from it in order of
    // declaration.
    ambrin::test::TemporaryFolder root;
    fs::path folder = root / "data/Factory";
    fs::path outside = root / "outside";
    fs::path archive = root / "data/Factory/pack.zip";
};

TEST_F(ZipUnpackingTest, EntriesUnpackBesideTheArchiveWithTheirFolders)
{
    writeFile(folder / "a.patch", "old");
    const UnpackResult result = Unpack(StoredZip({{"a.patch", "first"}, {"sub/", ""}, {"sub/deep/b.patch", "second"}}));
    EXPECT_TRUE(result.complete);
    // Three entries but two files: the folder entry sub/ is not counted. The folder sub/deep is
    // made although no entry names it.
    EXPECT_EQ(result.filesWritten, 2);
    EXPECT_EQ(readFile(folder / "a.patch"), "first") << "an existing file is replaced";
    EXPECT_EQ(readFile(folder / "sub/deep/b.patch"), "second");
}

TEST_F(ZipUnpackingTest, AnEntryThatCouldLeaveTheFolderStopsTheExtraction)
{
    fs::create_symlink(outside, folder / "linked");
    fs::create_directories(folder / "taken");
    struct Case
    {
        const char* name;
        ZipEntrySpec bad;
    };
    // The cases rely on the two folders made above: linked/x would end up in outside, and taken is
    // already a folder.
    const Case cases[] = {
        {"climbing", {"../x", "evil"}},
        {"climbing inside a path", {"sub/../../x", "evil"}},
        {"absolute", {"/tmp/x", "evil"}},
        {"backslash climbing", {"..\\x", "evil"}},
        {"drive letter", {"C:x", "evil"}},
        {"control character", {"a\nb", "evil"}},
        {"through a linked folder", {"linked/x", "evil"}},
        {"a link entry", {"link", outside.string(), true}},
        {"over a folder", {"taken", "evil"}},
        {"empty", {"", "evil"}},
    };
    for (const Case& c : cases)
    {
        // Without this, the file left by the previous case could satisfy the check that earlier
        // entries stay.
        fs::remove(folder / "first.patch");
        const UnpackResult result = Unpack(StoredZip({{"first.patch", "1"}, c.bad, {"after.patch", "3"}}));
        EXPECT_FALSE(result.complete) << c.name;
        EXPECT_EQ(result.stoppedAt, c.bad.name) << c.name;
        EXPECT_EQ(readFile(folder / "first.patch"), "1") << c.name << ": earlier entries stay";
        EXPECT_FALSE(fs::exists(folder / "after.patch")) << c.name;
        // Seen from data/Factory, both ../x and sub/../../x lead to data/x.
        EXPECT_FALSE(fs::exists(root / "data/x")) << c.name;
        EXPECT_TRUE(fs::is_empty(outside)) << c.name;
        // symlink_status looks at the link itself and not at its target, so even a link that leads
        // nowhere would be noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link"))) << c.name;
    }
}

TEST_F(ZipUnpackingTest, AFileOfTheSameNameAsALinkReplacesTheLinkNotItsTarget)
{
    writeFile(outside / "victim", "keep");
    fs::create_symlink(outside / "victim", folder / "a.patch");
    EXPECT_TRUE(Unpack(StoredZip({{"a.patch", "new"}})).complete);
    EXPECT_EQ(readFile(outside / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(folder / "a.patch"));
    EXPECT_EQ(readFile(folder / "a.patch"), "new");
}

TEST_F(ZipUnpackingTest, DamagedArchivesStopWithoutWritingBrokenFiles)
{
    const std::string good = StoredZip({{"a.patch", "first"}, {"b.patch", "second"}});

    // The second entry claims more bytes than it holds (its size field in the directory).
    std::string garbled = good;
    // The last occurrence of the name is in the central directory, where it follows a fixed header
    // of 46 bytes. Byte 24 of that header is the lowest byte of the unpacked size, which becomes
    // 100 although "second" has 6 bytes.
    const std::size_t second = garbled.rfind("b.patch") - 46;
    garbled[second + 24] = 100;
    UnpackResult result = Unpack(garbled);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(readFile(folder / "a.patch"), "first");
    EXPECT_FALSE(fs::exists(folder / "b.patch"));

    // Cut short, the archive has no directory and yields nothing.
    fs::remove(folder / "a.patch");
    // The record that locates the directory is at the very end and takes 22 bytes without a
    // comment, so cutting 30 removes it.
    result = Unpack(good.substr(0, good.size() - 30));
    EXPECT_EQ(result.filesWritten, 0);
    EXPECT_FALSE(fs::exists(folder / "a.patch"));
    for (const std::string& path : Everything())
        EXPECT_EQ(path.find(".part-"), std::string::npos) << "no temporary file left: " << path;
}

TEST_F(ZipUnpackingTest, EntryCountAndUnpackedBytesAreBounded)
{
    UnpackLimits fewEntries;
    fewEntries.maxEntries = 2;
    UnpackResult result = Unpack(StoredZip({{"1", "a"}, {"2", "b"}, {"3", "c"}}), fewEntries);
    EXPECT_EQ(result.filesWritten, 2);
    EXPECT_EQ(result.stoppedAt, "3");

    UnpackLimits fewBytes;
    // The first 6 bytes fit into 10, but 6 + 6 = 12 do not, so y is refused and not even a part of
    // it is left.
    fewBytes.maxTotalBytes = 10;
    result = Unpack(StoredZip({{"x", "123456"}, {"y", "123456"}}), fewBytes);
    EXPECT_EQ(result.filesWritten, 1);
    EXPECT_EQ(result.stoppedAt, "y");
    EXPECT_FALSE(fs::exists(folder / "y"));
}

} // namespace

} // namespace ambrin
