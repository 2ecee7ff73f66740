/*
 * Decodes two raw encodings found in bank files: the fixed-column bank map line into a record, and
 * Latin-1 bytes into UTF-8.
 */
#include "modules/instruments/banks/SampleBank.h"

namespace ambrin {

namespace {

constexpr std::size_t kMapHexDigits = 64;

// Two decimal characters as one byte; a character the line lacks counts as "0".
std::uint8_t TwoDigitByte(std::string_view line, std::size_t first) noexcept
{
    const auto at = [&](std::size_t i) { return i < line.size() ? static_cast<unsigned char>(line[i]) : '0'; };
    // Takes off the character offset of both digits at once, '0' * 10 + '0': "42" gives 52 * 10 +
    // 50 - 528 = 42.
    return static_cast<std::uint8_t>(at(first) * 10 + at(first + 1) - ('0' * 11));
}

} // namespace

void DecodeBankMapLine(BankMapRecord& record, std::string_view line) noexcept
{
    record[0] = TwoDigitByte(line, 65);
    record[1] = TwoDigitByte(line, 68);
    // A shorter line leaves the remaining levels of the record as they were.
    const std::size_t digits = line.size() < kMapHexDigits ? line.size() : kMapHexDigits;
    for (std::size_t i = 0; i < digits; ++i)
    {
        const char c = line[i];
        if (c >= '0' && c <= '9')
            record[2 + i] = static_cast<std::uint8_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            record[2 + i] = static_cast<std::uint8_t>(c - 'A' + 10);
    }
}

std::string Latin1ToUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char b : bytes)
    {
        const auto c = static_cast<unsigned char>(b);
        if (c < 0x80)
            text.push_back(b);
        else
        {
            // A character from 0x80 up takes two bytes: 0xE9 becomes 0xC3 0xA9.
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

} // namespace ambrin
