#include "platform/Base64Block.h"

#include <cstdint>

namespace ambrin {

bool Base64BlockFitsText(juce::StringRef text)
{
    // Byte by byte up to the terminator: the framework's character pointer steps over as many
    // bytes as a malformed lead byte announces, past the terminator at the end of a text.
    const char* p = text.text.getAddress();
    if (p == nullptr)
        return false;
    std::int64_t count = 0;
    int digits = 0;
    for (; *p != '\0' && *p != '.'; ++p)
    {
        const char c = *p;
        if (c < '0' || c > '9' || ++digits > 10)
            return false;
        count = count * 10 + (c - '0');
    }
    if (*p == '\0' || digits == 0 || count > std::int64_t{0x7fffffff})
        return false;
    ++p;
    std::int64_t characters = 0;
    // The form's characters are ASCII; any other byte is no part of it.
    for (; *p != '\0'; ++p, ++characters)
        if ((static_cast<unsigned char>(*p) & 0x80) != 0)
            return false;
    return count * 8 <= characters * 6;
}

bool DecodeBase64Block(juce::StringRef text, juce::MemoryBlock& out)
{
    out.reset();
    if (!Base64BlockFitsText(text))
        return false;
    return out.fromBase64Encoding(text);
}

} // namespace ambrin
