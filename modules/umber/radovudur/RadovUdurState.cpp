/*
 * Decodes two kinds of saved state from raw bytes: a framed XML text whose root attributes hold
 * the settings, and a flat run of floats for the module's slots. ReadStateXml checks the frame,
 * cuts out the text and lets RootAttributes scan the start tag before turning attributes into
 * numbers. ReadModuleState is independent of that path and writes the caller's slots after its
 * checks have passed. Neither keeps anything between calls.
 */
#include "modules/umber/radovudur/RadovUdurState.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace ambrin {

namespace RadovUdur {

namespace {

// Equal to GainProcessor::kXmlMagic. Read as little-endian, it means that the data begins with the
// bytes 56 43 32 21 in hex.
constexpr std::uint32_t kXmlMagic = 0x21324356;

using Attributes = std::map<std::string, std::string, std::less<>>;

bool IsXmlSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void SkipSpace(std::string_view text, std::size_t& at) noexcept
{
    while (at < text.size() && IsXmlSpace(text[at]))
        ++at;
}

// The number a value begins with, after spaces and a sign, as the framework reads attribute
// numbers ("77abc" is 77); 0 when it begins with none.
template <class T>
T LeadingNumber(std::string_view value)
{
    // from_chars accepts neither leading spaces nor a plus sign, so both are stepped over first: "
    // +3.5dB" gives 3.5. A number outside T's range also yields 0, and for int "12.7" gives 12.
    std::size_t at = 0;
    SkipSpace(value, at);
    if (at < value.size() && value[at] == '+')
        ++at;
    T v{};
    const auto [end, error] = std::from_chars(value.data() + at, value.data() + value.size(), v);
    (void)end;
    return error == std::errc() ? v : T{};
}

// The attributes of the text's root element when it is named tag and its start tag is whole:
// after an optional declaration, "<tag", name="value" pairs (either quote), then "/>", or ">"
// with the element's end tag later in the text. Anything else: nothing.
std::optional<Attributes> RootAttributes(std::string_view text, std::string_view tag)
{
    // Kept at or below text.size() throughout, which the substr calls rely on: they throw for a
    // start beyond the end.
    std::size_t at = 0;
    SkipSpace(text, at);
    if (text.substr(at, 5) == "<?xml")
    {
        const std::size_t end = text.find("?>", at);
        if (end == std::string_view::npos)
            return std::nullopt;
        at = end + 2;
        SkipSpace(text, at);
    }
    if (text.substr(at, 1 + tag.size()) != std::string("<") + std::string(tag))
        return std::nullopt;
    at += 1 + tag.size();
    // The tag name has to end here; otherwise a longer name that merely begins with tag would
    // match.
    if (at >= text.size() || !(IsXmlSpace(text[at]) || text[at] == '/' || text[at] == '>'))
        return std::nullopt;
    Attributes attributes;
    // A pass either returns or consumes at least one name and its value, so the loop ends on
    // damaged text too.
    for (;;)
    {
        SkipSpace(text, at);
        if (at >= text.size())
            return std::nullopt;
        if (text.substr(at, 2) == "/>")
            return attributes;
        if (text[at] == '>')
        {
            // Child elements and text are not examined; it is enough that the end tag appears
            // somewhere after the start tag.
            const std::string endTag = "</" + std::string(tag);
            return text.find(endTag, at) != std::string_view::npos ? std::optional<Attributes>(attributes)
                                                                   : std::nullopt;
        }
        const std::size_t nameStart = at;
        while (at < text.size() && !IsXmlSpace(text[at]) && text[at] != '=' && text[at] != '>' && text[at] != '/')
            ++at;
        const std::string_view name = text.substr(nameStart, at - nameStart);
        SkipSpace(text, at);
        if (name.empty() || at >= text.size() || text[at] != '=')
            return std::nullopt;
        ++at;
        SkipSpace(text, at);
        if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
            return std::nullopt;
        const char quote = text[at++];
        // The value runs to the next quote of the same kind, so the other kind may occur inside
        // it. Entities are not decoded.
        const std::size_t valueEnd = text.find(quote, at);
        if (valueEnd == std::string_view::npos)
            return std::nullopt;
        // emplace keeps an existing entry, so of two attributes with one name the first counts.
        attributes.emplace(std::string(name), std::string(text.substr(at, valueEnd - at)));
        at = valueEnd + 1;
    }
}

} // namespace

std::optional<StateAttributes> ReadStateXml(const void* data, int size)
{
    // Four bytes of magic and four of length come before the text, so 8 bytes or fewer hold no
    // text.
    if (data == nullptr || size <= 8)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != kXmlMagic)
        return std::nullopt;
    // A stored length above 2147483647 turns negative in the cast and is refused below with 0.
    const int length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return std::nullopt;
    // A length larger than the data is cut to what is there: size 100 with length 500 reads 92
    // bytes.
    const int textBytes = std::min(size - 8, length);
    if (!juce::CharPointer_UTF8::isValidString(bytes + 8, textBytes))
        return std::nullopt;
    // The framework's XML reader loops for ever on some damaged texts, so the root element's
    // start tag, all this state holds, is read here.
    std::string_view text(bytes + 8, static_cast<std::size_t>(textBytes));
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    const std::optional<Attributes> attributes = RootAttributes(text, "Radovudur");
    if (!attributes)
        return std::nullopt;
    // A missing attribute gives the fallback, while one that is present without a leading number
    // gives 0.
    const auto number = [&](const char* name, double missing) {
        const auto found = attributes->find(name);
        return found != attributes->end() ? LeadingNumber<double>(found->second) : missing;
    };
    StateAttributes a;
    a.noisegate = number("noisegate", 1.0);
    a.bassCut = number("bassCutInt", 1.0);
    a.midGain = number("midGain", 1.0);
    // Attribute names do not follow the field names: the drive is stored as "gain", and two of the
    // notes carry the suffix Int.
    a.drive = number("gain", 1.0);
    a.driveTone = number("driveToneInt", 1.0);
    a.limiter = number("limiter", 1.0);
    a.level = number("level", 1.0);
    const auto midFreq = attributes->find("midFreq");
    a.midFreq = midFreq != attributes->end() ? LeadingNumber<int>(midFreq->second) : 1;
    return a;
}

bool ReadModuleState(const void* data, int size, std::array<float, 7>& slots, bool& setsSlots) noexcept
{
    setsSlots = false;
    if (data == nullptr || size <= 4)
        return false;
    // Copied rather than read through a cast pointer, since data need not be aligned for float.
    float version = 0.0f;
    std::memcpy(&version, data, sizeof version);
    // Versions from 0.5 up to but not including 1.5 round to 1. NaN and infinity are turned away
    // first.
    if (!std::isfinite(version) || std::floor(version + 0.5f) != 1.0f)
        return false;
    // 4 * (1 + 7) = 32 bytes carry slot values. Another size, such as 20, is accepted with
    // setsSlots still false.
    if (size != static_cast<int>(sizeof(float) * (1 + slots.size())))
        return true;
    std::array<float, 7> read{};
    std::memcpy(read.data(), static_cast<const unsigned char*>(data) + sizeof(float), sizeof(float) * read.size());
    // Checked in a local array first, so one bad value leaves all the caller's slots unchanged.
    for (float v : read)
        if (!std::isfinite(v))
            return false;
    for (std::size_t i = 0; i < read.size(); ++i)
        slots[i] = std::clamp(read[i], 0.0f, 1.0f);
    setsSlots = true;
    return true;
}

} // namespace RadovUdur

} // namespace ambrin
