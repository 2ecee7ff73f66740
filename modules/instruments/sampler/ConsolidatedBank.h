#pragma once

#include "modules/instruments/banks/SampleBank.h"
#include "modules/instruments/sampler/ConsolidatedBankList.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace juce {
class AudioFormatManager;
class AudioFormatReader;
} // namespace juce

namespace ambrin {

// The folder of the region lists: "Regions" in the user data folder.
std::string ConsolidatedRegionListFolder();

// The scan positions (steps of 256 samples) whose fingerprint equals a map line of lines
// exactly, each with the index of that line. One 2048-point transform per position.
std::map<std::int64_t, int> ScanConsolidatedAudio(juce::AudioFormatReader& reader,
                                                  const std::vector<RegionListLine>& lines);

// Appends the groups of the consolidated bank at bankPath, whose list is
// listFolder/<file name without extension>.txt. Only the five known bank names have one; any
// other bank, a missing list or audio that no format opens appends nothing (a list without a
// readable audio file still names its groups, every region without a position).
void ReadConsolidatedBank(const std::string& bankPath, const std::string& listFolder, juce::AudioFormatManager* formats,
                          SampleGroupList& groups);

} // namespace ambrin
