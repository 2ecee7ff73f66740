#pragma once

// The interface of the user interface's render component (the view stack that module panels
// push views onto), as far as the engine passes it to processors and modules. It has no data.
class RenderLoop
{
public:
    virtual ~RenderLoop() = default;

    // 1 when every slot of the panels drawn this frame must be redrawn, else 0.
    virtual int NeedsFullRedraw() { return 0; }
};
