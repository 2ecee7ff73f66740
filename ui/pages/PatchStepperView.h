#pragma once

#include "ui/views/ListView.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ambrin {

// Where the page reads the patch-step request that the MIDI Control module's patch up and
// down controllers count (0 when no stepping is under way).
using PatchStepSource = std::function<std::int32_t()>;

// The page over the rack while a MIDI controller steps through the patches: the patches of the
// product's folder in the middle column, the one stepped to highlighted and centred. It
// follows further steps, closes once the stepping ends or another patch becomes current, and
// a click (or Enter) loads the clicked (selected) row.
//
// Sprite-server thread only; the request is one integer another thread writes.
class PatchStepperView : public ListView
{
public:
    static constexpr std::uint32_t kTargetRowColour = 0xFFAAAAAA;

    PatchStepperView(ModuleAPI* owner, PatchStepSource request_);

    int ItemCount(int column) override;
    bool DrawItem(SecretTexture* texture, int index, int column) override;
    bool ItemClicked(int index, int column) override;
    bool ItemSelected(int, int) override { return true; }
    bool DrawList(const SpriteEntry& strip, InputSnapshot& input, ListColumnState& state, int column) override;

    // The index of the row the request r points at among n rows, counted from row c: wrapping
    // around, in 64 bits; -1 for an empty list.
    static std::int64_t TargetIndex(std::int64_t n, std::int64_t c, std::int64_t r);

    const std::vector<std::string>& Names() const noexcept { return names; }
    const std::string& Target() const noexcept { return target; }
    std::int32_t CurrentIndex() const noexcept { return currentIndex; }

private:
    void NewTarget(std::int32_t r);

    PatchStepSource request;
    std::vector<std::string> names;
    std::string currentRelative;
    std::string target;
    std::int32_t lastStep = 0;
    std::string currentPath;
    std::int32_t currentIndex = 0;
};

} // namespace ambrin
