#pragma once

#include <string_view>

namespace ambrin {

// A reader of SVG path data (the "d" attribute grammar: M L H V C S Q T A Z, absolute and
// relative, implicit repeats, numbers with signs and exponents, blanks and commas between).
// It hands absolute segments to a sink; arcs arrive as cubic curves. The data may come from
// another process: the reader never reads past the text, and like a browser it keeps the
// segments before the first token that does not fit and stops there.
class SvgPathSink
{
public:
    virtual ~SvgPathSink() = default;
    virtual void MoveTo(float x, float y) = 0;
    virtual void LineTo(float x, float y) = 0;
    virtual void QuadraticTo(float cx, float cy, float x, float y) = 0;
    virtual void CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
    virtual void Close() = 0;
};

// Returns true when the whole text was read, false when it stopped at a malformed token.
bool ReadSvgPathData(std::string_view data, SvgPathSink& sink);

} // namespace ambrin
