/*
 * Exercises the tuning code end to end. Scale and mapping texts are parsed into a Scale and a
 * KeyboardMapping, Tuning::Build combines the two into a Tuning, and FrequencyOf is read back in
 * Hz. Parsing, file reading and Build each return an error text that is empty on success, so tests
 * compare it with "". The tests of malformed texts and refused builds also check that the output
 * object keeps what it held before the failed call.
 */
#include "kits/tunings/ScalaTuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace ambrin {

namespace Tunings {
namespace {

// Wraps tone lines in a scale header: lines starting with '!' are comments, the first other line
// is the description, the next the tone count. The count is passed separately so that it can
// disagree with the tones.
std::string scaleOf(const std::string& tones, int count)
{
    return "! test.scl\n!\nA test scale\n " + std::to_string(count) + "\n!\n" + tones;
}

TEST(ScalaTuning, TonesAreCentsOrRatiosAndTrailingTextIsIgnored)
{
    Scale s;
    // A tone with a period is read as cents, otherwise as a ratio: 5/4 gives 1200 * log2(1.25) =
    // 386.3137 cents, and a bare 2 means 2/1, or 1200 cents.
    ASSERT_EQ(ParseScaleText(scaleOf("150.0\n 5/4   major third\n2\n", 3), s), "");
    EXPECT_EQ(s.description, "A test scale");
    ASSERT_EQ(s.tones.size(), 3u);
    EXPECT_NEAR(s.tones[0].cents, 150.0, 1e-9);
    EXPECT_NEAR(s.tones[1].cents, 386.3137, 1e-4);
    EXPECT_NEAR(s.tones[2].cents, 1200.0, 1e-9);
    // The fraction carries an offset of one: 386.3137 / 1200 + 1 = 1.3219.
    EXPECT_NEAR(s.tones[1].octaveFraction, 386.3137 / 1200.0 + 1.0, 1e-6);
    EXPECT_EQ(s.tones[0].kind, Tone::Kind::Cents);
    EXPECT_EQ(s.tones[1].kind, Tone::Kind::Ratio);
}

TEST(ScalaTuning, BuiltInTwelveToneTuning)
{
    // A default-constructed Tuning is usable without Build. Keys outside -256 to 255 take the
    // value of the nearest end.
    Tuning t;
    EXPECT_NEAR(t.FrequencyOf(60), 261.6255653005986, 261.6 * 1e-9);
    EXPECT_NEAR(t.FrequencyOf(69), 440.0, 440.0 * 1e-9);
    EXPECT_NEAR(t.FrequencyOf(72), 2 * 261.6255653005986, 1e-6);
    EXPECT_EQ(t.FrequencyOf(-300), t.FrequencyOf(-256));
    EXPECT_EQ(t.FrequencyOf(1000), t.FrequencyOf(255));
    Scale s = BuiltInScale();
    EXPECT_EQ(s.name, "Scale from patch");
    EXPECT_EQ(s.tones.size(), 12u);
}

TEST(ScalaTuning, MalformedScalesGiveErrorTexts)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"no count", "desc\n"},
        {"count not a number", "desc\nabc\n"},
        {"count above tones present", scaleOf("100.0\n", 5)},
        {"count above bound", scaleOf("100.0\n", 2000000000)},
        {"negative count", scaleOf("", -1)},
        {"zero ratio", scaleOf("0/1\n", 1)},
        {"negative ratio", scaleOf("-3/2\n", 1)},
        {"zero denominator", scaleOf("3/0\n", 1)},
        {"not a number", scaleOf("abc\n", 1)},
        {"bad cents", scaleOf("1.2.3\n", 1)},
        {"cents overflow", scaleOf("1e400.\n", 1)},
    };
    // The trailing point in "1e400." makes it a cents value, one too large for a double.
    for (const auto& c : cases)
    {
        Scale s;
        // A marker set before the call shows that a failed parse leaves the description alone.
        s.description = "kept";
        EXPECT_NE(ParseScaleText(c.text, s), "") << c.what;
        EXPECT_EQ(s.description, "kept") << c.what;
    }
}

TEST(ScalaTuning, MappingsReadWithUnmappedKeys)
{
    KeyboardMapping m;
    // The numbers are, in order, the map size, first and last key, middle key, reference key, its
    // frequency and the degree of the formal octave, then one entry per key of the map. An "x" is
    // stored as -1.
    ASSERT_EQ(ParseMappingText("! m.kbm\n3\n0\n127\n60\n60\n440.0\n3\n0\nx\n2\n", m), "");
    EXPECT_EQ(m.count, 3);
    EXPECT_DOUBLE_EQ(m.tuningFrequency, 440.0);
    ASSERT_EQ(m.keys, (std::vector<int>{0, -1, 2}));

    Scale s;
    ASSERT_EQ(ParseScaleText(scaleOf("100.0\n200.0\n1200.0\n", 3), s), "");
    Tuning t;
    ASSERT_EQ(Tuning::Build(s, m, t), "");
    // Degree 0 is the implied 1/1 on key 60. Key 62 takes degree 2, 200 cents up; key 63 starts
    // the next repeat, degree 3 or 1200 cents up, and key 57 is one repeat below.
    EXPECT_NEAR(t.FrequencyOf(60), 440.0, 1e-9);
    EXPECT_EQ(t.FrequencyOf(61), 0.0); // "x"
    EXPECT_NEAR(t.FrequencyOf(62), 440.0 * std::exp2(200.0 / 1200.0), 1e-9);
    EXPECT_NEAR(t.FrequencyOf(63), 880.0, 1e-9); // repeat by the formal octave
    EXPECT_NEAR(t.FrequencyOf(57), 220.0, 1e-9);

    KeyboardMapping narrow = DefaultMapping();
    narrow.firstMidi = 50;
    narrow.lastMidi = 70;
    // Both range ends are inclusive. Key 71 sounded under the previous mapping (11 = 3 * 3 + 2, so
    // degree 2), and its silence now shows that Build replaced the old table.
    ASSERT_EQ(Tuning::Build(BuiltInScale(), narrow, t), "");
    EXPECT_EQ(t.FrequencyOf(49), 0.0);
    EXPECT_EQ(t.FrequencyOf(71), 0.0);
    EXPECT_GT(t.FrequencyOf(70), 0.0);
}

TEST(ScalaTuning, MalformedMappingsGiveErrorTexts)
{
    const char* cases[] = {
        "",
        "3\n0\n127\n60\n60\n440.0\n3\n0\n1\n", // fewer entries than claimed
        "129\n0\n127\n60\n60\n440.0\n0\n",     // above the key bound
        "2000000000\n0\n127\n60\n60\n440.0\n0\n",
        "0\n0\n127\n60\n60\n-440.0\n0\n", // negative frequency
        "0\n0\n127\n60\n60\nnan\n0\n",
        "0\n0\n127\n600\n60\n440.0\n0\n",   // key beyond the range
        "1\n0\n127\n60\n60\n440.0\n0\ny\n", // entry not a number
        "a\n0\n127\n60\n60\n440.0\n0\n",
    };
    for (const char* c : cases)
    {
        KeyboardMapping m;
        m.name = "kept";
        EXPECT_NE(ParseMappingText(c, m), "") << c;
        EXPECT_EQ(m.name, "kept");
    }
}

TEST(ScalaTuning, BuildRefusesAndLeavesTheTuningUnchanged)
{
    // These inputs all parse without error; the conflict appears only when scale and mapping are
    // put together in Build.
    Scale three;
    ASSERT_EQ(ParseScaleText(scaleOf("100.0\n200.0\n1200.0\n", 3), three), "");
    Scale empty;
    KeyboardMapping four;
    ASSERT_EQ(ParseMappingText("4\n0\n127\n60\n60\n440.0\n0\n0\n1\n2\n3\n", four), "");
    KeyboardMapping beyond;
    ASSERT_EQ(ParseMappingText("2\n0\n127\n60\n60\n440.0\n0\n0\n9\n", beyond), "");
    // Key 61 is to carry the 440 Hz but its entry is "x", so the tuning has no pitch to be
    // anchored to.
    KeyboardMapping unmappedReference;
    ASSERT_EQ(ParseMappingText("2\n0\n127\n60\n61\n440.0\n0\n0\nx\n", unmappedReference), "");
    struct Case
    {
        const char* what;
        const Scale& scale;
        const KeyboardMapping& mapping;
    };
    const Case cases[] = {{"no tones", empty, DefaultMapping()},
                          {"more keys than tones", three, four},
                          {"mapped key beyond the scale", three, beyond},
                          {"tuning-constant key not mapped", three, unmappedReference}};
    for (const auto& c : cases)
    {
        Tuning t;
        EXPECT_NE(Tuning::Build(c.scale, c.mapping, t), "") << c.what;
        // The refused Build leaves the default tuning in place, with key 69 at 440 Hz.
        EXPECT_NEAR(t.FrequencyOf(69), 440.0, 1e-9) << c.what;
    }
}

TEST(ScalaTuning, FilesAreReadAndMissingFilesReported)
{
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    auto dir = std::filesystem::temp_directory_path() / ("ambrin_scala_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // Each temporary stream is closed at the end of its statement, so the file is complete
        // before it is read. The tone lines end in \r\n, which the reader has to accept.
        std::ofstream(dir / "a.scl") << scaleOf("150.0\r\n5/4\r\n2/1\r\n", 3);
        std::ofstream(dir / "a.kbm") << "0\n0\n127\n60\n60\n440.0\n0\n";
    }
    Scale s;
    KeyboardMapping m;
    EXPECT_EQ(ReadScaleFile((dir / "a.scl").string(), s), "");
    EXPECT_EQ(s.tones.size(), 3u);
    EXPECT_EQ(ReadMappingFile((dir / "a.kbm").string(), m), "");
    EXPECT_NE(ReadScaleFile((dir / "missing.scl").string(), s), "");
    EXPECT_NE(ReadMappingFile((dir / "missing.kbm").string(), m), "");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace Tunings

} // namespace ambrin
