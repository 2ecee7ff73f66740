#pragma once

#include "ui/DisplayChoice.h"
#include "ui/core/KeyPress.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace ambrin {

class MainComponent;
class ModuleAPI;
class View;

// The presenter of the view system, owned by the editor: the local OpenGL server or the
// remote (datagram) server. Both run the same frame of views (DrawFrame) on their own thread
// and differ in how they pack textures and show sprites (Present).
class SpriteServer
{
public:
    // One view framed in this frame, for Present.
    struct FramedView
    {
        View* view;
        bool repack; // upload all of the view's textures, not only the changed ones
    };

    SpriteServer(MainComponent& main_, ModuleAPI& mainAPI_) : main(main_), mainAPI(mainAPI_) {}
    virtual ~SpriteServer() = default;
    SpriteServer(const SpriteServer&) = delete;
    SpriteServer& operator=(const SpriteServer&) = delete;

    // Stops the frame loop; the editor calls it first when it goes.
    virtual void Shutdown() = 0;
    // The editor's size in logical pixels.
    virtual void SetSize(int width, int height) = 0;
    // Physical pixels per logical pixel.
    virtual float GetDisplayScale() = 0;
    // The patch's pixel size as the last frame read it.
    virtual float GetPixelSize() = 0;
    // Whether a texture found no room in that atlas since the atlas was last reset.
    virtual bool GetAtlasFlag(int atlas) = 0;
    // Whether the last frame wrote atlas pixels.
    virtual bool AtlasesWereReset() = 0;
    // The rate the drawing time would allow (rounded to hundreds), the frame rate and the draw
    // calls of the last frame; false when the server keeps no statistics.
    virtual bool GetRenderStatistics(int* potentialFps, int* fps, int* drawRecords) = 0;

    // The display the editor shows on; written on the message thread, read by the frame.
    std::atomic<float> displayScaleFactor{1.0f};
    std::atomic<float> dotsPerInch{0.0f}; // 0 when the display reports none

protected:
    // One frame of the view system on a display of width x height physical pixels: clears the
    // drag record, hands the display geometry to the main API, enters the frame (rebuilding
    // on the first frame and when the size changed), drains the keys, frames every stacked
    // view from the top down (marking the input handled below a view that captures it, and
    // removing every view when one stands in the wrong atlas), applies the queued stack
    // changes, presents the framed views still on the stack, bottom first, and counts the
    // frame. formInput: the snapshot is formed from the editor's mouse record (local server).
    void DrawFrame(int width, int height, bool formInput);

    // Packs the views' textures and shows their sprites (View::GetSprites), bottom view first.
    // Views removed in this frame are already gone and not listed.
    virtual void Present(const std::vector<FramedView>& views) = 0;

    // The display change (message thread): logs the choice and, when the display is usable,
    // takes its scale and density and the display record of the logical size.
    void TakeDisplay(const DisplayChoice& choice, int logicalWidth, int logicalHeight);

    MainComponent& main;
    ModuleAPI& mainAPI;
    // The display record of the last display change.
    double widthCm = 0.0, heightCm = 0.0, pixelsPerCm = 40.0;

private:
    int lastWidth = -1;
    int lastHeight = -1;
    KeyPressList keys;
    std::vector<FramedView> framed;
    std::vector<FramedView> shown;
};

} // namespace ambrin
