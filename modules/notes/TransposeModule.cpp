/*
 * Moves notes by octaves, semitones and cents and hands them on under new ids. The slot values
 * become whole numbers at the start of each frame, and these members then feed every decision
 * about which MIDI note an input lands on. Each frame first follows the notes already sounding,
 * then removes those that ended, restarts those whose target note changed, and last starts newly
 * arrived ones. The pairing from output id to input id links one frame to the next and must change
 * together with the output frame.
 */
#include "modules/notes/TransposeModule.h"

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteCopies.h"
#include "modules/notes/NotePanels.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ambrin {

namespace {

constexpr int kMaxNotes = kMaxCopiedNotes;

// One row per knob, used for defaults, drawing, saving and loading. A further knob also needs its
// number chosen in DrawSlot and its share of the shift in ProcessFrame.
struct Knob
{
    int slot;
    const char* key;   // in the state text
    const char* label; // on the panel
    float value;       // default
    // Whole settings across the range, both ends included: -12..12 makes 25.
    int steps;
    float x, y, w, h; // panel rectangle
};

// A value of 0.5 reads as 0, while the octave default gives floor(0.25 * 4 - 2 + 0.5) = -1, one
// octave down. None of this is heard until the switch, off by default, is turned on.
constexpr Knob kKnobs[] = {
    {TransposeModule::kSemitonesSlot, "semitones", "SEMITONES", 0.5f, 25, 0.0f, 0.12f, 0.5f, 0.22f},
    {TransposeModule::kCentsSlot, "cents", "CENTS", 0.5f, 101, 0.5f, 0.12f, 0.5f, 0.22f},
    {TransposeModule::kOctavesSlot, "octaves", "OCTAVES", 0.25f, 5, 0.0f, 0.38f, 1.0f, 0.27f},
};
constexpr const char* kSwitchKey = "switch";

// floor(v * range - range / 2 + 0.5), clamped so that a NaN or a value from outside the
// slot's range cannot reach the note arithmetic.
std::int32_t WholeNumber(float v, float range) noexcept
{
    // For semitones, v = 1 gives floor(24 - 12 + 0.5) = 12 and v = 0 gives floor(-11.5) = -12.
    const float r = std::floor(v * range - 0.5f * range + 0.5f);
    // The negated comparison also sends NaN to the low end, before the conversion to an integer,
    // which would be undefined for it.
    if (!(r >= -0.5f * range))
        return static_cast<std::int32_t>(-0.5f * range);
    return static_cast<std::int32_t>(std::min(r, 0.5f * range));
}

bool InNewNoteRange(std::int32_t note) noexcept
{
    return note >= TidewellFrame::kLowestNewNote && note <= TidewellFrame::kHighestNewNote;
}

} // namespace

std::int32_t TransposeModule::Semitones(float v) noexcept { return WholeNumber(v, 24.0f); }
std::int32_t TransposeModule::Cents(float v) noexcept { return WholeNumber(v, 100.0f); }
std::int32_t TransposeModule::Octaves(float v) noexcept { return WholeNumber(v, 4.0f); }

TransposeModule::TransposeModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 2)
{
    if (editRow != nullptr)
    {
        for (const Knob& k : kKnobs)
            SetSlotValue(k.slot, editRow[k.slot].type, k.value);
        SetSlotValue(kSwitchSlot, editRow[kSwitchSlot].type, 0.0f);
    }
    api.SetSlotControlKind(0, kSwitchSlot, 4);
    LoadModuleState(*this, state);
}

void TransposeModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    if (editRow == nullptr)
        return;
    for (const Knob& k : kKnobs)
    {
        const SpriteEntry rect = api.MakeSprite(k.x, k.y, k.w, k.h, 0.0f, area);
        HandleKnobDrag(api, rect, k.slot, editRow[k.slot], mouse);
        if (SecretTexture* texture = slotTextures[k.slot])
            api.AddTextureSpriteIn(1.0f, 0.0f, rect, texture);
    }
}

bool TransposeModule::SaveState(StateTextOutput& output, FileTree*)
{
    for (const Knob& k : kKnobs)
        SaveSlotState(output, k.key, k.slot);
    SaveSlotState(output, kSwitchKey, kSwitchSlot);
    return true;
}

bool TransposeModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    // There is nowhere to store values without an edit row, but the tree was there, so the load
    // counts as done.
    if (editRow == nullptr)
        return true;
    for (const Knob& k : kKnobs)
        if (const NotationNode* entry = FindChildNode(data.stateTree, k.key))
            LoadSlotState(entry, k.slot, editRow[k.slot]);
    if (const NotationNode* entry = FindChildNode(data.stateTree, kSwitchKey))
        LoadSlotState(entry, kSwitchSlot, editRow[kSwitchSlot]);
    return true;
}

void TransposeModule::Prepare(int, int rate, int) { sampleRate = rate; }

// Uses the shift members as ProcessFrame last set them. For n = 60, one octave, 7 semitones and 50
// cents the sum is 72 + 7 + 0.5 + 0.5 = 80; with 49 cents it stays just below and gives 79.
std::int32_t TransposeModule::ShiftedNote(std::int32_t n, bool on) const noexcept
{
    if (!on)
        return n;
    // Single precision, summed in this order, as the shifted pitch is.
    const float shifted = static_cast<float>(12 * octaves + n) + static_cast<float>(semitones) +
                          static_cast<float>(cents) / 100.0f + 0.5f;
    return RoundToWholeNote(std::floor(shifted));
}

bool TransposeModule::StartNote(const NoteRecord& input, std::int32_t note, float strike, float shift) noexcept
{
    // Taken before the checks, so a refused start uses up an id too.
    const std::int32_t id = TakeNoteId();
    // The negated test refuses a NaN strike as well as zero. A refused note gets no pair and is
    // not tried again in later frames.
    if (!InNewNoteRange(note) || !(strike > 0.0f))
        return false;
    // The clamp keeps the index inside the array but would overwrite the last note of a full
    // frame, so callers check for room first.
    const int n = std::clamp(outputFrame.noteCount, 0, TidewellFrame::kMaxNotes - 1);
    NoteRecord& r = outputFrame.notes[n];
    r = NoteRecord::Prefilled(id, static_cast<float>(note), strike);
    r.note = note;
    r.flag = input.flag;
    outputFrame.noteCount = n + 1;
    // Keyed by the output id, because ProcessFrame walks the output notes and looks up their
    // inputs.
    pairing.Assign(id, input.id);
    // The ring was prefilled with the whole note number; this adds the exact pitch, cents and
    // bends included.
    r.pitchRing.Append(input.pitchRing.Latest() + shift);
    r.levelRing.Append(NewestPressure(input));
    r.brightnessRing.Append(input.brightnessRing.Latest());
    std::memcpy(r.harmonics, input.harmonics, sizeof r.harmonics);
    return true;
}

TidewellFrame* TransposeModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    // These three must be set before the first ShiftedNote call of the frame, which reads them.
    octaves = Octaves(CurrentSlotValue(*this, kOctavesSlot));
    semitones = Semitones(CurrentSlotValue(*this, kSemitonesSlot));
    cents = Cents(CurrentSlotValue(*this, kCentsSlot));
    const bool on = CurrentSlotValue(*this, kSwitchSlot) > 0.5f;
    // One octave up, 5 semitones down and 25 cents give 12 - 5 + 0.25 = 7.25.
    const float shift = on ? static_cast<float>(12 * octaves + semitones) + static_cast<float>(cents) / 100.0f : 0.0f;
    outputFrame.CarryOver(*input);

    // Following; a note whose shifted MIDI note changed ends and its input starts again.
    NoteIdList ended;
    NoteIdList restarts; // input ids
    for (int k = 0; k < std::clamp(outputFrame.noteCount, 0, TidewellFrame::kMaxNotes); ++k)
    {
        NoteRecord& out = outputFrame.notes[k];
        const std::int32_t* inputId = pairing.Find(out.id);
        const int i = inputId != nullptr ? FindNoteWithId(*input, *inputId) : -1;
        if (i < 0)
        {
            ended.Add(out.id);
            continue;
        }
        const NoteRecord& in = input->notes[i];
        // Raising the semitones from 0 to 1 under a held 60 gives 61, so the note ends and starts
        // again. Raising the cents from 0 to 20 still gives 60, and the note goes on with its
        // pitch bent.
        if (ShiftedNote(in.note, on) != out.note)
        {
            ended.Add(out.id);
            restarts.Add(in.id);
            continue;
        }
        out.pitchRing.Append(in.pitchRing.Latest() + shift);
        out.levelRing.Append(NewestPressure(in));
        out.brightnessRing.Append(in.brightnessRing.Latest());
        std::memcpy(out.harmonics, in.harmonics, sizeof out.harmonics);
        ++out.age;
    }
    // Removal comes before the restarts, so the ended notes make room for their successors.
    RemoveNotesWithIds(outputFrame, ended);
    for (int k = 0; k < ended.count; ++k)
        pairing.Erase(ended.ids[static_cast<std::size_t>(k)]);

    // Restarts take the free places before new notes do, so notes already sounding have precedence
    // when the frame fills up.
    for (int k = 0; k < restarts.count && outputFrame.noteCount < kMaxNotes; ++k)
    {
        const int i = FindNoteWithId(*input, restarts.ids[static_cast<std::size_t>(k)]);
        if (i >= 0)
        {
            const NoteRecord& in = input->notes[i];
            // The newest pressure serves as the strike, since the input's own start level belongs
            // to a moment long past.
            StartNote(in, ShiftedNote(in.note, on), NewestPressure(in), shift);
        }
    }

    const int count = std::clamp(input->noteCount, 0, TidewellFrame::kMaxNotes);
    for (int i = 0; i < count && outputFrame.noteCount < kMaxNotes; ++i)
    {
        const NoteRecord& in = input->notes[i];
        // Age 1 marks an input's first frame. A note that finds no room then is not picked up
        // later.
        if (in.age == 1)
            StartNote(in, ShiftedNote(in.note, on), in.startLevel, shift);
    }
    return &outputFrame;
}

void TransposeModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (index == kSwitchSlot)
    {
        DrawSwitchSlot(*this, kSwitchSlot, texture, highlighted);
        return;
    }
    const Knob* knob =
        std::find_if(std::begin(kKnobs), std::end(kKnobs), [index](const Knob& k) { return k.slot == index; });
    if (knob == std::end(kKnobs) || texture == nullptr)
        return;
    const float v = CurrentSlotValue(*this, index);
    const std::int32_t number = index == kSemitonesSlot ? Semitones(v) : index == kCentsSlot ? Cents(v) : Octaves(v);
    char text[8];
    // Only positive numbers get a sign added, so the texts run like "-12", "0" and "+7". The
    // longest, such as "+50", fits the buffer easily.
    std::snprintf(text, sizeof text, number >= 1 ? "+%d" : "%d", static_cast<int>(number));
    const HostSettings* skin = GetSkin();
    texture->PaintKnob(highlighted, PainterSkin(skin), knob->label, text, knob->steps, v);
}

PanelStyle TransposeModule::GetPanelStyle() { return BlackPanelStyle(2.0f, 3); }

TransposeProcessor::TransposeProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Transposer", "Transposer", hostIndex)
{
    module = std::make_unique<TransposeModule>(api, state).release();
}

} // namespace ambrin
