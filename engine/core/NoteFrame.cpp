/*
 * Edits a frame's inline note array in place and compares two frames by id to find ended notes.
 * The records stay contiguous from index 0: an add writes just past the last one, and a removal
 * closes the gap. The count is clamped to the array before it serves as an index or a loop bound,
 * and a successful add or removal stores a count based on the clamped one.
 */
#include "engine/core/NoteFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace {

// noteCount is trusted by readers, but a frame copied from outside code must still never
// make us step past the array.
int ValidCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

} // namespace

TidewellFrame::TidewellFrame() { controllerChanges.reserve(kReservedControllerChanges); }

// Delegating first makes the controller list's reservation, which the assignment then fills; a
// member-wise copy would not ask for that capacity.
TidewellFrame::TidewellFrame(const TidewellFrame& other) : TidewellFrame() { *this = other; }

void TidewellFrame::CarryOver(const TidewellFrame& input)
{
    controllerChanges = input.controllerChanges;
    carryByteA = input.carryByteA;
    carryByteB = input.carryByteB;
    frameMs = input.frameMs;
    playHead = input.playHead;
    carryBlock = input.carryBlock;
    engineParameters = input.engineParameters;
    carryWord = input.carryWord;
}

NoteRecord* TidewellFrame::AddNewNote(std::int32_t id, float pitch, float level,
                                      const HarmonicMeasurement& measurement) noexcept
{
    const float rounded = std::floor(pitch + 0.5f);
    // Written as a negated range test so that a NaN pitch, which fails both comparisons, is
    // refused too. A pitch of 10.5 rounds to 11 and passes; 10.4 rounds to 10 and does not.
    if (!(rounded >= kLowestNewNote && rounded <= kHighestNewNote))
        return nullptr;
    if (ValidCount(*this) >= kNewNoteLimit)
        return nullptr;

    NoteRecord& r = notes[ValidCount(*this)];
    r = NoteRecord::Prefilled(id, pitch, level);
    noteCount = ValidCount(*this) + 1;
    r.age = 0;
    r.UpdateHarmonics(measurement, pitch, level);
    return &r;
}

void TidewellFrame::RemoveNote(int index) noexcept
{
    const int count = ValidCount(*this);
    if (index < 0 || index >= count)
        return;
    // With 5 notes and index 1, three records move; for the last note the size is 0. The vacated
    // slot is then zeroed so no second copy of the last record remains.
    std::memmove(&notes[index], &notes[index + 1], static_cast<std::size_t>(count - index - 1) * sizeof(NoteRecord));
    std::memset(&notes[count - 1], 0, sizeof(NoteRecord));
    noteCount = count - 1;
}

void CollectMissingNoteIds(const TidewellFrame& present, const TidewellFrame& previous, std::vector<std::int32_t>& ids)
{
    const int presentCount = ValidCount(present);
    const int previousCount = ValidCount(previous);
    for (int i = 0; i < previousCount; ++i)
    {
        const std::int32_t id = previous.notes[i].id;
        bool found = false;
        for (int j = 0; j < presentCount && !found; ++j)
            found = present.notes[j].id == id;
        if (!found)
            ids.push_back(id);
    }
}

} // namespace ambrin
