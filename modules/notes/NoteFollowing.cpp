/*
 * Keeps a caller's output frame in step with an input frame by pairing notes through their ids. A
 * call of FollowNotesWithBendLimit starts new notes, then appends values and re-triggers, and last
 * ends whatever no input is paired with. The order matters: a started note waits at age 0 for the
 * following step, and a re-triggered note's old output ends only because its map entry has moved
 * on. The map is a sorted array, searched by halving.
 */
#include "modules/notes/NoteFollowing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ambrin {

namespace {

constexpr int kMaxOutputNotes = TidewellFrame::kNewNoteLimit;

// noteCount is trusted by readers, but a frame from outside code must never make us step
// past the array.
int ValidCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

bool InNewNoteRange(std::int32_t note) noexcept
{
    return note >= TidewellFrame::kLowestNewNote && note <= TidewellFrame::kHighestNewNote;
}

// A started output note: prefilled with its whole note and strike, at age 0 so that the
// following step of the same call brings it to age 1 with its first real values.
NoteRecord& AppendStartedNote(TidewellFrame& output, std::int32_t id, std::int32_t note, std::uint8_t flag,
                              float strike) noexcept
{
    // There is no capacity test here; both callers refuse at kMaxOutputNotes before they append.
    const int n = ValidCount(output);
    NoteRecord& r = output.notes[n];
    r = NoteRecord::Prefilled(id, static_cast<float>(note), strike);
    r.age = 0;
    r.flag = flag;
    output.noteCount = n + 1;
    return r;
}

} // namespace

std::int32_t RoundToWholeNote(float pitch) noexcept
{
    const float r = std::round(pitch);
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too and
    // the cast below stays within 32 bits.
    if (!(r > -1.0e5f && r < 1.0e5f))
        return kNoWholeNote;
    return static_cast<std::int32_t>(r);
}

int FindNoteWithId(const TidewellFrame& frame, std::int32_t id) noexcept
{
    const int count = ValidCount(frame);
    for (int i = 0; i < count; ++i)
        if (frame.notes[i].id == id)
            return i;
    return -1;
}

bool NoteIdList::Contains(std::int32_t id) const noexcept
{
    return std::find(ids.begin(), ids.begin() + count, id) != ids.begin() + count;
}

void RemoveNotesWithIds(TidewellFrame& frame, const NoteIdList& list) noexcept
{
    // Each id is looked up afresh because a removal shifts the records behind it.
    for (int k = 0; k < list.count; ++k)
        frame.RemoveNote(FindNoteWithId(frame, list.ids[static_cast<std::size_t>(k)]));
}

int NoteIdMap::LowerBound(std::int32_t input) const noexcept
{
    const Entry* e =
        std::lower_bound(begin(), end(), input, [](const Entry& a, std::int32_t key) { return a.input < key; });
    return static_cast<int>(e - begin());
}

const std::int32_t* NoteIdMap::Find(std::int32_t input) const noexcept
{
    const int i = LowerBound(input);
    return i < count && entries[static_cast<std::size_t>(i)].input == input
               ? &entries[static_cast<std::size_t>(i)].output
               : nullptr;
}

bool NoteIdMap::Assign(std::int32_t input, std::int32_t output) noexcept
{
    const int i = LowerBound(input);
    if (i < count && entries[static_cast<std::size_t>(i)].input == input)
    {
        entries[static_cast<std::size_t>(i)].output = output;
        return true;
    }
    if (count == kCapacity)
        return false;
    // Opens place i by moving the tail up one, from the back because the ranges overlap. With keys
    // 3 and 7 and a new key 5, i is 1 and 7 moves to index 2, which keeps the ascending order
    // LowerBound relies on.
    std::copy_backward(begin() + i, end(), entries.data() + count + 1);
    entries[static_cast<std::size_t>(i)] = {input, output};
    ++count;
    return true;
}

void NoteIdMap::Erase(std::int32_t input) noexcept
{
    const int i = LowerBound(input);
    if (i < count && entries[static_cast<std::size_t>(i)].input == input)
    {
        std::copy(begin() + i + 1, end(), entries.data() + i);
        --count;
    }
}

void NoteIdMap::KeepOnly(const NoteIdList& keys) noexcept
{
    // remove_if keeps the order of the survivors, so the array stays sorted without another pass.
    const Entry* kept = std::remove_if(entries.data(), entries.data() + count,
                                       [&keys](const Entry& e) { return !keys.Contains(e.input); });
    count = static_cast<int>(kept - begin());
}

bool StartFollowedNotes(const TidewellFrame& input, TidewellFrame& output, NoteIdMap& map) noexcept
{
    bool arrived = false;
    for (int i = 0; i < ValidCount(input); ++i)
    {
        const NoteRecord& in = input.notes[i];
        if (in.age != 1)
            continue;
        arrived = true;
        const std::int32_t id = TakeNoteId();
        const std::int32_t note = RoundToWholeNote(in.pitchRing.Latest());
        if (!(in.startLevel > 0.0f) || !InNewNoteRange(note) || ValidCount(output) >= kMaxOutputNotes)
            continue;
        // The pair is entered first, so a full map leaves no output note without an entry.
        if (map.Assign(in.id, id))
            AppendStartedNote(output, id, note, in.flag, in.startLevel);
    }
    return arrived;
}

void FollowNotesWithBendLimit(const TidewellFrame& input, TidewellFrame& output, std::int32_t maxBend, NoteIdMap& map,
                              bool preserveStrike)
{
    maxBend = std::max(maxBend, 0);
    if (&output != &input)
        output.CarryOver(input);
    const int inputCount = ValidCount(input);

    // Onsets: only notes that start while we watch are ever followed.
    StartFollowedNotes(input, output, map);

    // Following, with a re-trigger where the input has moved beyond the bend limit.
    for (int i = 0; i < inputCount; ++i)
    {
        const NoteRecord& in = input.notes[i];
        const std::int32_t* paired = map.Find(in.id);
        // A refused start has no entry and ends up at -1 here, so it is passed over in this and
        // later calls.
        const int k = paired != nullptr ? FindNoteWithId(output, *paired) : -1;
        if (k < 0)
            continue;
        NoteRecord* target = &output.notes[k];
        const float pitch = in.pitchRing.Latest();
        const std::int32_t rounded = RoundToWholeNote(pitch);
        const std::int32_t started = target->note;
        // Both distances must exceed the limit. From note 60 with maxBend 2, 62.4 rounds to 62 and
        // stays, while 62.6 rounds to 63 and re-triggers. With maxBend 0 the first test lets 60.4
        // stay on 60, which the second alone would not. A NaN pitch fails the second test and does
        // not re-trigger.
        if (std::abs(static_cast<std::int64_t>(rounded) - started) > maxBend &&
            std::fabs(pitch - static_cast<float>(started)) > static_cast<float>(maxBend))
        {
            const float strike = preserveStrike ? in.startLevel : NewestPressure(in);
            const std::int32_t id = TakeNoteId();
            // The old output note is still in the frame and counts towards the limit.
            if (!(strike > 0.0f) || !InNewNoteRange(rounded) || ValidCount(output) >= kMaxOutputNotes)
            {
                map.Erase(in.id); // its old output note ends below
                continue;
            }
            map.Assign(in.id, id); // the key is present, so this cannot fail
            // Appending at the end leaves the indexes of the other output notes valid; the old
            // note keeps its place until the last step.
            target = &AppendStartedNote(output, id, rounded, in.flag, strike);
        }
        target->pitchRing.Append(maxBend != 0 ? pitch : static_cast<float>(rounded));
        target->levelRing.Append(NewestPressure(in));
        target->brightnessRing.Append(in.brightnessRing.Latest());
        // Brings a note started in this call from age 0 to 1 and an older one on by one.
        ++target->age;
    }

    // Ending every output note no input note is paired with, then pruning the map.
    NoteIdList present;
    // Holds the output ids still in use. If input 5 was re-triggered from output 20 to 21, the map
    // now answers 21, so 20 is missing here and ends.
    NoteIdList paired;
    for (int i = 0; i < inputCount; ++i)
    {
        present.Add(input.notes[i].id);
        if (const std::int32_t* out = map.Find(input.notes[i].id))
            paired.Add(*out);
    }
    // Collected first and removed afterwards, since removing inside the loop would shift the
    // records it walks over.
    NoteIdList ended;
    for (int k = 0; k < ValidCount(output); ++k)
        if (!paired.Contains(output.notes[k].id))
            ended.Add(output.notes[k].id);
    RemoveNotesWithIds(output, ended);
    // Without this the entries of vanished inputs would pile up until Assign finds the map full.
    map.KeepOnly(present);
}

} // namespace ambrin
