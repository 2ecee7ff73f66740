#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace ambrin {

// A display as the desktop reports it.
struct DisplayInfo
{
    juce::Rectangle<int> totalArea;
    double scale = 1.0;
    double dpi = 0.0;
};

// The display a window shows on and what a sprite server logs about it.
struct DisplayChoice
{
    bool usable = false; // false: keep the previous scale and density
    double scale = 1.0;
    double dpi = 0.0;
    std::string log; // "Display change: 800x500, scale 1.5" or "Error: No Display!"
};

// The display whose total area overlaps the window's bounds most (equal overlap: the later
// one). A display below scale 0.5 or 10 dots per inch, or none at all, is not usable. The log
// names the editor's logical size and the scale: ", Retina" at 2, nothing at 1.
DisplayChoice ChooseDisplay(const std::vector<DisplayInfo>& displays, juce::Rectangle<int> window, int logicalWidth,
                            int logicalHeight);

// The desktop's displays (message thread).
std::vector<DisplayInfo> DesktopDisplays();

} // namespace ambrin
