/*
 * Turns the bytes of an EXS instrument into sample groups. ParseEXS loads the file and
 * ParseEXSData walks its chunks, gathering zones, group names and samples in separate lists. Zones
 * are joined to groups and samples by index after the walk, so the chunks may come in any order.
 * ExsBytes makes the bounds-checked reads, and its byte order must be set from the signature
 * before the first integer is read. The result is built in a local list and moved to the caller's
 * at the very end, which keeps that list unchanged when the walk fails.
 */
#include "modules/instruments/banks/ExsReader.h"

#include "platform/FileBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace ambrin {

namespace {

// A chunk is this header plus its body, and the size field at offset 4 counts the body alone.
constexpr std::int64_t kChunkHeader = 84;
// Keeps ReadZone inside its chunk: its last field ends at 180, and 84 + 104 = 188.
constexpr std::int64_t kZoneMinimumBody = 104;
// Taken off a body size when both that size and the first chunk's exceed it: a stored 33104 then
// means 33104 - 32768 = 336.
constexpr std::int32_t kSizeOffset = 32768;

// Reads integers in the file's byte order; a field cut off by the end of the data reads 0.
class ExsBytes
{
public:
    ExsBytes(const unsigned char* d, std::size_t n) : data(d), size(n) {}

    void SetBigEndian(bool big) noexcept { bigEndian = big; }

    std::int32_t Int32(std::int64_t offset) const noexcept
    {
        // The negative test comes first, since the cast would turn a negative offset into a huge
        // one.
        if (offset < 0 || static_cast<std::uint64_t>(offset) + 4 > size)
            return 0;
        const unsigned char* p = data + offset;
        // Put together byte by byte, so neither the host's byte order nor the alignment of p
        // matters.
        const std::uint32_t v =
            bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                      : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
        return static_cast<std::int32_t>(v);
    }
    std::uint8_t Byte(std::int64_t offset) const noexcept
    {
        return offset >= 0 && static_cast<std::uint64_t>(offset) < size ? data[offset] : 0;
    }
    // Sign-extended: byte 0xFF reads as -1, which lets volumes go below zero.
    std::int32_t Int8(std::int64_t offset) const noexcept { return static_cast<std::int8_t>(Byte(offset)); }
    std::string Text(std::int64_t offset, std::size_t count) const
    {
        return offset < 0 ? std::string() : ReadFixedString(data, size, static_cast<std::size_t>(offset), count);
    }

    // Not owned: the caller's bytes must outlive this reader.
    const unsigned char* data;
    std::size_t size;

private:
    bool bigEndian = false;
};

// Numbers as the file has them. Group and sample are zero-based positions among the chunks of
// their kind and may be out of range, so they are checked where they are used.
struct Zone
{
    std::int32_t keyCenter, volume, loKey, hiKey, loVel, hiVel;
    std::int32_t start, end, loopStart, loopEnd;
    bool loopOn;
    std::int32_t group, sample;
};

struct Sample
{
    std::string folder;
    std::string file;
};

// The initialisers follow the order in which Zone declares its fields, so a field moved there must
// move here too.
Zone ReadZone(const ExsBytes& b, std::int64_t at)
{
    return Zone{b.Int8(at + 85),
                b.Int8(at + 88),
                b.Int8(at + 90),
                b.Int8(at + 91),
                b.Int8(at + 93),
                b.Int8(at + 94),
                b.Int32(at + 96),
                b.Int32(at + 100),
                b.Int32(at + 104),
                b.Int32(at + 108),
                (b.Byte(at + 117) & 1) != 0,
                b.Int32(at + 172),
                b.Int32(at + 176)};
}

// Instruments made with the old library layout name folders that moved; the new place is taken
// only when the sample is not where the instrument says.
void MendLibraryFolder(std::string& folder, const std::string& file, const SampleFileCheck& sampleExists)
{
    static constexpr std::string_view kOld = "/Library/GarageBand/";
    static constexpr std::string_view kNew = "/Library/Application Support/GarageBand/";
    // The text search comes first and spares the file check for folders that do not hold the old
    // place. With an empty sampleExists the folder is rewritten without a check.
    if (folder.find(kOld) == std::string::npos || (sampleExists && sampleExists(folder, file)))
        return;
    // The search goes on behind the inserted text, so a replacement is not scanned again.
    for (std::size_t at = folder.find(kOld); at != std::string::npos; at = folder.find(kOld, at + kNew.size()))
        folder.replace(at, kOld.size(), kNew);
}

SampleRegion MakeRegion(const Zone& z, const std::vector<Sample>& samples)
{
    SampleRegion r;
    const bool known = z.sample >= 0 && static_cast<std::size_t>(z.sample) < samples.size();
    // A zone whose sample index is out of range still yields a region, with "/" as its path.
    r.path = known ? samples[z.sample].folder + "/" + samples[z.sample].file : "/";
    r.keyCenter = z.keyCenter;
    r.loKey = z.loKey;
    r.hiKey = z.hiKey;
    r.loVel = z.loVel;
    r.hiVel = z.hiVel;
    r.sampleStart = z.start;
    r.sampleEnd = z.end;
    // Without the loop flag both loop fields stay 0, which stands for no loop; with it, the loop
    // end is held to the sample's end.
    if (z.loopOn)
    {
        r.loopStart = z.loopStart;
        r.loopEnd = std::min(z.loopEnd, z.end);
    }
    // Volume is in decibels, capped at 32, and -100 or less is silence. For example -20 gives
    // 10^(-20 * 0.05) = 0.1.
    const int volume = std::min(z.volume, 32);
    r.gain = volume <= -100 ? 0.0f : std::pow(10.0f, static_cast<float>(volume) * 0.05f);
    return r;
}

bool IsWhite(unsigned char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

std::string ReadFixedString(const unsigned char* data, std::size_t size, std::size_t offset, std::size_t count)
{
    // Written as a subtraction after offset is known to be within size, because offset + count
    // could wrap round.
    if (count == 0 || offset > size || count > size - offset)
        return {};
    const unsigned char* field = data + offset;
    const void* nul = std::memchr(field, 0, count);
    std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - field) : count;
    while (length > 0 && IsWhite(field[length - 1]))
        --length;
    return Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(field), length));
}

bool ParseEXSData(const void* bytes, std::size_t size, SampleGroupList& groups, const SampleFileCheck& sampleExists)
{
    ExsBytes b(static_cast<const unsigned char*>(bytes), size);
    // Read as plain characters, so it does not depend on the byte order that it decides.
    const std::string signature = b.Text(16, 4);
    if (signature == "SOBT" || signature == "SOBJ")
        b.SetBigEndian(true);
    else if (signature != "TBOS" && signature != "JBOS")
        return false;
    // Kept as stored, before any subtraction, because it decides for the whole file whether sizes
    // carry the offset.
    const std::int32_t firstSize = b.Int32(4);
    const std::int64_t length = static_cast<std::int64_t>(size);

    std::vector<Zone> zones;
    std::vector<std::string> groupNames;
    std::vector<Sample> samples;
    // Data that has a valid signature but is no longer than one header is not walked: the result
    // is true with no groups.
    for (std::int64_t at = 0; length > kChunkHeader;)
    {
        const std::uint32_t type = static_cast<std::uint32_t>(b.Int32(at));
        // Held in 64 bits so that the sums with at below cannot overflow.
        std::int64_t body = b.Int32(at + 4);
        if (body > kSizeOffset && firstSize > kSizeOffset)
            body -= kSizeOffset;
        // A size field that no chunk of this file can have: damaged, not merely short.
        if (body < 0 || at + kChunkHeader + body > length)
            return false;
        // The low four bits of the top byte tell the kind, so 0x01 and 0x41 both mean a zone.
        switch ((type >> 24) & 0x0F)
        {
        case 1:
            if (body < kZoneMinimumBody)
                return false;
            zones.push_back(ReadZone(b, at));
            break;
        case 2: groupNames.push_back(b.Text(at + 20, 64)); break;
        case 3:
        {
            // With 336 the chunk ends at 84 + 336 = 420, right after the folder field. The longer
            // bodies have room for a 256-byte file name at 420, since 84 + 592 = 676.
            if (body != 336 && body != 592 && body != 600)
                return false;
            // The name in the chunk header serves as the file name unless the longer body supplies
            // one.
            Sample s{b.Text(at + 164, 256), b.Text(at + 20, 64)};
            if (body != 336)
                s.file = b.Text(at + 420, 256);
            // Must follow the choice of file name, because the existence check uses it.
            MendLibraryFolder(s.folder, s.file, sampleExists);
            samples.push_back(std::move(s));
            break;
        }
        default: break;
        }
        // Another chunk only when its header and at least one byte more lie inside the file.
        if (at + body + 2 * kChunkHeader >= length)
            break;
        // Moves on by at least 84 bytes, as body is not negative here, so the walk ends.
        at += kChunkHeader + body;
    }

    // Collects zone indices per group in file order. Zones whose group index is out of range are
    // left out.
    std::vector<std::vector<std::size_t>> zonesOf(groupNames.size());
    for (std::size_t z = 0; z < zones.size(); ++z)
        if (zones[z].group >= 0 && static_cast<std::size_t>(zones[z].group) < groupNames.size())
            zonesOf[zones[z].group].push_back(z);
    SampleGroupList read(groupNames.size());
    for (std::size_t g = 0; g < read.size(); ++g)
    {
        read[g].name = std::move(groupNames[g]);
        read[g].regions.reserve(zonesOf[g].size());
        for (const std::size_t z : zonesOf[g])
            read[g].regions.push_back(MakeRegion(zones[z], samples));
    }
    groups.insert(groups.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
}

bool ParseEXS(const std::string& path, SampleGroupList& groups)
{
    std::vector<char> bytes;
    if (path.empty() || !ReadFileBytes(path, bytes))
        return false;
    // The error_code form makes a path that cannot be examined count as absent instead of
    // throwing.
    const SampleFileCheck onDisk = [](const std::string& folder, const std::string& file) {
        std::error_code ec;
        return std::filesystem::is_regular_file(folder + "/" + file, ec);
    };
    return ParseEXSData(bytes.data(), bytes.size(), groups, onDisk);
}

} // namespace ambrin
