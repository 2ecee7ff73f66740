/*
 * Pins the byte layout of a saved archive and the way its reader and writer treat the tree in
 * memory. Helpers build the expected bytes by hand, so the writer is checked against the format
 * and not just against the reader. A body is a header of two integers and then a tree: a count,
 * followed by entries that each end with a tree of their own. Save compresses that body with zstd
 * into a file, while the reading tests feed plain bytes straight to ReadArchiveBody. Dump turns a
 * tree into text for comparing.
 */
#include "formats/ArchiveFileTree.h"
#include "formats/Notation.h"
#include "formats/ResourceLoader.h"
#include "tests/formats/ByteBufferText.h"
#include "tests/formats/CompressionTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace std::string_literals;
using ambrin::test::TemporaryFolder;

using ambrin::test::Bytes;

// Four bytes, lowest first: 704 is 0x2C0 and becomes C0 02 00 00. The cast to unsigned keeps the
// shifts well defined for negative values, so -1 gives four FF bytes.
std::string Int32(std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff), static_cast<char>((u >> 16) & 0xff),
            static_cast<char>((u >> 24) & 0xff)};
}

// The magic and the version, eight bytes; the entry count that follows belongs to the tree.
const std::string kHeader = Int32(704) + Int32(514);

// One entry is tag, name with its NUL, data length, data and sub-tree. The default sub-tree is a
// bare count of 0, so Entry("b", "2") is 4 + 2 + 4 + 1 + 4 = 15 bytes.
std::string Entry(const std::string& name, const std::string& data, const std::string& subTree = Int32(0))
{
    return Int32(1111) + name + '\0' + Int32(static_cast<std::int32_t>(data.size())) + data + subTree;
}

// WriteArchiveTree puts out the tree alone, so the header goes in front here to make the result
// comparable with a full body.
std::string Body(const ArchiveFileTree& tree)
{
    ByteBuffer b;
    b.AppendBytes(kHeader.data(), kHeader.size());
    EXPECT_TRUE(WriteArchiveTree(tree, b));
    return Bytes(b);
}

// name=data{children} in name order: two trees with the same dump hold the same entries.
std::string Dump(const ArchiveFileTree& tree)
{
    std::string s;
    for (const auto& [name, entry] : tree.Entries())
        s += name + "=" + Bytes(entry->Bytes()) + "{" + Dump(*entry) + "}";
    return s;
}

bool Read(ArchiveFileTree& tree, const std::string& body) { return ReadArchiveBody(tree, body.data(), body.size()); }

// The decompressed body of a saved archive, read as the loader reads it.
std::string SavedBody(const std::filesystem::path& file)
{
    const std::string frame = ambrin::test::readFile(file);
    EXPECT_EQ(ResourceKindOf("patch", frame.data(), frame.size()), kResourceZstd) << "content size recorded";
    ByteBuffer body;
    EXPECT_EQ(DecodeZstdResource(frame.data(), frame.size(), body), "");
    return Bytes(body);
}

TEST(ArchiveFormat, EmptyArchiveIsTheMagicTheVersionAndACountOfZero)
{
    TemporaryFolder folder;
    ArchiveFileTree tree;
    EXPECT_EQ(tree.Save((folder / "empty.patch").string()), "");
    EXPECT_EQ(SavedBody(folder / "empty.patch"), "\xC0\x02\0\0\x02\x02\0\0\0\0\0\0"s);

    // Decoding with the command-line tool as well shows that the file is readable outside this
    // program's own decoder.
    if (ambrin::test::HaveTool("zstd"))
    {
        const auto out = folder / "body";
        ASSERT_TRUE(
            ambrin::test::Run("zstd -dcq '" + (folder / "empty.patch").string() + "' > '" + out.string() + "'"));
        EXPECT_EQ(ambrin::test::readFile(out), "\xC0\x02\0\0\x02\x02\0\0\0\0\0\0"s);
    }
}

TEST(ArchiveFormat, EntriesAreWrittenInByteOrderWithTheirOwnTrees)
{
    ArchiveFileTree two;
    two.WriteFile("b", "2", 1);
    two.WriteFile("a", "1", 1);
    // The first entry is spelled out without the Entry helper, so the helper's layout is checked
    // too: 57 04 00 00 is the tag 1111. "b" was written first but comes second.
    EXPECT_EQ(Body(two), kHeader + "\x02\0\0\0"s + "\x57\x04\0\0a\0"s + Int32(1) + "1" + Int32(0) + Entry("b", "2"));

    ArchiveFileTree tree;
    tree.WriteFile("b", "BB", 2);
    tree.WriteFile("a", "x", 1);
    tree.WriteFile("ab", "", 0);                 // "a" is a prefix of "ab" and comes first
    tree.WriteFile("B", "upper", 5);             // capitals sort before small letters
    tree.CreateTree("a")->WriteFile("", "e", 1); // an empty name is a single NUL

    const std::string expected = kHeader + Int32(4) + Entry("B", "upper") + Entry("a", "x", Int32(1) + Entry("", "e")) +
                                 Entry("ab", "") + Entry("b", "BB");
    EXPECT_EQ(Body(tree), expected);
    // Offset 12 skips magic, version and count, four bytes each, and lands on the tag of the first
    // entry.
    EXPECT_EQ(expected.substr(12, 6), "\x57\x04\0\0B\0"s);

    ArchiveFileTree back;
    EXPECT_TRUE(Read(back, expected));
    EXPECT_EQ(Dump(back), Dump(tree));
    EXPECT_EQ(Dump(back), "B=upper{}a=x{=e{}}ab={}b=BB{}");
}

TEST(ArchiveFormat, SaveRoundTripsThroughTheLoaderAndReplacesTheTargetWhole)
{
    TemporaryFolder folder;
    const auto target = folder / "song.patch";
    ambrin::test::writeFile(target, "an older, longer file that must not survive in part");
    ::chmod(target.c_str(), 0640);

    ArchiveFileTree tree;
    const std::string big = ambrin::test::RandomBytes(300000, 7);
    tree.WriteFile("song.patch", "song : Patch { }", 16);
    tree.CreateTree("song")->WriteFile("rec 1.wav", big.data(), static_cast<std::int32_t>(big.size()));
    ASSERT_EQ(tree.Save(target.string()), "");

    ArchiveFileTree back;
    EXPECT_TRUE(Read(back, SavedBody(target)));
    EXPECT_EQ(Dump(back), Dump(tree));

    struct stat info
    {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    // Only the target is left: the temporary file was renamed over it.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"song.patch"});
}

// Save returns an empty string on success and a message otherwise, so each failure is checked as
// "not empty" and then by what the folder holds. The failures share one folder, and the listing at
// the end looks for leftovers once for all of them.
TEST(ArchiveFormat, AFailedSaveReportsItAndKeepsWhatWasThere)
{
    TemporaryFolder folder;
    ArchiveFileTree tree;
    tree.WriteFile("x.patch", "x", 1);

    // A folder at the target stays a folder.
    std::filesystem::create_directories(folder / "taken.patch" / "inside");
    EXPECT_NE(tree.Save((folder / "taken.patch").string()), "");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.patch" / "inside"));

    // A missing parent folder: nothing is made.
    EXPECT_NE(tree.Save((folder / "missing" / "x.patch").string()), "");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    EXPECT_NE(tree.Save(""), "");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"taken.patch"}) << "no temporary file stays behind";
}

TEST(ArchiveFileTree, WritesAppendAndReadsGiveTheStoredBytes)
{
    ArchiveFileTree tree;
    EXPECT_FALSE(tree.HasContent());
    EXPECT_TRUE(tree.WriteFile("state.bin", "ab", 2));
    ByteBuffer more;
    more.AppendBytes("cd", 2);
    // A second write to the same name adds to the entry: "ab" and "cd" become "abcd".
    EXPECT_TRUE(tree.WriteFile("state.bin", more));
    EXPECT_FALSE(tree.WriteFile("bad", "x", -1));
    EXPECT_FALSE(tree.Exists("bad"));
    EXPECT_TRUE(tree.HasContent());

    ByteBuffer out;
    out.AppendBytes(">", 1);
    EXPECT_EQ(tree.ReadFile("state.bin", out), "");
    EXPECT_EQ(Bytes(out), ">abcd") << "appended, as stored";
    EXPECT_EQ(tree.ReadFile("missing", out), "") << "a missing entry is no error";
    EXPECT_EQ(Bytes(out), ">abcd");

    // Stored compressed bytes come back compressed: an archive decodes nothing.
    const std::string frame = ambrin::test::ZstdFrame("plain");
    tree.WriteFile("x.zst", frame.data(), static_cast<std::int32_t>(frame.size()));
    ByteBuffer raw;
    tree.ReadFile("x.zst", raw);
    EXPECT_EQ(Bytes(raw), frame);
}

TEST(ArchiveFileTree, SubTreesAreOwnEntriesFoundByExactName)
{
    ArchiveFileTree tree;
    EXPECT_EQ(tree.OpenTree("song"), nullptr);
    EXPECT_FALSE(tree.IsDirectory("song"));
    // CreateTree makes the entry at once, and later calls return the same one. It counts as a
    // directory only when it has entries of its own, and a write through this pointer shows in the
    // parent.
    auto song = tree.CreateTree("song");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(tree.OpenTree("song"), song) << "the archive's own entry, not a copy";
    EXPECT_EQ(tree.CreateTree("song"), song);
    EXPECT_FALSE(tree.IsDirectory("song")) << "no entries of its own yet";
    song->WriteFile("a/b.txt", "1", 1);
    EXPECT_TRUE(tree.IsDirectory("song"));
    EXPECT_FALSE(tree.IsDirectory(""));
    EXPECT_TRUE(song->Exists("a/b.txt")) << "a name with a slash is one key";
    EXPECT_EQ(song->OpenTree("a"), nullptr);
    EXPECT_EQ(Bytes(*song->Data()), "");
    EXPECT_EQ(tree.RootPath(), "");
    EXPECT_EQ(tree.RelativePath(), "");
}

TEST(ArchiveFileTree, ListMatchesAPlainSuffixIgnoringCase)
{
    ArchiveFileTree tree;
    for (const char* name : {"x.patch", "Y.PATCH", "notes.txt", "patch", "z.patch.bak"})
        tree.WriteFile(name, "1", 1);
    tree.CreateTree("x.patch")->WriteFile("inner.patch", "1", 1);

    std::vector<std::string> names{"kept"};
    // The result is the length of the whole list, not the number of matches: "kept" and two names
    // make 3. "patch" fails for want of the dot, "z.patch.bak" because the suffix is not at its
    // end.
    EXPECT_EQ(tree.List(names, true, ".PATCH"), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Y.PATCH", "x.patch"})) << "byte order, no recursion";
    names.clear();
    EXPECT_EQ(tree.List(names, false, "*.patch"), 0) << "not a wildcard";
}

TEST(ArchiveFileTree, ReadNotationParsesAnEntry)
{
    ArchiveFileTree tree;
    const std::string text = "song : Patch { host 34 : Settings { } }";
    tree.WriteFile("song.patch", text.data(), static_cast<std::int32_t>(text.size()));
    const auto node = tree.ReadNotation("song.patch");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text, "song");
    EXPECT_EQ(node->typeWord, "Patch");
    EXPECT_EQ(tree.ReadNotation("missing"), nullptr);
}

// Reading returns false yet keeps what it had stored. An entry appears as soon as its name is
// read, which is why "c" exists without data when its length is -1, or is 50 with 5 bytes left; a
// tag cut in half yields no entry. A count of 1000 with two entries present is damage too, but
// both stay.
TEST(ArchiveReading, DamageKeepsTheEntriesBeforeIt)
{
    const std::string good = Entry("a", "1") + Entry("b", "22");
    struct Case
    {
        const char* what;
        std::string body;
        const char* dump;
    };
    const Case cases[] = {
        {"last length runs past the end", kHeader + Int32(3) + good + Int32(1111) + "c\0"s + Int32(50) + "short",
         "a=1{}b=22{}c={}"},
        {"negative length", kHeader + Int32(3) + good + Int32(1111) + "c\0"s + Int32(-1), "a=1{}b=22{}c={}"},
        {"count promises more", kHeader + Int32(1000) + good, "a=1{}b=22{}"},
        {"name without NUL is the rest", kHeader + Int32(3) + good + Int32(1111) + "tail", "a=1{}b=22{}tail={}"},
        {"tag cut short", kHeader + Int32(3) + good + "\x57\x04", "a=1{}b=22{}"},
        {"sub-tree count missing", kHeader + Int32(1) + Int32(1111) + "a\0"s + Int32(1) + "1", "a=1{}"},
    };
    for (const Case& c : cases)
    {
        ArchiveFileTree tree;
        EXPECT_FALSE(Read(tree, c.body)) << c.what;
        EXPECT_EQ(Dump(tree), c.dump) << c.what;
    }

    // A count of zero or below is a complete tree.
    for (std::int32_t count : {0, -5})
    {
        ArchiveFileTree tree;
        EXPECT_TRUE(Read(tree, kHeader + Int32(count)));
        EXPECT_FALSE(tree.HasContent());
    }
}

TEST(ArchiveReading, RepeatedNamesMergeAndTheVersionIsNotChecked)
{
    // Version 1 instead of 514 makes no difference. The two "a" entries become one: the data is
    // joined in reading order, "12" and "34" to "1234", and the children x and y end up side by
    // side.
    const std::string body = Int32(704) + Int32(1) + Int32(2) + Entry("a", "12", Int32(1) + Entry("x", "X")) +
                             Entry("a", "34", Int32(1) + Entry("y", "Y"));
    ArchiveFileTree tree;
    EXPECT_TRUE(Read(tree, body));
    EXPECT_EQ(Dump(tree), "a=1234{x=X{}y=Y{}}");

    ArchiveFileTree wrong;
    EXPECT_FALSE(Read(wrong, Int32(705) + Int32(514) + Int32(0))) << "no archive without the magic";
    EXPECT_FALSE(Read(wrong, "\xC0\x02"s));
}

// Cuts the body at every length and expects failure at each but the full one, since a shorter body
// lacks part of the header, a count or some promised data. Each length gets a new tree, because
// reading into a used one would merge the entries.
TEST(ArchiveReading, EveryTruncationStopsInsideTheBody)
{
    ArchiveFileTree tree;
    tree.WriteFile("song.patch", "text", 4);
    tree.CreateTree("song")->WriteFile("plugin 5.bin", "state", 5);
    tree.CreateTree("song")->CreateTree("deeper")->WriteFile("z", "zz", 2);
    const std::string body = Body(tree);

    for (std::size_t n = 0; n <= body.size(); ++n)
    {
        // An exact-size copy, so that a read past the end is caught under the sanitizer.
        const std::vector<char> cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
        ArchiveFileTree back;
        EXPECT_EQ(ReadArchiveBody(back, cut.data(), cut.size()), n == body.size()) << n;
        if (n == body.size())
        {
            EXPECT_EQ(Dump(back), Dump(tree));
        }
    }
}

TEST(ArchiveReading, NestingDeeperThanTheLimitEndsTheReading)
{
    // Builds from the inside out: starting at an empty tree, each round wraps the last result as
    // the only child of an entry "n". So nested(2) is the header, two entries and a final count of
    // 0.
    auto nested = [](int levels) {
        std::string tree = Int32(0);
        for (int i = 0; i < levels; ++i)
            tree = Int32(1) + Entry("n", "", tree);
        return kHeader + tree;
    };
    // Follows the first child down, which is enough here as each level has just one. HasContent is
    // asked first because begin() of an empty container may not be dereferenced.
    auto depth = [](const ArchiveFileTree& tree) {
        int d = 0;
        for (const ArchiveFileTree* t = &tree; t->HasContent(); t = t->Entries().begin()->second.get())
            ++d;
        return d;
    };

    ArchiveFileTree ok;
    EXPECT_TRUE(Read(ok, nested(ArchiveFileTree::kMaxDepth)));
    EXPECT_EQ(depth(ok), ArchiveFileTree::kMaxDepth);

    // One level too many fails but leaves the entry at the limit, now without children, so writing
    // the tree gives the same bytes as a body nested exactly to the limit.
    ArchiveFileTree deeper;
    EXPECT_FALSE(Read(deeper, nested(ArchiveFileTree::kMaxDepth + 1)));
    EXPECT_EQ(Body(deeper), nested(ArchiveFileTree::kMaxDepth)) << "what was read writes back readable";

    ArchiveFileTree deep;
    EXPECT_FALSE(Read(deep, nested(1000)));
    EXPECT_EQ(depth(deep), ArchiveFileTree::kMaxDepth);
}

} // namespace

} // namespace ambrin
