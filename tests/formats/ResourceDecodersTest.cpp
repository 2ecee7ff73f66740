/*
 * Checks how resource bytes are classified by name and content and then decoded into a ByteBuffer,
 * for zstd, xz, raw data and audio. The compressed inputs come from the test support, or are put
 * together here byte by byte to claim sizes they do not hold. The decoders return an empty string
 * on success and an error text otherwise, so the tests compare both the text and what the buffer
 * holds afterwards. The decode limit is shared by the whole process, and the test that lowers it
 * must set it back before other tests decode anything.
 */
#include "formats/ByteBuffer.h"
#include "formats/ResourceLoader.h"
#include "platform/AudioSampleSource.h"
#include "tests/formats/ByteBufferText.h"
#include "tests/formats/CompressionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace std::string_literals;
using ambrin::test::CompressibleBytes;
using ambrin::test::RandomBytes;
using ambrin::test::XzStream;
using ambrin::test::ZstdFrame;

using ambrin::test::Bytes;

// Decodes an exact-size copy, so that a read past the end is caught under the sanitizer.
std::string Decode(std::string (*decoder)(const void*, std::size_t, ByteBuffer&), const std::string& in,
                   ByteBuffer& out)
{
    // For an empty input the vector's data pointer may be null, so the decoders must accept that
    // together with size 0.
    const std::vector<char> copy(in.begin(), in.end());
    return decoder(copy.data(), copy.size(), out);
}

std::string XzText(const std::string& in, ByteBuffer& out) { return Decode(DecodeXzResource, in, out); }
std::string ZstdText(const std::string& in, ByteBuffer& out) { return Decode(DecodeZstdResource, in, out); }

// A zstd frame header alone, recording the given content size.
std::string ZstdHeaderClaiming(std::uint64_t size)
{
    std::string h = "\x28\xB5\x2F\xFD\xE0"s; // magic, single segment, 8-byte size
    // The size is stored low byte first: a claim of 10 becomes 0A and seven zero bytes.
    for (int i = 0; i < 8; ++i)
        h += static_cast<char>((size >> (8 * i)) & 0xff);
    return h;
}

TEST(ResourceKind, ExtensionsFirstThenAZstdFrameThatRecordsItsSize)
{
    const std::string sized = ZstdFrame("abc"), unsized = ZstdFrame("abc", false);
    struct Case
    {
        const char* name;
        const std::string* content;
        std::int32_t kind;
    };
    const std::string text = "plain";
    // The last extension decides, in any case of letters, so "x.zst.txt" is raw and a zstd frame
    // named "r.wav" is still audio. Content is looked at only when the extension decides nothing,
    // and then a frame must record its size, because the zstd decoder refuses one that does not.
    const Case cases[] = {
        {"a.zst", &text, kResourceZstd},  {"A.ZST", &text, kResourceZstd},    {"w.xz", &text, kResourceXz},
        {"t.tar.XZ", &text, kResourceXz}, {"r.wav", &text, kResourceAudio},   {"r.CAF", &text, kResourceAudio},
        {"r.aif", &text, kResourceAudio}, {"r.mp3", &text, kResourceAudio},   {"r.aiff", &text, kResourceRaw},
        {"r.flac", &text, kResourceRaw},  {"x.zst.txt", &text, kResourceRaw}, {"blob", &sized, kResourceZstd},
        {"blob", &unsized, kResourceRaw}, {"r.wav", &sized, kResourceAudio},  {"blob", &text, kResourceRaw},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResourceKindOf(c.name, c.content->data(), c.content->size()), c.kind) << c.name;
    // A skippable frame is not zstd content.
    const std::string skippable = "\x50\x2A\x4D\x18\x00\x00\x00\x00"s;
    EXPECT_EQ(ResourceKindOf("blob", skippable.data(), skippable.size()), kResourceRaw);
    // Without content there is nothing to look at, and the null pointer must not be read.
    EXPECT_EQ(ResourceKindOf("blob", nullptr, 0), kResourceRaw);
}

TEST(ZstdDecoding, AFrameGivesExactlyItsContent)
{
    const std::string content = CompressibleBytes(100000);
    ByteBuffer out;
    EXPECT_EQ(ZstdText(ZstdFrame(content), out), "");
    EXPECT_EQ(Bytes(out), content);

    ByteBuffer empty;
    // A recorded size of zero is a known size, so this succeeds with no output and is not taken
    // for an unknown one.
    EXPECT_EQ(ZstdText(ZstdFrame(""), empty), "");
    EXPECT_EQ(empty.length(), 0);
}

TEST(ZstdDecoding, FailuresHaveTheirTextsAndLeaveTheBufferAsItWas)
{
    const std::string frame = ZstdFrame(CompressibleBytes(5000));
    struct Case
    {
        const char* what;
        std::string in;
        const char* text;
    };
    // The claim of 1 << 31 is 2147483648, one more than a signed 32-bit length can hold. The claim
    // of 10 passes the size check and fails only in the decompression, for want of a body. The
    // input must be a single whole frame, so half a frame and two in a row end with the same text.
    const Case cases[] = {
        {"not zstd", "plain text, not a frame", "Unknown compression format"},
        {"too short", "\x28\xB5", "Unknown compression format"},
        {"empty", "", "Unknown compression format"},
        {"no recorded size", ZstdFrame("abc", false), "Decompression size unknown."},
        {"size at the buffer's limit", ZstdHeaderClaiming(std::uint64_t{1} << 31), "Not enough memory!"},
        {"huge size", ZstdHeaderClaiming(std::uint64_t{1} << 40), "Not enough memory!"},
        {"truncated body", frame.substr(0, frame.size() / 2), "Impossible decompression condition"},
        {"two frames", ZstdFrame("one") + ZstdFrame("two"), "Impossible decompression condition"},
        {"header only", ZstdHeaderClaiming(10), "Impossible decompression condition"},
    };
    for (const Case& c : cases)
    {
        ByteBuffer out;
        // The buffer already holds something, so room made for the output before a failure must be
        // given back without harming what stood there.
        out.AppendBytes("kept", 4);
        EXPECT_EQ(ZstdText(c.in, out), c.text) << c.what;
        EXPECT_EQ(Bytes(out), "kept") << c.what;
    }
}

TEST(RawDecoding, AddsTheBytesAfterTheContentInOneGrowth)
{
    ByteBuffer out;
    // The byte in front shows that the decoder appends and does not overwrite.
    out.AppendBytes("<", 1);
    const std::string bytes = RandomBytes(1000, 3);
    EXPECT_EQ(DecodeRawResource(bytes.data(), bytes.size(), out), "");
    EXPECT_EQ(Bytes(out), "<" + bytes);
    // A capacity of exactly 64 + 1000 is the mark of one growth by the size of the content.
    EXPECT_EQ(out.capacity(), 64 + 1000);
}

TEST(XzDecoding, StreamsOfTheXzEncodersDecodeExactly)
{
    struct Case
    {
        const char* what;
        std::string content;
        std::uint32_t threads;
        std::uint32_t preset = 6;
    };
    // An LZMA2 chunk holds at most 2 MiB of output, so 4,000,000 bytes need at least two. With two
    // threads the encoder writes the sizes into the block header, which makes that header longer
    // than the plain one and so moves the first chunk.
    const Case cases[] = {
        {"compressible", CompressibleBytes(300000), 1},
        {"random, stored as uncompressed chunks", RandomBytes(200000, 11), 1},
        {"several LZMA chunks", CompressibleBytes(4000000), 1, 0},
        {"block header holding the sizes", CompressibleBytes(300000), 2},
        {"one byte", "x", 1},
    };
    for (const Case& c : cases)
    {
        const std::string xz = XzStream(c.content, c.threads, c.preset);
        std::int64_t size = -1;
        // With no output pointer DecodeXz only measures: it returns the total size, which the real
        // decoding uses to make room once. The start value of -1 shows that the size was really
        // written.
        EXPECT_TRUE(DecodeXz(xz.data(), xz.size(), nullptr, size)) << c.what;
        EXPECT_EQ(size, static_cast<std::int64_t>(c.content.size())) << c.what;

        ByteBuffer out;
        EXPECT_EQ(XzText(xz, out), "") << c.what;
        // Compared as a bool, so that a mismatch does not print megabytes of content.
        EXPECT_EQ(Bytes(out) == c.content, true) << c.what;
        EXPECT_EQ(out.capacity(), 64 + static_cast<std::int32_t>(c.content.size())) << "sized up front: " << c.what;
    }
}

TEST(XzDecoding, ShortAndEmptyStreams)
{
    ByteBuffer out;
    // Eleven bytes are one short of the stream header. From twelve on that header is stepped over
    // without a look at its content, so a run of the letter x passes as a stream with nothing in
    // it.
    EXPECT_EQ(XzText(std::string(11, 'x'), out), "Decoding failed after 0bytes");
    EXPECT_EQ(XzText("", out), "Decoding failed after 0bytes");
    EXPECT_EQ(XzText(std::string(12, 'x'), out), "") << "12 to 23 bytes hold no block";
    EXPECT_EQ(XzText(std::string(23, '\x7f'), out), "");
    EXPECT_EQ(XzText(XzStream(""), out), "") << "a stream with no block";
    EXPECT_EQ(out.length(), 0);
}

TEST(XzDecoding, MalformedStreamsFailWithTheCountReached)
{
    const std::string content = CompressibleBytes(100000);
    const std::string good = XzStream(content);
    // Byte 24 is the control byte of the first chunk, after 12 bytes of stream header and 12 of
    // block header. At E0 or above the chunk brings its own properties byte, after two size fields
    // of two bytes each, and so at offset 29. The changes below rely on these offsets.
    ASSERT_EQ(static_cast<unsigned char>(good[24]) & 0xE0u, 0xE0u) << "the first chunk resets and carries properties";

    std::string badProperties = good;
    // The usual byte 0x5D is 93, or (2 * 5 + 0) * 9 + 3, which means lc 3, lp 0, pb 2. One more
    // makes it lc 4.
    badProperties[29] = 0x5E;
    std::string badPadding = XzStream("abc");
    // Uncompressed chunk 01 00 02 "abc", end marker, then padding to a multiple of four.
    ASSERT_EQ(badPadding.substr(24, 7), "\x01\x00\x02"
                                        "abc\0"s);
    // The chunk and the end marker take bytes 24 to 30, so the only padding byte needed to reach
    // 32 is at 31. The expected text counts 3 bytes because "abc" is already decoded when the
    // padding is checked.
    badPadding[31] = 1;
    std::string farHeader = good;
    farHeader[12] = static_cast<char>(0xFF); // a block header of 1024 bytes, past the input

    struct Case
    {
        const char* what;
        std::string in;
        const char* text;
    };
    const Case cases[] = {
        {"properties other than lc 3 lp 0 pb 2", ambrin::test::XzStreamWithProperties(content, 0, 0, 0),
         "Decoding failed after 0bytes"},
        {"properties byte changed", badProperties, "Decoding failed after 0bytes"},
        {"non-zero padding", badPadding, "Decoding failed after 3bytes"},
        {"block header past the end", farHeader, "Decoding failed after 0bytes"},
        {"no end marker", good.substr(0, good.size() - 40), nullptr},
    };
    for (const Case& c : cases)
    {
        ByteBuffer out;
        const std::string text = XzText(c.in, out);
        // Where the stream is cut off, the count reached depends on how the encoder split its
        // chunks, so that case has no fixed text and only the beginning is compared.
        if (c.text != nullptr)
        {
            EXPECT_EQ(text, c.text) << c.what;
        }
        EXPECT_EQ(text.rfind("Decoding failed after ", 0), 0u) << c.what << ": " << text;
        EXPECT_EQ(out.length(), 0) << c.what;
    }

    // Decoding into less room than the stream needs fails.
    std::vector<char> small(1000);
    // The size goes in as the room available and comes back as the count reached, which must stay
    // within that room even when the decoding fails.
    std::int64_t size = static_cast<std::int64_t>(small.size());
    EXPECT_FALSE(DecodeXz(good.data(), good.size(), small.data(), size));
    EXPECT_LE(size, 1000);
}

TEST(XzDecoding, EveryTruncationFailsOrDecodesWithinBounds)
{
    const std::string content = CompressibleBytes(20000);
    const std::string xz = XzStream(content);
    for (std::size_t n = 0; n < xz.size(); ++n)
    {
        ByteBuffer out;
        const std::string text = XzText(xz.substr(0, n), out);
        if (text.empty())
        {
            // Success is allowed in two ranges only: a cut of 12 to 23 bytes, which ends before
            // any chunk and gives nothing, and a cut late enough for the whole content to be
            // there. Partial content must never pass as success.
            EXPECT_TRUE(n < 24 || Bytes(out) == content) << n; // the index and footer are not read
        }
        else
        {
            EXPECT_EQ(out.length(), 0) << n;
        }
    }
}

TEST(XzDecoding, ChunkSizesAreSummedIn64Bits)
{
    // 1100 LZMA chunks that each claim 2 MiB: 2.3 GB from 8 KB of input.
    std::string xz(12, '\0');
    // The block header's size byte counts in fours, less one: 2 stands for (2 + 1) * 4 = 12 bytes,
    // this byte and the eleven zeros.
    xz += "\x02"s + std::string(11, '\0');
    // Seven bytes per chunk: the low five bits of FF and the next two bytes give 0x1FFFFF + 1, or
    // 2 MiB of output. Then 00 00 stands for one byte of input, 5D is the properties byte, and the
    // last zero is that one byte of data.
    for (int i = 0; i < 1100; ++i)
        xz += "\xFF\xFF\xFF\x00\x00\x5D\x00"s;
    // A zero control byte ends the chunks, and the block is then padded to a multiple of four.
    xz += '\0';
    while (xz.size() % 4 != 0)
        xz += '\0';

    std::int64_t size = 0;
    // Measuring adds up the sizes in the chunk headers without decompressing, so it succeeds on
    // data that could not be decoded.
    EXPECT_TRUE(DecodeXz(xz.data(), xz.size(), nullptr, size));
    // The sum is 2,306,867,200, which a signed 32-bit integer would turn negative.
    EXPECT_EQ(size, std::int64_t{1100} << 21);

    ByteBuffer out;
    EXPECT_EQ(XzText(xz, out), "Not enough memory!");
    EXPECT_EQ(out.length(), 0);
}

// 1 + chunks LZMA chunks that each claim 2 MiB, in a few bytes each.
std::string XzClaimingChunks(int chunks)
{
    std::string xz(12, '\0');
    xz += "\x02"s + std::string(11, '\0');
    // With 100 chunks this makes 700 bytes that claim 200 MiB.
    for (int i = 0; i < chunks; ++i)
        xz += "\xFF\xFF\xFF\x00\x00\x5D\x00"s;
    xz += '\0';
    while (xz.size() % 4 != 0)
        xz += '\0';
    return xz;
}

TEST(ResourceDecodeLimit, SizesFromTheHeadersAreRefusedPastTheLimitOrTheFormatsRatio)
{
    struct Case
    {
        const char* what;
        std::string in;
        bool xz;
        const char* text;
    };
    const std::string zeros(std::size_t{4} << 20, '\0');
    // The text shows where each input was stopped: "Not enough memory!" comes from the size check,
    // while the small claim of 10 bytes gets past it and fails in the decoder.
    const Case cases[] = {
        // A tiny file whose header claims what it cannot hold: refused before any room is made.
        {"zstd header claiming 1 GiB", ZstdHeaderClaiming(std::uint64_t{1} << 30), false, "Not enough memory!"},
        {"zstd header claiming 100 MiB", ZstdHeaderClaiming(std::uint64_t{100} << 20), false, "Not enough memory!"},
        {"xz chunks claiming 200 MiB in 700 bytes", XzClaimingChunks(100), true, "Not enough memory!"},
        {"zstd header claiming 10 bytes", ZstdHeaderClaiming(10), false, "Impossible decompression condition"},
        // Real streams of the most compressible input still decode.
        {"zstd of 4 MiB of zeros", ZstdFrame(zeros, true, 19), false, ""},
        {"xz of 4 MiB of zeros", XzStream(zeros, 1, 9), true, ""},
    };
    for (const Case& c : cases)
    {
        ByteBuffer out;
        EXPECT_EQ(c.xz ? XzText(c.in, out) : ZstdText(c.in, out), c.text) << c.what;
        // 8 MiB leaves space for the real streams of 4 MiB, yet is far below the false claims, so
        // it would show room made for a claim before the check.
        EXPECT_LE(out.capacity(), std::int64_t{8} << 20) << c.what;
    }

    // The limit is a setting: a frame past it is refused, whatever its ratio.
    SetResourceDecodeLimit(std::int64_t{1} << 20);
    ByteBuffer out;
    EXPECT_EQ(ZstdText(ZstdFrame(zeros), out), "Not enough memory!");
    EXPECT_EQ(XzText(XzStream(zeros), out), "Not enough memory!");
    EXPECT_EQ(out.length(), 0);
    SetResourceDecodeLimit(kDefaultResourceDecodeLimit);
    // The same buffer and the same content now succeed, so the earlier refusals came from the
    // setting alone.
    EXPECT_EQ(ZstdText(ZstdFrame(zeros), out), "");
    EXPECT_EQ(out.length(), static_cast<std::int32_t>(zeros.size()));
}

// A made-up two-channel source whose left channel rises by 0.5 per sample while the right stays at
// -1, so a sample from the wrong channel or position shows at once. Reading can be made to fail at
// a chosen block of 256 samples; the default of -1 matches no block, as positions start at 0.
class RampSource final : public AudioSampleSource
{
public:
    RampSource(std::int64_t length_, int failAtBlock_ = -1) : length(length_), failAtBlock(failAtBlock_) {}
    std::int64_t LengthInSamples() const override { return length; }
    int ChannelCount() const override { return 2; }
    bool Read(std::int64_t start, int count, float* left, float* right) override
    {
        if (start / 256 == failAtBlock)
            return false;
        for (int i = 0; i < count; ++i)
        {
            // Halves of small whole numbers are exact in a float, so the test can compare for
            // equality.
            left[i] = static_cast<float>(start + i) * 0.5f;
            right[i] = -1.0f;
        }
        return true;
    }

private:
    std::int64_t length;
    int failAtBlock;
};

float FloatAt(const ByteBuffer& b, int index)
{
    // The index counts floats and not bytes. The value is put together from single bytes, so the
    // result is the same on a machine of either byte order; the top byte is widened first, because
    // shifting it as an int could run into the sign bit.
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + 4 * index;
    const std::uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(AudioBlocks, WholeBlocksOfTheFirstChannelAsLittleEndianFloats)
{
    struct Case
    {
        std::int64_t length;
        int failAtBlock;
        std::int32_t bytes;
    };
    // Only full blocks of 256 samples are written: 1000 samples give 3 blocks, which is 768 floats
    // or 3072 bytes, and 255 give none. In the last case block 2 fails, and the two blocks before
    // it stay, 2 * 256 * 4 = 2048 bytes.
    const Case cases[] = {{1000, -1, 3072}, {255, -1, 0}, {256, -1, 1024}, {0, -1, 0}, {2000, 2, 2048}};
    for (const Case& c : cases)
    {
        RampSource source(c.length, c.failAtBlock);
        ByteBuffer out;
        AppendFirstChannelBlocks(source, out);
        // Stops the test on a wrong length, since the loop below would otherwise read past the
        // buffer.
        ASSERT_EQ(out.length(), c.bytes) << c.length;
        for (int i = 0; i < c.bytes / 4; ++i)
            ASSERT_EQ(FloatAt(out, i), static_cast<float>(i) * 0.5f) << i;
    }
}

} // namespace

} // namespace ambrin
