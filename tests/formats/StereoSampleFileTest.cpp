// The ".stereo" note-sample reader: well-formed files, counts past the bytes, a short right
// channel, negative counts and truncated headers; and the note a sample's file name gives.

#include "formats/StereoSampleFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ambrin {

namespace {

// The four bytes are copied in the host's own order. The length is passed to append because small
// numbers are full of zero bytes, where a C-string append would stop.
void PutInt(std::string& b, std::int32_t v)
{
    char c[4];
    std::memcpy(c, &v, 4);
    b.append(c, 4);
}
void PutFloats(std::string& b, const std::vector<float>& v)
{
    for (float f : v)
    {
        char c[4];
        std::memcpy(c, &f, 4);
        b.append(c, 4);
    }
}

// A file whose counts may differ from the samples that follow them.
std::string File(std::int32_t pitch, std::int32_t velocity, std::int32_t nL, const std::vector<float>& left,
                 std::int32_t nR, const std::vector<float>& right)
{
    // Pitch, velocity and left count fill bytes 0 to 11; the left floats, the right count and the
    // right floats follow. Two floats a side make 12 + 8 + 4 + 8 = 32 bytes, from which the
    // truncated cases count their cuts.
    std::string b;
    PutInt(b, pitch);
    PutInt(b, velocity);
    PutInt(b, nL);
    PutFloats(b, left);
    PutInt(b, nR);
    PutFloats(b, right);
    return b;
}

TEST(StereoSampleFileTest, ReadsWhatTheBytesHoldAndNeverMore)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        // False only when the first three integers are incomplete: 12 bytes are accepted with both
        // sides empty, 11 are refused. Damage further on shortens the sides instead.
        bool read;
        // Both sides come out equally long, cut to the shorter. "half a float" keeps 30 of 32
        // bytes, so the right has 6 bytes, one whole float, and the left drops to {1} as well.
        std::vector<float> left;
        std::vector<float> right;
    } cases[] = {
        {"well formed", File(60, 100, 3, {1, 2, 3}, 3, {4, 5, 6}), true, {1, 2, 3}, {4, 5, 6}},
        {"empty", File(60, 1, 0, {}, 0, {}), true, {}, {}},
        // The left count passes the file: the left takes all that follows, the right nothing.
        {"left count too big", File(60, 100, 1000, {1, 2}, 2, {3, 4}), true, {}, {}},
        {"right count too big", File(60, 100, 2, {1, 2}, 9, {3, 4}), true, {1, 2}, {3, 4}},
        {"right shorter", File(60, 100, 3, {1, 2, 3}, 1, {7}), true, {1}, {7}},
        {"left shorter", File(60, 100, 1, {1}, 2, {7, 8}), true, {1}, {7}},
        {"negative counts", File(60, 100, -5, {}, -1, {}), true, {}, {}},
        {"huge count", File(60, 100, INT32_MAX, {1}, 0, {}), true, {}, {}},
        {"no right count", File(60, 100, 2, {1, 2}, 0, {}).substr(0, 20), true, {}, {}},
        {"half a float", File(60, 100, 2, {1, 2}, 2, {3, 4}).substr(0, 30), true, {1}, {3}},
        {"header only", File(60, 100, 0, {}, 0, {}).substr(0, 12), true, {}, {}},
        {"short header", File(60, 100, 0, {}, 0, {}).substr(0, 11), false, {}, {}},
        {"nothing", "", false, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StereoSample s;
        ASSERT_EQ(ReadStereoSample(c.bytes.data(), c.bytes.size(), s), c.read);
        if (!c.read)
            continue;
        EXPECT_EQ(s.pitch, 60);
        EXPECT_EQ(s.left, c.left);
        EXPECT_EQ(s.right, c.right);
    }
    StereoSample none;
    // Twelve bytes would be a whole header, so the refusal here must come from the null pointer.
    EXPECT_FALSE(ReadStereoSample(nullptr, 12, none));
}

TEST(StereoSampleFileTest, AFileNameGivesPitchAndVelocityOnlyWhenBothAreAboveZero)
{
    struct Case
    {
        // Digits end at the first other character: "61_7_x" gives velocity 7 and "72_90b" gives
        // 90.
        const char* name;
        bool given;
        std::int32_t pitch;
        std::int32_t velocity;
    } cases[] = {
        {"60_100", true, 60, 100}, {"60", false, 0, 0},    {"0_100", false, 0, 0},
        {"60_0", false, 0, 0},     {"abc_5", false, 0, 0}, {"61_7_x", true, 61, 7},
        {"_", false, 0, 0},        {"64_-3", false, 0, 0}, {"72_90b", true, 72, 90},
    };
    for (const Case& c : cases)
    {
        // A refused name must leave both at 0: the good 60 of "60_0" may not come through alone.
        std::int32_t pitch = 0;
        std::int32_t velocity = 0;
        EXPECT_EQ(NoteOfSampleName(c.name, pitch, velocity), c.given) << c.name;
        EXPECT_EQ(pitch, c.pitch) << c.name;
        EXPECT_EQ(velocity, c.velocity) << c.name;
    }
}

} // namespace

} // namespace ambrin
