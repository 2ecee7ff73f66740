#pragma once

#include "engine/KeyPress.h"

#include <cstdint>

class ModuleAPI;
struct InputSnapshot;
struct SpriteEntry;

// A page of the user interface, drawn once per display frame into textures of its own
// drawing context. The engine needs only the base: the drawing context that every view takes
// from the main module API and deletes with itself, and the frame's drawing operation. The
// view stack and its frame loop belong to the user interface.
class View
{
public:
    // The drawing context is a child of owner (CreateChildAPI).
    explicit View(ModuleAPI* owner);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The view's drawing context (owned), or null when it has none.
    ModuleAPI* GetAPI() const noexcept { return context; }

    // Draws one frame in the parent rectangle; false asks for the view's removal.
    virtual bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) = 0;

    std::uint8_t repackFlag = 1;
    std::int32_t atlasIndex = 1;

private:
    ModuleAPI* context;
};
