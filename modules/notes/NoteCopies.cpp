/*
 * Keeps a frame of note copies in step with an input frame and reads parameter slots at the
 * current beat. A copy keeps the id of its input note, so the two are matched by id alone. Copies
 * whose note has gone either end at once, in AdvanceHeldNotes, or fade out, in HoldNoteCopies.
 * Where copies are added, the quietest ones give way once kMaxCopiedNotes is reached.
 */
#include "modules/notes/NoteCopies.h"

#include "engine/core/TransportState.h"
#include "engine/modules/TidewellModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace {

int ValidCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

// A missing row or a slot outside the row reads as 0, so callers need no check of their own.
float SlotValue(const ParameterSlot* row, int slot) noexcept
{
    if (row == nullptr || slot < 0 || slot >= TidewellModule::kRowSlots)
        return 0.0f;
    return ParameterSlot::Evaluate(&row[slot], static_cast<float>(publishedTransport.BeatClock()));
}

} // namespace

float CurrentSlotValue(const TidewellModule& module, int slot) noexcept { return SlotValue(module.editRow, slot); }

float AudioSlotValue(const TidewellModule& module, int slot) noexcept { return SlotValue(module.audioRow, slot); }

// Leaves the age alone: callers that advance an existing copy raise it themselves.
void PushNoteValues(NoteRecord& copy, const NoteRecord& input, float pressure, float brightness) noexcept
{
    copy.pitchRing.Append(input.pitchRing.Latest());
    copy.levelRing.Append(pressure);
    copy.brightnessRing.Append(brightness);
    std::memcpy(copy.harmonics, input.harmonics, sizeof copy.harmonics);
}

// Copies end in the same frame in which their input note disappears, without a fade. No new notes
// are picked up here.
void AdvanceHeldNotes(TidewellFrame& output, const TidewellFrame& input) noexcept
{
    NoteIdList ended;
    for (int k = 0; k < ValidCount(output); ++k)
    {
        NoteRecord& copy = output.notes[k];
        const int i = FindNoteWithId(input, copy.id);
        if (i < 0)
        {
            ended.Add(copy.id);
            continue;
        }
        const NoteRecord& in = input.notes[i];
        PushNoteValues(copy, in, NewestPressure(in), in.brightnessRing.Latest());
        ++copy.age;
    }
    RemoveNotesWithIds(output, ended);
}

void RemoveQuietestNote(TidewellFrame& frame) noexcept
{
    const int count = ValidCount(frame);
    if (count == 0)
        return;
    int quietest = 0;
    // The strict comparison keeps the earliest note when several are equally quiet.
    for (int k = 1; k < count; ++k)
        if (NewestPressure(frame.notes[k]) < NewestPressure(frame.notes[quietest]))
            quietest = k;
    // The first note carrying that id, which is the quietest one unless ids repeat.
    frame.RemoveNote(FindNoteWithId(frame, frame.notes[quietest].id));
}

void AddNoteCopy(TidewellFrame& target, const NoteRecord& input) noexcept
{
    // A loop, because the frame may arrive with more notes than the limit; each pass takes one
    // out.
    while (ValidCount(target) >= kMaxCopiedNotes)
        RemoveQuietestNote(target);
    if (input.note < TidewellFrame::kLowestNewNote || input.note > TidewellFrame::kHighestNewNote)
        return;
    // The input note may have been sounding for a while, so the strike is its present pressure,
    // not the startLevel that HoldNoteCopies uses for notes in their first frame.
    const float strike = NewestPressure(input);
    const int n = ValidCount(target);
    NoteRecord& copy = target.notes[n];
    copy = NoteRecord::Prefilled(input.id, static_cast<float>(input.note), strike);
    copy.flag = input.flag;
    target.noteCount = n + 1;
    PushNoteValues(copy, input, strike, input.brightnessRing.Latest());
}

void HoldNoteCopies(TidewellFrame& copies, const TidewellFrame& input, float decay, bool frozen) noexcept
{
    // The values are matched to the members of NoteHold by position, so their order has to follow
    // its declaration.
    HoldNoteCopies(copies, input, NoteHold{decay, frozen, false, !frozen});
}

// Existing copies are advanced first and new ones added afterwards, so a copy is not aged in the
// frame that creates it.
void HoldNoteCopies(TidewellFrame& copies, const TidewellFrame& input, const NoteHold& hold) noexcept
{
    const float decay = hold.decay;
    const bool frozen = hold.frozen;
    NoteIdList gone;
    for (int k = 0; k < ValidCount(copies); ++k)
    {
        NoteRecord& copy = copies.notes[k];
        // When frozen, no copy is matched to the input, so each one holds its own last values.
        const int i = frozen ? -1 : FindNoteWithId(input, copy.id);
        if (i >= 0)
        {
            const NoteRecord& in = input.notes[i];
            PushNoteValues(copy, in, NewestPressure(in), in.brightnessRing.Latest());
        }
        else
        {
            const float d = frozen ? 1.0f : decay;
            // Pressure fades towards a floor of 1, and reaching it ends the copy below. With a
            // decay of 0.5, a pressure of 3 becomes 1.5 and then 1, since 0.75 is lifted to the
            // floor, and the copy goes in that second frame.
            const float pressure = std::max(1.0f, NewestPressure(copy) * d);
            const float pitch = copy.pitchRing.Latest();
            // With snapReleased, a copy let go in mid-bend settles on the nearest semitone: 60.4
            // becomes 60.
            copy.pitchRing.Append(hold.snapReleased ? std::floor(pitch + 0.5f) : pitch);
            copy.levelRing.Append(pressure);
            copy.brightnessRing.Append(copy.brightnessRing.Latest() * d);
            for (HarmonicEntry& h : copy.harmonics)
                h.heldLevel *= d;
            if (!frozen && !(pressure > 1.0f))
                gone.Add(copy.id);
        }
        ++copy.age;
    }
    RemoveNotesWithIds(copies, gone);
    if (frozen || !hold.takeNew)
        return;

    for (int i = 0; i < ValidCount(input); ++i)
    {
        const NoteRecord& in = input.notes[i];
        // Only notes in their first frame are taken, so a copy that has faded out or been pushed
        // out does not come back while its key is held.
        if (in.age != 1)
            continue;
        while (ValidCount(copies) >= kMaxCopiedNotes)
            RemoveQuietestNote(copies);
        if (in.note < TidewellFrame::kLowestNewNote || in.note > TidewellFrame::kHighestNewNote ||
            !(in.startLevel > 0.0f))
            continue;
        // Counted again after the removals above, so that the new copy goes directly behind the
        // remaining ones.
        const int n = ValidCount(copies);
        NoteRecord& copy = copies.notes[n];
        copy = NoteRecord::Prefilled(in.id, static_cast<float>(in.note), in.startLevel);
        copy.flag = in.flag;
        copies.noteCount = n + 1;
        PushNoteValues(copy, in, NewestPressure(in), in.brightnessRing.Latest());
    }
}

} // namespace ambrin
