#pragma once

#include "render/AtlasPacker.h"
#include "render/SpriteGeometry.h"
#include "render/SpriteRuns.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ambrin {

// The CPU side of one sprite-server frame, the same for the GPU and the software display: the
// stacked views' textures packed into their atlases, rasterised and written to the atlas
// targets, and the views' runs turned into vertices and draw records.
class SpriteFrame
{
public:
    struct View
    {
        const std::vector<SpriteEntry>* sprites;
        std::int32_t atlas; // 0 or 1
        bool redraw;        // reset the atlas and pack every texture; the view is not drawn
        bool flat;          // the view's display style has no depth
    };

    // Packs the views' textures (bottom view first) and cuts the runs of the views that draw.
    // warn[i]: atlas i just ran out of room (post kAtlasFullMessage).
    void Pack(std::span<const View> views, bool (&warn)[2]);
    // Writes the atlases the views packed into; wholeAtlas rasterises each whole. True when
    // any atlas pixels were written.
    bool Upload(AtlasTarget& atlas0, AtlasTarget& atlas1, bool wholeAtlas, float pixelSize, TypefaceCache& typefaces);
    // The geometry and draw records of the packed views, bottom view first, on a display of
    // width x height physical pixels.
    void Build(int width, int height);

    AtlasPacker atlases[2];
    SpriteGeometry geometry;

private:
    std::vector<View> views;
    std::vector<std::vector<DrawRun>> runs;
    std::vector<SecretTexture*> textureSet;
    bool used[2] = {};
    bool flatAtlas[2] = {};
};

} // namespace ambrin
