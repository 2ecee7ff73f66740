#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ambrin {

// Opens a file that outside input names (a patch, a bank, a user's choice) for reading:
// read-only, without waiting (a FIFO or a device is refused instead of blocking the reader until
// a writer comes) and only a regular file once links are followed. The descriptor, which the
// caller closes, is the file that was checked. -1 otherwise, with why (when given) set to "no
// such file", "not a regular file" or "cannot be read: " and the system's reason.
int OpenRegularFile(const std::filesystem::path& path, std::string* why = nullptr);

// Reads a regular file whole into bytes. False when it cannot be opened or read, or is no
// regular file; it is opened without blocking, so a FIFO fails instead of waiting for a writer.
bool ReadFileBytes(const std::filesystem::path& path, std::vector<char>& bytes);
// The same for a file of at most maxBytes: a larger one is not read (false, bytes empty).
// fileSize receives the file's size, or -1 when it could not be opened or is no regular file.
bool ReadFileBytes(const std::filesystem::path& path, std::vector<char>& bytes, std::uint64_t maxBytes,
                   std::int64_t& fileSize);

// Writes bytes to a hidden temporary file beside the target ("." + the target's name + a
// unique suffix), flushes it to disk and renames it over the target, so the target holds
// either its old content or all of the new bytes, never a part. A target that exists keeps
// its permission bits. Returns an error text ("Could not write file: " and the path), empty on
// success; on failure the target is left as it was and the temporary file is removed.
// A target that is a folder, or an existing file this process may not write, fails.
std::string ReplaceFile(const std::filesystem::path& target, const void* bytes, std::size_t size);

} // namespace ambrin
