#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace ambrin {

// Unpacks a downloaded ZIP archive into a folder, entry by entry in the archive's order,
// replacing existing files. An archive comes from outside, so every entry is checked first:
// an empty, absolute or drive-letter name, a "." or ".." step, a control character, a
// symbolic-link entry, a path through a linked or non-folder parent, an entry over an
// existing folder, or one that does not unpack to its recorded size stops the extraction
// there. Earlier entries stay. The entry count and the unpacked bytes are bounded.
struct UnpackLimits
{
    int maxEntries = 10000;
    std::int64_t maxTotalBytes = std::int64_t{1} << 30;
};

struct UnpackResult
{
    int filesWritten = 0;
    bool complete = false; // every entry unpacked
    std::string stoppedAt; // the entry that stopped the extraction; empty when none did
};

UnpackResult UnpackZip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                       const UnpackLimits& limits = {}, const std::function<bool()>& shouldStop = {});

// Whether an entry name may be unpacked below the folder (the name check only).
bool IsSafeArchiveEntryName(const std::string& name);

} // namespace ambrin
