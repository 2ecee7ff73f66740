#pragma once

#include <cstddef>
#include <string_view>

// Letter-case rules of file names and suffixes: ASCII letters only, other bytes as they are.

namespace ambrin {

constexpr char LowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) noexcept
{
    if (suffix.size() > text.size())
        return false;
    const std::size_t offset = text.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (LowerAscii(text[offset + i]) != LowerAscii(suffix[i]))
            return false;
    return true;
}

} // namespace ambrin
