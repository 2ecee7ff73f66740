#pragma once

#include "engine/grid/ParameterSlot.h"

namespace ambrin {

struct NoteRecord;

// Turning grid cells into values. Both evaluators follow cables to their source cell and
// replace a cell's value inputs by the values of its modulation children; they are pure
// functions of the cells, the note and their arguments, take no lock and allocate nothing.
// They trust the grid to be free of loops (the grid refuses edits that make one). A cable
// without a target evaluates to nothing.
//
// The single-value evaluator is ParameterSlot::Evaluate (ParameterSlot.h).

// Fills out[0 .. count - 1] with the cell's values, as seen by one note, for the samples
// sampleIndex .. sampleIndex + count - 1 counted from the note's start. True when it wrote
// values; false for a per-note type without a note, a brightness cell for a note of age
// 0 or less, a pair-table cell with a count other than 1 or without a table, and the types
// without an evaluation rule. A count of 0 or less writes nothing (and still answers true
// where values would have been written). beat is the beat position of the beat-synchronous
// shapes; a plain cell uses the published transport's beat clock instead.
bool EvaluateSlot(const ParameterSlot* slot, const NoteRecord* note, float* out, int count, int sampleIndex,
                  float sampleRate, float beat) noexcept;

// Whether the cell depends on a note, following cables and children. Reads only cells.
bool IsPerNoteModulated(const ParameterSlot* slot) noexcept;

} // namespace ambrin
