#pragma once

#include "platform/AudioSampleSource.h"

#include <cstddef>
#include <memory>

namespace ambrin {

// A reader of Core Audio Format files holding linear PCM: the chunks "desc" and "data";
// 16-, 24- and 32-bit integer or 32- and 64-bit float samples, big- or little-endian,
// interleaved. Integers are scaled by 2^(bits - 1). Other codecs, and files whose chunks do
// not fit in the bytes, are not opened.
//
// The source reads the caller's bytes in place: they must outlive it.
std::unique_ptr<AudioSampleSource> OpenCafData(const void* bytes, std::size_t size);

} // namespace ambrin
