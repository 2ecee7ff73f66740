/*
 * Turns a recording's SFZ companion text into note segments in one pass: the text is split into
 * tokens, and each token opens a region, fills a field of the open one or is skipped. A region
 * becomes a segment only when it is closed, by the next "<region>", by "<group>" or by the end of
 * the text, so its fields may come in any order.
 */
#include "shell/NoteSegments.h"

#include <algorithm>
#include <limits>

namespace ambrin {

namespace {

// A pair of quotes marks a token even when nothing is inside, so "" gives one empty token. An
// unclosed quote takes in everything up to the end of the text.
std::vector<std::string> SfzTokens(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false;
    bool inToken = false;
    for (const char c : text)
    {
        if (c == '"')
        {
            quoted = !quoted;
            inToken = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
        {
            if (inToken)
                tokens.push_back(std::move(token));
            // The moved-from string has an unspecified value, so it is cleared before the next
            // token.
            token.clear();
            inToken = false;
            continue;
        }
        token += c;
        inToken = true;
    }
    if (inToken)
        tokens.push_back(std::move(token));
    return tokens;
}

// Leading blanks, an optional sign, then digits up to the first other character.
std::int32_t DecimalValue(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    // One above the int32 maximum, so that the digits of -2147483648 still fit before the sign is
    // applied. Clamping at each digit keeps the int64 from overflowing: 99999999999 stops at
    // 2147483648 and becomes 2147483647, or -2147483648 with a minus.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(kLimit, value * 10 + (text[i] - '0'));
    value = negative ? -value : std::min(value, kLimit - 1);
    return static_cast<std::int32_t>(value);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

std::vector<NoteSegment> ReadNoteSegments(std::string_view text)
{
    std::vector<NoteSegment> segments;
    std::vector<SfzRegion> regions;
    SfzRegion* current = nullptr;
    const auto endRegion = [&] {
        if (current != nullptr)
            segments.push_back({current->offset, current->end, current->key});
        current = nullptr;
    };

    struct Field
    {
        std::string_view prefix;
        std::int32_t SfzRegion::*value;
    };
    static constexpr Field kFields[] = {
        {"pitch_keycenter=", &SfzRegion::key}, {"offset=", &SfzRegion::offset}, {"end=", &SfzRegion::end},
        {"lokey=", &SfzRegion::lowKey},        {"hikey=", &SfzRegion::highKey}, {"loop_start=", &SfzRegion::loopStart},
        {"loop_end=", &SfzRegion::loopEnd},
    };

    for (const std::string& token : SfzTokens(text))
    {
        if (token == "<group>")
        {
            endRegion();
            regions.clear();
            continue;
        }
        if (token == "<region>")
        {
            // Closes the old region first, because emplace_back may move the vector's storage and
            // leave current dangling.
            endRegion();
            current = &regions.emplace_back();
            continue;
        }
        // "default_path=" names the samples' folder; nothing here needs it.
        if (current == nullptr)
            continue;
        const std::string_view t(token);
        if (StartsWith(t, "sample="))
        {
            current->sample = token.substr(t.find('=') + 1);
            continue;
        }
        for (const Field& field : kFields)
            if (StartsWith(t, field.prefix))
            {
                (*current).*field.value = DecimalValue(t.substr(field.prefix.size()));
                break;
            }
    }
    // The last region has no later token to close it.
    endRegion();
    return segments;
}

} // namespace ambrin
