#pragma once

#include "modules/instruments/banks/SampleBank.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ambrin {

// Reads an SFZ bank and appends its groups to groups. A path equal to one of the built-in
// instruments' paths reads that instrument's text; any other path reads the file, and one that
// cannot be read appends nothing. Text it does not understand is skipped. A region with a
// number that does not fit its 32-bit field (lokey=99999999999) is left out rather than kept
// with a number it does not say, and refusals (when given) gets a line naming its sample and
// the pair, "and N more ..." past the first kMostSfzRefusals.
void ParseSFZ(const std::string& path, SampleGroupList& groups, std::vector<std::string>* refusals = nullptr);

// The same on the text of a bank.
void ParseSFZText(std::string_view text, SampleGroupList& groups, std::vector<std::string>* refusals = nullptr);

inline constexpr std::size_t kMostSfzRefusals = 16;

// What one bank may make of its text: regions, names and paths together. Completion copies the
// default path into every region that names no sample, so a few megabytes of "<region>" could
// otherwise ask for gigabytes. A bank past it appends nothing, as an unreadable one.
inline constexpr std::size_t kSfzRecordBudget = std::size_t{256} << 20;

} // namespace ambrin
