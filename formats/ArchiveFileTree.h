#pragma once

#include "formats/ByteBuffer.h"
#include "formats/FileTree.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

// A file tree held in memory and saved as one archive file: a patch saved as a single file.
// Every entry has its own bytes and its own entries. Two differences from a disk tree are part
// of the contract: writing a name twice appends, and reading gives the stored bytes as they
// are (no decompression, no audio decoding). Entry names are single keys: "a/b" is one key.
//
// Archive file: one zstd frame that records its content size. Its body, all integers int32
// little-endian: magic 704, version 514, then the root's tree. A tree is a count N and N
// entries in ascending byte order of their names; an entry is the tag 1111, the name and a
// NUL, the data length L, L bytes, and the entry's own tree (a leaf has count 0).
class ArchiveFileTree final : public FileTree
{
public:
    static constexpr std::int32_t kMagic = 704;
    static constexpr std::int32_t kVersion = 514;
    static constexpr std::int32_t kEntryTag = 1111;
    // Levels of entries below the root; entries nested deeper end the reading, as damage does.
    static constexpr int kMaxDepth = 64;

    ArchiveFileTree() = default;
    ArchiveFileTree(const ArchiveFileTree&) = delete;
    ArchiveFileTree& operator=(const ArchiveFileTree&) = delete;

    // Compresses the archive at the highest level and writes it to a hidden temporary file
    // beside the target, then renames it over the target. Returns an error text; on failure
    // the target is left as it was and no temporary file remains.
    std::string Save(const std::string& targetPath) override;
    std::string RelativePath() const override { return {}; }
    std::string RootPath() const override { return {}; }
    bool Exists(const std::string& name) const override;
    // Whether the entry has entries of its own.
    bool IsDirectory(const std::string& name) const override;
    // Names, in name order, that end with the suffix (letter case ignored): the pattern is a
    // plain suffix such as ".patch", not a wildcard. The recursive flag is ignored.
    std::int32_t List(std::vector<std::string>& names, bool recursive, const std::string& suffix) const override;
    std::shared_ptr<FileTree> OpenTree(const std::string& name) override;
    std::shared_ptr<FileTree> CreateTree(const std::string& name) override;
    bool HasContent() const override { return !entries.empty(); }
    using FileTree::WriteFile;
    // Appends to the entry's bytes, creating the entry. False only when the bytes do not fit
    // (a negative length, or an entry reaching the byte buffer's size limit).
    bool WriteFile(const std::string& name, const void* bytes, std::int32_t length) override;
    // Appends the entry's bytes; a missing entry is no error and appends nothing.
    std::string ReadFile(const std::string& name, ByteBuffer& out) override;
    ByteBuffer* Data() override { return &data; }
    const ByteBuffer& Bytes() const noexcept { return data; }

    // The entry of that name, created empty when missing.
    ArchiveFileTree& Entry(const std::string& name);
    const std::map<std::string, std::shared_ptr<ArchiveFileTree>>& Entries() const noexcept { return entries; }

private:
    // Ordered by byte values: a name that is a prefix of another comes first.
    std::map<std::string, std::shared_ptr<ArchiveFileTree>> entries;
    ByteBuffer data;
};

// A read position in an archive body.
struct ArchiveCursor
{
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

// Appends the tree's count and entries, recursively. False when the buffer reached its size
// limit (what was appended stays).
bool WriteArchiveTree(const ArchiveFileTree& tree, ByteBuffer& buffer);

// Reads a count and that many entries into tree, merging entries whose name repeats. Every
// field is checked against the end of the body: the first one that does not fit (or a
// negative length, or nesting past kMaxDepth) ends the reading, and what was read stays.
// Returns whether the tree was read whole.
bool ReadArchiveTree(ArchiveFileTree& tree, ArchiveCursor& cursor);

// Whether an archive body starts with the magic; the version is not checked.
bool IsArchiveBody(const void* bytes, std::size_t size) noexcept;

// Reads a whole decompressed archive body (magic, version, root tree) into tree. False when
// the magic is missing (nothing read) or the body is damaged (the entries before the damage
// stay).
bool ReadArchiveBody(ArchiveFileTree& tree, const void* bytes, std::size_t size);

} // namespace ambrin
