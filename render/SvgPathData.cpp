/*
 * Reads path text in one pass and reports each segment to the sink as soon as its arguments are
 * complete, so what was sent before a failure stays. Scanner splits the text into numbers, flags
 * and command letters; ReadSvgPathData keeps the current point, the subpath start and the last
 * control point, and uses them to make relative and shorthand commands absolute. ArcTo turns an
 * arc into cubic curves. The arithmetic is in double, and coordinates become float only when they
 * are handed over.
 */
#include "render/SvgPathData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace ambrin {

namespace {

constexpr double kPi = std::numbers::pi;

// Cursor over the text. Number and Flag skip separators, then move past a token only when it is
// valid; the viewed text must outlive the scanner.
class Scanner
{
public:
    explicit Scanner(std::string_view text) : s(text) {}

    void SkipSeparators() noexcept
    {
        while (i < s.size() &&
               (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == ','))
            ++i;
    }
    bool AtEnd() noexcept
    {
        SkipSeparators();
        return i >= s.size();
    }
    // The end reads as '\0', which is no digit, sign or command.
    char Peek() const noexcept { return i < s.size() ? s[i] : '\0'; }
    // Has no bound of its own: call it after AtEnd returned false.
    void Advance() noexcept { ++i; }
    bool NumberFollows() noexcept
    {
        SkipSeparators();
        const char c = Peek();
        // Looks at one character only, so a lone '-' passes here and fails in Number.
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    }

    // sign? (digits ("." digits?)? | "." digits) (("e" | "E") sign? digits)?
    bool Number(double& value) noexcept
    {
        // A token ends where the grammar does, so "10-20" gives 10 and -20, and "1.5.5" gives 1.5
        // and .5.
        SkipSeparators();
        const std::size_t start = i;
        std::size_t p = i;
        if (p < s.size() && (s[p] == '+' || s[p] == '-'))
            ++p;
        const std::size_t intStart = p;
        while (p < s.size() && IsDigit(s[p]))
            ++p;
        bool digits = p > intStart;
        if (p < s.size() && s[p] == '.')
        {
            const std::size_t fracStart = ++p;
            while (p < s.size() && IsDigit(s[p]))
                ++p;
            digits = digits || p > fracStart;
        }
        if (!digits)
            return false;
        if (p < s.size() && (s[p] == 'e' || s[p] == 'E'))
        {
            std::size_t q = p + 1;
            if (q < s.size() && (s[q] == '+' || s[q] == '-'))
                ++q;
            const std::size_t expStart = q;
            while (q < s.size() && IsDigit(s[q]))
                ++q;
            // An 'e' without digits after it is left for the next token: "2e" reads as 2.
            if (q > expStart)
                p = q;
        }
        // from_chars takes no leading plus.
        const std::size_t from = s[start] == '+' ? start + 1 : start;
        const auto r = std::from_chars(s.data() + from, s.data() + p, value);
        // Out of range text such as 1e999 fails here, so no infinite value gets through.
        if (r.ec != std::errc() || r.ptr != s.data() + p || !std::isfinite(value))
            return false;
        i = p;
        return true;
    }

    bool Flag(bool& value) noexcept
    {
        SkipSeparators();
        if (Peek() != '0' && Peek() != '1')
            return false;
        // Exactly one character, since flags may be packed: "0110" gives 0, then 1, then the
        // number 10.
        value = Peek() == '1';
        ++i;
        return true;
    }

private:
    static bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

    std::string_view s;
    std::size_t i = 0;
};

struct Point
{
    double x = 0, y = 0;
};

// An elliptical arc from p1 to p2 as at most four cubic curves, by the centre parameterisation
// of the SVG path grammar.
void ArcTo(SvgPathSink& sink, Point p1, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep,
           Point p2)
{
    if (p1.x == p2.x && p1.y == p2.y)
        return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0)
    {
        sink.LineTo(static_cast<float>(p2.x), static_cast<float>(p2.y));
        return;
    }
    const double phi = rotationDegrees * kPi / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (p1.x - p2.x) / 2, dy = (p1.y - p2.y) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Radii too short to span the chord grow until they just do: radius 5 between (0, 0) and (20,
    // 0) gives lambda 4 and radius 10, centred on the midpoint.
    if (lambda > 1)
    {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After scaling, the numerator is near zero and may round below it; fmax keeps sqrt from
    // returning NaN.
    const double root = denominator > 0 ? std::sqrt(std::fmax(0.0, numerator / denominator)) : 0.0;
    // Two ellipses fit both points; the flags pick the centre through this sign.
    const double coefficient = (largeArc != sweep ? 1 : -1) * root;
    const double cxp = coefficient * rx * y1 / ry;
    const double cyp = -coefficient * ry * x1 / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (p1.x + p2.x) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (p1.y + p2.y) / 2;

    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta = angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
    double delta = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    // atan2 gives the short way round, within pi either way; a full turn is added or taken off
    // when sweep asks for the other direction.
    if (!sweep && delta > 0)
        delta -= 2 * kPi;
    else if (sweep && delta < 0)
        delta += 2 * kPi;
    // Huge arguments can overflow to infinity or NaN, and the segment count below casts a value
    // made from delta to int, so a line is drawn instead.
    if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy))
    {
        sink.LineTo(static_cast<float>(p2.x), static_cast<float>(p2.y));
        return;
    }

    // One curve per quarter turn, at most four. The 1e-9 keeps a half turn that rounds to
    // 2.0000000001 quarters at two curves.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (kPi / 2) - 1e-9)));
    const double step = delta / segments;
    // Handle length for a curve over step; a quarter turn gives about 0.5523. A negative step
    // makes it negative, which turns the tangents for the reverse direction.
    const double t = 4.0 / 3.0 * std::tan(step / 4);
    auto onEllipse = [&](double a) {
        return Point{cx + rx * std::cos(a) * cosPhi - ry * std::sin(a) * sinPhi,
                     cy + rx * std::cos(a) * sinPhi + ry * std::sin(a) * cosPhi};
    };
    auto tangent = [&](double a) {
        return Point{-rx * std::sin(a) * cosPhi - ry * std::cos(a) * sinPhi,
                     -rx * std::sin(a) * sinPhi + ry * std::cos(a) * cosPhi};
    };
    for (int k = 0; k < segments; ++k)
    {
        const double a1 = theta + k * step, a2 = a1 + step;
        // The last curve ends on p2 itself, so rounding leaves no gap to the next segment.
        const Point e1 = onEllipse(a1), e2 = k == segments - 1 ? p2 : onEllipse(a2);
        const Point d1 = tangent(a1), d2 = tangent(a2);
        sink.CubicTo(static_cast<float>(e1.x + t * d1.x), static_cast<float>(e1.y + t * d1.y),
                     static_cast<float>(e2.x - t * d2.x), static_cast<float>(e2.y - t * d2.y), static_cast<float>(e2.x),
                     static_cast<float>(e2.y));
    }
}

} // namespace

bool ReadSvgPathData(std::string_view data, SvgPathSink& sink)
{
    Scanner in(data);
    Point current, start, control; // control: the last curve's second control point
    // Tells whether control is of use: S needs C or S before it, T needs Q or T.
    char previous = 0;

    auto point = [&](bool relative, Point& p) {
        double x, y;
        if (!in.Number(x) || !in.Number(y))
            return false;
        // current moves only after a whole argument set, so the relative points of one C share an
        // origin.
        p = relative ? Point{current.x + x, current.y + y} : Point{x, y};
        return true;
    };
    auto f = [](double v) { return static_cast<float>(v); };

    while (!in.AtEnd())
    {
        const char command = in.Peek();
        in.Advance();
        const bool relative = command >= 'a' && command <= 'z';
        const char upper = relative ? static_cast<char>(command - 'a' + 'A') : command;
        if (upper == 'Z')
        {
            sink.Close();
            // A relative command after Z starts from the subpath's first point.
            current = start;
            previous = 'Z';
            continue;
        }
        // One argument set after the command, then as many as follow.
        bool first = true;
        do
        {
            Point p, c1, c2;
            switch (upper)
            {
            case 'M':
                if (!point(relative, p))
                    return false;
                if (first)
                {
                    sink.MoveTo(f(p.x), f(p.y));
                    start = p;
                }
                else
                {
                    sink.LineTo(f(p.x), f(p.y)); // further pairs are lines
                }
                break;
            case 'L':
                if (!point(relative, p))
                    return false;
                sink.LineTo(f(p.x), f(p.y));
                break;
            case 'H':
            case 'V':
            {
                double v;
                if (!in.Number(v))
                    return false;
                p = current;
                (upper == 'H' ? p.x : p.y) = relative ? (upper == 'H' ? current.x : current.y) + v : v;
                sink.LineTo(f(p.x), f(p.y));
                break;
            }
            case 'C':
                if (!point(relative, c1) || !point(relative, c2) || !point(relative, p))
                    return false;
                sink.CubicTo(f(c1.x), f(c1.y), f(c2.x), f(c2.y), f(p.x), f(p.y));
                control = c2;
                break;
            case 'S':
                // Control mirrored about the current point: current (10, 10) and control (8, 6)
                // give (12, 14).
                c1 = (previous == 'C' || previous == 'S') ? Point{2 * current.x - control.x, 2 * current.y - control.y}
                                                          : current;
                if (!point(relative, c2) || !point(relative, p))
                    return false;
                sink.CubicTo(f(c1.x), f(c1.y), f(c2.x), f(c2.y), f(p.x), f(p.y));
                control = c2;
                break;
            case 'Q':
                if (!point(relative, c1) || !point(relative, p))
                    return false;
                sink.QuadraticTo(f(c1.x), f(c1.y), f(p.x), f(p.y));
                control = c1;
                break;
            case 'T':
                c1 = (previous == 'Q' || previous == 'T') ? Point{2 * current.x - control.x, 2 * current.y - control.y}
                                                          : current;
                if (!point(relative, p))
                    return false;
                sink.QuadraticTo(f(c1.x), f(c1.y), f(p.x), f(p.y));
                // The mirrored point is kept, so a chain of T commands goes on reflecting.
                control = c1;
                break;
            case 'A':
            {
                double rx, ry, rotation;
                bool largeArc, sweep;
                if (!in.Number(rx) || !in.Number(ry) || !in.Number(rotation) || !in.Flag(largeArc) || !in.Flag(sweep) ||
                    !point(relative, p))
                    return false;
                ArcTo(sink, current, rx, ry, rotation, largeArc, sweep, p);
                break;
            }
            default: return false; // not a command, or numbers without one
            }
            current = p;
            previous = upper == 'M' && !first ? 'L' : upper;
            first = false;
        } while (in.NumberFollows());
    }
    return true;
}

} // namespace ambrin
