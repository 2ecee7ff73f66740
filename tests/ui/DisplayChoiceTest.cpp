/*
 * Checks how ChooseDisplay picks a display for a window and what it reports. Each row moves one
 * 800x500 window over a list of displays, and the expected log text also names the row in failure
 * messages. The log adds nothing at scale 1, "Retina" at scale 2 and the number at 1.5.
 */
#include "ui/DisplayChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ambrin {

namespace {

TEST(DisplayChoice, TheMostOverlappedDisplayWinsAndNamesItsScale)
{
    // The window spans x 100 to 900, inside the left display. Moved to 1200 it covers 80 pixels of
    // the left and 720 of the right; moved to 880 it covers 400 of each.
    const juce::Rectangle<int> window(100, 100, 800, 500);
    const DisplayInfo left{{0, 0, 1280, 800}, 1.0, 96.0};
    const DisplayInfo right{{1280, 0, 1280, 800}, 2.0, 220.0};
    const struct
    {
        std::vector<DisplayInfo> displays;
        juce::Rectangle<int> window;
        bool usable;
        double scale, dpi;
        std::string log;
    } cases[] = {
        {{left, right}, window, true, 1.0, 96.0, "Display change: 800x500"},
        {{left, right}, window.withX(1200), true, 2.0, 220.0, "Display change: 800x500, Retina"},
        {{left, {{1280, 0, 1280, 800}, 1.5, 144.0}},
         window.withX(1300),
         true,
         1.5,
         144.0,
         "Display change: 800x500, scale 1.5"},
        // Equal overlap, or none at all: the later display.
        {{left, right}, window.withX(880), true, 2.0, 220.0, "Display change: 800x500, Retina"},
        {{left, right}, window.withY(5000), true, 2.0, 220.0, "Display change: 800x500, Retina"},
        // No usable display: the previous values stay.
        {{{{0, 0, 1280, 800}, 0.4, 96.0}}, window, false, 1.0, 0.0, "Error: No Display!"},
        {{{{0, 0, 1280, 800}, 1.0, 9.0}}, window, false, 1.0, 0.0, "Error: No Display!"},
        {{}, window, false, 1.0, 0.0, "Error: No Display!"},
    };
    for (const auto& c : cases)
    {
        const DisplayChoice choice = ChooseDisplay(c.displays, c.window, 800, 500);
        EXPECT_EQ(choice.usable, c.usable) << c.log;
        EXPECT_EQ(choice.log, c.log);
        // Scale and dpi are compared only for a usable choice, so those columns have no effect in
        // the last three rows.
        if (c.usable)
        {
            EXPECT_EQ(choice.scale, c.scale) << c.log;
            EXPECT_EQ(choice.dpi, c.dpi) << c.log;
        }
    }
}

} // namespace

} // namespace ambrin
