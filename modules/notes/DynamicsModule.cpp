/*
 * Reshapes the strike, pressure, brightness and harmonics of passing notes by six knobs.
 * ProcessFrame first turns the slot values into member factors, which ShapedPressure relies on,
 * then updates the copies kept in outputFrame, drops those whose input has ended, and finally adds
 * the notes that start in this frame. Strike and pressure share one path: tone factor, gain, then
 * the compression curve on a 0 to 1 scale. The pressure hold is the part with memory, as it looks
 * back at a copy's own earlier level.
 */
#include "modules/notes/DynamicsModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/ByteBuffer.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteCopies.h"
#include "modules/notes/NoteFollowing.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrin {

namespace {

constexpr const char* kLabels[] = {"STRIKE", "PRESSURE", "BRIGHTNESS", "COMPRESS", "HOLD PRESS", "TONE"};
// Neutral settings: 0.5 doubles to a gain of 1, gives the tone no tilt and the harmonics an
// exponent of 0, and the zeros switch compression and hold off.
constexpr float kDefaults[] = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f};
constexpr int kKnobSlots = 6;
constexpr int kAutoSlot = 7;
constexpr std::uint8_t kAutoIcon = 'A';

// The state entries and the slots they belong to.
struct StateKey
{
    const char* name;
    int slot;
};
// Saving and loading both go through this table, so an entry's name and slot cannot differ between
// them.
constexpr StateKey kStateKeys[] = {{"strike", DynamicsModule::kStrikeSlot},
                                   {"pressure", DynamicsModule::kPressureSlot},
                                   {"brightness", DynamicsModule::kBrightnessSlot},
                                   {"compression", DynamicsModule::kCompressSlot},
                                   {"hold", DynamicsModule::kHoldSlot},
                                   {"tone", DynamicsModule::kToneSlot}};

constexpr float kToneLowNote = 40.0f;
constexpr float kToneSpan = 36.0f;    // the tilt reaches full effect at MIDI 76
constexpr float kLevelScale = 100.0f; // strikes and pressures are 0..100 levels
constexpr float kLongestHoldMs = 10000.0f;
constexpr float kHoldAfterMs = 20.0f; // a note's attack is left alone

// At least 1.0; a NaN reads as 1.0.
float AtLeastOne(float x) noexcept { return x > 1.0f ? x : 1.0f; }

// A note's newest pitch rounded as the duplicate test compares it.
float RoundedPitch(const NoteRecord& note) noexcept { return std::floor(note.pitchRing.Latest() + 0.5f); }

} // namespace

float DynamicsToneFactor(std::int32_t note, float tilt) noexcept
{
    // m is 0 at note 40 and 1 from note 76 on, and turns negative below 40. A negative tilt lowers
    // high notes, a positive one low notes. At note 58, m is 0.5: a tilt of -1 gives 0.5, and a
    // tilt of 0.5 gives 0.75. The clamp catches low notes: note 22 with tilt 1 would give -0.5.
    const float m = std::min(1.0f, (static_cast<float>(note) - kToneLowNote) / kToneSpan);
    const float factor = tilt < 0.0f ? 1.0f + tilt * m : 1.0f - tilt * (1.0f - m);
    return std::clamp(factor, 0.0f, 1.0f);
}

float DynamicsCompress(float x, float compression) noexcept
{
    // x is a level as a fraction of full scale. Positive compression lifts quiet values: 0.25 at
    // compression 1 becomes 0.25^0.5 = 0.5. Negative compression lowers them: at -1 it becomes
    // 0.25^2 = 0.0625. 0 and 1 stay where they are either way.
    if (compression > 0.0f)
        return std::pow(x, 1.0f / (1.0f + compression));
    if (compression < 0.0f)
        return std::pow(x, 1.0f - compression);
    return x;
}

void TiltHarmonics(NoteRecord& note, float b) noexcept
{
    // At 0.5 the gain would be 1 for all harmonics, so the powers are skipped.
    const float exponent = b - 0.5f;
    if (exponent == 0.0f)
        return;
    const float f = PitchToFrequency(note.pitchRing.Latest());
    for (int h = 1; h <= kHarmonicCount; ++h)
    {
        // The gain depends on the harmonic's own frequency, not just its number. With b = 1 and f
        // = 100, the first harmonic is multiplied by 100^0.5 = 10 and the fourth by 20; with b
        // below 0.5, higher frequencies lose more. The levels are changed in place, so a second
        // call would tilt them again.
        const float gain = std::pow(static_cast<float>(h) * f, exponent);
        HarmonicEntry& entry = note.harmonics[h - 1];
        entry.heldLevel *= gain;
        entry.measuredLevel *= gain;
    }
}

DynamicsModule::DynamicsModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 2)
{
    // Set before the state is loaded, so an entry missing from the state keeps its default.
    if (editRow != nullptr)
        for (int slot = 0; slot < kKnobSlots; ++slot)
            SetSlotValue(slot, editRow[slot].type, kDefaults[slot]);
    LoadModuleState(*this, state);
}

void DynamicsModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    if (editRow == nullptr)
        return;
    for (int slot = kCompressSlot; slot <= kToneSlot; ++slot)
    {
        // The knobs stand below one another, the first at 0.11 and each next one a knob's height
        // of 0.22 further down.
        const float y = 0.11f + 0.22f * static_cast<float>(slot - kCompressSlot);
        const SpriteEntry knob = api.MakeSprite(0.0f, y, 1.0f, 0.22f, 0.0f, area);
        HandleKnobDrag(api, knob, slot, editRow[slot], mouse);
        if (SecretTexture* texture = slotTextures[slot])
            api.AddTextureSpriteIn(1.0f, CurrentSlotValue(*this, slot), knob, texture);
    }
}

bool DynamicsModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr || editRow == nullptr)
        return true;
    // Writes the stored values, not what the slots evaluate to at this moment.
    for (const StateKey& key : kStateKeys)
        output.buffer->AppendFloatLine((std::string(key.name) + " : ").c_str(), editRow[key.slot].GetValueField());
    return true;
}

bool DynamicsModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    if (editRow == nullptr)
        return true;
    for (const auto& child : data.stateTree->children)
        for (const StateKey& key : kStateKeys)
        {
            // Only plain "name : value" entries count; one with a type word or several children is
            // ignored. If a name occurs twice, the later entry wins. Values are limited to 0..1.
            if (child->text != key.name || !child->typeWord.empty() || child->count() != 1)
                continue;
            const double v = NotationTextToDouble(GetEntryValue(child.get()));
            editRow[key.slot].StoreValue(static_cast<float>(std::clamp(v, 0.0, 1.0)));
        }
    return true;
}

void DynamicsModule::Prepare(int, int rate, int) { sampleRate = rate; }

float DynamicsModule::ShapedPressure(const NoteRecord& input, std::int32_t note) const noexcept
{
    // Uses the factors of the current frame, so ProcessFrame must set them first. Pressure 25 at
    // gain 1, without tilt and at compression 1, gives x = 0.25, then 0.5, and returns 50.
    const float x = DynamicsToneFactor(note, toneTilt) * NewestPressure(input) * pressureGain / kLevelScale;
    return kLevelScale * DynamicsCompress(x, compression);
}

TidewellFrame* DynamicsModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    const auto stored = [this](int slot) { return editRow != nullptr ? editRow[slot].GetValueField() : 0.0f; };
    const float frameMs = input->frameMs;
    // The knob's range of 0..1 becomes a gain of 0..2, with the middle leaving the level alone.
    strikeGain = 2.0f * stored(kStrikeSlot);
    pressureGain = 2.0f * stored(kPressureSlot);
    brightness = stored(kBrightnessSlot);
    compression = stored(kCompressSlot);
    // Maps 0..1 to a tilt of -1..1. Tone and hold use the slot's current value, whereas the
    // settings above use the stored one.
    toneTilt = 2.0f * (CurrentSlotValue(*this, kToneSlot) - 0.5f);
    const float hold = CurrentSlotValue(*this, kHoldSlot);
    // The held level falls to a tenth in 10 seconds times hold squared, whatever the frame length.
    // Hold 0.5 means 2500 ms, so a frame of 10 ms gets exp(-2.3026 * 10 / 2500) = 0.991. Hold 0 is
    // handled apart, as it would divide by zero.
    holdFactor =
        hold == 0.0f ? 0.0f : std::exp(-std::numbers::ln10_v<float> * frameMs / (kLongestHoldMs * hold * hold));
    const float brightnessGain = 2.0f * brightness;
    outputFrame.CarryOver(*input);

    // Notes already held follow their input notes.
    NoteIdList ended;
    for (int k = 0; k < outputFrame.noteCount; ++k)
    {
        NoteRecord& out = outputFrame.notes[k];
        const int i = FindNoteWithId(*input, out.id);
        if (i < 0)
        {
            // Only noted here and removed after the loop, because a removal now would upset the
            // indices still to be visited.
            ended.Add(out.id);
            continue;
        }
        const NoteRecord& in = input->notes[i];
        float q = ShapedPressure(in, out.note);
        if (static_cast<float>(out.age) * frameMs > kHoldAfterMs)
            q = std::max(q, AtLeastOne(out.levelRing.Back(1)) * holdFactor);
        PushNoteValues(out, in, AtLeastOne(q), in.brightnessRing.Latest() * brightnessGain);
        ++out.age;
        // Follows the push, so that the tilt applies to this frame's values.
        TiltHarmonics(out, brightness);
    }
    RemoveNotesWithIds(outputFrame, ended);

    // Starting notes replace held notes at their pitch and, in a full frame, the quietest.
    const int inputCount = std::clamp(input->noteCount, 0, TidewellFrame::kMaxNotes);
    for (int i = 0; i < inputCount; ++i)
    {
        const NoteRecord& in = input->notes[i];
        // A note can enter only in its first frame. One refused below is not picked up later,
        // since its age has moved on.
        if (in.age != 1)
            continue;
        const float pitch = RoundedPitch(in);
        // Pitches are compared rounded, so 59.6 and 60.4 both count as 60. Going backwards keeps
        // the lower indices valid after a removal. This comes before the strike test, so even a
        // note refused there ends the held note at its pitch.
        for (int k = outputFrame.noteCount - 1; k >= 0; --k)
            if (RoundedPitch(outputFrame.notes[k]) == pitch)
                outputFrame.RemoveNote(k);
        while (outputFrame.noteCount >= kMaxCopiedNotes)
            RemoveQuietestNote(outputFrame);

        const std::int32_t note = in.note;
        // The same shaping as for pressure, but with the strike gain and the level the note
        // started with.
        const float strike = kLevelScale * DynamicsCompress(DynamicsToneFactor(note, toneTilt) * in.startLevel *
                                                                strikeGain / kLevelScale,
                                                            compression);
        // Written as a negation so that a NaN strike is refused along with 0 and below.
        if (!(strike > 0.0f) || note < TidewellFrame::kLowestNewNote || note > TidewellFrame::kHighestNewNote)
            continue;
        // The loop above has made room for this slot.
        NoteRecord& copy = outputFrame.notes[outputFrame.noteCount++];
        // Keeps the input's id, by which the next frame finds the input note again. The copy
        // starts at the whole note number, not at the input's exact pitch.
        copy = NoteRecord::Prefilled(in.id, static_cast<float>(note), strike);
        PushNoteValues(copy, in, AtLeastOne(ShapedPressure(in, note)), in.brightnessRing.Latest() * brightnessGain);
        TiltHarmonics(copy, brightness);
    }
    return &outputFrame;
}

void DynamicsModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (index > kAutoSlot)
    {
        TidewellModule::DrawSlot(index, texture, highlighted);
        return;
    }
    if (texture == nullptr || editRow == nullptr)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    if (index == kAutoSlot)
    {
        texture->PaintSocket(static_cast<char>(kAutoIcon), false, highlighted ? 1 : 0, record);
        return;
    }
    // Slot 6 has no picture here, and the test also keeps the index inside kLabels.
    if (index >= kKnobSlots)
        return;
    // The gains show what is stored, the others what the slot evaluates to now.
    const float value = index < kCompressSlot ? editRow[index].GetValueField() : CurrentSlotValue(*this, index);
    texture->PaintKnob(highlighted, record, kLabels[index], nullptr, 0, value);
}

PanelStyle DynamicsModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 1.5f;
    style.colour = 0xff000000;
    return style;
}

DynamicsProcessor::DynamicsProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Dynamics", "Dynamics", hostIndex)
{
    // The module pointer takes over the object that the unique_ptr lets go.
    module = std::make_unique<DynamicsModule>(api, state).release();
}

} // namespace ambrin
