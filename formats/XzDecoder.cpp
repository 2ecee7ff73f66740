#include "formats/ResourceLoader.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>

// The .xz container is walked here, in the subset the xz tool writes: one stream header, one
// block of LZMA2 chunks. The check field, the index and the footer are not read. The chunks'
// LZMA data is decoded by liblzma's raw LZMA2 decoder, which enforces what an exact decode
// needs: distances inside the output so far, each chunk's unpacked and packed sizes met
// exactly, and the range coder finished at the end of each chunk.

namespace ambrin {

namespace {

constexpr std::size_t kStreamHeaderSize = 12;
constexpr std::uint8_t kLzmaProperties = 0x5D; // lc 3, lp 0, pb 2

struct ChunkWalk
{
    std::size_t dataStart = 0; // first LZMA2 control byte
    std::size_t dataEnd = 0;   // one past the end marker
    std::int64_t total = 0;    // sum of the chunks' unpacked sizes
    bool empty = false;        // no block: nothing to decode
};

// Reads every chunk header, skipping the chunks' data. With a capacity of 0 or more a chunk
// that would pass it fails. walk.total holds the bytes counted up to success or failure.
bool WalkChunks(const std::uint8_t* in, std::size_t n, std::int64_t capacity, ChunkWalk& walk)
{
    if (n < kStreamHeaderSize)
        return false;
    if (n < 2 * kStreamHeaderSize || in[kStreamHeaderSize] == 0)
    {
        walk.empty = true;
        return true;
    }
    // The block header's size is stored in its first byte, in units of four bytes.
    const std::size_t headerSize = (std::size_t{in[kStreamHeaderSize]} + 1) * 4;
    std::size_t pos = kStreamHeaderSize + headerSize;
    walk.dataStart = pos;

    for (;;)
    {
        if (pos >= n)
            return false;
        const std::uint8_t control = in[pos++];
        if (control == 0x00)
        {
            // Block padding up to the next multiple of four must be zero bytes.
            for (; pos % 4 != 0; ++pos)
                if (pos >= n || in[pos] != 0)
                    return false;
            walk.dataEnd = pos;
            return true;
        }

        std::int64_t unpacked = 0;
        std::size_t payload = 0;
        if (control < 0x80)
        {
            if (n - pos < 2)
                return false;
            unpacked = ((std::int64_t{in[pos]} << 8) | in[pos + 1]) + 1;
            payload = static_cast<std::size_t>(unpacked);
            pos += 2;
        }
        else
        {
            if (n - pos < 4)
                return false;
            unpacked = ((std::int64_t{control & 0x1Fu} << 16) | (std::int64_t{in[pos]} << 8) | in[pos + 1]) + 1;
            payload = ((std::size_t{in[pos + 2]} << 8) | in[pos + 3]) + 1;
            pos += 4;
            if (((control >> 5) & 3) >= 2)
            {
                if (pos >= n || in[pos] != kLzmaProperties)
                    return false;
                ++pos;
            }
        }
        if (capacity >= 0 && unpacked > capacity - walk.total)
            return false;
        if (payload > n - pos)
            return false;
        pos += payload;
        walk.total += unpacked;
    }
}

bool DecodeChunks(const std::uint8_t* in, const ChunkWalk& walk, std::uint8_t* out, std::int64_t& produced)
{
    produced = 0;
    lzma_options_lzma options{};
    // Distances never reach past the output, so a dictionary of the output's size suffices.
    options.dict_size =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(walk.total, LZMA_DICT_SIZE_MIN, std::int64_t{1536} << 20));
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
        return false;
    stream.next_in = in + walk.dataStart;
    stream.avail_in = walk.dataEnd - walk.dataStart;
    stream.next_out = out;
    stream.avail_out = static_cast<std::size_t>(walk.total);

    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK)
    {
        const std::size_t inBefore = stream.avail_in, outBefore = stream.avail_out;
        result = lzma_code(&stream, LZMA_FINISH);
        if (result == LZMA_OK && stream.avail_in == inBefore && stream.avail_out == outBefore)
            break;
    }
    produced = static_cast<std::int64_t>(stream.total_out);
    lzma_end(&stream);
    // The end marker must be where the walk found it, padding aside.
    return result == LZMA_STREAM_END && produced == walk.total &&
           walk.dataStart + stream.total_in + ((4 - (walk.dataStart + stream.total_in) % 4) % 4) == walk.dataEnd;
}

} // namespace

bool DecodeXz(const void* bytes, std::size_t count, void* output, std::int64_t& size)
{
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    if (in == nullptr)
        count = 0;
    ChunkWalk walk;
    const bool walked = WalkChunks(in, count, output != nullptr ? std::max<std::int64_t>(size, 0) : -1, walk);
    if (!walked || walk.empty || output == nullptr)
    {
        size = walk.total;
        return walked;
    }
    return DecodeChunks(in, walk, static_cast<std::uint8_t*>(output), size);
}

} // namespace ambrin
