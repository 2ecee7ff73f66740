// Feeds arbitrary bytes to the resource loader's zstd path: the kind test by content and the
// decoder, once as given and once behind a frame header that records a size from the input.
#include "formats/ByteBuffer.h"
#include "formats/ResourceLoader.h"

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ambrin {

namespace {

// Sizes a fuzzer input may ask for; larger claims are valid but only cost memory here.
constexpr unsigned long long kMaxClaim = 1u << 20;

void Decode(const std::vector<std::uint8_t>& bytes)
{
    const unsigned long long claim = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    if (claim != ZSTD_CONTENTSIZE_ERROR && claim != ZSTD_CONTENTSIZE_UNKNOWN && claim > kMaxClaim)
        return;
    ResourceKindOf("blob", bytes.data(), bytes.size());
    ByteBuffer out;
    out.AppendBytes("<", 1);
    const std::string text = DecodeZstdResource(bytes.data(), bytes.size(), out);
    if (!text.empty() && out.length() != 1)
        std::abort(); // a failure adds nothing
    if (text.empty() && static_cast<unsigned long long>(out.length()) != 1 + claim)
        std::abort();
}

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    ambrin::Decode(std::vector<std::uint8_t>(data, data + size));

    // Magic, single segment with a 2-byte size (value + 256), then the input as blocks.
    if (size >= 2)
    {
        std::vector<std::uint8_t> framed = {0x28, 0xB5, 0x2F, 0xFD, 0x60, data[0], data[1]};
        framed.insert(framed.end(), data + 2, data + size);
        ambrin::Decode(framed);
    }
    return 0;
}
