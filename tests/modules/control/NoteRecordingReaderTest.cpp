/*
 * Tests the recording reader by itself, with no module around it. Helpers build files byte by
 * byte, and ReadRecordingFile decodes them into a sink that hands out storage for each track and
 * for the two curves. The sink keeps what it was given, so the tests can compare values, count
 * tracks after damage, and refuse tracks to see whether the reader still finds the curves.
 */
#include "modules/control/NoteRecordingReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

using Bytes = std::vector<std::uint8_t>;
using LiveTracks::RecordingSink;

// Storage of exactly the asked size, so that AddressSanitizer sees any write past it.
struct ExactSink final : RecordingSink
{
    struct Track
    {
        std::int32_t start, n;
        std::unique_ptr<float[]> pitch, amplitude, levels;
    };
    std::vector<Track> tracks;
    std::unique_ptr<float[]> curves[2] = {std::make_unique<float[]>(kCurveLength),
                                          std::make_unique<float[]>(kCurveLength)};
    bool refuse = false;

    // The arrays are on the heap under their own pointers, so the addresses handed out stay good
    // when the vector grows and moves its Track entries. A negative n would turn into a huge size
    // here, so the reader has to skip such tracks before asking.
    bool AddTrack(std::int32_t start, std::int32_t n, float*& pitch, float*& amplitude, float*& levels) override
    {
        if (refuse)
            return false;
        const auto count = static_cast<std::size_t>(n);
        tracks.push_back({start, n, std::make_unique<float[]>(count), std::make_unique<float[]>(count),
                          std::make_unique<float[]>(12 * count)});
        // Levels have 12 places per frame, addressed as 12 * frame + harmonic. The file supplies
        // 11 level arrays, for harmonics 1 to 11. The storage starts at zero, so a place not
        // written reads as 0.
        pitch = tracks.back().pitch.get();
        amplitude = tracks.back().amplitude.get();
        levels = tracks.back().levels.get();
        return true;
    }
    float* Curve(int which) override { return curves[which].get(); }
};

void PutInt(Bytes& f, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        f.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

Bytes Ints(std::initializer_list<std::int32_t> ints)
{
    Bytes f;
    for (const std::int32_t v : ints)
        PutInt(f, v);
    return f;
}

// Tracks of n frames each, pitch code 6000 + track, amplitude 100, levels 80 (-20 dB);
// then curves A and B of the given lengths, bytes 255 and 51.
Bytes File(std::initializer_list<std::int32_t> frameCounts, std::int32_t curveA, std::int32_t curveB)
{
    Bytes f = Ints({1, static_cast<std::int32_t>(frameCounts.size())});
    int t = 0;
    for (const std::int32_t n : frameCounts)
    {
        PutInt(f, 10 * t);
        PutInt(f, n);
        for (int array = 0; array < 13; ++array)
            for (int i = 0; i < n; ++i)
            {
                const int code = array == 0 ? 6000 + t : array == 1 ? 100 : 80;
                f.push_back(static_cast<std::uint8_t>(code >> 8));
                f.push_back(static_cast<std::uint8_t>(code & 0xff));
            }
        ++t;
    }
    PutInt(f, curveA);
    f.insert(f.end(), static_cast<std::size_t>(curveA), 255);
    PutInt(f, curveB);
    f.insert(f.end(), static_cast<std::size_t>(curveB), 51);
    return f;
}

TEST(NoteRecordingReader, AGoodFileGivesItsTracksValuesAndCurves)
{
    const Bytes file = File({3, 2}, 4, 2);
    ExactSink sink;
    ASSERT_TRUE(LiveTracks::ReadRecordingFile(file.data(), file.size(), sink));
    ASSERT_EQ(sink.tracks.size(), 2u);
    EXPECT_EQ(sink.tracks[1].start, 10);
    EXPECT_EQ(sink.tracks[1].n, 2);
    EXPECT_FLOAT_EQ(sink.tracks[1].pitch[1], 60.01f);
    EXPECT_FLOAT_EQ(sink.tracks[0].amplitude[2], 1.0f);
    // Frame 2, harmonic 11: the last level of the first track. Code 80 is -20 dB, or 0.1.
    EXPECT_FLOAT_EQ(sink.tracks[0].levels[12 * 2 + 11], 0.1f);
    EXPECT_FLOAT_EQ(sink.curves[0][3], 1.0f);
    EXPECT_FLOAT_EQ(sink.curves[1][1], 0.2f);
    // Curve B holds two values, so the third place keeps the zero it was created with.
    EXPECT_FLOAT_EQ(sink.curves[1][2], 0.0f);

    Bytes second = file;
    second[0] = 2;
    EXPECT_FALSE(LiveTracks::ReadRecordingFile(second.data(), second.size(), sink));
    // Code 0 means true silence, not the -100 dB (0.00001) that the decibel rule would give.
    EXPECT_FLOAT_EQ(LiveTracks::RecordedLevel(0), 0.0f);
    EXPECT_FLOAT_EQ(LiveTracks::RecordedLevel(100), 1.0f);
}

TEST(NoteRecordingReader, DamagedFilesAreReadWithinTheirBytesAndKeepWhatCameBefore)
{
    struct Case
    {
        const char* name;
        Bytes file;
        std::size_t tracks;
    };
    Bytes truncated = File({3, 4}, 0, 0);
    // The file is 214 bytes and the second track's codes run from 102 to 206. Cut to 194, it lacks
    // the last 12 of them.
    truncated.resize(truncated.size() - 20); // inside the second track's codes
    // The frame count 0x7ffffff0 times 26 bytes wraps to -416 in 32 bits, which would pass for
    // fitting into the bytes left. The size has to be worked out in a wider type or compared by
    // division.
    const Case cases[] = {
        {"second track truncated", truncated, 1},
        {"huge track count", Ints({1, 0x7fffffff, 0, 1}), 0},
        {"negative track count", Ints({1, -5, -3, -7}), 0},
        {"huge frame count", Ints({1, 1, 0, 0x7fffffff}), 0},
        {"frame count whose bytes overflow a 32-bit size", Ints({1, 1, 0, 0x7ffffff0, 1, 2}), 0},
        {"negative frame counts are skipped", Ints({1, 2, 0, -1, 0, -100}), 0},
        {"huge curve count", Ints({1, 0, 0x7fffffff, 7}), 0},
        {"negative curve counts", Ints({1, 0, -4, -4}), 0},
        {"version only", Ints({1}), 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExactSink sink;
        LiveTracks::ReadRecordingFile(c.file.data(), c.file.size(), sink);
        EXPECT_EQ(sink.tracks.size(), c.tracks);
    }
    // Every prefix of a good file: as many whole tracks as it holds, never a read past it.
    const Bytes good = File({2, 1, 3}, 3, 3);
    for (std::size_t n = 0; n <= good.size(); ++n)
    {
        ExactSink sink;
        LiveTracks::ReadRecordingFile(good.data(), n, sink);
        // The file's head takes 8 bytes and each track 8 more plus 26 per frame. The tracks of 2,
        // 1 and 3 frames are therefore complete at 68, 102 and 188 bytes; what follows is curves
        // and doesn't change the count.
        const std::size_t whole = n >= 8 + 8 + 52 + 8 + 26 + 8 + 78 ? 3
                                  : n >= 8 + 8 + 52 + 8 + 26        ? 2
                                  : n >= 8 + 8 + 52                 ? 1
                                                                    : 0;
        EXPECT_EQ(sink.tracks.size(), whole) << n;
    }
    ExactSink none;
    // A null pointer is refused even when a length is given with it.
    EXPECT_FALSE(LiveTracks::ReadRecordingFile(nullptr, 100, none));
}

TEST(NoteRecordingReader, ARefusedTrackIsSkippedAndALongCurveStoresOnlyWhatFits)
{
    ExactSink refusing;
    refusing.refuse = true;
    const Bytes file = File({5, 5}, 3, 2);
    // Refusing a track isn't an error. The reader passes over its 5 * 26 = 130 bytes of codes and
    // goes on, and the result is still true.
    ASSERT_TRUE(LiveTracks::ReadRecordingFile(file.data(), file.size(), refusing));
    EXPECT_TRUE(refusing.tracks.empty());
    EXPECT_FLOAT_EQ(refusing.curves[0][2], 1.0f); // the curves still lie where they should
    EXPECT_FLOAT_EQ(refusing.curves[1][1], 0.2f);

    // 20,005 values of curve A: 20,000 stored, and curve B read after the other five.
    const Bytes longCurve = File({}, 20005, 2);
    ExactSink sink;
    ASSERT_TRUE(LiveTracks::ReadRecordingFile(longCurve.data(), longCurve.size(), sink));
    EXPECT_FLOAT_EQ(sink.curves[0][RecordingSink::kCurveLength - 1], 1.0f);
    EXPECT_FLOAT_EQ(sink.curves[1][0], 0.2f);
    // Beyond curve B's two values the storage is untouched, so none of curve A's surplus bytes,
    // which would read as 1.0, ended up here.
    EXPECT_FLOAT_EQ(sink.curves[1][2], 0.0f);
}

} // namespace

} // namespace ambrin
