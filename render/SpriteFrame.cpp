/*
 * Takes a frame through Pack, Upload and Build; Pack has to come first, because the other two rely
 * on what it leaves in views, runs, used and flatAtlas. views[i] and runs[i] belong together, and
 * the sprite lists the views point to must stay valid until Build has read them.
 */
#include "render/SpriteFrame.h"

#include <algorithm>

namespace ambrin {

void SpriteFrame::Pack(std::span<const View> frameViews, bool (&warn)[2])
{
    views.assign(frameViews.begin(), frameViews.end());
    if (runs.size() < views.size())
        runs.resize(views.size());
    warn[0] = warn[1] = false;
    used[0] = used[1] = false;
    for (std::size_t i = 0; i < views.size(); ++i)
    {
        View& view = views[i];
        view.atlas = std::clamp(view.atlas, 0, 1);
        CollectTextures(*view.sprites, view.redraw, textureSet);
        if (atlases[view.atlas].Pack(textureSet, view.redraw))
            warn[view.atlas] = true;
        used[view.atlas] = true;
        // Views on the same atlas share this setting, so the last of them decides.
        flatAtlas[view.atlas] = view.flat;
        // Cleared for a redraw view too, so Build gets an empty list and not an earlier frame's
        // runs.
        runs[i].clear();
        if (!view.redraw)
            CutRuns(*view.sprites, runs[i]);
    }
}

bool SpriteFrame::Upload(AtlasTarget& atlas0, AtlasTarget& atlas1, bool wholeAtlas, float pixelSize,
                         TypefaceCache& typefaces)
{
    AtlasTarget* targets[2] = {&atlas0, &atlas1};
    bool uploaded = false;
    for (int i = 0; i < 2; ++i)
        if (used[i] && atlases[i].Upload(*targets[i], wholeAtlas, flatAtlas[i], pixelSize, typefaces))
            uploaded = true;
    if (uploaded)
        geometry.lit.coordinatesDirty = true;
    return uploaded;
}

void SpriteFrame::Build(int width, int height)
{
    geometry.Begin(width, height);
    for (std::size_t i = 0; i < views.size(); ++i)
        geometry.AddView(runs[i], *views[i].sprites, views[i].atlas);
}

} // namespace ambrin
