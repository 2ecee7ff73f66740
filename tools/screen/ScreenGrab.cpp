// Kept apart: the X11 headers define macros (None, Bool, Status) that clash with the framework.
#include "tools/screen/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace ambrin::screen {

namespace {

// The byte of a pixel value under a channel mask, scaled to 0..255.
std::uint32_t Channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask has no set bit, so the loop below would never find one to stop at; such a
    // channel reads as 0.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    // The largest value the channel can hold, so that a full field scales to exactly 255. With a
    // mask of 0xF800 the shift is 11 and top is 31, and a field of 16 becomes 16 * 255 / 31 = 131.
    const unsigned long top = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255u / top);
}

// Xlib's default handler ends the process on a protocol error; one that returns lets the process
// carry on. Xlib ignores the returned value.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

} // namespace

void PrepareXlib()
{
    XInitThreads();
    XSetErrorHandler(IgnoreError);
}

void InternWindowManagerAtoms()
{
    // Opened on the first call and never closed by this function. Later calls reuse the same
    // connection, and after a failed open they return without trying again.
    static Display* kept = XOpenDisplay(nullptr);
    if (kept == nullptr)
        return;
    const char* const names[] = {
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_STATE",
        "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_STATE_HIDDEN",
        "_MOTIF_WM_HINTS",
        "_NET_WM_ALLOWED_ACTIONS",
        "_NET_WM_ACTION_RESIZE",
        "_NET_WM_ACTION_FULLSCREEN",
        "_NET_WM_ACTION_MINIMIZE",
        "_NET_WM_ACTION_CLOSE",
        "_NET_FRAME_EXTENTS",
        "_NET_WM_PING",
        "_NET_WORKAREA",
        "WM_PROTOCOLS",
        "WM_DELETE_WINDOW",
        "WM_TAKE_FOCUS",
        "WM_STATE",
        "WM_CHANGE_STATE",
        "_WIN_HINTS",
        "KWM_WIN_DECORATION",
        "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
    };
    // False asks the server to create a missing atom instead of returning None. An atom that
    // exists keeps its value, so a repeated call changes nothing.
    for (const char* name : names)
        XInternAtom(kept, name, False);
    XSync(kept, False);
}

bool GrabScreen(int x, int y, int width, int height, ScreenImage& image, std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        error = "cannot open the X display";
        return false;
    }
    const int screen = DefaultScreen(display);
    const int screenWidth = DisplayWidth(display, screen), screenHeight = DisplayHeight(display, screen);
    // Holding the corner to the screen first keeps the remaining size from going negative. On a
    // screen 1920 wide, x = 1900 with width 200 leaves 20 columns, and x = 2000 leaves none and is
    // refused below.
    x = std::clamp(x, 0, screenWidth);
    y = std::clamp(y, 0, screenHeight);
    width = width > 0 ? std::min(width, screenWidth - x) : screenWidth - x;
    height = height > 0 ? std::min(height, screenHeight - y) : screenHeight - y;
    if (width <= 0 || height <= 0)
    {
        XCloseDisplay(display);
        error = "the area lies outside the screen";
        return false;
    }
    XImage* grabbed = XGetImage(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (grabbed == nullptr)
    {
        XCloseDisplay(display);
        error = "the X server gave no image";
        return false;
    }
    // The caller's image is written only from here on, so a failed grab leaves it as it was.
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            // XGetPixel hides the server's depth, byte order and row padding, and the masks say
            // where the channels lie, so a 16-bit screen gives 8-bit channels too. Alpha is forced
            // to opaque.
            const unsigned long p = XGetPixel(grabbed, column, row);
            image.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(column)] = 0xFF000000u | (Channel(p, grabbed->red_mask) << 16) |
                                                             (Channel(p, grabbed->green_mask) << 8) |
                                                             Channel(p, grabbed->blue_mask);
        }
    XDestroyImage(grabbed);
    XCloseDisplay(display);
    return true;
}

} // namespace ambrin::screen
