#include "render/SvgPathData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace ambrin {

namespace {

// Writes the segments as text: "M x y", "L x y", "Q cx cy x y", "C ...", "Z", with numbers
// rounded to three decimals.
class Recorder final : public SvgPathSink
{
public:
    std::string text;

    void MoveTo(float x, float y) override { Add("M", {x, y}); }
    void LineTo(float x, float y) override { Add("L", {x, y}); }
    void QuadraticTo(float cx, float cy, float x, float y) override { Add("Q", {cx, cy, x, y}); }
    void CubicTo(float a, float b, float c, float d, float x, float y) override { Add("C", {a, b, c, d, x, y}); }
    void Close() override { Add("Z", {}); }

private:
    void Add(const char* name, std::initializer_list<float> values)
    {
        std::ostringstream out;
        out << (text.empty() ? "" : " ") << name;
        for (float v : values)
            out << ' ' << std::round(v * 1000) / 1000 + 0.0f; // no "-0"
        text += out.str();
    }
};

struct PathCase
{
    const char* data;
    bool whole;
    const char* segments;
};

TEST(SvgPathData, ReadsTheGrammar)
{
    const PathCase cases[] = {
        {"M 0 0 L 10 0 L 10 5 Z", true, "M 0 0 L 10 0 L 10 5 Z"},
        {"m1,2 l3,4 h5 v-6 H0 V1 z", true, "M 1 2 L 4 6 L 9 6 L 9 0 L 0 0 L 0 1 Z"},
        {"M0 0 10 0 10 10", true, "M 0 0 L 10 0 L 10 10"}, // pairs after a move are lines
        {"m5 5 1 1", true, "M 5 5 L 6 6"},
        {"M0,0L1-2.5.5e1 3", true, "M 0 0 L 1 -2.5 L 5 3"}, // signs and points end numbers
        {"M0 0L1.5.5 2 3", true, "M 0 0 L 1.5 0.5 L 2 3"},
        {"M1e1 2E-1", true, "M 10 0.2"},
        {"M0 0 Q 5 10 10 0 T 20 0", true, "M 0 0 Q 5 10 10 0 Q 15 -10 20 0"},
        {"M0 0 C 0 5 5 5 5 0 S 10 -5 10 0", true, "M 0 0 C 0 5 5 5 5 0 C 5 -5 10 -5 10 0"},
        {"M0 0 T 4 4", true, "M 0 0 Q 0 0 4 4"},             // no curve before: no reflection
        {"M0 0 L 5 5 Z L 1 0", true, "M 0 0 L 5 5 Z L 1 0"}, // after a close, from the start
        {"  ", true, ""},
        {"M0 0 L 1 1 H", false, "M 0 0 L 1 1"}, // cut: keeps what came before
        {"M0 0 L 1", false, "M 0 0"},
        {"10 10", false, ""},
        {"M0 0 X 1 1", false, "M 0 0"},
        {"M0 0 Z 5 5", false, "M 0 0 Z"},
        {"M0 0 L 1e999 0", false, "M 0 0"},
        {"M0 0 L . 1", false, "M 0 0"},
        {"M0 0 A 5 5 0 0 1", false, "M 0 0"},
        {"M0 0 A 0 5 0 0 1 10 0", true, "M 0 0 L 10 0"}, // a zero radius is a line
        {"M0 0 A 5 5 0 0 1 0 0", true, "M 0 0"},         // to the same point: nothing
    };
    for (const PathCase& c : cases)
    {
        Recorder r;
        EXPECT_EQ(ReadSvgPathData(c.data, r), c.whole) << c.data;
        EXPECT_EQ(r.text, c.segments) << c.data;
    }
}

TEST(SvgPathData, ArcsBecomeCubicsThroughTheirEndPoints)
{
    // A half circle of radius 5 from (0, 0) to (10, 0) with the sweep flag set: two quarter
    // curves through (5, -5), the top on a screen whose y runs down.
    Recorder r;
    EXPECT_TRUE(ReadSvgPathData("M0 0 A5 5 0 0 1 10 0", r));
    EXPECT_EQ(r.text, "M 0 0 C 0 -2.761 2.239 -5 5 -5 C 7.761 -5 10 -2.761 10 0");

    // Compact flags, and radii too small for the chord are scaled up to reach it.
    Recorder compact;
    EXPECT_TRUE(ReadSvgPathData("M0 0a1 1 0 0110 0", compact));
    EXPECT_EQ(compact.text, r.text);

    // The large-arc flag picks the longer way round: three quarters in three curves.
    Recorder large;
    EXPECT_TRUE(ReadSvgPathData("M0 0 A5 5 0 1 1 5 5", large));
    int curves = 0;
    for (std::size_t i = large.text.find(" C "); i != std::string::npos; i = large.text.find(" C ", i + 1))
        ++curves;
    EXPECT_EQ(curves, 3);
    EXPECT_EQ(large.text.substr(large.text.size() - 4), " 5 5");
}

} // namespace

} // namespace ambrin
