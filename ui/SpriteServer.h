#pragma once

#include "ui/core/KeyPress.h"

#include <cstdint>
#include <vector>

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

    SpriteServer(MainComponent& main, ModuleAPI& mainAPI) : main(main), mainAPI(mainAPI) {}
    virtual ~SpriteServer() = default;
    SpriteServer(const SpriteServer&) = delete;
    SpriteServer& operator=(const SpriteServer&) = delete;

    // Stops the frame loop; the editor calls it first when it goes.
    virtual void Shutdown() = 0;
    // The editor's size in logical pixels.
    virtual void SetSize(int width, int height) = 0;
    // Physical pixels per logical pixel.
    virtual float GetDisplayScale() = 0;
    // Whether a texture found no room in that atlas.
    virtual bool GetAtlasFlag(int atlas) = 0;
    // Whether the atlases were reset in the last frame.
    virtual bool AtlasesWereReset() = 0;
    virtual bool GetRenderStatistics(int* a, int* b, int* c) = 0;

    // Set by the editor from the display it shows on.
    float displayScaleFactor = 1.0f;
    float dotsPerInch = 0.0f; // 0 when the display reports none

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

    MainComponent& main;
    ModuleAPI& mainAPI;

private:
    int lastWidth = -1;
    int lastHeight = -1;
    KeyPressList keys;
    std::vector<FramedView> framed;
    std::vector<FramedView> shown;
};
