// Feeds arbitrary bytes to the CAF reader and reads every block the loader would read.
#include "formats/ByteBuffer.h"
#include "formats/ResourceLoader.h"
#include "platform/CafReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (auto source = ambrin::OpenCafData(bytes.data(), bytes.size()))
    {
        ambrin::ByteBuffer out;
        ambrin::AppendFirstChannelBlocks(*source, out);
        float left[8], right[8];
        source->Read(source->LengthInSamples() - 4, 8, left, right);
    }
    return 0;
}
