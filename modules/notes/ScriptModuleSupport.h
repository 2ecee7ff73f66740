#pragma once

#include "engine/core/NoteFrame.h"
#include "modules/notes/NoteFollowing.h"
#include "render/SpriteEntry.h"

#include <cstdint>

struct lua_State;

namespace ambrin {

class ModuleAPI;
class SecretTexture;
class StateTextOutput;
class TidewellModule;
struct InputSnapshot;
struct LoadData;

// What the script modules (the Lua script module and the Remote module) share: the notes they
// hand their scripts, the note and beat their knobs follow, their knob sprites and their saved
// knob slots.

// Pushes a table of the frame's notes by id, each {nid, pitch, pressure, brightness} with the
// newest values (pressure at least 1). Allocates only from the state's own memory.
void PushNoteTable(lua_State* L, const TidewellFrame& frame);

// The output note of id: the one the frame holds, or a new one (age 0, the rounded pitch as
// its note, start level startLevel) when the pitch rounds to 11..127 and fewer than maxNotes
// notes sound; null otherwise. *started (when given) tells which.
NoteRecord* FindOrStartNote(TidewellFrame& out, std::int32_t id, float pitch, float startLevel, int maxNotes,
                            bool* started = nullptr) noexcept;

// Removes every note of the frame whose id is not listed.
void EndNotesNotListed(TidewellFrame& out, const NoteIdList& listed) noexcept;

// The note with the highest newest pressure (pressures below 1 count as 1; the first of equal
// notes wins); an empty record for a frame without notes or no frame.
NoteRecord LoudestNoteOf(const TidewellFrame* frame) noexcept;

// The knob of a slot in a square centred in rect (the longer side shrunk to the shorter): its
// value for the note at its age (sample rate, beat), the drag that works it, its texture (when
// there is one) drawn with that value and its control region registered.
void DrawSlotKnob(TidewellModule& module, int slot, SpriteEntry rect, const NoteRecord& note, std::int32_t sampleRate,
                  double beat, InputSnapshot& mouse);

// Slots 0..count-1 as entries "slot 0", "slot 1", … of the state text, and back; a missing or
// malformed entry keeps its slot.
void SaveNumberedSlots(TidewellModule& module, StateTextOutput& output, int count);
bool LoadNumberedSlots(TidewellModule& module, const LoadData& data, int count);

} // namespace ambrin
