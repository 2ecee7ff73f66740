#pragma once

// The one reader of the integers that bank texts and sampler states write as decimal digits.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ambrin {

struct LeadingInteger
{
    std::int64_t value = 0; // 0 without digits; kept at the 64-bit ends when it goes past them
    bool digits = false;    // at least one digit was read
    bool fitsInt32 = true;  // the number the digits write lies within a 32-bit integer
    std::size_t end = 0;    // where reading stopped: after the digits, or where it began
};

enum class LeadingSign
{
    None,      // digits only
    Minus,     // an optional "-"
    PlusMinus, // an optional "-" or "+"
};

// Reads the decimal digits of text from `from` on, after the sign that `sign` allows and, with
// skipWhite, after ASCII white space. A sign without digits after it reads as no digits.
LeadingInteger ReadLeadingInteger(std::string_view text, std::size_t from, LeadingSign sign, bool skipWhite) noexcept;

} // namespace ambrin
