#pragma once

#include "engine/grid/ParameterSlot.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "ui/views/View.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

class Processor2;
class RenderLoop;
class TidewellPlayer;
namespace UI {
class Layout;
}

// The view of one processor of the patch, framed in whatever rectangle its owner gives it: the
// modules view and its layouters keep one per module, and the rack can show one as its whole
// modules view. It holds a share of the processor, so a module taken out of the patch lives
// until its view is deleted. It never asks to be closed itself.
//
// Sprite-server thread only.
class PluginView : public View
{
public:
    static constexpr int kSlotCopies = 256;

    PluginView(ModuleAPI* owner, std::shared_ptr<Processor2> processor_, std::int32_t hostIndex_);

    Processor2* GetProcessor() override { return processor.get(); }
    // Keeps the parent of this frame and ends the first frame.
    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    std::int32_t GetHostIndex() const noexcept { return hostIndex; }
    bool IsFirstFrame() const noexcept { return firstFrame; }

protected:
    // The knob states last painted, by parameter index (values zeroed, so the first frame
    // paints every knob).
    ParameterSlot shownSlots[kSlotCopies];
    const SpriteEntry* parentEntry = nullptr;
    bool firstFrame = true;
    std::int32_t hostIndex;
    std::shared_ptr<Processor2> processor;
};

// A generated panel for a processor that runs without the module wrapper: a header with the
// processor's name and one knob per parameter, laid out by the processor's parameter layout
// (bands and runs) or, when it gives none, in a grid of four rows.
class GenericPluginView : public PluginView
{
public:
    static constexpr int kKnobTextures = 32;
    // Knobs edit these slots of the edit row; parameters from here on are not shown.
    static constexpr int kEditRowSlots = 100;
    static constexpr std::uint32_t kSeparatorColour = 0xFF262626;
    static constexpr float kSeparatorThickness = 0.005f;

    // Paints the header (once) and the body.
    GenericPluginView(ModuleAPI* owner, std::shared_ptr<Processor2> processor_, std::int32_t hostIndex_);

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    // The name the header shows: a path's last component, a name past 30 characters as "... "
    // and its last 26.
    static std::string HeaderTitle(const std::string& name);

    SecretTexture* GetHeaderTexture() const noexcept { return header; }
    SecretTexture* GetKnobTexture(int i) noexcept { return &knobs[i]; }
    // Knobs repainted so far (for tests and benchmarks).
    std::int64_t GetRepaintCount() const noexcept { return repaints; }

private:
    void PaintHeader();
    void DrawParameter(const SpriteEntry& cell, int index, InputSnapshot& input, SecretTexture& texture);
    void DrawBands(const SpriteEntry& area, float top, float g, bool first, InputSnapshot& input);
    // A separator line into the header, in fractions of the parent rectangle.
    void Separator(float x1, float y1, float x2, float y2);

    SecretTexture knobs[kKnobTextures];
    SecretTexture* header = nullptr;
    SecretTexture* body = nullptr;
    std::vector<int> layout; // kept to spare an allocation per frame
    std::int64_t repaints = 0;
};

// A module's own panel: the module paints into its own drawing context (or, for the input-only
// variant, only handles input) and the sprites and control regions are copied into the view.
class OrvalisPluginView : public PluginView
{
public:
    OrvalisPluginView(ModuleAPI* owner, RenderLoop* main_, std::shared_ptr<Processor2> processor_,
                      std::int32_t hostIndex_, bool inputOnly_);

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    bool IsInputOnly() const noexcept { return inputOnly; }

private:
    RenderLoop* main; // not owned
    bool inputOnly;
    bool needsRefresh = true;
};

// The plug-in view of the processor in the player's table at hostIndex, or null: for a host
// below 1 or outside the table, an empty entry, the input-only variant of a processor without
// the module wrapper, or a module processor that does not want that variant.
View* MakePluginView(RenderLoop* main, ModuleAPI& owner, TidewellPlayer* player, std::int32_t hostIndex,
                     bool inputOnly);
// The same for a processor at hand.
View* MakePluginViewFor(RenderLoop* main, ModuleAPI& owner, std::shared_ptr<Processor2> processor,
                        std::int32_t hostIndex, bool inputOnly);

} // namespace ambrin
