/*
 * Copies notes and bends their pitch with a sine that sets in after a delay. For each frame
 * ProcessFrame first advances the copies held in outputFrame and drops those whose id has left the
 * input, then starts copies of input notes of age 1. VibratoOffset computes the bend for both
 * sides: the audio path passes audioRow, the panel editRow. ObserveFrame supplies the loudest note
 * to the panel and the beat position that both sides use.
 */
#include "modules/notes/VibratoModule.h"

#include "engine/core/LoadData.h"
#include "engine/grid/SlotEvaluation.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteCopies.h"
#include "modules/notes/NotePanels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <numbers>

namespace ambrin {

namespace {

constexpr int kBlock = 256;
constexpr const char* kSlotLabels[] = {"", "ONSET", "SPEED", "AMOUNT"};
constexpr const char* kStateKeys[] = {nullptr, "onset", "speed", "amount"};
constexpr float kKnobRows[] = {0.11f, 0.33f, 0.77f}; // slots 1, 2, 3

// Bounds the count to the note array: a negative count means no notes, and one above kMaxNotes
// cannot lead a loop past the end.
int ValidCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

} // namespace

VibratoModule::VibratoModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 2)
{
    spareTexture = api.NewTexture(1);
    // The defaults go in before the saved state is loaded, so a slot the state text does not name
    // keeps 0.5: half a second of delay, 3.5 Hz and a peak of half a semitone.
    for (int slot = kOnsetSlot; slot <= kAmountSlot; ++slot)
    {
        if (editRow != nullptr)
            SetSlotValue(slot, editRow[slot].type, 0.5f);
    }
    LoadModuleState(*this, state);
    for (int slot = kOnsetSlot; slot <= kAmountSlot; ++slot)
        api.SetSlotControlKind(0, slot, 3);
}

float VibratoModule::NoteValue(const ParameterSlot* row, int slot, const NoteRecord& note, double beat) const noexcept
{
    float v = 0.0f;
    // Ages count from 1, so a note's first frame is evaluated at sample 0 and a note of age 3 at
    // sample 512.
    if (row == nullptr || !EvaluateSlot(&row[slot], &note, &v, 1, (note.age - 1) * kBlock,
                                        static_cast<float>(sampleRate), static_cast<float>(beat)))
        return 0.0f;
    return v;
}

float VibratoModule::VibratoOffset(const ParameterSlot* row, const NoteRecord& note, double beat) const noexcept
{
    // Unprepared, a frame has no duration: no vibrato rather than an infinite one.
    if (sampleRate <= 0)
        return 0.0f;
    const float onset = NoteValue(row, kOnsetSlot, note, beat);
    const float speed = NoteValue(row, kSpeedSlot, note, beat);
    const float amount = NoteValue(row, kAmountSlot, note, beat);
    const double frameMs = kBlock * 1000.0 / sampleRate;
    // The onset is rounded to whole note frames. At 48000 Hz a frame lasts 5.333 ms, so an onset
    // of 0.5 is 93.75 frames and becomes 94.
    const double delay = std::floor(onset * 1000.0 / frameMs + 0.5);
    // The negated test also returns 0 when the delay is NaN, which a plain "less than" would let
    // through.
    if (!(note.age >= delay))
        return 0.0f;
    // Time counts from the end of the delay, so the sine starts at 0 and the pitch does not jump
    // when the vibrato sets in.
    const double phase = 2.0 * std::numbers::pi * (5.0 * speed + 1.0) * (note.age - delay) * frameMs / 1000.0;
    return static_cast<float>(amount * std::sin(phase));
}

void VibratoModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    if (editRow == nullptr)
        return;
    const float offset = VibratoOffset(editRow, loudest, beatPosition);
    for (int slot = kOnsetSlot; slot <= kAmountSlot; ++slot)
    {
        SpriteEntry rect = area;
        rect.y = area.y + kKnobRows[slot - kOnsetSlot] * area.h;
        rect.h = 0.22f * area.h;
        rect = CentredSquare(rect);
        HandleKnobDrag(api, rect, slot, editRow[slot], mouse);
        if (SecretTexture* texture = slotTextures[slot])
        {
            // AMOUNT shows the current offset around the knob's middle, +0.5 semitones as 0.75 and
            // -0.5 as 0.25. The other two knobs show their own evaluated value.
            const float value =
                slot == kAmountSlot ? 0.5f + 0.5f * offset : NoteValue(editRow, slot, loudest, beatPosition);
            api.AddTextureSpriteIn(0.0f, value, rect, texture);
        }
        api.RegisterSlotControl(0, slot, rect);
    }
}

void VibratoModule::ObserveFrame(TidewellFrame* frame)
{
    // Cleared first, so a frame without notes leaves an empty record rather than the last loudest
    // note. On equal pressure the earlier note wins.
    loudest = NoteRecord{};
    if (frame != nullptr && ValidCount(*frame) > 0)
    {
        int best = 0;
        for (int k = 1; k < ValidCount(*frame); ++k)
            if (NewestPressure(frame->notes[k]) > NewestPressure(frame->notes[best]))
                best = k;
        loudest = frame->notes[best];
    }
    beatPosition = api.GetTransport().beatPosition;
}

bool VibratoModule::SaveState(StateTextOutput& output, FileTree*)
{
    for (int slot = kOnsetSlot; slot <= kAmountSlot; ++slot)
        SaveSlotState(output, kStateKeys[slot], slot);
    return true;
}

bool VibratoModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    // The row test is part of the loop condition: without an edit row nothing is read, yet the
    // result is still true.
    for (int slot = kOnsetSlot; slot <= kAmountSlot && editRow != nullptr; ++slot)
        if (const NotationNode* entry = FindChildNode(data.stateTree, kStateKeys[slot]))
            LoadSlotState(entry, slot, editRow[slot]);
    return true;
}

void VibratoModule::Prepare(int, int rate, int) { sampleRate = rate; }

TidewellFrame* VibratoModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    outputFrame.CarryOver(*input);

    // Ended ids are gathered here and removed after the loop, so the indices it walks stay valid.
    NoteIdList ended;
    for (int k = 0; k < ValidCount(outputFrame); ++k)
    {
        NoteRecord& out = outputFrame.notes[k];
        const int i = FindNoteWithId(*input, out.id);
        if (i < 0)
        {
            ended.Add(out.id);
            continue;
        }
        const NoteRecord& in = input->notes[i];
        const float offset = VibratoOffset(audioRow, out, beatPosition);
        // The offset is added to the input's latest pitch, not to the copy's previous one, so it
        // cannot build up from frame to frame.
        out.pitchRing.Append(in.pitchRing.Latest() + offset);
        out.levelRing.Append(NewestPressure(in));
        out.brightnessRing.Append(in.brightnessRing.Latest());
        std::memcpy(out.harmonics, in.harmonics, sizeof out.harmonics);
        ++out.age;
    }
    RemoveNotesWithIds(outputFrame, ended);

    // New notes come after the held ones have been advanced; otherwise a copy started here would
    // be advanced again in the same frame.
    for (int i = 0; i < ValidCount(*input); ++i)
    {
        const NoteRecord& in = input->notes[i];
        if (in.age != 1)
            continue;
        const std::int32_t rounded = RoundToWholeNote(in.pitchRing.Latest());
        NoteIdList replaced;
        for (int k = 0; k < ValidCount(outputFrame); ++k)
            if (RoundToWholeNote(outputFrame.notes[k].pitchRing.Latest()) == rounded)
                replaced.Add(outputFrame.notes[k].id);
        // Removing before the limit test frees a place: with eight copies held, one of them at the
        // new note's pitch, the new note still fits.
        RemoveNotesWithIds(outputFrame, replaced);
        // The negated comparison turns away a NaN start level as well as 0 and below.
        if (ValidCount(outputFrame) >= kMaxCopiedNotes || !(in.startLevel > 0.0f) ||
            in.note < TidewellFrame::kLowestNewNote || in.note > TidewellFrame::kHighestNewNote)
            continue;
        const int n = ValidCount(outputFrame);
        NoteRecord& copy = outputFrame.notes[n];
        // The copy keeps the input's id, by which the first loop finds its source note in later
        // frames.
        copy = NoteRecord::Prefilled(in.id, static_cast<float>(in.note), in.startLevel);
        outputFrame.noteCount = n + 1;
        PushNoteValues(copy, in, NewestPressure(in), in.brightnessRing.Latest());
    }
    return &outputFrame;
}

void VibratoModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (index >= 0 && index < static_cast<int>(std::size(kSlotLabels)))
        DrawSlotText(index, texture, highlighted, kSlotLabels[index]);
}

PanelStyle VibratoModule::GetPanelStyle() { return NotePanelStyle(); }

VibratoProcessor::VibratoProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Vibrato", "Vibrato", hostIndex)
{
    // release() leaves the object to the module pointer; without it the unique_ptr would delete
    // the new module at the end of this statement.
    module = std::make_unique<VibratoModule>(api, state).release();
}

} // namespace ambrin
