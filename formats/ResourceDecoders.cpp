/*
 * Picks a decoder from a file's name and leading bytes and appends the decoded bytes to a
 * ByteBuffer. The compressed decoders share one pattern: learn the decoded size, hold it against
 * the limits, reserve room, decode into the spare space after the content, and only then extend
 * the length. Extending last is what leaves the buffer's length alone when decoding fails. The one
 * shared state is the atomic decode limit, which applies to the zstd and xz paths but not to raw
 * bytes or audio.
 */
#include "formats/ResourceLoader.h"

#include "formats/ByteBuffer.h"
#include "formats/TextCase.h"
#include "platform/AudioSampleSource.h"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace ambrin {

namespace {

std::atomic<std::int64_t> decodeLimit{kDefaultResourceDecodeLimit};

// Whether a header's decoded size is believable for count input bytes and within the limit.
bool Plausible(unsigned long long size, std::size_t count, std::int64_t ratio) noexcept
{
    // A negative limit is raised to 0 first; cast to unsigned as it stands, it would turn into a
    // huge limit and let everything through.
    const auto limit = static_cast<unsigned long long>(std::max<std::int64_t>(ResourceDecodeLimit(), 0));
    // One block's worth beyond the ratio covers the frame's own header bytes.
    const unsigned long long most =
        static_cast<unsigned long long>(count) * static_cast<unsigned long long>(ratio) + (std::uint64_t{128} << 10);
    // For 10 input bytes at a ratio of 32768 the bound is 327,680 + 131,072 = 458,752 bytes, so a
    // header asking for 1 MiB is refused before anything is allocated.
    return size <= limit && size <= most;
}

// Whether count more bytes fit after out's content.
bool Fits(const ByteBuffer& out, std::int64_t count) noexcept
{
    // Comparing with the room left, in 64 bits, instead of adding count to the length keeps a very
    // large count from overflowing the test.
    return count >= 0 && count <= std::int64_t{ByteBuffer::kMaxLength} - out.length();
}

// Makes room for count bytes after the content; false when they cannot be had.
bool MakeRoom(ByteBuffer& out, std::int64_t count) noexcept
{
    if (!Fits(out, count))
        return false;
    try
    {
        // Running out of memory may show as false or as an exception; both become false here, so
        // the decoders can answer with an error text.
        return out.GrowCapacityBy(count);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

std::string DecodingFailed(std::int64_t reached)
{
    return "Decoding failed after " + std::to_string(reached) + "bytes";
}

} // namespace

void SetResourceDecodeLimit(std::int64_t bytes) noexcept { decodeLimit.store(bytes); }
std::int64_t ResourceDecodeLimit() noexcept { return decodeLimit.load(); }

// The name decides before the content: a file ending in ".zst" that holds something else is still
// sent to the zstd decoder and fails there, rather than arriving as raw bytes.
std::int32_t ResourceKindOf(const std::string& name, const void* bytes, std::size_t count) noexcept
{
    if (EndsWithIgnoringCase(name, ".zst"))
        return kResourceZstd;
    if (EndsWithIgnoringCase(name, ".xz"))
        return kResourceXz;
    for (const char* audio : {".wav", ".caf", ".aif", ".mp3"})
        if (EndsWithIgnoringCase(name, audio))
            return kResourceAudio;
    // A zstd frame (not a skippable one) whose header records the content size.
    if (bytes != nullptr && count >= 4)
    {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        // Assembled byte by byte, lowest first, so neither the alignment of the input nor the
        // machine's byte order matters.
        const std::uint32_t magic = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                                    (std::uint32_t{p[3]} << 24);
        if (magic == ZSTD_MAGICNUMBER)
        {
            const unsigned long long size = ZSTD_getFrameContentSize(bytes, count);
            // A frame without a recorded size stays raw, since DecodeZstdResource would refuse it.
            if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR)
                return kResourceZstd;
        }
    }
    return kResourceRaw;
}

std::string DecodeRawResource(const void* bytes, std::size_t count, ByteBuffer& out)
{
    if (count > static_cast<std::size_t>(ByteBuffer::kMaxLength) || !MakeRoom(out, static_cast<std::int64_t>(count)))
        return "Not enough memory to load data";
    out.AppendBytes(bytes, count);
    return {};
}

std::string DecodeZstdResource(const void* bytes, std::size_t count, ByteBuffer& out)
{
    const unsigned long long size = bytes != nullptr ? ZSTD_getFrameContentSize(bytes, count) : ZSTD_CONTENTSIZE_ERROR;
    // Both special results are very large unsigned values, so they must be told apart before the
    // size checks, which would otherwise report them as lack of memory.
    if (size == ZSTD_CONTENTSIZE_ERROR)
        return "Unknown compression format";
    if (size == ZSTD_CONTENTSIZE_UNKNOWN)
        return "Decompression size unknown.";
    // The header's size is outside input: it is trusted only below the limits.
    if (size > static_cast<unsigned long long>(ByteBuffer::kMaxLength) || !Plausible(size, count, kZstdMostRatio) ||
        !MakeRoom(out, static_cast<std::int64_t>(size)))
        return "Not enough memory!";
    const std::size_t produced =
        ZSTD_decompress(out.data() + out.length(), static_cast<std::size_t>(size), bytes, count);
    // A frame that yields fewer bytes than its header promised is refused as well, so the length
    // never covers bytes that were not written.
    if (ZSTD_isError(produced) || produced != size)
        return "Impossible decompression condition";
    out.ExtendLength(static_cast<std::int32_t>(size));
    return {};
}

std::string DecodeXzResource(const void* bytes, std::size_t count, ByteBuffer& out)
{
    // The first pass has no output and only measures; the second decodes into room of exactly that
    // size.
    std::int64_t size = 0;
    if (!DecodeXz(bytes, count, nullptr, size))
        return DecodingFailed(size);
    // The measured size is the sum of the chunk headers' sizes: outside input too.
    if (!Plausible(static_cast<unsigned long long>(size), count, kXzMostRatio) || !MakeRoom(out, size))
        return "Not enough memory!";
    // Carries the room available into DecodeXz and the bytes written back out.
    std::int64_t produced = size;
    if (!DecodeXz(bytes, count, out.data() + out.length(), produced))
        return DecodingFailed(produced);
    out.ExtendLength(static_cast<std::int32_t>(produced));
    return {};
}

void AppendFirstChannelBlocks(AudioSampleSource& source, ByteBuffer& out)
{
    constexpr int kBlock = 256;
    float left[kBlock];
    float right[kBlock];
    char bytes[kBlock * 4];
    // Whole blocks only: 1000 samples give 3 blocks, which is 768 samples or 3072 bytes.
    const std::int64_t blocks = source.LengthInSamples() / kBlock;
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        if (!source.Read(b * kBlock, kBlock, left, right))
            return;
        for (int i = 0; i < kBlock; ++i)
        {
            std::uint32_t bits;
            // Copying the bits and shifting them out fixes the byte order on any machine: 1.0f,
            // 0x3f800000, is stored as 00 00 80 3f.
            std::memcpy(&bits, &left[i], 4);
            for (int k = 0; k < 4; ++k)
                bytes[4 * i + k] = static_cast<char>((bits >> (8 * k)) & 0xffu);
        }
        try
        {
            if (!out.AppendBytes(bytes, sizeof bytes))
                return;
        }
        catch (const std::bad_alloc&)
        {
            return;
        }
    }
}

} // namespace ambrin
