#pragma once

// Writes EXS instruments for tests: chunks of an 84-byte header and a body, integers in either
// byte order.

#include <cstdint>
#include <string>
#include <vector>

namespace ambrin::test {

struct ExsZone
{
    int keyCenter = 60;
    int volume = 0; // dB, one signed byte
    int loKey = 0;
    int hiKey = 127;
    int loVel = 0;
    int hiVel = 127;
    std::int32_t start = 0;
    std::int32_t end = 1000;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    bool loopOn = false;
    std::int32_t group = 0;
    std::int32_t sample = 0;
};

class ExsWriter
{
public:
    // The signature names the byte order: "SOBT"/"SOBJ" big-endian, "TBOS"/"JBOS" little.
    explicit ExsWriter(std::string signature = "TBOS", std::int32_t headerSizeField = 16, int headerBody = 16)
        : magic(std::move(signature)), big(magic == "SOBT" || magic == "SOBJ")
    {
        Chunk(0x00000101, "instrument", headerBody, headerSizeField);
    }

    // A chunk of the given type (its kind in bits 24-27) with body zero bytes after the header
    // and sizeField in its size field, which a damaged file makes differ from the body.
    // Returns the chunk's offset.
    std::size_t Chunk(std::uint32_t type, const std::string& name, int body, std::int64_t sizeField)
    {
        const std::size_t at = bytes.size();
        bytes.resize(at + 84 + static_cast<std::size_t>(body), 0);
        Put32(at, static_cast<std::int32_t>(type));
        Put32(at + 4, static_cast<std::int32_t>(sizeField));
        for (std::size_t i = 0; i < 4 && i < magic.size(); ++i)
            bytes[at + 16 + i] = static_cast<std::uint8_t>(magic[i]);
        PutText(at + 20, name, 64);
        return at;
    }

    void Group(const std::string& name) { Chunk(0x02000000, name, 16, 16); }

    void Sample(const std::string& name, const std::string& folder, int body = 336, const std::string& file = {})
    {
        const std::size_t at = Chunk(0x03000000, name, body, body);
        PutText(at + 164, folder, 256);
        if (body >= 592)
            PutText(at + 420, file, 256);
    }

    void Zone(const ExsZone& z, int body = 104)
    {
        const std::size_t at = Chunk(0x01000000, "zone", body, body);
        const auto put8 = [&](std::size_t offset, int v) { bytes[at + offset] = static_cast<std::uint8_t>(v); };
        put8(85, z.keyCenter);
        put8(88, z.volume);
        put8(90, z.loKey);
        put8(91, z.hiKey);
        put8(93, z.loVel);
        put8(94, z.hiVel);
        Put32(at + 96, z.start);
        Put32(at + 100, z.end);
        Put32(at + 104, z.loopStart);
        Put32(at + 108, z.loopEnd);
        put8(117, z.loopOn ? 0x05 : 0x04);
        Put32(at + 172, z.group);
        Put32(at + 176, z.sample);
    }

    void Put32(std::size_t at, std::int32_t value)
    {
        const auto v = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
    }

    void PutText(std::size_t at, const std::string& text, std::size_t width)
    {
        for (std::size_t i = 0; i < text.size() && i < width; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(text[i]);
    }

    std::vector<std::uint8_t> bytes;

private:
    std::string magic;
    bool big;
};

} // namespace ambrin::test
