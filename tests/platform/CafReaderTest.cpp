/*
 * Opens generated CAF bytes with OpenCafData and compares the decoded floats with the values they
 * were made from, then feeds it damaged files that must give a null source. Reads may run past the
 * last frame and must still succeed, with silence there. The truncation test relies on exact-size
 * buffers to expose reads out of bounds.
 */
#include "platform/CafReader.h"
#include "tests/platform/CafFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace std::string_literals;
using namespace caftest;

TEST(CafReader, ReadsEveryLinearPcmLayout)
{
    for (const PcmFormat& f : kFormats)
    {
        const std::string file = StereoFile(f, 300);
        auto source = OpenCafData(file.data(), file.size());
        ASSERT_NE(source, nullptr) << f.what;
        EXPECT_EQ(source->LengthInSamples(), 300) << f.what;
        EXPECT_EQ(source->ChannelCount(), 2) << f.what;
        EXPECT_EQ(source->SampleRate(), 48000.0) << f.what;

        // Ten frames longer than the file, to cover a read that crosses the end.
        std::vector<float> left(310), right(310);
        ASSERT_TRUE(source->Read(0, 310, left.data(), right.data())) << f.what;
        for (int k = 0; k < 300; ++k)
        {
            // Exact comparison is sound because multiples of 1/64 and 1/128 fit each layout
            // without rounding.
            ASSERT_EQ(left[k], static_cast<float>((k % 64) / 64.0)) << f.what << " " << k;
            ASSERT_EQ(right[k], static_cast<float>(-(k % 64) / 128.0)) << f.what << " " << k;
        }
        EXPECT_EQ(left[305], 0.0f) << "past the end reads as silence";
    }
}

TEST(CafReader, FullScaleIntegersAndMonoAndADataChunkToTheEnd)
{
    const PcmFormat int16{"int16", false, false, 16};
    // The s suffix keeps the zero bytes in the literal. The samples are 0x8000, 0x7FFF and 0x4000,
    // that is -32768, 32767 and 16384 over 32768. With the size unknown, the length comes from the
    // bytes left: 10 less the 4-byte edit count, at 2 bytes each, is 3 frames.
    const std::string mono = "caff"s + BigEndian(1, 2) + BigEndian(0, 2) + Chunk("desc", Description(int16, 1)) +
                             Chunk("data", BigEndian(0, 4) + "\x80\x00\x7F\xFF\x40\x00"s, true);
    auto source = OpenCafData(mono.data(), mono.size());
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->LengthInSamples(), 3);
    float left[3], right[3];
    ASSERT_TRUE(source->Read(0, 3, left, right));
    EXPECT_EQ(left[0], -1.0f);
    EXPECT_EQ(left[1], 32767.0f / 32768.0f);
    EXPECT_EQ(left[2], 0.5f);
    EXPECT_EQ(right[2], 0.5f) << "mono gives its one channel twice";

    const std::string whole = StereoFile(kFormats[0], 10, true);
    ASSERT_NE(OpenCafData(whole.data(), whole.size()), nullptr);
    EXPECT_EQ(OpenCafData(whole.data(), whole.size())->LengthInSamples(), 10);
}

TEST(CafReader, RefusesWhatItCannotDecode)
{
    const PcmFormat int16{"int16", false, false, 16};
    const std::string head = "caff"s + BigEndian(1, 2) + BigEndian(0, 2);
    const std::string data = Chunk("data", BigEndian(0, 4) + std::string(8, '\0'));
    PcmFormat int8{"int8", false, false, 8};
    std::string badPacket = Description(int16, 2);
    // Byte 19 is the low byte of the packet size, after 8 bytes of rate, 4 of codec and 4 of
    // flags. It turns 4 into 9, which two 16-bit channels can't fill.
    badPacket[19] = 9;
    // Most cases spoil one part of a file that is otherwise valid; the last declares 1000 data
    // bytes and holds 5.
    const std::string cases[] = {
        head + Chunk("desc", Description(int16, 2, "aac ")) + data, // a compressed codec
        head + Chunk("desc", Description(int8, 2)) + data,
        head + Chunk("desc", badPacket) + data,
        head + Chunk("desc", Description(int16, 0)) + data,
        head + data,                                                                               // no format
        head + Chunk("desc", Description(int16, 2)),                                               // no samples
        "caff"s + BigEndian(2, 2) + BigEndian(0, 2) + Chunk("desc", Description(int16, 2)) + data, // version
        "RIFF"s + std::string(100, '\0'),
        head + Chunk("desc", Description(int16, 2)) + "data" + BigEndian(1000, 8) + "short",
    };
    for (const std::string& c : cases)
        EXPECT_EQ(OpenCafData(c.data(), c.size()), nullptr) << c.size();
    EXPECT_EQ(OpenCafData(nullptr, 0), nullptr);
}

TEST(CafReader, EveryTruncationStaysInsideTheBytes)
{
    const std::string file = StereoFile(kFormats[2], 40);
    std::vector<float> left(64), right(64);
    // Runs from no bytes to the whole file. A cut may be refused or opened, but an opened source
    // must manage a 64-frame read although the file has at most 40. The source is gone before cut
    // is freed.
    for (std::size_t n = 0; n <= file.size(); ++n)
    {
        // An exact-size copy, so that a read past the end is caught under the sanitizer.
        const std::vector<char> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        if (auto source = OpenCafData(cut.data(), cut.size()))
        {
            ASSERT_TRUE(source->Read(0, 64, left.data(), right.data()));
        }
    }
}

} // namespace

} // namespace ambrin
