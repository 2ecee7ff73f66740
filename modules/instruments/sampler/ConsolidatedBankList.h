#pragma once

// Consolidated CAF banks: one long recording of many notes plus a region list text naming its
// groups and, per region, a spectral fingerprint (a bank map line). The audio is scanned in
// steps of 256 samples; a position whose fingerprint equals a line's exactly becomes that
// region's start. This part needs no framework: the list reading, the fingerprint of a
// spectrum and the building of the groups (the scan of the audio is ConsolidatedBank.h).

#include "modules/instruments/banks/SampleBank.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ambrin {

inline constexpr std::int32_t kConsolidatedRegionLength = 132300;
inline constexpr int kFingerprintLevels = 64;

using Fingerprint = std::array<std::uint8_t, kFingerprintLevels>;

// Whether fileName (the last path component) is one of the five banks with a region list.
bool IsConsolidatedBankName(std::string_view fileName);

// One meaningful line of a region list.
struct RegionListLine
{
    bool startsGroup = false;
    std::string groupName; // the line up to its first ":" (group lines)
    BankMapRecord record{};
};

// The group and bank map lines of a list text, in order; every other line is skipped.
std::vector<RegionListLine> ReadRegionList(std::string_view text);

// The 64 levels of a bank map record (bytes 2 to 65).
Fingerprint LevelsOf(const BankMapRecord& record) noexcept;

// The fingerprint of one scan position from the 512 magnitudes of its transform (the first
// 128 are used).
Fingerprint FingerprintOfMagnitudes(const float* magnitudes) noexcept;

// The index of the bank map line (of lines) whose levels are nearest to the fingerprint, when
// the distance is 0; -1 otherwise (also when the list has no map line). With a distance of 0
// that is the first map line whose levels equal the fingerprint.
int ExactRecord(const Fingerprint& fingerprint, const std::vector<RegionListLine>& lines) noexcept;

struct FingerprintHash
{
    std::size_t operator()(const Fingerprint& levels) const noexcept;
};

// The map lines of a list by their levels, built once so that each scan position finds its
// line in one step rather than a pass over the whole list.
class RegionListIndex
{
public:
    explicit RegionListIndex(const std::vector<RegionListLine>& lines);
    // As ExactRecord over the lines the index was built from.
    int Find(const Fingerprint& fingerprint) const noexcept;

private:
    std::unordered_map<Fingerprint, int, FingerprintHash> firstLine;
};

// Appends the groups of the list: a group per group line, a region per map line after the
// first group line; each region takes the last stored position whose line has the same
// levels. positions maps a scan position to the index of the line it matched.
void BuildConsolidatedGroups(const std::vector<RegionListLine>& lines, const std::map<std::int64_t, int>& positions,
                             const std::string& bankPath, SampleGroupList& groups);

} // namespace ambrin
