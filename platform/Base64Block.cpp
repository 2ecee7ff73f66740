#include "platform/Base64Block.h"

#include <cstdint>

bool Base64BlockFitsText(juce::StringRef text)
{
    juce::String::CharPointerType p = text.text;
    std::int64_t count = 0;
    int digits = 0;
    for (; !p.isEmpty() && *p != '.'; ++p)
    {
        const juce::juce_wchar c = *p;
        if (c < '0' || c > '9' || ++digits > 10)
            return false;
        count = count * 10 + (c - '0');
    }
    if (p.isEmpty() || digits == 0 || count > std::int64_t{0x7fffffff})
        return false;
    ++p;
    std::int64_t characters = 0;
    for (; !p.isEmpty(); ++p)
        ++characters;
    return count * 8 <= characters * 6;
}

bool DecodeBase64Block(juce::StringRef text, juce::MemoryBlock& out)
{
    out.reset();
    if (!Base64BlockFitsText(text))
        return false;
    return out.fromBase64Encoding(text);
}
