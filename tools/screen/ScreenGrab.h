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

// The area of the root window (clipped to the screen; a width or height of 0 takes the rest of
// the screen). False with a reason when there is no display or the area is empty.
bool GrabScreen(int x, int y, int width, int height, ScreenImage& image, std::string& error);

} // namespace ambrin::screen
