/*
 * Reads a decimal integer from the start of a piece of text, clamping at the 64-bit limits while
 * still consuming the remaining digits, so the end position is right even for an oversized number.
 */
#include "modules/instruments/banks/BankNumbers.h"

#include <limits>

namespace ambrin {

namespace {

bool IsWhite(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

} // namespace

LeadingInteger ReadLeadingInteger(std::string_view text, std::size_t from, LeadingSign sign, bool skipWhite) noexcept
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    LeadingInteger out;
    // Without digits this stands, so skipped white space and a sign do not count as read.
    out.end = from;
    std::size_t i = from;
    while (skipWhite && i < text.size() && IsWhite(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && sign != LeadingSign::None &&
        (text[i] == '-' || (sign == LeadingSign::PlusMinus && text[i] == '+')))
        negative = text[i++] == '-';
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const int d = text[i] - '0';
        out.digits = true;
        if (saturated)
            continue;
        // Tested before multiplying, so nothing overflows. After 922337203685477580, a 7 gives the
        // exact maximum and an 8 saturates; a negative number is built downwards, so there the 8
        // still fits.
        if (negative ? out.value < (kMin + d) / 10 : out.value > (kMax - d) / 10)
        {
            out.value = negative ? kMin : kMax;
            saturated = true;
        }
        else
            out.value = negative ? out.value * 10 - d : out.value * 10 + d;
    }
    if (!out.digits)
        return out;
    out.end = i;
    out.fitsInt32 = !saturated && out.value >= std::numeric_limits<std::int32_t>::min() &&
                    out.value <= std::numeric_limits<std::int32_t>::max();
    return out;
}

} // namespace ambrin
