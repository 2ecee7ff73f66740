// Feeds arbitrary bytes to the resource loader's xz path, once as a whole .xz file and once as
// LZMA2 chunks behind the stream and block headers the xz tool writes, so that most inputs
// reach the chunk walk and the LZMA decoder.
#include "formats/ByteBuffer.h"
#include "formats/ResourceLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ambrin {

namespace {

// Sizes a fuzzer input may claim; larger claims are valid but only cost memory here.
constexpr std::int64_t kMaxClaim = 1 << 20;

void Decode(const std::vector<std::uint8_t>& bytes)
{
    std::int64_t size = 0;
    const bool measured = DecodeXz(bytes.data(), bytes.size(), nullptr, size);
    if (size < 0 || (measured && size > kMaxClaim))
        return;
    ByteBuffer out;
    const std::string text = DecodeXzResource(bytes.data(), bytes.size(), out);
    // A size past the decode limit or the format's ratio to its input is refused up front.
    const bool refused =
        text == "Not enough memory!" && measured && size > kXzMostRatio * static_cast<std::int64_t>(bytes.size());
    if ((!text.empty() && !refused && text.rfind("Decoding failed after ", 0) != 0) || (!measured && text.empty()))
        std::abort();
    if (text.empty() && out.length() != size)
        std::abort(); // a decode gives exactly the measured size
    if (!text.empty() && out.length() != 0)
        std::abort();
}

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    ambrin::Decode(std::vector<std::uint8_t>(data, data + size));

    // Stream header (12 bytes) and a 12-byte block header (size byte 2), then the chunks.
    std::vector<std::uint8_t> stream = {0xFD, '7',  'z',  'X',  'Z',  0x00, 0x00, 0x04, 0xE6, 0xD6, 0xB4, 0x46,
                                        0x02, 0x00, 0x21, 0x01, 0x16, 0x00, 0x00, 0x00, 0x74, 0x2F, 0xE5, 0xA3};
    stream.insert(stream.end(), data, data + size);
    ambrin::Decode(stream);
    return 0;
}
