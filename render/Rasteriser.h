#pragma once

#include "render/DrawCommandBuffer.h"
#include "render/PixelRoutines.h"
#include "render/Typefaces.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace ambrin {

// Turns draw-command lists into pixels through JUCE's software renderer. Every command other
// than BeginRegion is drawn into the current region: unit coordinates map to x * W + X and
// y * H + Y. Command lists may come from another process, so every command is checked before
// it is drawn: a command cut by the end of the list ends the walk, unknown opcodes are skipped
// as one byte, and pixel-grid commands (which hold an address of their writer's memory) are
// stepped over and never drawn.
//
// Geometry that is not finite or lies beyond kMaxCoordinate pixels draws nothing (the
// framework converts coordinates to fixed-point integers), and the shaded stacks and hatches
// draw at most kMaxSteps steps, so no list can stall the render thread.
namespace rasteriser {
inline constexpr float kMaxCoordinate = 1.0e6f;
inline constexpr int kMaxSteps = 8192;
// A region is at most one atlas in size; a larger one is skipped with its commands.
inline constexpr int kMaxRegionSide = 4096;
} // namespace rasteriser

// Draws the whole list into one image. BeginRegion selects a region: it drops the previous
// region's clip, transform and fill, clears the region to transparent and clips to it.
void RasteriseLayer(const DrawCommandBuffer& list, juce::Image& target, float pixelSize, TypefaceCache& typefaces);

// One new image (ARGB or single channel, cleared) per BeginRegion, of the region's size, with
// the region's rectangle; the following commands are drawn into it with the region at (0, 0).
// Commands before the first region are skipped. An empty region gets a null image.
void RasteriseRegions(const DrawCommandBuffer& list, std::vector<juce::Image>& images,
                      std::vector<juce::Rectangle<int>>& rectangles, bool singleChannel, TypefaceCache& typefaces,
                      float pixelSize);

// The graphics state of one rasterising pass: the context and how many states the commands of
// the current region have pushed.
class RasterState
{
public:
    explicit RasterState(juce::Image& image);

    juce::Image& image;
    juce::Graphics g;
    RasterRegion region;

    // Starts a region: unwinds every state of the previous one and saves a fresh one.
    void BeginRegion(const RasterRegion& r, bool clearAndClip);
    void Push();
    // Restores the last pushed state, or the region's own start state when none was pushed.
    void Pop();

private:
    int pushed = 0;
    bool inRegion = false;
};

// Draws one command whose opcode has been read; position is at its first payload byte and is
// advanced past the payload. Returns false, drawing nothing, when the command is cut by the
// end of the list. An unknown opcode reads nothing and draws nothing.
bool RasteriseCommand(std::uint8_t opcode, const std::uint8_t* bytes, std::int64_t length, std::int64_t& position,
                      RasterState& state, TypefaceCache& typefaces, float pixelSize);

// The blank nearest the middle of a text, or the first line feed, as the split point of a
// two-line layout: the parts before and after it, or nothing when the split point is 0.
bool SplitNearMiddle(const juce::String& text, juce::String& first, juce::String& second);

// A text broken into lines at blanks so that each line is narrower than width in the font (a
// line feed always ends a line). False when a single word is wider than that by itself.
bool WrapWords(const juce::String& text, const juce::Font& font, float width, juce::StringArray& lines);

// A text too long for one line of its box, set whole over at most maxLines (at least two)
// lines: n lines share the box's height at the single line's ratio of font to pitch (0.8), from
// two lines up; at maxLines the font shrinks further until every line fits. Only below a
// legible size (5 pixels) does it keep maxLines lines, cut (whole false).
struct WrappedText
{
    juce::StringArray lines;
    float fontHeight = 0.0f; // pixels
    float pitch = 0.0f;      // pixels from line to line
    bool whole = false;
};
WrappedText WrapInBox(const juce::String& text, const juce::Font& font, float width, float height, int maxLines);

} // namespace ambrin
