/*
 * Helper functions that carry notes and knob settings between the engine and the script modules.
 * Notes travel out to Lua as a table and come back as ids, which are matched against the notes of
 * an output frame: a known id gets its existing note, a new one may start a note, and unlisted
 * ones are removed. The knob helpers evaluate a slot for one note and store slots in the state
 * text under numbered names. Nothing is kept here between calls; all state belongs to the frames,
 * module and Lua state passed in.
 */
#include "modules/notes/ScriptModuleSupport.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/LoadData.h"
#include "engine/grid/SlotEvaluation.h"
#include "engine/modules/TidewellModule.h"
#include "engine/modules/Widgets.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteFollowing.h"

#include <algorithm>
#include <string>

// lua.h declares plain C functions and has no linkage guard of its own, so without this block the
// linker would look for C++ names.
extern "C"
{
#include <lua.h>
}

namespace ambrin {

namespace {

// Turns a note's age in frames into a position in samples, as DrawSlotKnob needs it.
constexpr int kScriptFrameSamples = 256;

} // namespace

// Leaves exactly one value, the outer table, on top of the Lua stack. The ids are keys and need
// not run from 1, so a script has to walk the table with pairs.
void PushNoteTable(lua_State* L, const TidewellFrame& input)
{
    const int count = std::clamp(input.noteCount, 0, TidewellFrame::kMaxNotes);
    lua_createtable(L, 0, count);
    for (int i = 0; i < count; ++i)
    {
        const NoteRecord& note = input.notes[i];
        // The key goes below the inner table and stays there while the fields are set; each
        // lua_setfield pops its value, so index -2 is the inner table every time.
        lua_pushnumber(L, note.id);
        lua_createtable(L, 0, 4);
        lua_pushnumber(L, note.id);
        lua_setfield(L, -2, "nid");
        lua_pushnumber(L, static_cast<double>(note.pitchRing.Latest()));
        lua_setfield(L, -2, "pitch");
        lua_pushnumber(L, static_cast<double>(NewestPressure(note)));
        lua_setfield(L, -2, "pressure");
        lua_pushnumber(L, static_cast<double>(note.brightnessRing.Latest()));
        lua_setfield(L, -2, "brightness");
        // Pops key and inner table, which brings the outer table back to the top for the next
        // note.
        lua_rawset(L, -3);
    }
}

NoteRecord* FindOrStartNote(TidewellFrame& out, std::int32_t id, float pitch, float startLevel, int maxNotes,
                            bool* started) noexcept
{
    if (started != nullptr)
        *started = false;
    // A note already held is returned whatever its pitch; the range and maxNotes limit new notes
    // only.
    const int k = FindNoteWithId(out, id);
    if (k >= 0)
        return &out.notes[k];
    const std::int32_t midi = RoundToWholeNote(pitch);
    const int n = std::clamp(out.noteCount, 0, TidewellFrame::kMaxNotes);
    // maxNotes is the only bound on the index n used below, so it must not exceed the frame's own
    // capacity.
    if (midi < TidewellFrame::kLowestNewNote || midi > TidewellFrame::kHighestNewNote || n >= maxNotes)
        return nullptr;
    NoteRecord* target = &out.notes[n];
    *target = NoteRecord::Prefilled(id, static_cast<float>(midi), startLevel);
    target->flag = 0;
    target->age = 0;
    out.noteCount = n + 1;
    if (started != nullptr)
        *started = true;
    return target;
}

void EndNotesNotListed(TidewellFrame& out, const NoteIdList& listed) noexcept
{
    // The ids are collected first and removed together, so the loop never walks an array that is
    // changing. An empty list ends every note.
    NoteIdList gone;
    for (int i = 0; i < std::clamp(out.noteCount, 0, TidewellFrame::kMaxNotes); ++i)
        if (!listed.Contains(out.notes[i].id))
            gone.Add(out.notes[i].id);
    RemoveNotesWithIds(out, gone);
}

NoteRecord LoudestNoteOf(const TidewellFrame* frame) noexcept
{
    if (frame == nullptr)
        return NoteRecord{};
    const int count = std::clamp(frame->noteCount, 0, TidewellFrame::kMaxNotes);
    int loudest = -1;
    for (int i = 0; i < count; ++i)
        if (loudest < 0 || NewestPressure(frame->notes[i]) > NewestPressure(frame->notes[loudest]))
            loudest = i;
    return loudest >= 0 ? frame->notes[loudest] : NoteRecord{};
}

void DrawSlotKnob(TidewellModule& module, int slot, SpriteEntry e, const NoteRecord& note, std::int32_t sampleRate,
                  double beat, InputSnapshot& mouse)
{
    if (e.w > e.h)
    {
        // Half of the surplus goes to each side: a width of 100 and a height of 60 move x by 20
        // and leave a square of 60.
        e.x += (e.w - e.h) / 2.0f;
        e.w = e.h;
    }
    else
    {
        e.y += (e.h - e.w) / 2.0f;
        e.h = e.w;
    }
    if (module.editRow == nullptr || slot < 0 || slot >= TidewellModule::kDrawnSlots)
        return;
    float v = 0.0f;
    // A note of age 1 is evaluated at sample 0, one of age 5 at 4 * 256 = 1024. A failed
    // evaluation draws the knob at 0, whatever it left in v.
    if (!EvaluateSlot(&module.editRow[slot], &note, &v, 1, (note.age - 1) * kScriptFrameSamples,
                      static_cast<float>(sampleRate), static_cast<float>(beat)))
        v = 0.0f;
    HandleKnobDrag(module.api, e, slot, module.editRow[slot], mouse);
    if (SecretTexture* texture = module.slotTextures[slot])
        module.api.AddTextureSpriteIn(0.0f, v, e, texture);
    module.api.RegisterSlotControl(0, slot, e);
}

void SaveNumberedSlots(TidewellModule& module, StateTextOutput& output, int count)
{
    for (int slot = 0; slot < count; ++slot)
        module.SaveSlotState(output, "slot " + std::to_string(slot), slot);
}

bool LoadNumberedSlots(TidewellModule& module, const LoadData& data, int count)
{
    if (data.stateTree == nullptr)
        return false;
    // Without an edit row there is nothing to fill, yet the result is still true: it reports the
    // state tree, not the slots read.
    if (module.editRow != nullptr)
        for (int slot = 0; slot < count; ++slot)
            if (const NotationNode* entry = FindChildNode(data.stateTree, "slot " + std::to_string(slot)))
                module.LoadSlotState(entry, slot, module.editRow[slot]);
    return true;
}

} // namespace ambrin
