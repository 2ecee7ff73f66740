#pragma once

#include "tools/screen/ScreenGrab.h"

#include <juce_graphics/juce_graphics.h>

namespace ambrin::screen {

// Writes a grabbed screen area as a PNG file, replacing the file.
inline bool WritePng(const ScreenImage& grabbed, const juce::File& file)
{
    juce::Image image(juce::Image::RGB, grabbed.width, grabbed.height, false);
    for (int y = 0; y < grabbed.height; ++y)
        for (int x = 0; x < grabbed.width; ++x)
            image.setPixelAt(x, y, juce::Colour(grabbed.pixels[static_cast<std::size_t>(y * grabbed.width + x)]));
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

} // namespace ambrin::screen
