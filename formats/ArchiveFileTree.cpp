/*
 * Keeps a tree of named byte blocks in memory and converts it to and from the archive body. Save
 * serialises the whole tree into one buffer, compresses that and only then hands it to
 * ReplaceFile. Reading takes a body that is already decompressed and moves a single cursor forward
 * through nested ReadTree calls, filling entries as it goes, so a failure leaves a partly filled
 * tree. WriteTree and ReadTree must agree field by field, since nothing in the body allows a
 * reader to skip an unknown field.
 */
#include "formats/ArchiveFileTree.h"

#include "formats/TextCase.h"
#include "platform/FileBytes.h"

#include <zstd.h>

#include <cstring>
#include <new>

namespace ambrin {

namespace {

bool AppendInt32(ByteBuffer& buffer, std::int32_t value)
{
    // Shifting the unsigned value keeps the byte order the same on any machine: 704 is stored as
    // C0 02 00 00.
    const auto u = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(u & 0xffu), static_cast<char>((u >> 8) & 0xffu),
                           static_cast<char>((u >> 16) & 0xffu), static_cast<char>((u >> 24) & 0xffu)};
    return buffer.AppendBytes(bytes, 4);
}

bool ReadInt32(ArchiveCursor& cursor, std::int32_t& value)
{
    // The subtraction is unsigned and relies on position never exceeding size. On failure neither
    // the cursor nor value changes.
    if (cursor.size - cursor.position < 4)
        return false;
    const std::uint8_t* p = cursor.bytes + cursor.position;
    value = static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                                      (std::uint32_t{p[3]} << 24));
    cursor.position += 4;
    return true;
}

// The root's tree is read at depth 0, so an entry on level 64 has its own tree read at depth 64,
// where only a count of 0 or less is accepted.
bool ReadTree(ArchiveFileTree& tree, ArchiveCursor& cursor, int depth)
{
    std::int32_t count = 0;
    if (!ReadInt32(cursor, count))
        return false;
    // Checked after the count, so that a tree read up to the limit reads back whole.
    if (count > 0 && depth >= ArchiveFileTree::kMaxDepth)
        return false;
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::int32_t tag = 0;
        if (!ReadInt32(cursor, tag))
            return false;

        // Without a NUL the name takes the whole rest, so reading the length after it fails; the
        // entry has been created by then and stays.
        const auto* start = cursor.bytes + cursor.position;
        const std::size_t rest = cursor.size - cursor.position;
        const auto* nul = rest > 0 ? static_cast<const std::uint8_t*>(std::memchr(start, 0, rest)) : nullptr;
        const std::size_t nameLength = nul != nullptr ? static_cast<std::size_t>(nul - start) : rest;
        cursor.position += nul != nullptr ? nameLength + 1 : nameLength;
        ArchiveFileTree& entry = tree.Entry(std::string(reinterpret_cast<const char*>(start), nameLength));

        std::int32_t length = 0;
        // The sign is tested before the cast, because a negative length would turn into a huge
        // unsigned one.
        if (!ReadInt32(cursor, length) || length < 0 ||
            static_cast<std::size_t>(length) > cursor.size - cursor.position)
            return false;
        if (!entry.Data()->AppendBytes(cursor.bytes + cursor.position, static_cast<std::size_t>(length)))
            return false;
        cursor.position += static_cast<std::size_t>(length);

        if (!ReadTree(entry, cursor, depth + 1))
            return false;
    }
    return true;
}

bool WriteTree(const ArchiveFileTree& tree, ByteBuffer& buffer)
{
    const auto& entries = tree.Entries();
    if (entries.size() > static_cast<std::size_t>(INT32_MAX) ||
        !AppendInt32(buffer, static_cast<std::int32_t>(entries.size())))
        return false;
    for (const auto& [name, entry] : entries)
    {
        // The || chain fixes the field order (tag, name, length, bytes, subtree) and stops at the
        // first append that fails.
        const ByteBuffer& bytes = entry->Bytes();
        if (!AppendInt32(buffer, ArchiveFileTree::kEntryTag) || !buffer.AppendString(name.c_str()) ||
            !AppendInt32(buffer, bytes.length()) ||
            !buffer.AppendBytes(bytes.data(), static_cast<std::size_t>(bytes.length())) || !WriteTree(*entry, buffer))
            return false;
    }
    return true;
}

} // namespace

ArchiveFileTree& ArchiveFileTree::Entry(const std::string& name)
{
    // For a new name operator[] inserts a null pointer; it is filled at once because the lookups
    // dereference entries without a check.
    auto& slot = entries[name];
    if (!slot)
        slot = std::make_shared<ArchiveFileTree>();
    return *slot;
}

bool ArchiveFileTree::Exists(const std::string& name) const { return entries.count(name) != 0; }

bool ArchiveFileTree::IsDirectory(const std::string& name) const
{
    if (name.empty())
        return false;
    const auto it = entries.find(name);
    return it != entries.end() && it->second->HasContent();
}

std::int32_t ArchiveFileTree::List(std::vector<std::string>& names, bool, const std::string& suffix) const
{
    for (const auto& entry : entries)
        if (EndsWithIgnoringCase(entry.first, suffix))
            names.push_back(entry.first);
    return static_cast<std::int32_t>(names.size());
}

std::shared_ptr<FileTree> ArchiveFileTree::OpenTree(const std::string& name)
{
    // The caller shares ownership with the archive, so changes made through the returned tree show
    // up in a later Save.
    const auto it = entries.find(name);
    return it != entries.end() ? it->second : nullptr;
}

std::shared_ptr<FileTree> ArchiveFileTree::CreateTree(const std::string& name)
{
    // An existing entry is returned with its contents, not cleared. Entry gives only a reference,
    // hence the second lookup for the shared pointer.
    Entry(name);
    return entries.find(name)->second;
}

bool ArchiveFileTree::WriteFile(const std::string& name, const void* bytes, std::int32_t length)
{
    // Checked before Entry, so a refused call creates nothing. Length 0 with null bytes passes and
    // still creates an empty entry.
    if (length < 0 || (length > 0 && bytes == nullptr))
        return false;
    return Entry(name).data.AppendBytes(bytes, static_cast<std::size_t>(length));
}

std::string ArchiveFileTree::ReadFile(const std::string& name, ByteBuffer& out)
{
    const auto it = entries.find(name);
    if (it != entries.end() && it->second->data.length() > 0)
        out.AppendBytes(it->second->data.data(), static_cast<std::size_t>(it->second->data.length()));
    return {};
}

std::string ArchiveFileTree::Save(const std::string& targetPath)
{
    // Built ahead of the try block, so the handler for exhausted memory needs no new string.
    std::string failure = "Could not save archive: " + targetPath;
    std::string compressed;
    try
    {
        ByteBuffer body;
        if (!AppendInt32(body, kMagic) || !AppendInt32(body, kVersion) || !WriteArchiveTree(*this, body))
            return failure;
        const auto size = static_cast<std::size_t>(body.length());
        // compressBound is the worst case for this size; the string is cut to the n bytes really
        // produced below.
        compressed.resize(ZSTD_compressBound(size));
        // The library caps the level at its own maximum.
        const std::size_t n = ZSTD_compress(compressed.data(), compressed.size(), body.data(), size, 100);
        if (ZSTD_isError(n) || n == 0)
            return failure;
        compressed.resize(n);
    }
    catch (const std::bad_alloc&)
    {
        return failure;
    }
    return ReplaceFile(targetPath, compressed.data(), compressed.size());
}

bool WriteArchiveTree(const ArchiveFileTree& tree, ByteBuffer& buffer) { return WriteTree(tree, buffer); }

bool ReadArchiveTree(ArchiveFileTree& tree, ArchiveCursor& cursor)
{
    // Establishes the rule ReadTree depends on: with position 9 and size 8, the remaining size
    // would wrap to a huge number.
    if (cursor.bytes == nullptr || cursor.position > cursor.size)
        return false;
    return ReadTree(tree, cursor, 0);
}

bool IsArchiveBody(const void* bytes, std::size_t size) noexcept
{
    if (bytes == nullptr || size < 4)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    return (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
            (std::uint32_t{p[3]} << 24)) == static_cast<std::uint32_t>(ArchiveFileTree::kMagic);
}

bool ReadArchiveBody(ArchiveFileTree& tree, const void* bytes, std::size_t size)
{
    if (!IsArchiveBody(bytes, size))
        return false;
    // Reading starts at 8, after the two four-byte fields. IsArchiveBody accepts as few as 4
    // bytes, hence the separate size test before the cursor is used.
    ArchiveCursor cursor{static_cast<const std::uint8_t*>(bytes), size, 8};
    if (size < 8)
        return false;
    return ReadArchiveTree(tree, cursor);
}

} // namespace ambrin
