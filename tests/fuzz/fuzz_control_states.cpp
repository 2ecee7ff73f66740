// Feeds arbitrary bytes, parsed as notation, to the state readers of the step grids and the
// Modulators: every parsed entry with children is handed to them as a module's state, the
// grid cells going into storage of exactly the asked size, so that a write past a page or a
// row is caught; what they answer must lie within the settings' bounds.
#include "engine/grid/ParameterSlot.h"
#include "engine/grid/SlotStateText.h"
#include "formats/Notation.h"
#include "modules/control/GridStateReader.h"
#include "modules/control/ModulatorsStateReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

void ReadGrid(const NotationNode& state, int rows)
{
    constexpr int kPages = 4;
    constexpr int kSteps = 16;
    const auto size = static_cast<std::size_t>(kPages * rows * kSteps);
    const auto cells = std::make_unique<std::uint8_t[]>(size);
    ReadGridCells(state, kPages, rows, kSteps, cells.get());
}

void ReadStates(const NotationNode& state, int depth)
{
    if (depth > 64)
        return;
    if (state.count() > 0)
    {
        ReadGrid(state, 15);
        ReadGrid(state, 5);

        GridSettings settings;
        ReadGridSettings(state, settings);
        if (settings.mode < 0 || settings.mode > 3 || settings.pitch < 0 || settings.pitch > 11)
            std::abort();
        for (const NotationNode* slotEntry : {settings.enable, settings.page})
        {
            ParameterSlot cell;
            LoadSlotEntry(slotEntry, cell, ParameterSlot{}, [](int host, int parameter) {
                if (host < 0 || parameter < 0)
                    std::abort();
            });
            if (!(cell.a >= 0.0f && cell.a <= 1.0f))
                std::abort();
        }

        std::array<ModulatorEntry, 4> modulators;
        ReadModulatorsState(state, modulators);
        for (const ModulatorEntry& m : modulators)
            for (const ModulatorEntry::CableSource& cable : m.cables)
                if ((cable.host < 0) != (cable.parameter < 0) || cable.host < -1 || cable.parameter < -1)
                    std::abort();
    }
    for (const auto& child : state.children)
        ReadStates(*child, depth + 1);
}

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    if (size > (1u << 16))
        return 0;
    // An exact-size copy, so that any read past the end is caught.
    std::vector<char> text(data, data + size);
    NotationReader reader(text.data(), static_cast<std::int32_t>(size));
    if (auto root = ParseNotationEntry(reader))
        ReadStates(*root, 0);

    // The same bytes as the entries of one block, as a module's state holds them.
    NotationReader blockReader(text.data(), static_cast<std::int32_t>(size));
    NotationNode holder(NotationNode::kBlockHolder, "");
    ParseNotationBlock(blockReader, holder);
    ReadStates(holder, 0);
    return 0;
}
