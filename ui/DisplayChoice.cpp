/*
 * Picks the display a window lies on and words the log line about it. DesktopDisplays copies
 * JUCE's list into plain records, and ChooseDisplay works from such a list alone.
 */
#include "ui/DisplayChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ambrin {

DisplayChoice ChooseDisplay(const std::vector<DisplayInfo>& displays, juce::Rectangle<int> window, int logicalWidth,
                            int logicalHeight)
{
    DisplayChoice choice;
    const DisplayInfo* best = nullptr;
    // Starting below 0 lets an overlap of 0 win, so a window outside every display still gets the
    // last one in the list.
    std::int64_t bestArea = -1;
    for (const DisplayInfo& d : displays)
    {
        const juce::Rectangle<int> overlap = d.totalArea.getIntersection(window);
        // Widening the first factor makes the product 64-bit, so large areas cannot overflow int.
        const std::int64_t area = std::int64_t{overlap.getWidth()} * overlap.getHeight();
        if (area >= bestArea)
        {
            best = &d;
            bestArea = area;
        }
    }
    // The negated comparisons also refuse a NaN scale or density.
    if (best == nullptr || !(best->scale >= 0.5) || !(best->dpi >= 10.0))
    {
        choice.log = "Error: No Display!";
        return choice;
    }
    choice.usable = true;
    choice.scale = best->scale;
    choice.dpi = best->dpi;
    choice.log = "Display change: " + std::to_string(logicalWidth) + "x" + std::to_string(logicalHeight);
    if (best->scale == 2.0)
        choice.log += ", Retina";
    else if (best->scale != 1.0)
        choice.log += ", scale " + juce::String(best->scale).toStdString();
    return choice;
}

std::vector<DisplayInfo> DesktopDisplays()
{
    std::vector<DisplayInfo> list;
    for (const juce::Displays::Display& d : juce::Desktop::getInstance().getDisplays().displays)
        list.push_back({d.totalArea, d.scale, d.dpi});
    return list;
}

} // namespace ambrin
