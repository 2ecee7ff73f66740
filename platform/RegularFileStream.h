#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ambrin {

// A stream over a file opened by OpenRegularFile (read-only, without waiting, regular files
// only), so the file checked is the file read. Null with why set as OpenRegularFile sets it.
std::unique_ptr<juce::InputStream> OpenRegularFileStream(const std::filesystem::path& path, std::string& why);

} // namespace ambrin
