#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// Reads a regular file whole into bytes. False when it cannot be opened or read, or is no
// regular file; it is opened without blocking, so a FIFO fails instead of waiting for a writer.
bool ReadFileBytes(const std::filesystem::path& path, std::vector<char>& bytes);

// Writes bytes to a hidden temporary file beside the target ("." + the target's name + a
// unique suffix), flushes it to disk and renames it over the target, so the target holds
// either its old content or all of the new bytes, never a part. A target that exists keeps
// its permission bits. Returns an error text ("Could not write file: " and the path), empty on
// success; on failure the target is left as it was and the temporary file is removed.
// A target that is a folder, or an existing file this process may not write, fails.
std::string ReplaceFile(const std::filesystem::path& target, const void* bytes, std::size_t size);
