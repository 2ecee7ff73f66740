/*
 * Runs one frame of the view stack and keeps the display's measurements. Views are framed from the
 * top down, so that input taken above is marked before the views below see it, and presented from
 * the bottom up. Stack changes are applied between the two passes.
 */
#include "ui/SpriteServer.h"

#include "engine/api/ModuleAPI.h"
#include "ui/MainComponent.h"
#include "ui/views/DisplayMetrics.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

void SpriteServer::DrawFrame(int width, int height, bool formInput)
{
    mainAPI.SetInputRecord(0, SpriteEntry{});
    mainAPI.SetDisplayGeometry(width, height, UsablePixelsPerInch(dotsPerInch));
    // The last size starts at -1 by -1, so the first frame rebuilds.
    const bool rebuild = width != lastWidth || height != lastHeight;
    lastWidth = width;
    lastHeight = height;
    main.BeginFrame(width, height, formInput, rebuild);

    keys.clear();
    main.DrainKeys(keys);

    SpriteEntry parent;
    parent.w = static_cast<float>(width);
    parent.h = static_cast<float>(height);
    framed.clear();
    const int count = main.GetStackSize();
    bool misplaced = false;
    for (int i = count - 1; i >= 0; --i)
    {
        View* view = main.GetView(i);
        main.DrawView(parent, *view, keys);
        const bool repack = view->TakeRepackFlag();
        if (view->CapturesInput())
            main.GetViewSnapshot().handled = 1;
        // Of two views the upper belongs in atlas 1 and the lower in atlas 0; a single view
        // belongs in atlas 0.
        const int expectedAtlas = count == 2 && i == 1 ? 1 : 0;
        if (view->GetAtlasIndex() != expectedAtlas)
            misplaced = true;
        framed.push_back({view, repack});
    }
    if (misplaced)
        main.RequestRemoveAll();
    main.ApplyPendingViewChanges();

    // Only views still on the stack are shown: a removed view's textures went with it.
    shown.clear();
    for (int i = 0; i < main.GetStackSize(); ++i)
    {
        View* view = main.GetView(i);
        // Compares addresses only, since framed may still list deleted views. A view pushed in
        // this frame is not found and waits for the next.
        const auto it =
            std::find_if(framed.begin(), framed.end(), [view](const FramedView& f) { return f.view == view; });
        if (it != framed.end())
            shown.push_back(*it);
    }
    Present(shown);
    main.CountFrame();
}

void SpriteServer::TakeDisplay(const DisplayChoice& choice, int width, int height)
{
    mainAPI.LogString(choice.log, true);
    if (!choice.usable)
        return;
    displayScaleFactor = static_cast<float>(choice.scale);
    dotsPerInch = static_cast<float>(choice.dpi);
    pixelsPerCm = choice.dpi / 2.54;
    // 1000 logical pixels at scale 1.5 and 144 dpi are 1500 / 144 * 2.54, about 26.46 cm.
    widthCm = std::round(width * choice.scale) / choice.dpi * 2.54;
    heightCm = std::round(height * choice.scale) / choice.dpi * 2.54;
}

} // namespace ambrin
