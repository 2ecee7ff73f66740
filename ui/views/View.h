#pragma once

#include "ui/core/KeyPress.h"

#include <cstdint>
#include <vector>

namespace ambrin {

class ModuleAPI;
class Processor2;
struct InputSnapshot;
struct SpriteEntry;

// A page of the user interface. Views are immediate-mode: once per display frame each view on
// the view stack paints itself into textures of its own drawing context and, in the same pass,
// hit-tests the frame's input. Nothing is kept between frames but the view's own fields and
// textures.
//
// A view never deletes itself or another view: it returns false from Draw (or asks the view
// stack through the render loop) and the stack deletes it, through Destroy, after the frame.
// All of it runs on the sprite server's thread.
class View
{
public:
    // The drawing context is a child of owner (CreateChildAPI); a null owner gives a view
    // without one.
    explicit View(ModuleAPI* owner);
    // Deletes the drawing context, and with it the view's textures and sprites.
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Deletes the view; nothing for null. The view stack deletes views only through this.
    static void Destroy(View* view) noexcept;

    // The processor whose panel the view shows; null but for plug-in views.
    virtual Processor2* GetProcessor() { return nullptr; }

    // The view's drawing context (owned), or null when it has none.
    ModuleAPI* GetAPI() const noexcept { return context; }

    // While set, the sprite server uploads every texture of the view after its next frame,
    // not only the changed ones. Returns the flag and clears it.
    bool TakeRepackFlag() noexcept;

    // Called once, when the view's removal is requested; it is still framed for the rest of
    // that frame. Releases what the view holds outside its drawing context.
    virtual void OnClose() {}

    // Every sprite the context adds from now on carries this ARGB colour.
    void SetSpriteColour(std::uint32_t argb);

    // One frame: clears the context's sprites and control regions, closes (false) on an
    // Escape key without modifiers, else answers Draw.
    bool Frame(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys);

    // The sprites of the last frame (the drawing context's list).
    std::vector<SpriteEntry>& GetSprites();

    // 0 for a root view (bottom of the stack), 1 for a page above it.
    std::int32_t GetAtlasIndex() const noexcept { return atlasIndex; }

    // True: after this view's frame the input counts as handled for every view below it.
    virtual bool CapturesInput() { return true; }

    // Draws one frame in the parent rectangle (pixels); false asks for the view's removal.
    virtual bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) = 0;

    std::uint8_t repackFlag = 1;
    std::int32_t atlasIndex = 1;

private:
    ModuleAPI* context;
    std::vector<SpriteEntry> noSprites; // answered by a view without a context
};

} // namespace ambrin
