// ambrin-screenshot: writes the X screen ($DISPLAY), or an area of it, as a PNG file; for
// looking at the stand-alone application and hosted editors under Xvfb.
//
//   ambrin-screenshot out.png [x y width height]
#include "tools/screen/ScreenPng.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6)
    {
        std::fprintf(stderr, "usage: ambrin-screenshot out.png [x y width height]\n");
        return 1;
    }
    int area[4] = {0, 0, 0, 0};
    for (int i = 0; argc == 6 && i < 4; ++i)
        area[i] = std::atoi(argv[2 + i]);
    ambrin::screen::ScreenImage image;
    std::string error;
    if (!ambrin::screen::GrabScreen(area[0], area[1], area[2], area[3], image, error))
    {
        std::fprintf(stderr, "ambrin-screenshot: %s\n", error.c_str());
        return 2;
    }
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (!ambrin::screen::WritePng(image, file))
    {
        std::fprintf(stderr, "ambrin-screenshot: cannot write %s\n", argv[1]);
        return 3;
    }
    return 0;
}
