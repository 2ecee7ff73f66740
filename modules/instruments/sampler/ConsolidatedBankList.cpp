/*
 * Reads a region list into group and map lines, reduces spectra to 64 small levels and joins the
 * two into sample groups. ReadRegionList yields the vector whose indices the lookups return.
 * LevelsOf and FingerprintOfMagnitudes bring list and audio to the same form, so that
 * RegionListIndex can match them by plain equality. BuildConsolidatedGroups then walks the lines
 * in order and gives map lines the positions found for their levels.
 */
#include "modules/instruments/sampler/ConsolidatedBankList.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr std::string_view kBankNames[] = {"Steinway Piano_consolidated.caf", "Vintage Strat_consolidated.caf",
                                           "Mellotron_consolidated.caf", "Liverpool_consolidated.caf",
                                           "Studio Violas.caf"};

// Lets a map line without a closing comma be recognised, by its exact length after trimming.
constexpr std::size_t kMapLineLength = 70;

std::string_view Trimmed(std::string_view line) noexcept
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    return line;
}

} // namespace

bool IsConsolidatedBankName(std::string_view fileName)
{
    return std::find(std::begin(kBankNames), std::end(kBankNames), fileName) != std::end(kBankNames);
}

std::vector<RegionListLine> ReadRegionList(std::string_view text)
{
    std::vector<RegionListLine> lines;
    std::size_t from = 0;
    // With from equal to the size, a last pass sees an empty line and ends the loop, so substr
    // never gets a start past the end. A CR LF pair gives an empty line between its two
    // characters, skipped below.
    while (from <= text.size())
    {
        const std::size_t to = std::min(text.find_first_of("\r\n", from), text.size());
        const std::string_view line = Trimmed(text.substr(from, to - from));
        from = to + 1;
        if (line.empty() || line == "[" || line == "]")
            continue;
        // The colon test comes first, so a 70-character line ending in one is still a group. "Low:
        // soft:" is named "Low".
        if (line.back() == ':')
        {
            RegionListLine group;
            group.startsGroup = true;
            group.groupName = std::string(line.substr(0, line.find(':')));
            lines.push_back(std::move(group));
        }
        else if (line.back() == ',' || line.size() == kMapLineLength)
        {
            RegionListLine map;
            DecodeBankMapLine(map.record, line);
            lines.push_back(std::move(map));
        }
    }
    return lines;
}

Fingerprint LevelsOf(const BankMapRecord& record) noexcept
{
    Fingerprint levels{};
    std::copy(record.begin() + 2, record.begin() + 2 + kFingerprintLevels, levels.begin());
    return levels;
}

Fingerprint FingerprintOfMagnitudes(const float* magnitudes) noexcept
{
    double x[128];
    for (int k = 0; k < 128; ++k)
        x[k] = std::sqrt((k + 1.0) * std::max(0.0, static_cast<double>(magnitudes[k])));
    double m = 0.0;
    for (int j = 0; j < kFingerprintLevels; ++j)
        m = std::max(m, x[2 * j]);
    Fingerprint q{};
    // Levels are relative to the largest, so overall loudness cancels out and the top level is 15.
    // With m = 10, a magnitude of 12 at k = 2 gives x = sqrt(3 * 12) = 6, then 15 * 6 / 10 + 0.5 =
    // 9.5, level 9. Silence skips the division by zero and stays all zeros.
    if (m > 0.0)
        for (int j = 0; j < kFingerprintLevels; ++j)
            q[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(std::floor(15.0 * x[2 * j] / m + 0.5));
    return q;
}

int ExactRecord(const Fingerprint& fingerprint, const std::vector<RegionListLine>& lines) noexcept
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].startsGroup && LevelsOf(lines[i].record) == fingerprint)
            return static_cast<int>(i);
    return -1;
}

std::size_t FingerprintHash::operator()(const Fingerprint& levels) const noexcept
{
    // 64-bit FNV-1a: each level is mixed in by xor before the multiplication, which wraps around.
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint8_t level : levels)
        hash = (hash ^ level) * 1099511628211ull;
    return static_cast<std::size_t>(hash);
}

RegionListIndex::RegionListIndex(const std::vector<RegionListLine>& lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].startsGroup)
            firstLine.try_emplace(LevelsOf(lines[i].record), static_cast<int>(i));
}

int RegionListIndex::Find(const Fingerprint& fingerprint) const noexcept
{
    const auto found = firstLine.find(fingerprint);
    return found == firstLine.end() ? -1 : found->second;
}

void BuildConsolidatedGroups(const std::vector<RegionListLine>& lines, const std::map<std::int64_t, int>& positions,
                             const std::string& bankPath, SampleGroupList& groups)
{
    // The last stored position (and its line) of each set of levels, in one pass.
    struct Match
    {
        std::int64_t position = 0;
        int index = 0;
    };
    // Keyed by levels, not by line: the index reports only the first of several lines with equal
    // levels, and this way the others get its position too. The map runs in ascending position, so
    // later matches overwrite earlier ones.
    std::unordered_map<Fingerprint, Match, FingerprintHash> lastMatch;
    for (const auto& [position, index] : positions)
        if (index >= 0 && static_cast<std::size_t>(index) < lines.size())
            lastMatch[LevelsOf(lines[static_cast<std::size_t>(index)].record)] = Match{position, index};

    bool inGroup = false;
    for (const RegionListLine& line : lines)
    {
        if (line.startsGroup)
        {
            groups.push_back(SampleGroup{line.groupName, {}});
            inGroup = true;
            continue;
        }
        // groups may be empty or end with another bank's group, so a map line before the first
        // group line must not reach back() below.
        if (!inGroup)
            continue;
        SampleRegion region;
        region.gain = 1.0f;
        const auto found = lastMatch.find(LevelsOf(line.record));
        if (found != lastMatch.end())
        {
            const std::int64_t position = found->second.position;
            const BankMapRecord& record = lines[static_cast<std::size_t>(found->second.index)].record;
            region.path = bankPath;
            region.keyCenter = record[0];
            region.mapRecord = record;
            // A match at 25600 gives 25600 to 157900. The sum is made in 64 bits and then capped,
            // so it cannot wrap in the 32-bit fields.
            region.sampleStart = static_cast<std::int32_t>(std::min<std::int64_t>(position, INT32_MAX));
            region.sampleEnd =
                static_cast<std::int32_t>(std::min<std::int64_t>(position + kConsolidatedRegionLength, INT32_MAX));
        }
        // Every key and strike reaches the region; the nearest key centre plays.
        region.loKey = 0;
        region.hiKey = 127;
        region.loVel = 0;
        region.hiVel = 127;
        groups.back().regions.push_back(std::move(region));
    }
}

} // namespace ambrin
