#pragma once

#include "modules/instruments/banks/SampleBank.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Runs a user's sample-bank importer: a Lua script whose global function LoadSamplebank turns
// a bank's bytes into a table of groups of regions. The script runs in the program's one Lua
// sandbox (LuaScriptState: the libraries and limits of every script) with heap memory counted
// against its limit, and its result is converted under the same limit.

namespace ambrin {

struct ImporterLimits
{
    std::uint64_t instructions = 500'000'000;    // Lua VM instructions
    std::size_t memory = std::size_t{512} << 20; // bytes of Lua memory, and of converted records
};

// The three lines run before the script (so its line n is line n + 3 of the chunk "line"): the
// bank as the read-only byte view _inputData (_inputData[i] for 0 <= i < size is byte i; any
// other index raises "bank read out of range") and its size as _inputDataSize.
extern const std::string_view kImporterPrelude;

// Runs script on the bank's bytes, calls LoadSamplebank(_inputData, _inputDataSize) and
// converts its result: every table value of the result is a group (its "name", and the regions
// of each of its table-valued fields), every table element of those a region. A result that is
// no table gives no groups. True with the groups appended; false with nothing appended and the
// scripting engine's error text, or why the script was stopped, in error. The bytes must stay
// valid for the call only.
bool RunSampleBankImporter(std::string_view script, const void* bank, std::size_t size, SampleGroupList& groups,
                           std::string& error, const ImporterLimits& limits = {});

} // namespace ambrin
