/*
 * Builds a whole archive in memory and returns it as a string of bytes. Each entry's header, name
 * and content go straight into one buffer, while its directory record collects in a second that is
 * appended after the last entry, followed by the end record. Names go in exactly as given, with no
 * check or clean-up, and headers and directory repeat the same CRC, size and name length.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ambrin::test {

// A ZIP archive of stored (uncompressed) entries, written byte by byte so that tests can make
// the entries an archiver would refuse to write: climbing names, absolute names, links.
struct ZipEntrySpec
{
    std::string name;
    std::string content; // a link's target for a link
    bool symbolicLink = false;
};

// Bitwise CRC-32, low bit first: `0u - (crc & 1u)` is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch. Empty input gives 0.
inline std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes)
    {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string StoredZip(const std::vector<ZipEntrySpec>& entries)
{
    // Low byte first, whatever the host's byte order: 0x04034b50 through put32 comes out as 50 4b
    // 03 04. Higher bits are dropped, so name lengths and the entry count must stay below 65536.
    const auto put16 = [](std::string& out, std::uint32_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    const auto put32 = [&](std::string& out, std::uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    };
    std::string archive;
    std::string directory;
    for (const ZipEntrySpec& e : entries)
    {
        // Taken before the header is appended, since the directory record must point at the
        // header's first byte.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        const std::uint32_t crc = Crc32(e.content);
        const auto size = static_cast<std::uint32_t>(e.content.size());
        const auto nameLength = static_cast<std::uint32_t>(e.name.size());
        put32(archive, 0x04034b50);
        for (std::uint32_t v : {20u, 0u, 0u, 0u, 33u})
            put16(archive, v);
        put32(archive, crc);
        put32(archive, size);
        put32(archive, size);
        put16(archive, nameLength);
        put16(archive, 0);
        archive += e.name + e.content;

        put32(directory, 0x02014b50);
        for (std::uint32_t v : {0x0314u, 20u, 0u, 0u, 0u, 33u})
            put16(directory, v);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        for (std::uint32_t v : {nameLength, 0u, 0u, 0u, 0u})
            put16(directory, v);
        // The Unix mode sits in the upper 16 bits: 0xA1FF is octal 120777, a link, and 0x81A4 is
        // 100644, a regular file.
        put32(directory, e.symbolicLink ? 0xA1FF0000u : 0x81A40000u);
        put32(directory, offset);
        directory += e.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}

} // namespace ambrin::test
