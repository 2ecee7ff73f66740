/*
 * Reads SFZ text into sample groups. ParseSFZText strips the comments and cuts the text into
 * lines, ReadLine and ReadValue split a line into key and value pairs, and BankWalk applies those
 * to the newest group and region. The walk's state carries over from line to line, so pairs must
 * arrive in file order. Memory is charged to a budget along the way. Finish must come last: it
 * discards a bank over budget, or else fills in defaults and removes the refused regions.
 */
#include "modules/instruments/banks/SfzReader.h"

#include "formats/TextCase.h"
#include "modules/instruments/banks/BankNumbers.h"
#include "modules/instruments/banks/BuiltInSampleBanks.h"
#include "platform/FileBytes.h"

#include <charconv>
#include <cstdint>

namespace ambrin {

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
            // The line feed goes too, so the next line joins this one: "<group> // Sus" followed
            // by "group_label=Sus" is read as "<group> group_label=Sus".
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
    BankWalk(SampleGroupList& out, std::vector<std::string>* lines)
        : groups(out), firstGroup(out.size()), refusals(lines)
    {
    }

    void Pair(std::string_view key, std::string_view value);
    // Gives the regions their defaults, drops the refused ones and keeps the bank only when it
    // fits the budget.
    void Finish();

private:
    void NewGroup();
    void Charge(std::size_t bytes) noexcept { used += bytes; }
    void Refuse(std::string_view key, std::string_view value);
    void DropRefused();

    // A region whose number does not fit its field: it is dropped, and said why.
    struct Refusal
    {
        std::size_t group;
        std::size_t region;
        std::string pair;
    };

    SampleGroupList& groups;
    // Groups before this index were in the caller's list already and are left alone.
    std::size_t firstGroup;
    std::vector<std::string>* refusals;
    // Sorted by group and region with at most one entry per region, because pairs concern the
    // newest region; DropRefused relies on this.
    std::vector<Refusal> refused;
    bool hasGroup = false;
    bool hasRegion = false;
    std::string defaultPath;
    int counter = 1;
    // Approximate bytes recorded so far. Once over kSfzRecordBudget, Pair ignores further input
    // and Finish discards the bank.
    std::size_t used = 0;
};

void BankWalk::NewGroup()
{
    groups.push_back(SampleGroup{"Group " + std::to_string(counter++), {}});
    Charge(sizeof(SampleGroup) + groups.back().name.size());
    hasGroup = true;
    // The new group has no regions yet, so pairs must not reach regions.back() until a region
    // header comes.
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
            // A region before any group header gets a group of its own, with a numbered name.
            if (!hasGroup)
                NewGroup();
            groups.back().regions.emplace_back();
            Charge(sizeof(SampleRegion));
            hasRegion = true;
        }
        return;
    }
    // Keys are matched by their beginning because they keep the blanks before "=": "default_path =
    // x" arrives as "default_path ".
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
        // Joined when the sample is read, so a later default_path does not change this region.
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
        {
            const LeadingInteger number = ReadLeadingInteger(value, 0, LeadingSign::PlusMinus, true);
            // A number that does not fit costs the region, not the bank. The region stays in place
            // until Finish so that later pairs still have their target.
            if (!number.fitsInt32)
                Refuse(key, value);
            else
                r.*op.field = static_cast<std::int32_t>(number.value);
        }
}

void BankWalk::Refuse(std::string_view key, std::string_view value)
{
    // Indices rather than references, because both vectors may reallocate as they grow.
    const std::size_t group = groups.size() - 1;
    const std::size_t region = groups.back().regions.size() - 1;
    // The first refused pair of a region is the one reported; further ones add nothing.
    if (!refused.empty() && refused.back().group == group && refused.back().region == region)
        return;
    std::string pair(Trim(key));
    pair += '=';
    pair += Trim(value);
    Charge(sizeof(Refusal) + pair.size());
    refused.push_back({group, region, std::move(pair)});
}

void BankWalk::DropRefused()
{
    // One pass over regions and refusals together, both in the same order, closing the gaps in
    // place. With region 1 of 0, 1, 2 refused, region 2 moves to slot 1 and the resize keeps two.
    std::size_t next = 0;
    for (std::size_t g = firstGroup; g < groups.size() && next < refused.size(); ++g)
    {
        std::vector<SampleRegion>& regions = groups[g].regions;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < regions.size(); ++i)
        {
            if (next < refused.size() && refused[next].group == g && refused[next].region == i)
            {
                // Past the limit regions are still dropped, but they are merely counted in the
                // closing message.
                if (refusals != nullptr && next < kMostSfzRefusals)
                    refusals->push_back(
                        (regions[i].path.empty() ? std::string("a region without a sample") : regions[i].path) + ": " +
                        refused[next].pair + " does not fit a 32-bit integer");
                ++next;
                continue;
            }
            if (kept != i)
                regions[kept] = std::move(regions[i]);
            ++kept;
        }
        regions.resize(kept);
    }
    if (refusals != nullptr && refused.size() > kMostSfzRefusals)
        refusals->push_back("and " + std::to_string(refused.size() - kMostSfzRefusals) +
                            " more regions whose numbers do not fit a 32-bit integer");
}

void BankWalk::Finish()
{
    SampleGroupList& out = groups;
    // Regions without a sample will get a copy of the default path, so those copies are charged
    // before they are made.
    for (std::size_t g = firstGroup; g < out.size(); ++g)
        for (const SampleRegion& r : out[g].regions)
            if (r.path.empty())
                Charge(defaultPath.size());
    if (used > kSfzRecordBudget)
    {
        // Restores the caller's list to its former length. Returning here also means that no
        // refusals are reported for a discarded bank.
        out.resize(firstGroup);
        return;
    }
    for (std::size_t g = firstGroup; g < out.size(); ++g)
        for (SampleRegion& r : out[g].regions)
        {
            // This is the last default path of the bank, not the one in force when the region
            // began.
            if (r.path.empty())
                r.path = defaultPath;
            // Both ends at 0 count as not set and open the full range; a region with lokey=60
            // alone is left as it is.
            if (r.loKey == 0 && r.hiKey == 0)
                r.hiKey = 127;
            if (r.loVel == 0 && r.hiVel == 0)
                r.hiVel = 127;
        }
    // Comes after the defaults so that messages can name the filled-in path, and after all other
    // work by index because it shifts the regions.
    DropRefused();
}

// Reads the value that starts at pos into value and returns where reading goes on. Sample
// names are always text: read as a number, "01_kick.wav" would become "1" and a stray key.
std::size_t ReadValue(std::string_view line, std::size_t pos, bool textOnly, std::string& value)
{
    const std::size_t n = line.size();
    if (!textOnly)
    {
        const LeadingInteger integer = ReadLeadingInteger(line, pos, LeadingSign::Minus, false);
        if (integer.digits)
        {
            // Written back from the number, so leading zeros vanish: "007" becomes "7".
            value = std::to_string(integer.value);
            return integer.end;
        }
        // Takes an optional minus and then digits and dots: "-.5" becomes "-0.5". Without any
        // digit, as in "-" or ".", the value is read as text below.
        std::size_t i = pos < n && line[pos] == '-' ? pos + 1 : pos;
        bool anyDigit = false;
        while (i < n && (IsDigit(line[i]) || line[i] == '.'))
            anyDigit |= IsDigit(line[i++]);
        if (anyDigit)
        {
            double number = 0.0;
            std::from_chars(line.data() + pos, line.data() + i, number);
            // Large enough: the shortest form that reads back as the same double has at most 24
            // characters.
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
        // Blanks before the "=" belong to the next key and are passed over first. In "My Kick.wav
        // key =60" the search then finds the space before "key", so the value is "My Kick.wav" and
        // reading goes on at that space.
        while (end > pos && (line[end - 1] == ' ' || line[end - 1] == '\t'))
            --end;
        for (std::size_t j = end; j-- > pos + 1;)
            if (line[j] == ' ')
            {
                value.assign(line.substr(pos, j - pos));
                return j;
            }
        // No space means the whole word is the next key: "group_label=lokey=60" gives an empty
        // label and then lokey=60.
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
            // A header that is never closed drops the rest of its line.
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
                // Blanks were skipped, so an empty key here means that "<" comes next, and the
                // outer loop reads the header. A key with text is passed on without a value, and
                // reading resumes at the character that ended it.
                if (key.empty())
                    break;
                walk.Pair(key, {});
                continue;
            }
            pos = ReadValue(line, pos + 1, key.starts_with("sample"), value);
            // Turns Windows separators into slashes, in any value and not just in sample paths.
            for (char& c : value)
                if (c == '\\')
                    c = '/';
            walk.Pair(key, value);
        }
    }
}

} // namespace

void ParseSFZText(std::string_view text, SampleGroupList& groups, std::vector<std::string>* refusals)
{
    const std::string stripped = StripComments(text);
    BankWalk walk(groups, refusals);
    // One buffer shared by all lines, to spare an allocation per value.
    std::string value;
    const std::string_view all = stripped;
    std::size_t start = 0;
    bool quoted = false;
    // Runs one step past the end so that the last line is read even without a line end, or with a
    // quote left open.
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

void ParseSFZ(const std::string& path, SampleGroupList& groups, std::vector<std::string>* refusals)
{
    // Asked first, because these paths name no file on disk.
    if (const std::string* text = BuiltInSampleBankText(path))
    {
        ParseSFZText(*text, groups, refusals);
        return;
    }
    std::vector<char> bytes;
    // A bank that cannot be read adds neither groups nor a message.
    if (path.empty() || !ReadFileBytes(path, bytes))
        return;
    ParseSFZText(std::string_view(bytes.data(), bytes.size()), groups, refusals);
}

} // namespace ambrin
