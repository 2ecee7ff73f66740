/*
 * Adds the note played on the on-screen keyboard to the notes passing through. PushTouch queues
 * touches, and ProcessAudio drains the queue, keeps at most one held note in heldFrame and appends
 * it to a copy of the incoming frame. The held note lives on between calls until a release or
 * another key ends it. ObserveFrame keeps a separate copy of a frame in displayFrame.
 */
#include "modules/control/KeyboardModule.h"

#include "engine/api/ProductInfo.h"
#include "engine/core/NoteRecord.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr int kLowestNote = TidewellFrame::kLowestNewNote;
constexpr int kHighestNote = TidewellFrame::kHighestNewNote;

bool Playable(int note) noexcept { return note >= kLowestNote && note <= kHighestNote; }

// The notes, the per-frame fields and the controller changes of a frame; records beyond its
// count are not copied.
void CopyFrame(const TidewellFrame& from, TidewellFrame& to) noexcept
{
    // The clamped count is also what the copy reports, so later loops over its notes stay within
    // the array.
    const int count = std::clamp(from.noteCount, 0, TidewellFrame::kMaxNotes);
    to.lowestNote = from.lowestNote;
    to.highestNote = from.highestNote;
    to.noteCount = count;
    std::copy_n(from.notes, count, to.notes);
    to.sourceFlags = from.sourceFlags;
    to.programChange = from.programChange;
    to.CarryOver(from);
}

} // namespace

KeyboardModule::TouchEvent KeyboardModule::TouchEvent::Make(int note, float strike, float brightness) noexcept
{
    TouchEvent e;
    e.note = static_cast<std::int16_t>(std::clamp(note, -32768, 32767));
    // Maps 0..1 onto the full 16 bits: 0.5 becomes 32768.
    e.brightnessCode = static_cast<std::uint16_t>(std::lround(std::clamp(brightness, 0.0f, 1.0f) * 65535.0f));
    e.strike = strike;
    return e;
}

KeyboardModule::KeyboardModule(ModuleAPI& api_)
    : TidewellModule(api_, 2), whiteTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      whitePressedTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      blackTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      blackPressedTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      octaveTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      markerTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      typeTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      backgroundTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
    if (const CurrentPatchInfo* patch = api.GetCurrentPatch(); patch != nullptr && patch->path == "INTRODUCTION")
        type = 1;
    if (editRow != nullptr)
        SetSlotValue(kFollowerSlot, editRow[kFollowerSlot].type, 0.5f);
}

int KeyboardModule::LowestDisplayedNote(int lowest) noexcept
{
    // Lowest notes 37..48 give 36 and 49..60 give 48. Division cuts towards zero, so without this
    // test 36 would give 36 instead of 24.
    if (lowest < 37)
        return 24;
    return 36 + 12 * ((lowest - 37) / 12);
}

// Nothing sounds until the next ProcessAudio takes the touch. A strike of 0 means release.
void KeyboardModule::PushTouch(int note, float strike, float brightness) noexcept
{
    touchQueue.Push(TouchEvent::Make(note, strike, brightness));
}

TidewellFrame* KeyboardModule::ProcessAudio(SignalValue*, TidewellFrame* frame)
{
    if (frame == nullptr)
        return frame;
    lowestNote.store(LowestDisplayedNote(frame->lowestNote), std::memory_order_relaxed);

    TouchEvent event;
    // All waiting touches are taken at once and only the last one's values reach the rings; a key
    // struck and released between two calls leaves no note.
    while (touchQueue.Pop(event))
    {
        if (event.strike == 0.0f)
            heldFrame.noteCount = 0;
        else if (heldFrame.noteCount == 0 || event.note != heldFrame.notes[0].note)
        {
            // Another key ends the held note and starts one with a new id. A touch on the key
            // already held skips this and only changes strike and brightness.
            heldFrame.noteCount = 0;
            const std::int32_t id = TakeNoteId();
            // An unplayable key still ends the previous note but starts none.
            if (event.strike > 0.0f && Playable(event.note))
            {
                heldFrame.notes[0] = NoteRecord::Prefilled(id, static_cast<float>(event.note), event.strike);
                heldFrame.notes[0].age = 0; // the first push below makes it 1
                heldFrame.noteCount = 1;
            }
        }
        currentTouch.note = event.note;
        currentTouch.strike = event.strike;
        currentTouch.brightness = event.Brightness();
    }

    const bool held = heldFrame.noteCount > 0;
    if (held)
    {
        NoteRecord& note = heldFrame.notes[0];
        // Done on every call, touched or not, so the rings and the age advance with each frame.
        note.pitchRing.Append(static_cast<float>(currentTouch.note)); // the keyboard never bends
        note.levelRing.Append(currentTouch.strike);
        note.brightnessRing.Append(currentTouch.brightness);
        ++note.age;
    }

    CopyFrame(*frame, outputFrame);
    // The append writes one record behind the copied ones, so kMaxInputNotes must stay below the
    // array's size. When more notes come in, the held note is left out of this frame but goes on
    // in heldFrame.
    if (held && frame->noteCount <= kMaxInputNotes && Playable(currentTouch.note) && currentTouch.strike > 0.0f)
        outputFrame.notes[outputFrame.noteCount++] = heldFrame.notes[0];
    return &outputFrame;
}

void KeyboardModule::ObserveFrame(TidewellFrame* frame)
{
    // A null frame leaves the last copy in place.
    if (frame != nullptr)
        CopyFrame(*frame, displayFrame);
}

PanelStyle KeyboardModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 9.0f;
    style.colour = kPanelColour;
    return style;
}

KeyboardProcessor::KeyboardProcessor(ModuleAPI& parent, int hostIndex)
    : ModuleHostProcessor(&parent, "Keyboard", "Keyboard", hostIndex)
{
    module = std::make_unique<KeyboardModule>(api).release();
}

} // namespace ambrin
