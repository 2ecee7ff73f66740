/*
 * Turns nodes of a parsed notation tree into strings, integers and doubles. A lookup by key goes
 * through FindValue, which picks a child entry and returns its single value node, and that node's
 * text then goes to a converter: ValueText for strings, NotationTextToInt or NotationTextToDouble
 * for numbers. The predicate passed to FindValue is what sets the lookups apart, as it decides
 * which kinds of value count. Nothing here changes the tree or keeps state. Returned nodes and
 * string views point into what the caller passed in, while returned strings are copies.
 */
#include "formats/NotationValues.h"

#include <charconv>
#include <system_error>

namespace ambrin {

namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view SkipSpace(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    // For text that is all white space i equals size(), which substr accepts, giving an empty
    // view.
    return text.substr(i);
}

// The single child of entry, when it has exactly one.
const NotationNode* SingleValue(const NotationNode* entry) noexcept
{
    return entry != nullptr && entry->count() == 1 ? entry->child(0) : nullptr;
}

// The value of the first child named key whose single value passes accept.
template <typename Accept>
const NotationNode* FindValue(const NotationNode* node, std::string_view key, Accept accept) noexcept
{
    if (node == nullptr)
        return nullptr;
    for (const auto& child : node->children)
    {
        if (child->text != key)
            continue;
        // An entry that fails either test does not end the search, so a bare entry does not hide a
        // later one of the same name that has a value.
        if (const NotationNode* value = SingleValue(child.get()); value != nullptr && accept(*value))
            return value;
    }
    return nullptr;
}

bool IsNumber(const NotationNode& value) noexcept { return value.kind == NotationNode::kNumber; }
bool AnyValue(const NotationNode&) noexcept { return true; }

std::string ValueText(const NotationNode* value, bool strip)
{
    if (value == nullptr)
        return {};
    // Only the node's own text is taken: for a call that is its word, without the arguments.
    return std::string(strip ? StripQuotes(value->text) : std::string_view(value->text));
}

} // namespace

std::string_view StripQuotes(std::string_view text) noexcept
{
    // The length test keeps a lone quote character, which is both front and back, from being taken
    // as a pair.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

std::optional<std::int32_t> NotationTextToInt(std::string_view text) noexcept
{
    text = SkipSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
    {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !IsDigit(text[0]))
        return std::nullopt;

    // The magnitude is gathered without its sign, so the negative side gets one more:
    // "-2147483648" is accepted and "2147483648" is not.
    const std::int64_t limit = negative ? std::int64_t{INT32_MAX} + 1 : INT32_MAX;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < text.size() && IsDigit(text[i]); ++i)
    {
        value = value * 10 + (text[i] - '0');
        // Testing after each digit keeps value small enough that the next multiplication by ten
        // cannot overflow 64 bits, however many digits follow.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

double NotationTextToDouble(std::string_view text) noexcept
{
    text = SkipSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
    {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // from_chars would itself accept "inf", "nan" and a minus sign, so this test also turns away
    // "--5", which is "-5" once the first sign is removed.
    const bool startsAsNumber =
        !text.empty() && (IsDigit(text[0]) || (text[0] == '.' && text.size() > 1 && IsDigit(text[1])));
    if (!startsAsNumber)
        return 0.0;

    double value = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (r.ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

const NotationNode* FindChildNode(const NotationNode* node, std::string_view name) noexcept
{
    if (node == nullptr)
        return nullptr;
    for (const auto& child : node->children)
        if (child->text == name)
            return child.get();
    return nullptr;
}

std::string GetEntryValue(const NotationNode* entry, bool strip) { return ValueText(SingleValue(entry), strip); }

std::string GetNotationValue(const NotationNode* node, std::string_view key, bool strip)
{
    // Without this test an empty key would match an entry whose name is empty.
    return key.empty() ? std::string() : ValueText(FindValue(node, key, AnyValue), strip);
}

std::int32_t ReadIntChild(const NotationNode* node, std::string_view key, std::int32_t fallback)
{
    // The search ends at the first number node, so an out-of-range 3000000000 gives the fallback
    // even when a later entry of the same name would fit.
    const NotationNode* value = FindValue(node, key, IsNumber);
    if (value == nullptr)
        return fallback;
    return NotationTextToInt(value->text).value_or(fallback);
}

double GetNumberByKey(const NotationNode* node, std::string_view key, double fallback)
{
    const NotationNode* value = FindValue(node, key, IsNumber);
    return value != nullptr ? NotationTextToDouble(value->text) : fallback;
}

double ReadDecimalChild(const NotationNode* node, std::string_view key, double fallback)
{
    const NotationNode* value = FindValue(node, key, AnyValue);
    // A quoted "3" reads as 0, not as 3 or the fallback, because the node's text still starts with
    // its quote.
    return value != nullptr ? NotationTextToDouble(value->text) : fallback;
}

} // namespace ambrin
