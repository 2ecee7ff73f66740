#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ambrin {

class AudioSampleSource;
class ByteBuffer;

// Turns a file into bytes a caller can use: ".zst" and ".xz" files arrive decompressed, audio
// files as their first channel's samples, anything else as its raw bytes (or decompressed when
// the bytes are a zstd frame that records its size). The kind comes from the last extension,
// letter case ignored. No state is shared between calls: any thread may load.
//
// Every operation adds its result after out's content (callers normally pass an empty buffer,
// which then holds exactly the result) and returns an error text, empty on success. On an
// error out's length is unchanged.

enum ResourceKind : std::int32_t
{
    kResourceRaw = 0,
    kResourceZstd = 2,
    kResourceXz = 3,
    kResourceAudio = 4,
};

// Reads the whole file at path and decodes it by its kind, which is reported in kind.
// "File does not exist: " + path for a missing path or a folder, "Could not load file: " +
// path when it cannot be read, else the decoder's text.
std::string LoadResource(const std::string& path, ByteBuffer& out, std::int32_t& kind);

// LoadResource of a path relative to the user data folder.
std::string LoadUserResource(const std::string& relativePath, ByteBuffer& out);

// Decodes bytes of the given kind (an unknown kind counts as raw).
std::string DecodeResourceData(const void* bytes, std::size_t count, std::int32_t kind, ByteBuffer& out);

// The most bytes one compressed resource may decode to: the sizes in the zstd and xz headers
// are outside input, and the buffer is sized from them before decoding, so a tiny file could
// otherwise ask for gigabytes. The formats' real uses (wavetables, samples, patch files) stay
// far below the default. Any thread; takes effect for decodes that start afterwards.
constexpr std::int64_t kDefaultResourceDecodeLimit = std::int64_t{256} << 20;
void SetResourceDecodeLimit(std::int64_t bytes) noexcept;
std::int64_t ResourceDecodeLimit() noexcept;

// The kind of a file by its name, then by its content.
std::int32_t ResourceKindOf(const std::string& name, const void* bytes, std::size_t count) noexcept;

// The decoders behind DecodeResourceData, one per kind.
// Raw: "Not enough memory to load data" when the bytes cannot be held.
std::string DecodeRawResource(const void* bytes, std::size_t count, ByteBuffer& out);
// One zstd frame that records its content size: "Unknown compression format" when the bytes
// are no zstd frame, "Decompression size unknown." when the size is not recorded, "Not enough
// memory!" when the size cannot be held (2^31 bytes or more), passes ResourceDecodeLimit or
// is more than zstd can make of so few bytes (a 4-byte block repeats one byte at most 128 KiB
// times), "Impossible decompression condition" when the frame does not give exactly that size.
std::string DecodeZstdResource(const void* bytes, std::size_t count, ByteBuffer& out);
// .xz: "Decoding failed after " + the bytes reached + "bytes", or "Not enough memory!" (also
// for a measured size past ResourceDecodeLimit or past kXzMostRatio times the input).
std::string DecodeXzResource(const void* bytes, std::size_t count, ByteBuffer& out);
// The most an .xz stream is believed to expand: zeros, the most compressible input, reach
// about 7000 to 1 (each 2 MiB chunk keeps a header and a few hundred bytes of range code).
constexpr std::int64_t kXzMostRatio = 16384;
// What zstd can make of one byte at most: a 4-byte block that repeats a byte 128 KiB times.
constexpr std::int64_t kZstdMostRatio = 32768;
// Appends the source's first channel as little-endian floats, in whole blocks of 256 samples;
// a shorter tail is dropped and a failed read ends the blocks (what was appended stays).
void AppendFirstChannelBlocks(AudioSampleSource& source, ByteBuffer& out);

// Decodes an .xz stream of one block of LZMA2 data, in the subset the xz tool writes. With a
// null output it only measures: size receives the decoded size. With an output of size bytes
// it decodes into it and size receives the bytes produced. On failure size holds the bytes
// counted or produced before it. Sizes are 64-bit, so no sum of chunk sizes can overflow.
bool DecodeXz(const void* bytes, std::size_t count, void* output, std::int64_t& size);

} // namespace ambrin
