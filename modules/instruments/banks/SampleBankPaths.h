#pragma once

#include <filesystem>
#include <string>

// Where a region's sample lives, for the samplers and for SampleBankFilesExist: a relative path
// joins the folder of the bank at bankPath (an absolute path), a leading "~" is the home
// folder, and ".", ".." and symbolic links are resolved. Empty, as for a missing file, when the
// result lies outside the bank's folder: a bank from outside may not point anywhere else on the
// machine. The built-in instruments are the program's own and keep their absolute paths.
std::filesystem::path ResolveSampleBankPath(const std::string& bankPath, const std::string& samplePath);

// Whether every region of the SFZ bank (or built-in instrument) at bankPath names an existing
// file that is no folder, as resolved above. A bank that yields no groups, or cannot be read,
// counts as complete.
bool SampleBankFilesExist(const std::string& bankPath);
