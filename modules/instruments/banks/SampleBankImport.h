#pragma once

#include "modules/instruments/banks/SampleBank.h"

#include <string>
#include <vector>

namespace ambrin {

// Reads a bank of a format the program does not read itself through the user's importer script
// for its extension: "Import" + the extension with its dot, in lower case, + ".lua" in the user
// data folder's "Lua" folder (made when missing), run in the importer sandbox. True with the
// groups appended; on false nothing is appended and exactly one message has been added:
// "File <name> not found", "No file extension", "No loader found for <.ext> format" or
// "error in SAMPLER: " and the script's error.
bool ImportSampleBankWithLua(const std::string& bankPath, SampleGroupList& groups, std::vector<std::string>& messages);

// The extension of the path's last component with its dot, in lower case; empty when it has
// none.
std::string SampleBankExtension(const std::string& bankPath);

} // namespace ambrin
