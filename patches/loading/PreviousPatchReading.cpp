/*
 * Loads a patch document from a path or from memory into a node tree, then answers lookups of
 * single settings by key. ReadDocument fetches the bytes and passes them to ParseDocumentBytes;
 * both report failure through a non-empty text. The lookups share nothing but the root passed in.
 * The text and integer getters go through FindSetting, which also accepts binary values, while
 * XmlNumber scans the attributes itself and knows only plain ones.
 */
#include "patches/loading/PreviousPatchReading.h"

#include "platform/Base64Block.h"
#include "platform/FileBytes.h"

#include <juce_core/juce_core.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ambrin {

namespace previous_patch {

namespace {

constexpr std::string_view kBinaryPrefix = "base64:";

// The result points into root.children, so it holds only until that tree is changed. With
// duplicate tags the earliest one wins.
const XmlElementNode* FirstChild(const XmlElementNode& root, std::string_view key)
{
    for (const XmlElementNode& child : root.children)
        if (child.tag == key)
            return &child;
    return nullptr;
}

// A setting's value: its text, and whether it is binary data (the text then being its base-64
// form).
struct Setting
{
    std::string text;
    bool binary = false;
};

std::optional<Setting> FindSetting(const XmlElementNode& root, const std::string& key)
{
    const XmlElementNode* child = FirstChild(root, key);
    if (child == nullptr)
        return std::nullopt;
    // Attributes are tried in stored order and the first usable one wins, so a binary value that
    // fails to decode is passed over and a later plain one can still be found.
    for (const auto& [name, value] : child->attributes)
    {
        if (name == "value")
            return Setting{value, false};
        // The prefix test must come first: substr throws when its start lies past the end of the
        // name, and only a name with the whole prefix gets that far.
        if (std::string_view(name).substr(0, kBinaryPrefix.size()) != kBinaryPrefix ||
            std::string_view(name).substr(kBinaryPrefix.size()) != "value")
            continue;
        juce::MemoryBlock block;
        if (DecodeBase64Block(juce::StringRef(value.c_str()), block))
            return Setting{block.toBase64Encoding().toStdString(), true};
    }
    return std::nullopt;
}

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The span of a decimal number (sign, digits, fraction, exponent) at the start of text after
// blanks; empty when there is none.
std::string_view LeadingDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    const std::size_t start = i;
    const auto digits = [&] {
        const std::size_t first = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - first;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        mantissa += digits();
    }
    // A lone sign or point has no digit and so is no number, while "5." and ".5" both pass.
    if (mantissa == 0)
        return {};
    const std::size_t beforeExponent = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        // An exponent mark without digits is not part of the number: "1.5e+" steps back to "1.5".
        if (digits() == 0)
            i = beforeExponent;
    }
    return text.substr(start, i - start);
}

} // namespace

std::string ParseDocumentBytes(const void* data, std::size_t size, XmlElementNode& root)
{
    XmlLimits limits;
    limits.maxBytes = static_cast<std::size_t>(kMaxFileBytes);
    limits.maxDepth = kMaxDepth;
    return ReadXmlDocument(static_cast<const char*>(data), size, root, limits);
}

std::string ReadDocument(const std::string& path, XmlElementNode& root)
{
    // Cleared first, so a failed read cannot leave an earlier document's settings in root.
    root = XmlElementNode();
    std::vector<char> bytes;
    std::int64_t size = -1;
    if (!ReadFileBytes(path, bytes, static_cast<std::uint64_t>(kMaxFileBytes), size))
    {
        if (size > kMaxFileBytes)
            return "the file holds " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxFileBytes) +
                   " a patch may hold";
        return "not a readable file";
    }
    return ParseDocumentBytes(bytes.data(), bytes.size(), root);
}

double XmlNumber(const XmlElementNode& root, const char* key, double fallback)
{
    const XmlElementNode* child = FirstChild(root, key);
    if (child == nullptr)
        return fallback;
    for (const auto& [name, value] : child->attributes)
        if (name == "value")
        {
            std::string_view number = LeadingDecimal(value);
            // std::from_chars takes a minus sign but rejects a plus.
            if (!number.empty() && number.front() == '+')
                number.remove_prefix(1);
            double result = 0.0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
            (void)end;
            // An empty span, as from "inf", and a value out of range, as from "1e999", both give 0
            // rather than the fallback.
            return error == std::errc() ? result : 0.0;
        }
    return fallback;
}

std::string GetChildValueText(const XmlElementNode& root, const std::string& key, const std::string& fallback)
{
    const std::optional<Setting> setting = FindSetting(root, key);
    return setting ? setting->text : fallback;
}

std::string GetChildValueText64(const XmlElementNode& root, const std::string& key, const std::string& fallback)
{
    return GetChildValueText(root, key + "-64", fallback);
}

int GetChildValueInt(const XmlElementNode& root, const std::string& key)
{
    const std::optional<Setting> setting = FindSetting(root, key);
    if (!setting || setting->binary)
        return 0;
    std::size_t i = 0;
    const std::string& text = setting->text;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    // Saturating at INT_MAX + 1 inside the loop keeps long digit runs from overflowing and leaves
    // room for the most negative int: "99999999999" ends as 2147483647, "-99999999999" as
    // -2147483648.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{INT_MAX} + 1);
    value = negative ? -value : std::min<std::int64_t>(value, INT_MAX);
    return static_cast<int>(value);
}

} // namespace previous_patch

} // namespace ambrin
