#pragma once

#include <cstdint>

namespace ambrin {

class View;

// The render component (the user interface's view stack) as module panels and the engine
// see it: processors pass it to their modules' panels, which push views onto it. It has no
// data. Operations are added at the end only (module libraries call them by their place).
class RenderLoop
{
public:
    virtual ~RenderLoop() = default;

    // 1 when every slot of the panels drawn this frame must be redrawn, else 0.
    virtual int NeedsFullRedraw() { return 0; }

    // Queues the view to go on top of the view stack after the current frame; the render
    // loop owns it from this call on. Null is ignored. Without a view stack the view is
    // deleted at once.
    virtual void RequestPush(View* view);

    // Frames drawn so far.
    virtual std::int32_t GetFrameCount() { return 0; }

    // A new page of the given type (not pushed; the caller pushes it), or null for a type the
    // render loop does not make.
    virtual View* CreateView(std::int32_t type, std::int32_t index) { return nullptr; }
};

} // namespace ambrin
