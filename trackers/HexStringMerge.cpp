/*
 * Updates one note list in place from six single-note frames. Notes already in the list are
 * matched to the strings by id and extended, those with no match are removed, and only then are
 * new notes added, in string order. With that order a new note is not extended twice in its first
 * frame, and ended notes free their places first.
 */
#include "trackers/HexStringMerge.h"

#include <algorithm>

namespace ambrin {

namespace {

// A string contributes its first note at most; a null or empty frame counts as silence.
const NoteRecord* stringNote(const TidewellFrame* f) noexcept
{
    return f != nullptr && f->noteCount > 0 ? &f->notes[0] : nullptr;
}

void pushLatest(NoteRecord& to, const NoteRecord& from) noexcept
{
    to.pitchRing.Append(from.pitchRing.Latest());
    to.levelRing.Append(std::max(from.levelRing.Latest(), 1.0f));
    to.brightnessRing.Append(from.brightnessRing.Latest());
}

} // namespace

void MergeStringFrames(const TidewellFrame* const (&strings)[kHexStrings], TidewellFrame& merged) noexcept
{
    const NoteRecord* fresh[kHexStrings];
    int freshCount = 0;
    // Age 1 marks a note's first frame, the one chance to enter the list: a note refused below is
    // not tried again once it is older.
    for (const TidewellFrame* f : strings)
        if (const NoteRecord* n = stringNote(f); n != nullptr && n->age == 1)
            fresh[freshCount++] = n;

    // Ids are collected first and removed afterwards, so the list does not change while it is
    // being walked.
    std::int32_t ended[TidewellFrame::kMaxNotes];
    int endedCount = 0;
    for (int i = 0; i < merged.noteCount; ++i)
    {
        NoteRecord& m = merged.notes[i];
        const NoteRecord* source = nullptr;
        for (const TidewellFrame* f : strings)
            if (const NoteRecord* n = stringNote(f); n != nullptr && n->id == m.id)
            {
                source = n;
                break;
            }
        if (source != nullptr)
        {
            pushLatest(m, *source);
            ++m.age;
        }
        else
            ended[endedCount++] = m.id;
    }
    for (int e = 0; e < endedCount; ++e)
        for (int i = 0; i < merged.noteCount; ++i)
            if (merged.notes[i].id == ended[e])
            {
                merged.RemoveNote(i);
                break;
            }

    for (int k = 0; k < freshCount; ++k)
    {
        const NoteRecord& n = *fresh[k];
        // Written as a negated comparison so that a NaN start level is refused along with zero and
        // negative ones.
        if (n.note < TidewellFrame::kLowestNewNote || n.note > TidewellFrame::kHighestNewNote ||
            !(n.startLevel > 0.0f) || merged.noteCount >= TidewellFrame::kNewNoteLimit)
            continue;
        // Ids are unique across strings; a note already merged is not entered twice.
        if (std::any_of(merged.notes, merged.notes + merged.noteCount,
                        [&n](const NoteRecord& m) { return m.id == n.id; }))
            continue;
        NoteRecord& record = merged.notes[merged.noteCount++];
        record = NoteRecord::Prefilled(n.id, float(n.note), n.startLevel);
        pushLatest(record, n);
    }
}

} // namespace ambrin
