#pragma once

// A set of notes as 64 bits: bit i is MIDI note 28 + i, so a mask covers MIDI 28..91
// (E1..G6). Every recogniser-side note set, hypothesis and history uses it; a note outside
// that range is never a member, and asking for one yields absent.

#include <bit>
#include <cstdint>

namespace ambrin {

using NoteMask = std::uint64_t;

inline constexpr int kLowestMaskNote = 28;
inline constexpr int kHighestMaskNote = 91;
inline constexpr int kMaskNoteCount = 64;

constexpr bool IsMaskNote(int midi) noexcept { return midi >= kLowestMaskNote && midi <= kHighestMaskNote; }

// The one-note mask of a MIDI note; empty for a note outside 28..91.
constexpr NoteMask NoteBit(int midi) noexcept { return IsMaskNote(midi) ? NoteMask(1) << (midi - kLowestMaskNote) : 0; }

constexpr bool HasNote(NoteMask mask, int midi) noexcept { return (mask & NoteBit(midi)) != 0; }

constexpr int NoteCount(NoteMask mask) noexcept { return std::popcount(mask); }

// Lowest and highest members; 0 for an empty mask.
constexpr int LowestNote(NoteMask mask) noexcept { return mask == 0 ? 0 : kLowestMaskNote + std::countr_zero(mask); }

constexpr int HighestNote(NoteMask mask) noexcept { return mask == 0 ? 0 : kHighestMaskNote - std::countl_zero(mask); }

// Writes the first (lowest) members in ascending order, at most `limit`; returns how many.
inline int LowestNotes(NoteMask mask, int limit, int* notes) noexcept
{
    int count = 0;
    while (mask != 0 && count < limit)
    {
        notes[count++] = kLowestMaskNote + std::countr_zero(mask);
        mask &= mask - 1;
    }
    return count;
}

// The first six members: the notes the harmonic measures consider of a set.
constexpr NoteMask FirstSixNotes(NoteMask mask) noexcept
{
    NoteMask kept = 0;
    for (int i = 0; i < 6 && mask != 0; ++i)
    {
        kept |= mask & (~mask + 1);
        mask &= mask - 1;
    }
    return kept;
}

} // namespace ambrin
