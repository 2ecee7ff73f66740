#pragma once

#include "formats/ByteBuffer.h"

#include <cstddef>
#include <string>

namespace ambrin::test {

// A buffer's contents as a string, to compare with the bytes expected.
inline std::string Bytes(const ByteBuffer& b) { return std::string(b.data(), static_cast<std::size_t>(b.length())); }

} // namespace ambrin::test
