#include "modules/instruments/banks/SfzReader.h"

#include "formats/TextCase.h"
#include "modules/instruments/banks/BuiltInSampleBanks.h"
#include "platform/FileBytes.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace {

// Blanks skipped between pairs.
bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// White space trimmed from texts and skipped before a leading integer.
bool IsWhite(char c) noexcept { return IsBlank(c) || c == '\f' || c == '\v'; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
// Where a key, and a value read as text, end.
bool EndsKey(char c) noexcept { return c == '\n' || c == '\r' || c == '<' || c == '='; }

std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && IsWhite(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsWhite(s.back()))
        s.remove_suffix(1);
    return s;
}

// Decimal digits accumulated without overflow: past the type's range the value stays at its end.
std::int64_t SaturatedDigits(std::string_view digits, bool negative) noexcept
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t v = 0;
    for (const char c : digits)
    {
        const int d = c - '0';
        if (negative)
            v = v < (kMin + d) / 10 ? kMin : v * 10 - d;
        else
            v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
    }
    return v;
}

// The leading integer of a value: white space skipped, an optional sign, digits; 0 when the
// value starts otherwise. Kept within int32.
std::int32_t LeadingInteger(std::string_view s) noexcept
{
    std::size_t i = 0;
    while (i < s.size() && IsWhite(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    const std::size_t first = i;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    const std::int64_t v = SaturatedDigits(s.substr(first, i - first), negative);
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < kLow ? kLow : (v > kHigh ? kHigh : v));
}

// "//" to the end of its line, line feed included, wherever it stands.
std::string StripComments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/')
        {
            const std::size_t lineFeed = text.find('\n', i + 2);
            if (lineFeed == std::string_view::npos)
                break;
            i = lineFeed + 1;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

// The pairs of a bank, interpreted in order as they are read.
class BankWalk
{
public:
    explicit BankWalk(SampleGroupList& out) : groups(out), firstGroup(out.size()) {}

    void Pair(std::string_view key, std::string_view value);
    // Gives the regions their defaults and keeps the bank only when it fits the budget.
    void Finish();

private:
    void NewGroup();
    void Charge(std::size_t bytes) noexcept { used += bytes; }

    SampleGroupList& groups;
    std::size_t firstGroup;
    bool hasGroup = false;
    bool hasRegion = false;
    std::string defaultPath;
    int counter = 1;
    std::size_t used = 0;
};

void BankWalk::NewGroup()
{
    groups.push_back(SampleGroup{"Group " + std::to_string(counter++), {}});
    Charge(sizeof(SampleGroup) + groups.back().name.size());
    hasGroup = true;
    hasRegion = false;
}

void BankWalk::Pair(std::string_view key, std::string_view value)
{
    if (used > kSfzRecordBudget)
        return;
    if (key == "header")
    {
        if (value == "group")
            NewGroup();
        else if (value == "region")
        {
            if (!hasGroup)
                NewGroup();
            groups.back().regions.emplace_back();
            Charge(sizeof(SampleRegion));
            hasRegion = true;
        }
        return;
    }
    if (key.starts_with("group_label") && hasGroup)
    {
        groups.back().name = Trim(value);
        Charge(value.size());
    }
    if (key.starts_with("default_path"))
        defaultPath = Trim(value);
    if (!hasRegion)
        return;
    SampleRegion& r = groups.back().regions.back();
    if (key.starts_with("sample"))
    {
        r.path = defaultPath;
        r.path += Trim(value);
        Charge(r.path.size());
    }
    struct Opcode
    {
        std::string_view name;
        std::int32_t SampleRegion::*field;
    };
    static constexpr Opcode kOpcodes[] = {
        {"pitch_keycenter", &SampleRegion::keyCenter},
        {"offset", &SampleRegion::sampleStart},
        {"end", &SampleRegion::sampleEnd},
        {"lokey", &SampleRegion::loKey},
        {"hikey", &SampleRegion::hiKey},
        {"lovel", &SampleRegion::loVel},
        {"hivel", &SampleRegion::hiVel},
        {"loop_start", &SampleRegion::loopStart},
        {"loop_end", &SampleRegion::loopEnd},
    };
    for (const Opcode& op : kOpcodes)
        if (key.starts_with(op.name))
            r.*op.field = LeadingInteger(value);
}

void BankWalk::Finish()
{
    SampleGroupList& out = groups;
    for (std::size_t g = firstGroup; g < out.size(); ++g)
        for (const SampleRegion& r : out[g].regions)
            if (r.path.empty())
                Charge(defaultPath.size());
    if (used > kSfzRecordBudget)
    {
        out.resize(firstGroup);
        return;
    }
    for (std::size_t g = firstGroup; g < out.size(); ++g)
        for (SampleRegion& r : out[g].regions)
        {
            if (r.path.empty())
                r.path = defaultPath;
            if (r.loKey == 0 && r.hiKey == 0)
                r.hiKey = 127;
            if (r.loVel == 0 && r.hiVel == 0)
                r.hiVel = 127;
        }
}

// Reads the value that starts at pos into value and returns where reading goes on. Sample
// names are always text: read as a number, "01_kick.wav" would become "1" and a stray key.
std::size_t ReadValue(std::string_view line, std::size_t pos, bool textOnly, std::string& value)
{
    const std::size_t n = line.size();
    if (!textOnly)
    {
        std::size_t i = pos;
        const bool negative = i < n && line[i] == '-';
        if (negative)
            ++i;
        const std::size_t digits = i;
        while (i < n && IsDigit(line[i]))
            ++i;
        if (i > digits)
        {
            value = std::to_string(SaturatedDigits(line.substr(digits, i - digits), negative));
            return i;
        }
        bool anyDigit = false;
        while (i < n && (IsDigit(line[i]) || line[i] == '.'))
            anyDigit |= IsDigit(line[i++]);
        if (anyDigit)
        {
            double number = 0.0;
            std::from_chars(line.data() + pos, line.data() + i, number);
            char text[32];
            const auto written = std::to_chars(text, text + sizeof text, number);
            value.assign(text, written.ptr);
            return i;
        }
    }
    std::size_t i = pos;
    while (i < n && !EndsKey(line[i]))
        ++i;
    if (i < n && line[i] == '=')
    {
        // The text ran into the next pair's "=": it ends before the word in front of it.
        std::size_t end = i;
        while (end > pos && (line[end - 1] == ' ' || line[end - 1] == '\t'))
            --end;
        for (std::size_t j = end; j-- > pos + 1;)
            if (line[j] == ' ')
            {
                value.assign(line.substr(pos, j - pos));
                return j;
            }
        value.clear();
        return pos;
    }
    value.assign(line.substr(pos, i - pos));
    return i;
}

// Reads one line's pairs into the walk.
void ReadLine(std::string_view line, BankWalk& walk, std::string& value)
{
    const std::size_t n = line.size();
    std::size_t pos = 0;
    for (;;)
    {
        while (pos < n && IsBlank(line[pos]))
            ++pos;
        if (pos < n && line[pos] == '<')
        {
            const std::size_t close = line.find('>', pos + 1);
            if (close == std::string_view::npos)
                return;
            value.assign(line.substr(pos + 1, close - pos - 1));
            for (char& c : value)
                c = LowerAscii(c);
            walk.Pair("header", value);
            pos = close + 1;
        }
        for (;;)
        {
            while (pos < n && IsBlank(line[pos]))
                ++pos;
            const std::size_t start = pos;
            while (pos < n && !EndsKey(line[pos]))
                ++pos;
            const std::string_view key = line.substr(start, pos - start);
            if (pos >= n)
            {
                if (!key.empty())
                    walk.Pair(key, {});
                return;
            }
            if (line[pos] != '=')
            {
                if (key.empty())
                    break;
                walk.Pair(key, {});
                continue;
            }
            pos = ReadValue(line, pos + 1, key.starts_with("sample"), value);
            for (char& c : value)
                if (c == '\\')
                    c = '/';
            walk.Pair(key, value);
        }
    }
}

} // namespace

void ParseSFZText(std::string_view text, SampleGroupList& groups)
{
    const std::string stripped = StripComments(text);
    BankWalk walk(groups);
    std::string value;
    const std::string_view all = stripped;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= all.size(); ++i)
    {
        const char c = i < all.size() ? all[i] : '\n';
        if (c == '"')
            quoted = !quoted;
        else if (i == all.size() || (!quoted && (c == '\r' || c == '\n' || c == '\t')))
        {
            if (i > start)
                ReadLine(all.substr(start, i - start), walk, value);
            start = i + 1;
        }
    }
    walk.Finish();
}

void ParseSFZ(const std::string& path, SampleGroupList& groups)
{
    if (const std::string* text = BuiltInSampleBankText(path))
    {
        ParseSFZText(*text, groups);
        return;
    }
    std::vector<char> bytes;
    if (path.empty() || !ReadFileBytes(path, bytes))
        return;
    ParseSFZText(std::string_view(bytes.data(), bytes.size()), groups);
}
