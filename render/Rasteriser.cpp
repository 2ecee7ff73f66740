/*
 * Replays a recorded list of drawing commands onto JUCE images. Two walkers step through the
 * bytes: RasteriseLayer draws its regions into one image, RasteriseRegions collects a separate
 * image per region. They handle BeginRegion themselves and pass other opcodes to RasteriseCommand,
 * which measures the command, moves the position past it and draws it. Payload turns fractions of
 * the region into pixels, and Sane() screens values before they become geometry. Colour, clip and
 * transform live in RasterState and carry over between commands until a pop or a new region
 * restores them.
 */
#include "render/Rasteriser.h"

#include "render/SvgPath.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <numbers>
#include <optional>

namespace ambrin {

using drawformat::ReadFloat;
using drawformat::ReadI32;
using drawformat::ReadU16BigEndian;
using drawformat::ReadU32;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Whether values may become geometry: finite and within the fixed-point range.
bool Sane(std::initializer_list<float> values) noexcept
{
    // The negated comparison also rejects NaN, which compares false with everything; testing for v
    // > limit would let it through.
    for (float v : values)
        if (!(std::fabs(v) <= rasteriser::kMaxCoordinate))
            return false;
    return true;
}

bool Sane(const juce::Rectangle<float>& r) noexcept { return Sane({r.getX(), r.getY(), r.getWidth(), r.getHeight()}); }

// The rasteriser's grey: the level clamped to 0..1 first (NaN black).
juce::Colour Grey(double level) noexcept
{
    const double v = level == level ? std::clamp(level, 0.0, 1.0) : 0.0;
    // Halves round up, so level 0.5 gives 128. The three-argument constructor makes the colour
    // opaque.
    return juce::Colour(static_cast<std::uint8_t>(std::round(255 * v)), static_cast<std::uint8_t>(std::round(255 * v)),
                        static_cast<std::uint8_t>(std::round(255 * v)));
}

// Reads the payload of the command at c (its opcode byte) in the region's coordinates.
struct Payload
{
    // Offset 0 is the opcode, so the first field sits at offset 1. The readers check no bounds:
    // CommandSize must have accepted the command before any of them is called.
    const std::uint8_t* c;
    const RasterRegion& r;

    float F(int offset) const noexcept { return ReadFloat(c + offset); }
    std::int32_t I(int offset) const noexcept { return ReadI32(c + offset); }
    std::uint32_t U(int offset) const noexcept { return ReadU32(c + offset); }
    std::uint8_t B(int offset) const noexcept { return c[offset]; }

    // X and Y are positions and include the region's origin; W and H are lengths and do not. In a
    // region at x = 10 with width 200, X(0.25) is 60 while W(0.25) is 50.
    float X(float x) const noexcept { return x * static_cast<float>(r.w) + static_cast<float>(r.x); }
    float Y(float y) const noexcept { return y * static_cast<float>(r.h) + static_cast<float>(r.y); }
    float W(float w) const noexcept { return w * static_cast<float>(r.w); }
    float H(float h) const noexcept { return h * static_cast<float>(r.h); }
    // The box whose x, y, w and h start at the offset.
    juce::Rectangle<float> Box(int offset) const noexcept
    {
        return {X(F(offset)), Y(F(offset + 4)), W(F(offset + 8)), H(F(offset + 12))};
    }
    float RegionSide() const noexcept { return static_cast<float>(std::min(r.w, r.h)); }
};

// The target borrows the pixel pointer from data, so it must not be used after that BitmapData is
// gone.
PixelTarget TargetOf(juce::Image::BitmapData& data, const juce::Image& image)
{
    PixelTarget t;
    t.data = data.data;
    t.width = data.width;
    t.height = data.height;
    t.lineStride = data.lineStride;
    t.pixelStride = data.pixelStride;
    t.singleChannel = image.getFormat() == juce::Image::SingleChannel;
    return t;
}

// Builds a pointer around the centre. At angle 0 the tip points straight up at 0.8 of the radius,
// and growing angles turn it clockwise. P() subtracts its offset from the centre, so the rounded
// tail at full radius lies opposite the tip, with the two shoulders at 0.4 of the radius to the
// sides.
juce::Path PointerShapePath(float cx, float cy, float radius, float angle)
{
    const float a = angle - kPi / 2;
    auto P = [&](float phi, float k) {
        return juce::Point<float>(cx - k * radius * std::cos(phi), cy - k * radius * std::sin(phi));
    };
    juce::Path p;
    p.startNewSubPath(P(a - 1.8f, 0.4f));
    for (const auto& q :
         {P(a - 0.38f, 1), P(a - 0.19f, 1), P(a, 1), P(a + 0.19f, 1), P(a + 0.38f, 1), P(a + 1.8f, 0.4f)})
        p.lineTo(q);
    // Two points 0.04 radians apart give the tip a narrow blunt end instead of a single sharp
    // corner.
    p.lineTo(cx + 0.8f * radius * std::cos(a - 0.02f), cy + 0.8f * radius * std::sin(a - 0.02f));
    p.lineTo(cx + 0.8f * radius * std::cos(a + 0.02f), cy + 0.8f * radius * std::sin(a + 0.02f));
    p.closeSubPath();
    return p;
}

// Pie angles are stepped through by the framework in small float increments: far from zero the
// increment is lost, and a span of many turns costs one step per 0.05 radians. Both are
// brought back to what draws the same picture.
void TameAngles(float& from, float& to) noexcept
{
    constexpr float kTurn = 2 * kPi;
    // The same whole turns come off both ends, so the span is unchanged: from = 500 loses 79 turns
    // and becomes about 3.6. Both angles must be finite here, because an infinite one would turn
    // into NaN.
    if (std::fabs(from) > 64 * kTurn)
    {
        const float turns = std::floor(from / kTurn) * kTurn;
        from -= turns;
        to -= turns;
    }
    // Keeps the sweep within two turns either way, which bounds the number of steps.
    to = std::clamp(to, from - 2 * kTurn, from + 2 * kTurn);
}

// level = from + (delta * k)^e rising, from - (-delta * k)^(1/e) falling.
double RampLevel(double from, double delta, int k, double rising, double falling) noexcept
{
    // The sign is split off because a negative base with a fractional exponent gives NaN. The
    // curve need not end at the requested level: from 0.2 to 0.6 in five steps has delta 0.1, and
    // with exponent 2 the last step gives 0.2 + 0.4^2 = 0.36.
    return delta >= 0 ? from + std::pow(delta * k, rising) : from - std::pow(-delta * k, falling);
}

int StepCount(double steps) noexcept
{
    // Written this way round so that NaN also yields 0. The limit below is applied while the value
    // is still a double, since converting one too large for an int is undefined.
    if (!(steps > 0))
        return 0;
    return static_cast<int>(std::min(std::round(steps), double{rasteriser::kMaxSteps}));
}

// Paints a stack of shrinking rounded boxes, outermost first, each with its own grey, so the
// visible rims form a shaded edge. The number of steps follows the box size in pixels, and from
// and to set the ends of the level ramp.
void FillShadedBox(juce::Graphics& g, const Payload& p)
{
    const juce::Rectangle<float> box = p.Box(1);
    const float corner = p.F(17), xs = p.F(21), ys = p.F(25), from = p.F(29), to = p.F(33);
    if (!Sane(box) || !Sane({corner, xs, ys}))
        return;
    const float pw = box.getWidth(), ph = box.getHeight();
    const float cornerSize = corner * std::min(pw, ph);
    // The driving axis loses one pixel per step and the other shrinks in proportion. For a 100 x
    // 40 box with xs = 0.1 and ys = 0.5 the height drives: 20 steps, and step k is k pixels lower
    // and 0.2k pixels narrower.
    const bool vertical = !(std::fabs(xs) > 0) || ph <= pw;
    const float axs = std::fabs(xs), ays = std::fabs(ys);
    const int n = StepCount(vertical ? ph * ays : pw * axs);
    // A positive count also means the rate of the driving axis is not zero, which stepBox relies
    // on when it divides by it.
    if (n <= 0)
        return;
    // A single step would divide by zero here, so it simply takes the from level.
    const double delta = n == 1 ? 0.0 : (double{to} - from) / (n - 1);
    // The sign of the driving rate does not affect the geometry, only the curve: a negative rate
    // swaps the exponents 2 and 0.5 between rising and falling ramps.
    const double e = (vertical ? ys : xs) >= 0 ? 2.0 : 0.5;
    const auto stepBox = [&](int k) -> juce::Rectangle<float> {
        const float half = static_cast<float>(k) / 2;
        if (vertical)
            return {box.getX() + half * axs / ays, box.getY() + half, pw - k * axs / ays, ph - k};
        return {box.getX() + half, box.getY() + half * ays / axs, pw - k, ph - k * ays / axs};
    };
    // Each step lies inside the one before and is opaque, so a step the next covers over the
    // whole clip (with a pixel to spare for its edge) shows nowhere, and once a step misses the
    // clip every later one does: a box far larger than its picture costs what the picture shows.
    const juce::Rectangle<float> clip = g.getClipBounds().toFloat();
    for (int k = 0; k < n; ++k)
    {
        const juce::Rectangle<float> r = stepBox(k);
        if (!Sane(r))
            return;
        if (!r.intersects(clip))
            return;
        if (k + 1 < n)
        {
            const juce::Rectangle<float> next = stepBox(k + 1);
            // Taking the corner size off each side leaves a rectangle that the rounded corners
            // cannot cut into, so containing the clip there means covering it fully.
            if (Sane(next) && next.reduced(cornerSize + 1.0f).contains(clip))
                continue;
        }
        // The level uses the original index k, so skipping covered steps does not shift the greys
        // of the ones drawn.
        g.setColour(Grey(RampLevel(from, delta, k, e, 1 / e)));
        g.fillRoundedRectangle(r, cornerSize);
    }
}

void FillShadedCapsule(juce::Graphics& g, const Payload& p)
{
    const juce::Rectangle<float> box = p.Box(1);
    const float s = p.F(17), from = p.F(21), to = p.F(25);
    if (!Sane(box))
        return;
    const float pw = box.getWidth(), ph = box.getHeight();
    // s needs no Sane() check, because StepCount turns NaN into 0 and caps infinity. A height of
    // 40 with s = 0.5 gives 20 steps, each one pixel smaller in both directions.
    const int n = StepCount(std::fabs(s) * ph);
    if (n <= 0)
        return;
    const double delta = n == 1 ? 0.0 : (double{to} - from) / (n - 1);
    // The sign of s decides which direction is curved: with s at 0 or above a rising ramp uses the
    // fourth power and a falling one is linear, and a negative s swaps them.
    const double rising = s >= 0 ? 4.0 : 1.0;
    const double falling = s >= 0 ? 1.0 : 4.0;
    const float corner = 0.5f * std::min(pw, ph);
    for (int k = 0; k < n; ++k)
    {
        g.setColour(Grey(RampLevel(from, delta, k, rising, falling)));
        const float half = static_cast<float>(k) / 2;
        g.fillRoundedRectangle({box.getX() + half, box.getY() + half, pw - k, ph - k}, corner);
    }
}

void FillHatch(juce::Graphics& g, const Payload& p, float pixelSize)
{
    const juce::Rectangle<float> box = p.Box(1);
    const float shape = p.F(17), level = p.F(21);
    // A shape of 0.25 or less is drawn only when pixelSize is below 0.51; larger shapes are drawn
    // at any pixelSize.
    if (!(pixelSize < 0.51f || shape > 0.25f) || !Sane(box))
        return;
    g.setColour(Grey(level));
    const float px = box.getX(), py = box.getY(), pw = box.getWidth(), ph = box.getHeight();
    int steps = 0;
    if (shape == 0.5f)
    {
        if (!(ph / 2 > 1))
            return;
        // The level sets the line width as well as the grey: level 0.4 draws lines half a pixel
        // wide.
        const float thickness = level + 0.1f;
        // Insets run 1, 3, 5 and so on while below half the height, so a box 20 pixels high gets
        // five ellipses. The limit follows the height alone.
        for (int k = 1; k < ph / 2 && steps < rasteriser::kMaxSteps; k += 2, ++steps)
            g.drawEllipse(px + k, py + k, pw - 2.0f * k, ph - 2.0f * k, thickness);
    }
    else
    {
        if (!(ph > 1) || !(pw > 0))
            return;
        // One row in three, so a box 10 pixels high gets rows at offsets 1, 4 and 7. Truncating
        // puts each row on a whole pixel, which keeps it crisp instead of smeared over two.
        for (int k = 1; k < ph && steps < rasteriser::kMaxSteps; k += 3, ++steps)
            g.fillRect(px, std::trunc(py + static_cast<float>(k)), pw, 1.0f);
    }
}

// Computes the coefficients of a second-order low-pass filter by the bilinear transform at a
// sample rate of 44100, with cutoff fc and resonance q, then evaluates the gain along the unit
// circle and strokes it as a curve.
void PlotLowPassResponse(juce::Graphics& g, const Payload& p)
{
    const double fc = p.F(1), q = p.F(5);
    const double n = 1 / std::tan(std::numbers::pi * fc / 44100);
    const double c = 1 / (1 + n / q + n * n);
    const double b0 = c, b1 = 2 * c, b2 = c, a1 = 2 * c * (1 - n * n), a2 = c * (1 - n / q + n * n);
    juce::Path path;
    for (int k = 23; k <= 135; ++k)
    {
        // k counts semitones as MIDI notes: k = 69 gives 6.875 * 2^6 = 440 Hz. The x axis is
        // therefore logarithmic in frequency.
        const double f = 6.875 * std::pow(2.0, (k + 3) / 12.0);
        const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f / 44100);
        const double magnitude = std::abs((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
        const auto x = static_cast<float>(p.r.x + p.r.w * (k - 20) / 120.0);
        // The natural logarithm puts gain 1 at mid height, gain e at the top edge and gain 1/e at
        // the bottom edge.
        const auto y = static_cast<float>(p.r.y + p.r.h * (0.5 - 0.5 * std::log(magnitude)));
        // A cutoff or resonance of 0 ends in NaN here. The whole curve is dropped, as nothing has
        // been stroked yet.
        if (!Sane({x, y}))
            return;
        if (k == 23)
            path.startNewSubPath(x, y);
        else
            path.lineTo(x, y);
    }
    g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}

void SetGradient(juce::Graphics& g, const Payload& p)
{
    const int n = p.B(1);
    const juce::Point<float> p1(p.X(p.F(2)), p.Y(p.F(6)));
    const juce::Point<float> p2(p.X(p.F(10)), p.Y(p.F(14)));
    // With no stops or unusable end points the fill becomes transparent, so shapes that follow do
    // not appear in the previous colour.
    if (n == 0 || !Sane({p1.x, p1.y, p2.x, p2.y}))
    {
        g.setColour(juce::Colours::transparentBlack);
        return;
    }
    juce::ColourGradient gradient;
    gradient.point1 = p1;
    gradient.point2 = p2;
    gradient.isRadial = p.B(18) != 0;
    for (int i = 0; i < n; ++i)
    {
        // Each stop takes five bytes, a position in percent and then a 32-bit colour: stop 2
        // starts at 29 and its colour at 30.
        const int at = 19 + 5 * i;
        // The first stop is pinned to 0 whatever its byte says, because a JUCE gradient needs a
        // colour at its start. Bytes above 100 count as 100.
        const double position = i == 0 ? 0.0 : std::min<int>(p.B(at), 100) / 100.0;
        gradient.addColour(position, juce::Colour(p.U(at + 1)));
    }
    // A lone stop is repeated at the far end, giving the gradient two equal colours. Offset 20 is
    // the colour of stop 0.
    if (n == 1)
        gradient.addColour(1.0, juce::Colour(p.U(20)));
    g.setGradientFill(gradient);
}

void BlitPixels(RasterState& state, const Payload& p)
{
    const std::int32_t w = p.I(1), h = p.I(5);
    // An empty blit leaves the fill colour as it was; a last pixel to take it from does not exist.
    if (w <= 0 || h <= 0)
        return;
    // One source pixel per target pixel, blended as 1 x 1 fills in the current state would be.
    juce::Image pixels(juce::Image::ARGB, w, h, false);
    {
        juce::Image::BitmapData out(pixels, juce::Image::BitmapData::writeOnly);
        const std::uint8_t* in = p.c + 9;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i, in += 4)
            {
                // The bytes arrive in the order blue, green, red, alpha. ARGB images store
                // premultiplied pixels, hence the conversion before the pixel is written.
                juce::PixelARGB px(in[3], in[2], in[1], in[0]);
                px.premultiply();
                *reinterpret_cast<juce::PixelARGB*>(out.getPixelPointer(i, j)) = px;
            }
    }
    // Width and height are in pixels, not fractions, and the picture is placed at the region's top
    // left corner.
    state.g.drawImageAt(pixels, p.r.x, p.r.y);
    // The last pixel's colour stays the fill.
    state.g.setColour(juce::Colour(ReadU32(p.c + 9 + 4 * (std::int64_t{w} * h - 1))));
}

// Text ---------------------------------------------------------------------------------------

// Whether bytes are well-formed UTF-8: every sequence complete within them, continuation bytes
// where they belong, no code point above U+10FFFF.
bool IsWellFormedUtf8(const std::uint8_t* p, int n) noexcept
{
    for (int i = 0; i < n;)
    {
        const std::uint8_t lead = p[i];
        // Maps a lead byte to its number of continuation bytes. A stray continuation byte (0x80 to
        // 0xBF), 0xC0, 0xC1 and anything from 0xF5 up cannot start a sequence and give -1.
        const int extra = lead < 0x80                   ? 0
                          : lead >= 0xC2 && lead < 0xE0 ? 1
                          : lead >= 0xE0 && lead < 0xF0 ? 2
                          : lead >= 0xF0 && lead < 0xF5 ? 3
                                                        : -1;
        // The lead byte itself counts among the n - i bytes left, so equality already means a
        // cut-off sequence: a three-byte lead with two bytes left has extra = 2 and fails.
        if (extra < 0 || extra >= n - i)
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// A command's text. The framework's decoder runs past the end of a malformed sequence, so a
// text that is not well-formed UTF-8 is taken byte by byte as Latin-1 instead.
juce::String TextFromBytes(const std::uint8_t* p, std::int64_t length)
{
    const int n = static_cast<int>(length);
    if (IsWellFormedUtf8(p, n))
        return juce::String::fromUTF8(reinterpret_cast<const char*>(p), n);
    juce::String text;
    // A Latin-1 character takes at most two bytes in UTF-8, so this reserve avoids regrowing the
    // string in the loop.
    text.preallocateBytes(static_cast<std::size_t>(n) * 2);
    for (int i = 0; i < n; ++i)
        text += juce::String::charToString(static_cast<juce::juce_wchar>(p[i]));
    return text;
}

bool Fits(const juce::Font& font, const juce::String& text, float width)
{
    // The comparison is strict: a text exactly as wide as the box counts as too wide, and a width
    // of 0 fits nothing, not even an empty text.
    return width > font.getStringWidthFloat(text);
}

void DrawCentred(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box)
{
    g.drawText(text, box, juce::Justification::centred, true);
}

void DrawTwoLines(juce::Graphics& g, const juce::String& first, const juce::String& second, float bx, float by,
                  float wb, float h)
{
    // The two line boxes overlap by a fifth of the height, which puts the line centres at 0.3 and
    // 0.7: for h = 50 they cover 0 to 30 and 20 to 50.
    const float lineHeight = std::max(0.0f, 0.6f * h);
    DrawCentred(g, first, {bx, by, wb, lineHeight});
    DrawCentred(g, second, {bx, by + 0.4f * h, wb, lineHeight});
}

// Lines of a wrapped text in the box at one font, each centred, the block centred vertically
// at a pitch of pitch pixels; a line still too wide is cut with an ellipsis.
void DrawLines(juce::Graphics& g, const juce::StringArray& lines, juce::Rectangle<float> box, float pitch)
{
    // Half the unused height goes above the block: two lines at pitch 20 in a box 60 high start 10
    // pixels down.
    float y = box.getY() + (box.getHeight() - pitch * static_cast<float>(lines.size())) / 2;
    for (const juce::String& line : lines)
    {
        DrawCentred(g, line, {box.getX(), y, box.getWidth(), pitch});
        y += pitch;
    }
}

void DrawWrapped(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, int maxLines,
                 const juce::Font& font)
{
    const WrappedText wrapped = WrapInBox(text, font, box.getWidth(), box.getHeight(), maxLines);
    // WrapInBox picks the height, so the font passed in contributes its typeface and style but not
    // its size.
    g.setFont(font.withHeight(wrapped.fontHeight));
    DrawLines(g, wrapped.lines, box, wrapped.pitch);
}

void LayOutText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, bool vertical, int maxLines,
                std::uint8_t fontByte, TypefaceCache& typefaces)
{
    const float bx = box.getX(), by = box.getY(), wb = box.getWidth(), h = box.getHeight();
    // The font is 80 percent of the box height, rounded to whole pixels, so a box 20 high gives
    // 16. A result below 1, or NaN, draws nothing.
    const float fontHeight = std::floor(0.8f * h + 0.5f);
    if (!(fontHeight >= 1))
        return;
    const juce::Font font = FontForByte(fontByte, std::min(fontHeight, 10000.0f), typefaces);

    for (float scale : {1.0f, 0.9f, 0.8f})
    {
        const juce::Font scaled = scale == 1.0f ? font : font.withHeight(font.getHeight() * scale);
        if (Fits(scaled, text, wb))
        {
            g.setFont(scaled);
            DrawCentred(g, text, box);
            return;
        }
    }

    const juce::Font half = font.withHeight(font.getHeight() * 0.5f);
    g.setFont(half);
    // A horizontal text that does fit at half size is not caught here; it falls through to the
    // two-line splits below, as vertical text does.
    if (!vertical && !Fits(half, text, wb))
    {
        // A number after the last blank takes the second line, when what comes before it fits
        // the first; a longer text is wrapped whole.
        const int lastBlank = text.lastIndexOfChar(' ');
        const juce::String head = lastBlank >= 0 ? text.substring(0, lastBlank) : juce::String();
        const juce::String tail = lastBlank >= 0 ? text.substring(lastBlank + 1) : juce::String();
        // For example, "Filter 12" becomes "Filter" over "12". Otherwise the wrap is allowed at
        // least two lines even if the command asks for one, and it starts from the full-size font,
        // not the half one.
        if (lastBlank >= 0 && tail.containsOnly("0123456789.") && Fits(half, head, wb))
            DrawTwoLines(g, head, tail, bx, by, wb, h);
        else
            DrawWrapped(g, text, box, std::max(maxLines, 2), font);
        return;
    }

    juce::String first, second;
    // Both halves must fit; a balanced split with one overlong half is rejected, and the split at
    // the first blank is tried instead.
    if (SplitNearMiddle(text, first, second) && Fits(half, first, wb) && Fits(half, second, wb))
    {
        DrawTwoLines(g, first, second, bx, by, wb, h);
        return;
    }
    const int firstBlank = text.indexOfChar(' ');
    if (firstBlank >= 0)
    {
        first = text.substring(0, firstBlank);
        second = text.substring(firstBlank + 1);
        if (Fits(half, first, wb) && Fits(half, second, wb))
        {
            DrawTwoLines(g, first, second, bx, by, wb, h);
            return;
        }
    }
    // Last resort. The scale of 1 keeps JUCE from squeezing the glyphs sideways.
    g.drawFittedText(text, juce::Rectangle<float>(bx, by, wb, h).toNearestInt(), juce::Justification::centred, maxLines,
                     1.0f);
}

void DrawText(juce::Graphics& g, const Payload& p, std::int64_t size, TypefaceCache& typefaces)
{
    const juce::Rectangle<float> box = p.Box(1);
    if (!Sane(box))
        return;
    // The command's last byte is not part of the text, hence the extra 1 taken off the length.
    const juce::String text = TextFromBytes(p.c + drawformat::kTextOffset, size - drawformat::kTextOffset - 1);
    const int maxLines = p.B(17);
    const std::uint8_t fontByte = p.B(18);
    const float px = box.getX(), py = box.getY(), pw = box.getWidth(), ph = box.getHeight();

    // Only boxes more than three times as high as wide are turned: 10 x 40 is, 20 x 60 is not.
    if (ph > 3 * pw)
    {
        // Set upwards: a box of ph x pw turned a quarter anticlockwise onto the command's box.
        juce::Graphics::ScopedSaveState saved(g);
        // The order matters: the layout box is first centred on the origin, then turned, then
        // moved to the centre of the command's box. Turning it before centring would swing it away
        // from its place.
        g.addTransform(juce::AffineTransform::translation(-ph / 2, -pw / 2)
                           .rotated(-kPi / 2)
                           .translated(px + pw / 2, py + ph / 2));
        LayOutText(g, text, {0, 0, ph, pw}, true, maxLines, fontByte, typefaces);
        return;
    }
    LayOutText(g, text, box, false, maxLines, fontByte, typefaces);
}

void FillSvgPath(juce::Graphics& g, const Payload& p, std::int64_t size)
{
    const float w = p.F(9), h = p.F(13);
    // Signs are dropped for the size; a negative h is picked up again below as a vertical flip.
    const juce::Rectangle<float> box(p.X(p.F(1)), p.Y(p.F(5)), std::fabs(p.W(w)), std::fabs(p.H(h)));
    if (!Sane(box) || size <= drawformat::kPathOffset + 1)
        return;
    juce::Path path = ParseSvgPath({reinterpret_cast<const char*>(p.c + drawformat::kPathOffset),
                                    static_cast<std::size_t>(size - drawformat::kPathOffset - 1)});
    if (path.isEmpty())
        return;
    // Maps y to 1 - y. Just the mirroring counts, since the fit below rescales and repositions the
    // path anyway.
    if (h < 0)
        path.applyTransform(juce::AffineTransform::scale(1, -1).translated(0, 1));
    const juce::Rectangle<float> bounds = path.getBounds();
    if (!Sane(bounds))
        return;
    // Proportions are kept, so the path is centred in the box and may leave space on two sides.
    g.fillPath(path, path.getTransformToScaleToFit(box, true, juce::Justification::centred));
}

void DrawEllipse(juce::Graphics& g, const Payload& p)
{
    const float x = p.F(1), w = p.F(9), h = p.F(13), thickness = p.F(17);
    juce::Rectangle<float> box = p.Box(1);
    // Special widths make circles whose diameter comes from h, measured against the region's
    // height: -1 puts the circle's right edge at x, 0 its left edge. In a region 200 x 100, w = 0
    // and h = 0.2 give 20 x 20 pixels.
    if (w == -1)
        box = {p.X(x) - p.H(h), box.getY(), p.H(h), p.H(h)};
    else if (w == 0)
        box = box.withSize(p.H(h), p.H(h));
    // The mirror case: a height of 0 takes the width in pixels.
    if (h == 0)
        box.setHeight(box.getWidth());
    if (!Sane(box) || !Sane({thickness}))
        return;
    // The outline scales with the mean of the region's sides, not with the ellipse: 0.02 in a
    // region 200 x 100 is 3 pixels.
    if (thickness == 0)
        g.fillEllipse(box);
    else
        g.drawEllipse(box, thickness * static_cast<float>(p.r.w + p.r.h) / 2);
}

} // namespace

// Graphics state ------------------------------------------------------------------------------

RasterState::RasterState(juce::Image& target) : image(target), g(target)
{
    // The pristine state, then the start state of the region before any BeginRegion.
    g.saveState();
    g.saveState();
    // Marks the two saves above as present, so the first BeginRegion unwinds them just as it does
    // a region's.
    inRegion = true;
}

void RasterState::BeginRegion(const RasterRegion& r, bool clearAndClip)
{
    if (inRegion)
    {
        // Unwinds in the reverse order of saving: open pushes, then the region's start state, then
        // the pristine one. Without this the next region would inherit the old clip, rotation and
        // colour.
        for (; pushed > 0; --pushed)
            g.restoreState();
        g.restoreState();
        g.restoreState();
    }
    g.saveState();
    region = r;
    if (clearAndClip)
    {
        const juce::Rectangle<int> area(r.x, r.y, r.w, r.h);
        image.clear(area);
        g.reduceClipRegion(area);
    }
    // Saved after clipping, so a pop inside the region returns to the clipped state.
    g.saveState();
    inRegion = true;
}

void RasterState::Push()
{
    g.saveState();
    ++pushed;
}

void RasterState::Pop()
{
    // With no push open this takes off the region's start state, and saving it again keeps the
    // stack depth. Surplus pops therefore never reach the pristine state beneath, which has no
    // region clip.
    g.restoreState();
    if (pushed > 0)
        --pushed;
    else
        g.saveState(); // back at the region's start state, which stays saved for the next pop
}

// Commands ------------------------------------------------------------------------------------

bool RasteriseCommand(std::uint8_t opcode, const std::uint8_t* bytes, std::int64_t length, std::int64_t& position,
                      RasterState& state, TypefaceCache& typefaces, float pixelSize)
{
    // The caller has already stepped past the opcode, so the command starts one byte back. On a
    // false return the position is left untouched.
    const std::int64_t start = position - 1;
    if (start < 0 || start >= length || bytes[start] != opcode)
        return false;
    const std::int64_t size = drawformat::CommandSize(bytes, length, start);
    if (size < 0)
        return false;
    // Moved on before drawing, so a command skipped for unusable values still leaves the walker at
    // the next one.
    position = start + size;

    juce::Graphics& g = state.g;
    const Payload p{bytes + start, state.region};
    // Gives a routine direct access to the pixels, for the two formats handled here. The routines
    // receive the target, the region and payload values, so the colour, clip and transform held in
    // g do not apply to them.
    auto pixels = [&](auto&& routine) {
        const auto format = state.image.getFormat();
        if (format != juce::Image::ARGB && format != juce::Image::SingleChannel)
            return;
        juce::Image::BitmapData data(state.image, juce::Image::BitmapData::readWrite);
        routine(TargetOf(data, state.image));
    };

    switch (static_cast<DrawOp>(opcode))
    {
    case DrawOp::SetColour: g.setColour(juce::Colour(p.U(1))); break;
    case DrawOp::SetGradient: SetGradient(g, p); break;
    case DrawOp::PushRotation:
    {
        const float angle = p.F(1), x = p.X(p.F(5)), y = p.Y(p.F(9));
        state.Push();
        // The push above happens even when the rotation is unusable, so the PopState that belongs
        // to it still finds its match.
        if (Sane({angle, x, y}))
            g.addTransform(juce::AffineTransform::rotation(angle, x, y));
        break;
    }
    case DrawOp::PopState: state.Pop(); break;

    case DrawOp::FillRect:
    {
        const juce::Rectangle<float> box = p.Box(1);
        const float outline = p.F(17);
        // Checked before Sane(box), because the box plays no part in this case.
        if (outline == 0 && state.image.getFormat() == juce::Image::SingleChannel)
        {
            // A plain fill on a level picture sets the whole region to 2, whatever the box.
            pixels([&](const PixelTarget& t) { pixelroutines::SetRegionLevel(t, p.r, 2); });
            break;
        }
        if (!Sane(box) || !Sane({outline}))
            break;
        if (outline == 0)
            g.fillRect(box);
        else
            g.drawRect(box, outline * std::min(box.getWidth(), box.getHeight()));
        break;
    }
    case DrawOp::FillPixel:
        // These are plain pixel coordinates, neither scaled by the region nor shifted to its
        // origin.
        g.fillRect(juce::Rectangle<int>(ReadU16BigEndian(p.c + 1), ReadU16BigEndian(p.c + 3), 1, 1));
        break;
    case DrawOp::DrawLineSegment:
    {
        const float x1 = p.X(p.F(1)), y1 = p.Y(p.F(5)), x2 = p.X(p.F(9)), y2 = p.Y(p.F(13));
        const float thickness = p.F(17) * p.RegionSide();
        if (Sane({x1, y1, x2, y2, thickness}))
            g.drawLine(juce::Line<float>(x1, y1, x2, y2), thickness);
        break;
    }
    case DrawOp::DrawEllipse: DrawEllipse(g, p); break;
    case DrawOp::DrawText: DrawText(g, p, size, typefaces); break;
    case DrawOp::DrawRoundedRect:
    {
        const juce::Rectangle<float> box = p.Box(1);
        // Corner and outline are both fractions of the box's shorter side, so a shape keeps its
        // look when scaled.
        const float side = std::min(box.getWidth(), box.getHeight());
        const float corner = p.F(17) * side, thickness = p.F(21);
        if (!Sane(box) || !Sane({corner, thickness * side}))
            break;
        if (thickness == 0)
            g.fillRoundedRectangle(box, corner);
        else
            g.drawRoundedRectangle(box, corner, thickness * side);
        break;
    }
    case DrawOp::FillSvgPath: FillSvgPath(g, p, size); break;
    case DrawOp::PlotDots:
    {
        const juce::Rectangle<float> box = p.Box(1);
        // The count is read at 21 and the values follow from 25; the four bytes at 17 are not
        // used.
        const std::int32_t n = p.I(21);
        if (n <= 0 || !Sane(box))
            break;
        for (std::int32_t i = 0; i < n; ++i)
        {
            const float v = p.F(25 + 4 * i);
            // Dot i sits at i/n of the width, so four values across 100 pixels land at 0, 25, 50
            // and 75. A value of 1 is at the top edge, 0 in the middle and -1 at the bottom.
            const float x = box.getX() + static_cast<float>(i) * box.getWidth() / static_cast<float>(n);
            const float y = box.getY() + box.getHeight() / 2 - 0.5f * v * box.getHeight();
            // An unusable value loses its own dot; the rest are still drawn.
            if (Sane({x, y}))
                g.fillRect(x, y, 1.0f, 1.0f);
        }
        break;
    }
    case DrawOp::FillPieSegment:
    {
        const juce::Rectangle<float> box = p.Box(1);
        float from = p.F(17), to = p.F(21);
        const float inner = p.F(25);
        if (!Sane(box) || !Sane({from, to, inner}))
            break;
        // Must follow the Sane() check, as the angle arithmetic needs finite input.
        TameAngles(from, to);
        juce::Path pie;
        pie.addPieSegment(box, from, to, inner);
        g.fillPath(pie);
        break;
    }
    case DrawOp::FillPolygon:
    {
        const int n = ReadU16BigEndian(p.c + 1);
        const float thickness = p.F(3);
        if (n == 0 || !Sane({thickness}))
            break;
        juce::Path path;
        for (int k = 0; k < n; ++k)
        {
            const float x = p.X(p.F(7 + 8 * k)), y = p.Y(p.F(11 + 8 * k));
            // One bad point drops the whole polygon, yet the result is true: the command was well
            // formed and the walk can go on.
            if (!Sane({x, y}))
                return true;
            if (k == 0)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
        }
        // Filling closes the outline by itself, but the path is never closed here, so a stroke
        // leaves the side from last to first point open. The thickness is in pixels.
        if (thickness == 0)
            g.fillPath(path);
        else
            g.strokePath(path,
                         juce::PathStrokeType(thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
        break;
    }
    case DrawOp::DrawShadedPointer:
    {
        const juce::Rectangle<float> box = p.Box(1);
        const float angle = p.F(17);
        if (!Sane(box) || !Sane({angle}))
            break;
        const float radius = box.getWidth() / 2;
        // Ten pointers on top of each other, each smaller and lighter: from grey 0.64 at 0.95 of
        // the radius to white at half the radius.
        for (int i = 1; i <= 10; ++i)
        {
            g.setColour(Grey(0.6 + 0.04 * i));
            g.fillPath(PointerShapePath(box.getCentreX(), box.getCentreY(), (1 - 0.05f * i) * radius, angle));
        }
        // The hub takes the white left over from the last pass, and that colour also remains the
        // fill for later commands.
        const float dot = 0.175f * box.getWidth();
        g.fillEllipse(box.getCentreX() - dot / 2, box.getCentreY() - dot / 2, dot, dot);
        break;
    }
    case DrawOp::FillPointer:
    case DrawOp::FillPointerAlt:
    {
        const juce::Rectangle<float> box = p.Box(1);
        const float angle = p.F(17);
        // Unlike the shaded pointer, this uses whatever colour or gradient is currently set.
        if (Sane(box) && Sane({angle}))
            g.fillPath(PointerShapePath(box.getCentreX(), box.getCentreY(), box.getWidth() / 2, angle));
        break;
    }
    case DrawOp::FillShadedBox: FillShadedBox(g, p); break;
    case DrawOp::FillHatch: FillHatch(g, p, pixelSize); break;
    case DrawOp::FillShadedCapsule: FillShadedCapsule(g, p); break;
    case DrawOp::PlotLowPassResponse: PlotLowPassResponse(g, p); break;
    // Its payload is an address in the memory of the process that wrote it.
    case DrawOp::FillLevelGrid: break;
    case DrawOp::BlitPixels: BlitPixels(state, p); break;

    case DrawOp::FillLevelRect:
        pixels([&](const PixelTarget& t) {
            pixelroutines::FillLevelRect(t, p.r, p.F(1), p.F(5), p.F(9), p.F(13), p.F(17));
        });
        break;
    case DrawOp::FillLevelEllipse:
        pixels([&](const PixelTarget& t) {
            pixelroutines::FillLevelEllipse(t, p.r, p.F(1), p.F(5), p.F(9), p.F(13), p.F(17));
        });
        break;
    case DrawOp::ShadeGroove:
        pixels([&](const PixelTarget& t) { pixelroutines::ShadeGroove(t, p.r, p.F(1), p.F(5), p.F(9), p.F(13)); });
        break;
    case DrawOp::FillFramedRect:
        pixels([&](const PixelTarget& t) {
            pixelroutines::FillFramedRect(t, p.r, p.F(1), p.F(5), p.F(9), p.F(13), p.F(17));
        });
        break;
    case DrawOp::FillValueRing:
        pixels([&](const PixelTarget& t) {
            pixelroutines::FillValueRing(t, p.r, p.F(1), p.F(5), p.F(9), p.F(13), p.F(17));
        });
        break;
    case DrawOp::FillLevelArc:
        pixels([&](const PixelTarget& t) {
            pixelroutines::FillLevelArc(t, p.r, p.F(1), p.F(5), p.F(9), p.F(13), p.B(17));
        });
        break;
    case DrawOp::DrawDimpledDome:
        pixels([&](const PixelTarget& t) {
            pixelroutines::DrawDimpledDome(t, p.r, p.F(5), p.F(9), p.F(13), p.F(17), p.I(21));
        });
        break;
    case DrawOp::DrawColourPicker:
        pixels([&](const PixelTarget& t) { pixelroutines::DrawColourPicker(t, p.r, p.F(1), p.F(5), p.F(9)); });
        break;
    case DrawOp::DrawKeyOctave:
        pixels([&](const PixelTarget& t) { pixelroutines::DrawKeyOctave(t, p.r, p.F(9), p.F(13)); });
        break;

    case DrawOp::BeginRegion: // handled by the walkers
    // An opcode without a drawing case is stepped over by its size and still counts as handled.
    default: break;
    }
    return true;
}

// Walkers -------------------------------------------------------------------------------------

namespace {

// Four unsigned 16-bit values follow the opcode, which makes the command 9 bytes long, the amount
// both walkers advance. A region can therefore never have a negative origin or size.
RasterRegion ReadRegion(const std::uint8_t* c) noexcept
{
    return {ReadU16BigEndian(c + 1), ReadU16BigEndian(c + 3), ReadU16BigEndian(c + 5), ReadU16BigEndian(c + 7)};
}

} // namespace

void RasteriseLayer(const DrawCommandBuffer& list, juce::Image& target, float pixelSize, TypefaceCache& typefaces)
{
    if (!target.isValid())
        return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.data());
    const std::int64_t length = list.length();
    RasterState state(target);
    std::int64_t position = 0;
    while (position < length)
    {
        const std::uint8_t opcode = bytes[position];
        if (opcode == static_cast<std::uint8_t>(DrawOp::BeginRegion))
        {
            // Confirms that the whole command is present before ReadRegion touches its bytes.
            if (drawformat::CommandSize(bytes, length, position) < 0)
                return;
            // Starting a region clears its area, so where regions overlap the later one erases
            // what the earlier one drew.
            state.BeginRegion(ReadRegion(bytes + position), true);
            position += 9;
            continue;
        }
        ++position;
        // A command that cannot be measured ends the walk, since the start of the next one is
        // unknown. What has been drawn so far stays in the target.
        if (!RasteriseCommand(opcode, bytes, length, position, state, typefaces, pixelSize))
            return;
    }
}

// Appends to both vectors without clearing them. Each accepted region adds one entry to each, so
// the two lists grow in step.
void RasteriseRegions(const DrawCommandBuffer& list, std::vector<juce::Image>& images,
                      std::vector<juce::Rectangle<int>>& rectangles, bool singleChannel, TypefaceCache& typefaces,
                      float pixelSize)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.data());
    const std::int64_t length = list.length();
    juce::Image image;
    std::optional<RasterState> state;
    std::int64_t position = 0;
    while (position < length)
    {
        const std::uint8_t opcode = bytes[position];
        if (opcode == static_cast<std::uint8_t>(DrawOp::BeginRegion))
        {
            if (drawformat::CommandSize(bytes, length, position) < 0)
                return;
            const RasterRegion r = ReadRegion(bytes + position);
            position += 9;
            // The state draws into image, so it is taken down before that image is replaced.
            state.reset();
            image = juce::Image();
            // An oversized region adds no entry to either list, and with no state its commands are
            // stepped over until the next region.
            if (r.w > rasteriser::kMaxRegionSide || r.h > rasteriser::kMaxRegionSide)
                continue;
            // An empty region still gets an entry, a null image with its rectangle, so later
            // indices do not shift.
            if (r.w > 0 && r.h > 0)
            {
                image = juce::Image(singleChannel ? juce::Image::SingleChannel : juce::Image::ARGB, r.w, r.h, true);
                state.emplace(image);
                // The image covers just this region, so the origin becomes 0, 0. Clearing is
                // unnecessary because the image was created cleared.
                state->BeginRegion({0, 0, r.w, r.h}, false);
            }
            // A juce::Image shares its pixels between copies, so commands drawn after this line
            // still show up in the stored image.
            images.push_back(image);
            rectangles.emplace_back(r.x, r.y, r.w, r.h);
            continue;
        }
        if (!state)
        {
            // Commands with no image to draw on, such as those before the first region, are
            // measured to find the next one.
            const std::int64_t size = drawformat::CommandSize(bytes, length, position);
            if (size < 0)
                return;
            position += size;
            continue;
        }
        ++position;
        if (!RasteriseCommand(opcode, bytes, length, position, *state, typefaces, pixelSize))
            return;
    }
}

// Text layout ---------------------------------------------------------------------------------

bool SplitNearMiddle(const juce::String& text, juce::String& first, juce::String& second)
{
    const juce::CharPointer_UTF32 chars = text.toUTF32();
    const int length = static_cast<int>(chars.length());
    const int middle = length / 2;
    int best = length;
    int split = 0;
    for (int i = 0; i < length; ++i)
    {
        const juce::juce_wchar c = chars[i];
        // The first line break wins over any blank already chosen, and the search ends there.
        if (c == '\n')
        {
            split = i;
            break;
        }
        // For "Low Pass Filter" the middle is 7 and the blanks are at 3 and 8, so the split gives
        // "Low Pass" and "Filter". Of two blanks equally far away the earlier one is kept.
        if (c == ' ' && std::abs(i - middle) < best)
        {
            best = std::abs(i - middle);
            split = i;
        }
    }
    // Covers both no separator at all and one at the very start, which would leave the first part
    // empty. The output strings are not touched then.
    if (split <= 0)
        return false;
    first = text.substring(0, split);
    second = text.substring(split + 1);
    return true;
}

// Fills lines greedily, adding words while they fit. Line breaks in the text are kept, and runs of
// blanks collapse to one. Returns false if some word alone is too wide, though lines still holds
// the complete text.
bool WrapWords(const juce::String& text, const juce::Font& font, float width, juce::StringArray& lines)
{
    lines.clear();
    bool whole = true;
    juce::StringArray paragraphs;
    paragraphs.addTokens(text, "\n", "");
    for (const juce::String& paragraph : paragraphs)
    {
        juce::StringArray words;
        words.addTokens(paragraph, " ", "");
        words.removeEmptyStrings();
        juce::String line;
        for (const juce::String& word : words)
        {
            const juce::String longer = line.isEmpty() ? word : line + " " + word;
            // The first word of a line is accepted untested, so an overlong word gets its own line
            // instead of an endless retry.
            if (line.isEmpty() || Fits(font, longer, width))
                line = longer;
            else
            {
                lines.add(line);
                line = word;
            }
            // Testing single words is enough: a line of several words was already measured before
            // it was accepted.
            whole = whole && Fits(font, word, width);
        }
        lines.add(line);
    }
    return whole;
}

WrappedText WrapInBox(const juce::String& text, const juce::Font& font, float width, float height, int maxLines)
{
    constexpr float kSmallest = 5.0f; // pixels of font height
    WrappedText out;
    // First choice is the fewest lines with the largest font. In a box 60 high, two lines mean
    // pitch 30 and font 24, three lines pitch 20 and font 16. With maxLines below 2 this loop does
    // not run.
    for (int n = 2; n <= maxLines; ++n)
    {
        out.fontHeight = 0.8f * height / static_cast<float>(n);
        out.pitch = height / static_cast<float>(n);
        out.whole = WrapWords(text, font.withHeight(out.fontHeight), width, out.lines) && out.lines.size() <= n;
        if (out.whole)
            return out;
    }
    // The pitch is now fixed for the full number of lines, with at least 1 to avoid dividing by
    // zero.
    out.pitch = height / static_cast<float>(std::max(maxLines, 1));
    // Starts one 10 percent step below the 0.8 used above and keeps shrinking: for pitch 20 it
    // tries 14.4, 12.96 and so on down to 5 pixels.
    for (out.fontHeight = 0.72f * out.pitch; out.fontHeight >= kSmallest; out.fontHeight *= 0.9f)
    {
        out.whole = WrapWords(text, font.withHeight(out.fontHeight), width, out.lines) && out.lines.size() <= maxLines;
        if (out.whole)
            return out;
    }
    // Nothing fitted, so the text is wrapped at the smallest size, or smaller still if the pitch
    // demands it. Lines beyond maxLines are cut, and whole = false tells the caller that the text
    // is incomplete or has words that are too wide.
    out.fontHeight = std::min(kSmallest, 0.8f * out.pitch);
    WrapWords(text, font.withHeight(out.fontHeight), width, out.lines);
    out.lines.removeRange(maxLines, out.lines.size());
    out.whole = false;
    return out;
}

} // namespace ambrin
