#pragma once

#include "engine/modules/TidewellModule.h"

#include <cstdint>
#include <span>
#include <string>

// A slot-machine selector over a fixed list of item names that keeps its choice in a field of
// its module. An index outside the list names itself "-" and is not chosen.
class ChoiceSelector : public TidewellModule::SlotMachineSelector
{
public:
    ChoiceSelector(TidewellModule* owner, std::span<const char* const> items, std::int32_t& choice) noexcept
        : SlotMachineSelector(owner), items(items), choice(choice)
    {
    }

    int GetItemCount() override { return static_cast<int>(items.size()); }
    std::string GetItemName(int index) override
    {
        return index >= 0 && index < GetItemCount() ? items[static_cast<std::size_t>(index)] : "-";
    }
    void Select(int index) override
    {
        if (index >= 0 && index < GetItemCount())
            choice = index;
    }
    int GetCurrent() override { return choice; }

private:
    std::span<const char* const> items;
    std::int32_t& choice;
};

// The choices of the note-following modules that bend or re-trigger notes.
inline constexpr const char* kMaxBendRangeItems[] = {"NO BENDS ALLOWED", "ALLOW BENDS OF 1 SEMITONE",
                                                     "ALLOW BENDS OF 2 SEMITONES", "ALLOW BENDS OF 3 SEMITONES",
                                                     "ALLOW BENDS OF 4 SEMITONES"};
inline constexpr const char* kStrikeItems[] = {"REEVALUATE STRIKE", "PRESERVE STRIKE"};
