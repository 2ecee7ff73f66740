#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

// Reads a regular file whole into bytes. False when it cannot be opened or read, or is no
// regular file; it is opened without blocking, so a FIFO fails instead of waiting for a writer.
bool ReadFileBytes(const std::filesystem::path& path, std::vector<char>& bytes);
