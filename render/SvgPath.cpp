/*
 * Builds a juce::Path from path data by letting ReadSvgPathData drive a sink that forwards each
 * segment to the path.
 */
#include "render/SvgPath.h"

#include "render/SvgPathData.h"

namespace ambrin {

namespace {

class PathBuilder final : public SvgPathSink
{
public:
    juce::Path path;

    void MoveTo(float x, float y) override { path.startNewSubPath(x, y); }
    void LineTo(float x, float y) override { path.lineTo(x, y); }
    void QuadraticTo(float cx, float cy, float x, float y) override { path.quadraticTo(cx, cy, x, y); }
    void CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) override
    {
        path.cubicTo(c1x, c1y, c2x, c2y, x, y);
    }
    void Close() override { path.closeSubPath(); }
};

} // namespace

juce::Path ParseSvgPath(std::string_view pathData)
{
    PathBuilder builder;
    // The result is not needed: when reading stops early, builder already holds the segments
    // before that token.
    ReadSvgPathData(pathData, builder);
    return std::move(builder.path);
}

} // namespace ambrin
