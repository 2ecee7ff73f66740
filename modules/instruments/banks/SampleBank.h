#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The one in-memory shape of every sample bank, whatever file it came from: an ordered list of
// groups, each an ordered list of regions. Readers append to a caller-owned list and never
// clear it.

namespace ambrin {

// The consolidated-bank map record: key centre, a second number and 64 spectrum levels.
inline constexpr std::size_t kBankMapRecordSize = 66;
using BankMapRecord = std::array<std::uint8_t, kBankMapRecordSize>;

// One sample mapped onto a key and velocity range. Positions count sample frames.
struct SampleRegion
{
    std::string path;
    std::int32_t keyCenter = 0;
    std::int32_t sampleStart = 0;
    std::int32_t sampleEnd = 0;
    std::int32_t loKey = 0;
    std::int32_t hiKey = 0;
    std::int32_t loVel = 0;
    std::int32_t hiVel = 0;
    std::int32_t loopStart = 0; // 0: no loop set
    std::int32_t loopEnd = 0;
    // Sample data the samplers attach when they load the region; no reader sets them. Copies of
    // a region share the data.
    std::shared_ptr<float[]> leftSamples;
    std::shared_ptr<float[]> rightSamples;
    float sampleRate = 0.0f;
    float gain = 1.0f;
    BankMapRecord mapRecord{};
    // Floats of each attached sample array; reads stop there.
    std::int32_t dataLength = 0;
};

struct SampleGroup
{
    std::string name;
    std::vector<SampleRegion> regions;
};

using SampleGroupList = std::vector<SampleGroup>;

// Fills record from one bank map line: 64 hexadecimal digits, a separator, two decimal digits,
// a separator, two decimal digits. Bytes 0 and 1 take the two decimal numbers (characters 65-66
// and 68-69, kept modulo 256; characters missing from a shorter line count as "0"); bytes 2 to
// 65 take each of the first 64 characters that is "0"-"9" or "A"-"F" and keep their value for
// any other character.
void DecodeBankMapLine(BankMapRecord& record, std::string_view line) noexcept;

// Bytes taken as Latin-1 characters, as UTF-8: how names from bank files become texts.
std::string Latin1ToUtf8(std::string_view bytes);

} // namespace ambrin
