#pragma once

#include "modules/instruments/banks/SampleBank.h"

#include <cstddef>
#include <functional>
#include <string>

namespace ambrin {

// Reads an EXS instrument: a walk over its chunks (zones, groups, samples; others skipped) in
// the byte order its signature names. Returns true when the whole file was walked and then
// appends one group per group chunk; on false nothing is appended. Every size field is checked
// against the file, so a damaged file ends the walk with false, never a read outside it.
bool ParseEXS(const std::string& path, SampleGroupList& groups);

// Whether folder holds file as a regular file; used to decide whether a sample's folder is
// rewritten from the old library location to the current one.
using SampleFileCheck = std::function<bool(const std::string& folder, const std::string& file)>;

// ParseEXS on bytes already read.
bool ParseEXSData(const void* bytes, std::size_t size, SampleGroupList& groups, const SampleFileCheck& sampleExists);

// The text of a fixed-size field of count bytes at offset: the bytes up to the first NUL taken
// as Latin-1, trailing white space removed; empty when the field is cut off by the data's end.
std::string ReadFixedString(const unsigned char* data, std::size_t size, std::size_t offset, std::size_t count);

} // namespace ambrin
