#pragma once

#include "render/SpriteEntry.h"
#include "ui/views/View.h"

#include <cstdint>
#include <map>

namespace ambrin {

class RenderLoop;
class SecretTexture;
struct ModuleSlotRecord;
struct ModuleTreeNode;

// The module places of this frame by module id.
using ModuleSlotMap = std::map<std::uint32_t, ModuleSlotRecord*>;

// The widths of the strip's rows while a layouter walks the tree, and the row it is on.
// Rows from 2 up share the third width.
struct RowWidths
{
    float w[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t row = 0;

    float& Current() noexcept { return w[row == 0 ? 0 : row == 1 ? 1 : 2]; }
    float Widest() const noexcept;
};

// What a layouter measures with.
struct MeasureArgs
{
    float scale = 0.85f; // a module of u units takes u / 3 x scale row units
    const ModuleSlotMap* slots = nullptr;
    std::int32_t mode = 1;
    bool placeholder = false;
};

// What a layouter places and frames with; widths count fractions of the strip's width here.
struct PlaceArgs
{
    float scale = 0.85f;
    float aspect = 1.167f; // one row unit is strip height / aspect pixels
    float shrink = 0.985f; // a module is framed at this share of its cell, centred
    SpriteEntry parent;    // the modules view's rectangle
    SpriteEntry strip;     // the strip: x, y, width (all rows), height of one row
    const ModuleSlotMap* slots = nullptr;
    RenderLoop* main = nullptr; // makes the modules' views
    InputSnapshot* input = nullptr;
    const KeyPressList* keys = nullptr;
    std::int32_t mode = 1;
    bool placeholder = false;
    SecretTexture* dimming = nullptr; // laid over the modules of a switched-off chain
};

// Decides where each module of the patch stands on the modules view's strip and frames the
// module's plug-in view there. The tree's root holds the chains; a chain holds its modules in
// order, and a child with id 0 is a nested chain. Measure walks it for the rows' widths, Place
// walks it again to frame every module. Each module's view is made once, by id, and kept.
//
// Runs on the sprite server's thread inside the modules view's frame, under the player lock.
class Layouter : public View
{
public:
    explicit Layouter(ModuleAPI* owner);
    ~Layouter() override;

    bool Draw(const SpriteEntry&, InputSnapshot&, const KeyPressList&) override { return true; }

    virtual void Measure(const ModuleTreeNode& node, RowWidths& widths, const MeasureArgs& args) = 0;
    virtual bool Place(const ModuleTreeNode& node, RowWidths& widths, const PlaceArgs& args) = 0;

    // The views made so far, by module id (null entries included).
    const std::map<std::uint32_t, View*>& GetModuleViews() const noexcept { return moduleViews; }

protected:
    // The record of a module of this frame, or null.
    static ModuleSlotRecord* Record(const ModuleSlotMap* slots, std::int32_t id);
    // Whether the chain's head module ("Chain") has its enable slot off.
    bool SwitchedOff(const ModuleTreeNode& node);
    // A lighting entry for the background at y (fraction of the parent's height).
    void Lighting(float y);
    // Frames the module's view in its cell at (x, y), wm wide, in colour; dims it when off;
    // returns the cell's width in fractions of the strip's width, for the row's advance.
    float FrameModule(std::uint32_t id, const ModuleSlotRecord& record, float x, float y, std::uint32_t colour,
                      bool off, const PlaceArgs& args);
    // The next row (the mode's rows in turn) for a chain from the third on, lit.
    void NextRow(RowWidths& widths, const PlaceArgs& args);
    // Frames module id at the end of the current row and advances the row; nothing for an id
    // without a place. colour carries the chain's colour on.
    void PlaceOnRow(std::int32_t id, RowWidths& widths, const PlaceArgs& args, std::uint32_t& colour, bool off);
    // The module's colour when its record has one, else the colour carried so far.
    static std::uint32_t ModuleColour(const ModuleSlotRecord& record, std::uint32_t carried);

    // One row, every chain after the previous one; with mode 3 or more the chains from the
    // third on take the rows in turn.
    void MeasureChains(const ModuleTreeNode& node, RowWidths& widths, const MeasureArgs& args);

    std::map<std::uint32_t, View*> moduleViews;
};

// Modes 1, 3 and 4: chains one after another, from the third on in turn on the rows.
class ChainLayout : public Layouter
{
public:
    using Layouter::Layouter;
    void Measure(const ModuleTreeNode& node, RowWidths& widths, const MeasureArgs& args) override;
    bool Place(const ModuleTreeNode& node, RowWidths& widths, const PlaceArgs& args) override;
};

// Mode 2: the first module of each chain on row 0, the rest of the chain on row 1, unless
// the chain begins with a "Mixer", which keeps the whole chain on row 0.
class TwoRowsLayout : public Layouter
{
public:
    using Layouter::Layouter;
    void Measure(const ModuleTreeNode& node, RowWidths& widths, const MeasureArgs& args) override;
    bool Place(const ModuleTreeNode& node, RowWidths& widths, const PlaceArgs& args) override;

private:
    // Whether module id keeps the chain on row 0 (a "Mixer" seen first) or ends row 0.
    bool StaysOnFirstRow(std::int32_t id);

    bool mixerSeen = false;
};

// Modes from 5 up: every chain on a row of its own.
class DAWLayouter : public Layouter
{
public:
    using Layouter::Layouter;
    void Measure(const ModuleTreeNode& node, RowWidths& widths, const MeasureArgs& args) override;
    bool Place(const ModuleTreeNode& node, RowWidths& widths, const PlaceArgs& args) override;
};

} // namespace ambrin
