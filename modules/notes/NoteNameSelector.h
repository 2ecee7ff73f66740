#pragma once

#include "engine/modules/TidewellModule.h"
#include "modules/notes/NoteModuleSettings.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ambrin {

// A dark wheel over the MIDI notes 0 to 126, one at a time, named as MidiNoteName names them
// (items outside its table show "?" and still stand for their note). The chosen note is kept
// in a field of the module that the audio thread reads; the modules only compare MIDI notes
// with it, so any value is safe.
class NoteNameSelector : public TidewellModule::DarkSlotMachineSelector
{
public:
    static constexpr int kNotes = 127;

    NoteNameSelector(TidewellModule* owner_, std::atomic<std::int32_t>& note_) noexcept
        : DarkSlotMachineSelector(owner_, 1), note(note_)
    {
    }

    int GetItemCount() override { return kNotes; }
    std::string GetItemName(int index) override { return MidiNoteName(index); }
    // Any note, also one past the wheel's items; the wheel shows only its own.
    void Select(int index) override { note = index; }
    int GetCurrent() override { return note; }

private:
    std::atomic<std::int32_t>& note;
};

} // namespace ambrin
