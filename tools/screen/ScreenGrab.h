#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ambrin::screen {

// Pixels of the X screen ($DISPLAY) as 0xAARRGGBB values, top row first.
struct ScreenImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Before any other Xlib call of a process that shows windows outside a stand-alone application:
// makes Xlib safe for the render thread and the message thread together, and its errors
// non-fatal (the framework installs a forgiving handler only in stand-alone applications, and
// Xvfb lacks atoms that a window manager would have).
void PrepareXlib();

// Creates the window-manager atoms a bare X server lacks (the framework looks them up only if
// they exist and would set window properties with the empty atom it gets), and keeps a
// connection open so that the server, resetting when its last client leaves, keeps them. Call
// it before the framework opens its display.
void InternWindowManagerAtoms();

// The area of the root window (clipped to the screen; a width or height of 0 takes the rest of
// the screen). False with a reason when there is no display or the area is empty.
bool GrabScreen(int x, int y, int width, int height, ScreenImage& image, std::string& error);

} // namespace ambrin::screen
