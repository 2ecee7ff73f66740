#pragma once

#include "engine/api/ModuleAPI.h"
#include "trackers/NoteStrip.h"

namespace ambrin {

// The note strip drawn through a module's API: colours become the API's draw colour, and each
// polyline a curve entry of (x, y) pairs over the strip's box (the box sprite first, then the
// curve, both in the current colour). The point buffers must outlive the frame's sprite list.
class ModuleNoteStripCanvas final : public NoteStripCanvas
{
public:
    ModuleNoteStripCanvas(ModuleAPI& api_, const SpriteEntry& box_) noexcept : api(api_), box(box_) {}

    void SetDrawColour(std::uint32_t argb) override { api.SetDrawColour(argb); }

    // a is the curve's offset, b its scale; flags 1 draws separate segments.
    void StrokePolyline(const float* points, int count, int flags, float width, float a, float b) override
    {
        api.AddCurveOfKind(width, a, b, box, points, count, flags);
    }

private:
    ModuleAPI& api;
    SpriteEntry box;
};

} // namespace ambrin
