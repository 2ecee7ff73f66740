#pragma once

#include "engine/modules/TidewellModule.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace ambrin {

// A slot-machine selector over a fixed list of item names that keeps its choice in a field of
// its module. An index outside the list names itself "-" and is not chosen. Base is the
// selector style (plain or dark); Choice the field's type, an atomic where the audio thread
// reads the choice.
template <class Base, class Choice = std::int32_t>
class BasicChoiceSelector : public Base
{
public:
    BasicChoiceSelector(TidewellModule* owner_, std::span<const char* const> items_, Choice& choice_,
                        int visibleItems_ = 3) noexcept
        : Base(owner_, visibleItems_), items(items_), choice(choice_)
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
    Choice& choice;
};

using ChoiceSelector = BasicChoiceSelector<TidewellModule::SlotMachineSelector>;

// The dark form of the note modules' panels: one item at a time, its choice read by the audio
// thread.
class DarkChoiceSelector
    : public BasicChoiceSelector<TidewellModule::DarkSlotMachineSelector, std::atomic<std::int32_t>>
{
public:
    DarkChoiceSelector(TidewellModule* owner_, std::span<const char* const> items_,
                       std::atomic<std::int32_t>& choice_) noexcept
        : BasicChoiceSelector(owner_, items_, choice_, 1)
    {
    }
};

// The choices of the note-following modules that bend or re-trigger notes.
inline constexpr const char* kMaxBendRangeItems[] = {"NO BENDS ALLOWED", "ALLOW BENDS OF 1 SEMITONE",
                                                     "ALLOW BENDS OF 2 SEMITONES", "ALLOW BENDS OF 3 SEMITONES",
                                                     "ALLOW BENDS OF 4 SEMITONES"};
inline constexpr const char* kStrikeItems[] = {"REEVALUATE STRIKE", "PRESERVE STRIKE"};

} // namespace ambrin
