/*
 * Computes, pixel by pixel, the draw commands whose colour follows from a formula in the position.
 * A routine turns its unit coordinates into image pixels, intersects them with the region and the
 * image through Clip, and loops over the resulting box, which keeps the addresses from
 * PixelTarget::At inside the image. Geometry stays 64-bit until clipped, since coordinates may be
 * huge or not a number. The formulas measure from the unclipped shape or region, so clipping cuts
 * a shape without distorting it. DrawDimpledDome and DrawKeyOctave also weigh in the level already
 * there; the others overwrite.
 */
#include "render/PixelRoutines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrin {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::uint32_t kDarkGrey = 0xFF373737; // red, green and blue 55

// floor(v) for pixel arithmetic; NaN gives 0 and huge values are held where int64 sums cannot
// overflow.
std::int64_t FloorToInt(double v) noexcept
{
    // NaN has to be caught first: clamp would let it through, and casting it to an integer is
    // undefined.
    if (!(v == v))
        return 0;
    return static_cast<std::int64_t>(std::floor(std::clamp(v, -1.0e12, 1.0e12)));
}

// round(v), halves away from zero, limited to 0..255.
std::uint8_t RoundToByte(double v) noexcept
{
    if (!(v == v))
        return 0;
    return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0, 255.0)));
}

// A rectangle of image pixels [x0, x1) x [y0, y1).
struct PixelBox
{
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
};

// The part of an image rectangle that lies inside both the region and the image.
PixelBox Clip(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height, const PixelTarget& t,
              const RasterRegion& r) noexcept
{
    PixelBox b;
    // Where nothing overlaps, a lower bound ends up at or beyond its upper bound, and the callers'
    // loops then visit no pixel.
    b.x0 = std::max({left, std::int64_t{r.x}, std::int64_t{0}});
    b.y0 = std::max({top, std::int64_t{r.y}, std::int64_t{0}});
    b.x1 = std::min({left + width, std::int64_t{r.x} + r.w, std::int64_t{t.width}});
    b.y1 = std::min({top + height, std::int64_t{r.y} + r.h, std::int64_t{t.height}});
    return b;
}

PixelBox ClipRegion(const PixelTarget& t, const RasterRegion& r) noexcept { return Clip(r.x, r.y, r.w, r.h, t, r); }

// The region pixels within a circle around a region-relative centre, for the ring routines.
PixelBox ClipCircle(double cx, double cy, double radius, const PixelTarget& t, const RasterRegion& r) noexcept
{
    // The box is a pixel wider than the circle on each side, and one more is added at the
    // exclusive end. It merely limits the search; the callers' distance tests decide which pixels
    // belong to the ring.
    const std::int64_t x0 = FloorToInt(cx - radius) - 1;
    const std::int64_t y0 = FloorToInt(cy - radius) - 1;
    const std::int64_t x1 = FloorToInt(cx + radius) + 2;
    const std::int64_t y1 = FloorToInt(cy + radius) + 2;
    return Clip(r.x + x0, r.y + y0, x1 - x0, y1 - y0, t, r);
}

// Storing byte by byte puts blue at the lowest address whatever the byte order of the machine.
void PutWord(std::uint8_t* p, std::uint32_t argb) noexcept
{
    p[0] = static_cast<std::uint8_t>(argb);
    p[1] = static_cast<std::uint8_t>(argb >> 8);
    p[2] = static_cast<std::uint8_t>(argb >> 16);
    p[3] = static_cast<std::uint8_t>(argb >> 24);
}

// A level on either kind of target: the byte, or all four bytes with alpha.
void PutLevel(const PixelTarget& t, std::uint8_t* p, std::uint8_t g, std::uint8_t alpha) noexcept
{
    // A single-channel pixel is one byte, so writing four would spill into its neighbours; alpha
    // is dropped here.
    if (t.singleChannel)
    {
        p[0] = g;
        return;
    }
    p[0] = p[1] = p[2] = g;
    p[3] = alpha;
}

// Angle of a region-relative offset, 0 straight up, clockwise positive, in -pi..pi.
double UpAngle(double dx, double dy) noexcept { return std::atan2(dx, -dy); }

// The components must lie in 0 to 255, or their bits would run into the neighbouring fields.
std::uint32_t PackRGB(int red, int green, int blue) noexcept
{
    return 0xFF000000u | (static_cast<std::uint32_t>(red) << 16) | (static_cast<std::uint32_t>(green) << 8) |
           static_cast<std::uint32_t>(blue);
}

std::uint32_t HueRingColour(double t) noexcept
{
    // Subtracting the floor wraps any number of turns, so -0.25 counts as 0.75. The small offset
    // keeps a hue on a sector border from rounding into the sector before it; it can push h up to
    // 6, which the % 6 below brings back to 0. For t = 0.25, h is 1.50001: sector 1, half way,
    // giving red 255, green 159 and blue 64.
    const double h = (t - std::floor(t)) * 6 + 0.00001;
    const double f = h - std::floor(h);
    const int up = RoundToByte(255 * (0.25 + 0.75 * f));
    const int down = RoundToByte(255 * (1 - 0.75 * f));
    switch (static_cast<int>(std::floor(h)) % 6)
    {
    case 0: return PackRGB(up, 255, 64);
    case 1: return PackRGB(255, down, 64);
    case 2: return PackRGB(255, 64, up);
    case 3: return PackRGB(down, 64, 255);
    case 4: return PackRGB(64, up, 255);
    default: return PackRGB(64, 255, down);
    }
}

// Infinity must go as well as NaN: subtracting its floor from it would give NaN in the hue.
double Finite(double v) noexcept { return std::isfinite(v) ? v : 0.0; }

} // namespace

PixelRect PixelRectOf(float x, float y, float w, float h, const RasterRegion& r) noexcept
{
    PixelRect p;
    p.left = FloorToInt(double{x} * r.w + r.x + 0.5);
    p.width = FloorToInt(double{w} * r.w + 0.5);
    p.top = FloorToInt(double{y} * r.h + r.y + 0.5);
    p.height = FloorToInt(double{h} * r.h + 0.5);
    // Start and size are rounded separately, so together they can overshoot by a pixel. In a
    // region 5 wide at 0, x = 0.5 and w = 0.5 give left 3 and width 3, ending at 6; the width
    // becomes 2. One pixel is the whole correction, so a rectangle that really reaches outside
    // still needs Clip.
    if (p.left + p.width > std::int64_t{r.x} + r.w)
        --p.width;
    if (p.top + p.height > std::int64_t{r.y} + r.h)
        --p.height;
    return p;
}

std::uint8_t LevelByte(float v) noexcept
{
    if (!(v == v))
        return 0;
    return static_cast<std::uint8_t>(std::clamp(std::floor(255.0 * v + 0.5), 0.0, 255.0));
}

std::uint32_t HSVToARGB(float hue, float saturation, float value, float alpha) noexcept
{
    const double V = std::clamp(255.0 * Finite(value), 0.0, 255.0);
    const auto A = static_cast<std::uint32_t>(std::round(std::clamp(255.0 * Finite(alpha), 0.0, 255.0)));
    int red, green, blue;
    const double s = Finite(saturation);
    if (s <= 0)
    {
        red = green = blue = static_cast<int>(std::round(V));
    }
    else
    {
        const double s1 = std::min(s, 1.0);
        const double h = Finite(hue);
        const double h6 = (h - std::floor(h)) * 6 + 0.00001;
        const double f = h6 - std::floor(h6);
        const int p = static_cast<int>(std::round((1 - s1) * V));
        const int q = static_cast<int>(std::round((1 - s1 * f) * V));
        const int t = static_cast<int>(std::round((1 - s1 * (1 - f)) * V));
        const int v = static_cast<int>(std::round(V));
        // Red and blue are swapped against the usual sector table. Hue 0 at full saturation, value
        // and alpha gives red 0, green 0 and blue 255, the word 0xFF0000FF.
        switch (static_cast<int>(std::floor(h6)) % 6)
        {
        case 0: red = p, green = t, blue = v; break;
        case 1: red = p, green = v, blue = q; break;
        case 2: red = t, green = v, blue = p; break;
        case 3: red = v, green = q, blue = p; break;
        case 4: red = v, green = p, blue = t; break;
        default: red = q, green = p, blue = v; break;
        }
    }
    return (A << 24) | (static_cast<std::uint32_t>(red) << 16) | (static_cast<std::uint32_t>(green) << 8) |
           static_cast<std::uint32_t>(blue);
}

namespace pixelroutines {

void SetRegionLevel(const PixelTarget& t, const RasterRegion& r, std::uint8_t level)
{
    if (!t.singleChannel)
        return;
    const PixelBox b = ClipRegion(t, r);
    for (std::int64_t py = b.y0; py < b.y1; ++py)
        for (std::int64_t px = b.x0; px < b.x1; ++px)
            *t.At(static_cast<int>(px), static_cast<int>(py)) = level;
}

void FillLevelRect(const PixelTarget& t, const RasterRegion& r, float x, float y, float w, float h, float level)
{
    // Sizes are tested before rounding: 0.7 of a pixel would round up to 1 in PixelRectOf and be
    // drawn, but here it draws nothing.
    if (FloorToInt(double{w} * r.w) < 1 || FloorToInt(double{h} * r.h) < 1)
        return;
    const PixelRect p = PixelRectOf(x, y, w, h, r);
    const PixelBox b = Clip(p.left, p.top, p.width, p.height, t, r);
    const std::uint8_t g = LevelByte(level);
    for (std::int64_t py = b.y0; py < b.y1; ++py)
        for (std::int64_t px = b.x0; px < b.x1; ++px)
            PutLevel(t, t.At(static_cast<int>(px), static_cast<int>(py)), g, g);
}

void FillLevelEllipse(const PixelTarget& t, const RasterRegion& r, float x, float y, float w, float h, float level)
{
    if (!t.singleChannel)
        return;
    const PixelRect p = PixelRectOf(x, y, w, h, r);
    // Keeps the divisions by width - 1 and height - 1 below away from zero.
    if (p.width <= 1 || p.height <= 1)
        return;
    const PixelBox b = Clip(p.left, p.top, p.width, p.height, t, r);
    const std::uint8_t g = LevelByte(level);
    for (std::int64_t py = b.y0; py < b.y1; ++py)
    {
        const double v = static_cast<double>(py - p.top) / static_cast<double>(p.height - 1) - 0.5;
        for (std::int64_t px = b.x0; px < b.x1; ++px)
        {
            // Runs from -0.5 in the first column to 0.5 in the last; a width of 5 gives -0.5,
            // -0.25, 0, 0.25 and 0.5. As the test below is strict, the outermost rows and columns
            // stay untouched.
            const double u = static_cast<double>(px - p.left) / static_cast<double>(p.width - 1) - 0.5;
            if (u * u + v * v < 0.25)
                *t.At(static_cast<int>(px), static_cast<int>(py)) = g;
        }
    }
}

void ShadeGroove(const PixelTarget& t, const RasterRegion& r, float x, float y, float w, float h)
{
    const PixelRect p = PixelRectOf(x, y, w, h, r);
    const PixelBox b = Clip(p.left, p.top, p.width, p.height, t, r);
    for (std::int64_t py = b.y0; py < b.y1; ++py)
    {
        double s = 0;
        // Half a sine wave over the height: 0 in the first and last rows, highest in the middle. A
        // groove one row high keeps s at 0, which avoids dividing by zero.
        if (p.height > 1)
            s = std::max(0.0, std::sin(kPi * static_cast<double>(py - p.top) / static_cast<double>(p.height - 1)));
        const double a = std::min(s, 0.8);
        // Above 0.8 the profile is flattened to two thirds of its slope. With s = 1, a + c is 0.8
        // + 0.133, stored as 9, so the values written run from 0 to 9.
        const double c = std::max(0.0, (s - 0.8) / 1.5);
        const auto value = static_cast<std::uint8_t>(std::floor((a + c) * 10 + 0.5));
        for (std::int64_t px = b.x0; px < b.x1; ++px)
            *t.At(static_cast<int>(px), static_cast<int>(py)) = value;
    }
}

void FillFramedRect(const PixelTarget& t, const RasterRegion& r, float x, float y, float w, float h, float level)
{
    // Whole four-byte pixels: an ARGB target only.
    if (t.singleChannel)
        return;
    const PixelRect p = PixelRectOf(x, y, w, h, r);
    const PixelBox b = Clip(p.left, p.top, p.width, p.height, t, r);
    const std::uint8_t g = LevelByte(level);
    for (std::int64_t py = b.y0; py < b.y1; ++py)
    {
        const std::int64_t j = py - p.top;
        for (std::int64_t px = b.x0; px < b.x1; ++px)
        {
            const std::int64_t i = px - p.left;
            // The frame is two pixels wide at the sides and one at top and bottom. It is counted
            // from the unclipped rectangle, so an edge cut off by the region gets no frame. Its
            // pixels are zeroed with their alpha and so are transparent.
            const bool frame = i <= 1 || i >= p.width - 2 || j == 0 || j == p.height - 1;
            std::uint8_t* q = t.At(static_cast<int>(px), static_cast<int>(py));
            if (frame)
                q[0] = q[1] = q[2] = q[3] = 0;
            else
                PutLevel(t, q, g, 255);
        }
    }
}

void FillValueRing(const PixelTarget& t, const RasterRegion& r, float cx, float cy, float radius, float value,
                   float level)
{
    const double centreX = double{cx} * r.w;
    const double centreY = double{cy} * r.h;
    const double R = double{radius} * std::min(r.w, r.h);
    // Written as !(R > 0) so that NaN is turned away together with zero and negative radii.
    if (!(R > 0) || !std::isfinite(R) || !std::isfinite(centreX) || !std::isfinite(centreY))
        return;
    const std::uint8_t g = LevelByte(level);
    const PixelBox b = ClipCircle(centreX, centreY, R, t, r);
    for (std::int64_t py = b.y0; py < b.y1; ++py)
    {
        // Adding 0.5 measures from the centre of the pixel, not from its corner.
        const double dy = static_cast<double>(py - r.y) + 0.5 - centreY;
        for (std::int64_t px = b.x0; px < b.x1; ++px)
        {
            const double dx = static_cast<double>(px - r.x) + 0.5 - centreX;
            const double d = std::sqrt(dx * dx + dy * dy) / R;
            if (d < 0.78 || d > 1)
                continue;
            // The fraction of a turn counts clockwise from the bottom. Stretching it by 1.3 and
            // shifting by 0.15 puts 0 and 1 at about 0.115 and 0.885 of a turn, leaving a gap of
            // some 83 degrees at the bottom; 0.5 stays straight up. A value below 0 draws nothing.
            const double s = 1.3 * (UpAngle(dx, dy) + kPi) / (2 * kPi) - 0.15;
            if (s >= 0 && s <= value)
                PutLevel(t, t.At(static_cast<int>(px), static_cast<int>(py)), g, 255);
        }
    }
}

void FillLevelArc(const PixelTarget& t, const RasterRegion& r, float cx, float cy, float inner, float outer,
                  std::uint8_t mode)
{
    const double side = std::min(r.w, r.h);
    const double centreX = double{cx} * r.w;
    const double centreY = double{cy} * r.h;
    const double r0 = double{inner} * side;
    const double r1 = double{outer} * side;
    if (!std::isfinite(centreX) || !std::isfinite(centreY) || !std::isfinite(r1) || !(r1 >= 0))
        return;
    const PixelBox b = ClipCircle(centreX, centreY, r1, t, r);
    for (std::int64_t py = b.y0; py < b.y1; ++py)
    {
        const double dy = static_cast<double>(py - r.y) + 0.5 - centreY;
        for (std::int64_t px = b.x0; px < b.x1; ++px)
        {
            const double dx = static_cast<double>(px - r.x) + 0.5 - centreX;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < r0 || d > r1)
                continue;
            // 0 at the bottom, rising clockwise.
            double f = (UpAngle(dx, dy) + kPi) / (2 * kPi);
            // Mode 0 opens a gap at the bottom by stretching f past both ends of 0 to 1; the range
            // test below drops the excess. The gap is about 39 degrees on a single-channel target
            // and 83 degrees on an ARGB one. Other modes use the full turn.
            if (mode == 0)
                f = t.singleChannel ? 1.12 * f - 0.06 : 1.3 * f - 0.15;
            // Levels fall clockwise, from 1 at the start of the arc to 0 at its end.
            const double level = 1 - f;
            // Mode 4 leaves narrow cuts at the bottom, left, top and right. The tolerance of 0.005
            // of a turn is 1.8 degrees to each side; at the bottom the cut lies on one side, where
            // the level nears 0.
            if (mode == 4 && (std::fabs(level - 0.5) < 0.005 || std::fabs(level - 0.25) < 0.005 ||
                              std::fabs(level - 0.75) < 0.005 || std::fabs(level) < 0.005))
                continue;
            if (level < 0 || level > 1)
                continue;
            const std::uint8_t g = mode == 1 ? 128 : static_cast<std::uint8_t>(std::floor(255 * level + 0.5));
            PutLevel(t, t.At(static_cast<int>(px), static_cast<int>(py)), g, g);
        }
    }
}

void DrawDimpledDome(const PixelTarget& t, const RasterRegion& r, float a, float b, float c, float d,
                     std::int32_t dimples)
{
    const int side = std::min(r.w, r.h);
    const double R = std::floor(side / 2) * double{c};
    const double CX = r.w / 2.0;
    const double CY = double{a} * r.h + double{c} * r.h / 2;
    if (!(R > 0) || !std::isfinite(R) || !std::isfinite(CY))
        return;

    // The limit keeps the count within the two fixed arrays. With n = 0 the loop that divides by n
    // does not run.
    const int n = std::clamp(dimples, 0, kMaxDimples);
    double dimpleX[kMaxDimples];
    double dimpleY[kMaxDimples];
    for (int k = 0; k < n; ++k)
    {
        // The dimples are evenly spaced on a circle of 0.73 R, and d turns them together: d = 1 is
        // 0.8 of a turn, or 288 degrees.
        const double phi = 2 * kPi * (0.8 * double{d} - static_cast<double>(k) / n);
        dimpleX[k] = CX + 0.73 * R * std::cos(phi);
        dimpleY[k] = CY + 0.73 * R * std::sin(phi);
    }

    // The search covers the top side rows, so in a region taller than it is wide the rows below
    // are left alone.
    const PixelBox box = Clip(r.x, r.y, r.w, side, t, r);
    for (std::int64_t py = box.y0; py < box.y1; ++py)
    {
        const double j = static_cast<double>(py - r.y);
        for (std::int64_t px = box.x0; px < box.x1; ++px)
        {
            const double i = static_cast<double>(px - r.x);
            const double u = (i - CX) / R;
            const double v = (j - CY) / R;
            const double dist = std::sqrt(u * u + v * v);
            const double tt = std::max(0.0, 1 - 0.99 * dist);
            if (tt <= 0 || !(dist < 0.9 * double{b}))
                continue;
            // A steep ramp makes a plateau with a soft rim: shade reaches 1 at a distance of about
            // 0.626 R from the centre and 0 at about 0.727 R.
            const double shade = (tt - 0.2888) * 10 + 0.0834054;
            double m = 1;
            for (int k = 0; k < n; ++k)
            {
                const double qx = (i - dimpleX[k]) / R;
                const double qy = (j - dimpleY[k]) / R;
                const double q = std::sqrt(qx * qx + qy * qy);
                // m is 0 at a dimple's centre and 1 from 0.3 R outwards; where dimples overlap,
                // the deeper one counts.
                if (q < 0.3 && dist < 0.9)
                    m = std::min(m, q / 0.3);
            }
            const double value = shade < 0 ? 0 : std::min(shade, m);
            // On the plateau, half way out of a dimple, m is 0.5: value is 0.5, but the first term
            // is 0.75 * 0.2 + 0.25 = 0.4, and the smaller one is taken.
            const double level = std::min((1 - m * m) * 0.2 + m * m, value);
            std::uint8_t* p = t.At(static_cast<int>(px), static_cast<int>(py));
            p[0] = static_cast<std::uint8_t>(std::max<int>(p[0], RoundToByte(127 * level)) + 1);
        }
    }
}

void DrawColourPicker(const PixelTarget& t, const RasterRegion& r, float hue, float markerY, float markerX)
{
    if (t.singleChannel)
        return;
    const double m = std::min(r.w, r.h) / 2.0;
    const double CX = r.w / 2.0;
    const double CY = r.h / 2.0;
    // From the centre outwards come the saturation and value disc up to 0.6 m, a dark band up to
    // about 0.707 m, and then hue colours out to the dark border of 5 pixels. Distances are
    // compared squared, which saves a root per pixel.
    const double S = 0.6 * m;
    const PixelBox b = ClipRegion(t, r);
    for (std::int64_t py = b.y0; py < b.y1; ++py)
    {
        const std::int64_t j = py - r.y;
        const double dy = static_cast<double>(j) - CY;
        for (std::int64_t px = b.x0; px < b.x1; ++px)
        {
            const std::int64_t i = px - r.x;
            const double dx = static_cast<double>(i) - CX;
            const double D = dx * dx + dy * dy;
            std::uint32_t colour;
            if (i < 5 || j < 5 || i >= r.w - 5 || j >= r.h - 5)
            {
                colour = kDarkGrey;
            }
            else if (D <= 0.5 * m * m)
            {
                if (D >= S * S)
                {
                    colour = kDarkGrey;
                }
                else
                {
                    // u and v run from 0 to 1 across the disc. u serves as the value, v - 0.25 as
                    // the saturation, so the part with v up to 0.25 is plain grey.
                    const double u = (dx / S + 1) / 2;
                    const double v = (dy / S + 1) / 2;
                    if (std::fabs(u - markerX) < 0.04 && std::fabs(v - markerY) < 0.04)
                        colour = kDarkGrey;
                    else
                        colour = HSVToARGB(hue, static_cast<float>(v - 0.25), static_cast<float>(u), 1);
                }
            }
            else
            {
                // 0 points straight down and 0.25 to the right; the left half is negative, which
                // HueRingColour wraps. The dark hue mark ends at about 0.866 m, short of the outer
                // edge.
                const double ringT = std::atan2(dx, dy) / (2 * kPi);
                if (std::fabs(ringT - hue) < 0.01 && D < 0.75 * m * m)
                    colour = kDarkGrey;
                else
                    colour = HueRingColour(ringT);
            }
            PutWord(t.At(static_cast<int>(px), static_cast<int>(py)), colour);
        }
    }
}

void DrawKeyOctave(const PixelTarget& t, const RasterRegion& r, float low, float high)
{
    if (t.singleChannel)
        return;
    const PixelBox b = ClipRegion(t, r);
    for (std::int64_t py = b.y0; py < b.y1; ++py)
    {
        const double yn = (static_cast<double>(py - r.y) + 0.5) / r.h;
        // Lengthwise profile of the black keys, highest at yn = 0.33 and fading out near 0 and
        // 0.66; B doubles it and cuts it at 1 to give a flat middle.
        const double e1 = (std::cos(2 * kPi * 1.5 * (yn - 0.33)) + 1) / 2;
        const double e2 = (std::cos(2 * kPi * (yn - 0.5)) + 1) / 2;
        const double A = std::min(e2, 0.7);
        const double B = e1 < 0.5 ? 2 * e1 : 1;
        for (std::int64_t px = b.x0; px < b.x1; ++px)
        {
            const double xn = (static_cast<double>(px - r.x) + 0.5) / r.w;
            // One cosine period per white key, with its peaks on the borders between keys. White
            // shading uses 1 - c and so is strongest in mid-key; black shading uses c + 1 and is
            // centred on the borders.
            const double c = std::cos(2 * kPi * 7 * xn);
            const double k = std::min(0.7, (1 - c) / 2);
            const double white = std::max(0.1, std::sqrt(k * k * A));
            double black = 0;
            if (yn <= 0.65)
            {
                const double top = std::min(1.0, 0.7 * (c + 1));
                black = top * top * B;
            }
            // Numbers the nearest border: xn = 3/7 gives floor(9.5) % 7 = 2, and both ends of the
            // octave give 6. Those borders, between the third and fourth white keys and between
            // octaves, have no black key.
            const std::int64_t key = FloorToInt(7 * (xn - 1.0 / 7) + 7.5) % 7;
            if (key == 2 || key == 6)
                black = 0;
            const double v = std::max(white, black);
            const std::uint8_t g = LevelByte(static_cast<float>(double{low} + v * (double{high} - low)));
            std::uint8_t* p = t.At(static_cast<int>(px), static_cast<int>(py));
            // Keeps the brighter of old and new in each colour channel, so the keys can lighten
            // what is underneath but not darken it.
            p[0] = std::max(p[0], g);
            p[1] = std::max(p[1], g);
            p[2] = std::max(p[2], g);
            p[3] = 255;
        }
    }
}

} // namespace pixelroutines

} // namespace ambrin
