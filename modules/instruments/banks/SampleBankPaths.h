#pragma once

#include <filesystem>
#include <string>

namespace ambrin {

// Where a region's sample lives, for the samplers and for SampleBankFilesExist: a relative path
// joins the folder of the bank at bankPath (an absolute path), a leading "~" is the home
// folder, and ".", ".." and symbolic links are resolved. The result may lie outside the bank's
// folder, as libraries that keep their samples beside it have it: what guards the machine is
// that a sample is only ever opened read-only, without waiting, and only as a regular file.
// Empty for an empty sample, for a bank named by a relative path, and for a relative sample of
// a built-in instrument (those keep their absolute paths).
std::filesystem::path ResolveSampleBankPath(const std::string& bankPath, const std::string& samplePath);

// Whether every region of the SFZ bank (or built-in instrument) at bankPath names an existing
// regular file, as resolved above. A bank that yields no groups, or cannot be read,
// counts as complete.
bool SampleBankFilesExist(const std::string& bankPath);

} // namespace ambrin
