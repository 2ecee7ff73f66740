/*
 * Turns blocks of audio into note frames and draws the panel that steers and shows the tracking.
 * The constructor builds a front end and one of two trackers, picked by edition code; the tracker
 * holds pointers to the front end and to the wheel's note range. ProcessAudio applies the gain,
 * runs the front end and then the tracker, and leaves the level and the notes in atomics for
 * RenderPanel to read. In the other direction, the selectors and knobs reach the audio side
 * through slots and atomics.
 */
#include "trackers/BaseTrackerModule.h"

#include "engine/api/ProductInfo.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "engine/modules/Widgets.h"
#include "render/SecretTexture.h"
#include "trackers/BowedCandidates.h"
#include "trackers/DFTModule.h"
#include "trackers/FinalTracker3Module.h"
#include "trackers/InputPanelParts.h"
#include "trackers/ModuleNoteStripCanvas.h"
#include "trackers/StringTrackerModules.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrin {

namespace {

constexpr int kFrameSamples = 256;
constexpr int kControlKindSelector = 3;
constexpr std::uint32_t kClipColour = 0xff4040d0;
// The bottom of the gain meter; silence, which has no logarithm, is shown here too.
constexpr float kMeterFloorDb = -60.0f;

// The width serves for both sides, so the entry must be a square. The right and bottom edges are
// excluded, so two squares that touch never both claim the pointer.
bool hovers(const SpriteEntry& square, const InputSnapshot& mouse) noexcept
{
    const float x = float(mouse.x);
    const float y = float(mouse.y);
    return square.x <= x && x < square.x + square.w && square.y <= y && y < square.y + square.w;
}

// floor(x + 0.5) as an int; x comes from slot values in 0..1, held there for the text.
int roundedDb(float value, float scale, float offset) noexcept
{
    // NaN and infinity become 0 before the cast, because converting them to int is undefined. With
    // scale 20 and offset -90, a value of 0.5 gives -80.
    const float v = std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f);
    return int(std::floor(v * scale + offset + 0.5f));
}

} // namespace

// The instrument labels are tied to the wheel starting at E1: index 8 is eight semitones higher,
// C2, and index 27 is G3. If kFirstWheelNote changes, these cases must change with it, while the
// other names follow by themselves.
std::string BaseTrackerModule::LowestNoteSelector::GetItemName(int index)
{
    if (index < 0 || index >= kWheelNotes)
        return "-";
    switch (index)
    {
    case 0: return "E1 BASS";
    case 8: return "C2 CELLO";
    case 20: return "C3 VIOLA";
    case 27: return "G3 VIOLIN";
    default: break;
    }
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const int note = kFirstWheelNote + index;
    return names[note % 12] + std::to_string(note / 12 - 1);
}

void BaseTrackerModule::LowestNoteSelector::Select(int index)
{
    // An index off either end of the wheel is held to its first or last note.
    const int lowest = index < 0 ? kFirstWheelNote : kFirstWheelNote + std::min(index, kWheelNotes - 1);
    module->lowestNote.store(lowest, std::memory_order_relaxed);
    // The range spans 55 semitones until the lowest note passes 45, and then its top stays at 100:
    // a lowest note of 28 gives 83, one of 55 gives 100.
    module->highestNote.store(std::min(lowest, 45) + 55, std::memory_order_relaxed);
}

int BaseTrackerModule::LowestNoteSelector::GetCurrent()
{
    // The index is derived from the stored note, so the wheel also shows a range that was set by
    // the constructor.
    return module->lowestNote.load(std::memory_order_relaxed) - kFirstWheelNote;
}

std::string BaseTrackerModule::PolyphonySelector::GetItemName(int index)
{
    return index == 0 ? "MONOPHONIC" : index == 1 ? "DUOPHONIC" : "-";
}

void BaseTrackerModule::PolyphonySelector::Select(int index)
{
    module->api.DisconnectSlot(0, kModeSlot, 0);
    // Spreads the items over 0..1; with two items, index 0 gives 0 and index 1 gives 1. The item
    // count must be above 1, or the divisor is zero.
    const float value = std::clamp(float(index) / float(GetItemCount() - 1), 0.0f, 1.0f);
    if (module->editRow != nullptr)
        module->SetSlotValue(kModeSlot, module->editRow[kModeSlot].type, value);
}

int BaseTrackerModule::PolyphonySelector::GetCurrent()
{
    // The slot holds a continuous value, so it is rounded to the nearer item: 0.49 reads as 0 and
    // 0.5 as 1.
    return int(std::floor(module->EditSlotValue(kModeSlot) + 0.5f));
}

BaseTrackerModule::BaseTrackerModule(ModuleAPI& api_, int lowest, int highest)
    : TidewellModule(api_, kInputKind), lowestNote(lowest), highestNote(highest),
      helpTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
    // Without an edit row there is nowhere to store a default, and the call does nothing.
    const auto setDefault = [this](int slot, float value) {
        if (editRow != nullptr)
            SetSlotValue(slot, editRow[slot].type, value);
    };
    setDefault(kModeSlot, 1.0f);
    // The knob opens at the input gain the API reports, held to the slot's range; RenderPanel
    // passes the value back when the knob is dragged.
    setDefault(kGainSlot, std::clamp(api.GetInputGain(), 0.0f, 1.0f));
    setDefault(kGateSlot, 0.0f);
    setDefault(kNoiseFloorSlot, 0.5f);

    // Built before the trackers, which are handed its raw pointer.
    frontEnd = std::make_unique<DFTModule>(api);
    if (const ProductInfo* product = api.GetProductInfo())
        editionCode = product->editionCode;
    // Exactly one tracker is made, and the null checks in the other methods rely on this to find
    // the one in use. It receives the addresses of the note range, so a turn of the wheel reaches
    // it without a call, and it must not outlive this object.
    if (editionCode == 20)
        finalTracker = std::make_shared<FinalTrackerModule>(api, frontEnd.get(), &lowestNote, &highestNote);
    else
        finalTracker3 = std::make_shared<FinalTracker3Module>(api, &lowestNote, &highestNote, frontEnd.get());
    api.SetSlotControlKind(0, kModeSlot, kControlKindSelector);
}

BaseTrackerModule::~BaseTrackerModule()
{
    finalTracker3.reset(); // the trackers point at the front end
    finalTracker.reset();
    frontEnd.reset();
}

// The fallback is returned only when there is no audio row. Otherwise the slot is evaluated at the
// published beat clock.
float BaseTrackerModule::AudioSlotValue(int index, float fallback) const noexcept
{
    if (audioRow == nullptr)
        return fallback;
    return ParameterSlot::Evaluate(&audioRow[index], float(publishedTransport.BeatClock()));
}

// The counterpart for the panel: it reads the edit row, while ProcessAudio takes its values from
// the audio row. Without a row it gives 0.
float BaseTrackerModule::EditSlotValue(int index) const noexcept
{
    if (editRow == nullptr)
        return 0.0f;
    return ParameterSlot::Evaluate(&editRow[index], float(publishedTransport.BeatClock()));
}

void BaseTrackerModule::Prepare(int code, int rate, int blockSize) { PrepareWithTrackerCode(code, rate, blockSize); }

void BaseTrackerModule::PrepareWithTrackerCode(int trackerCode, int rate, int blockSize)
{
    sampleRate = rate;
    api.SetNoteRange(38, 102);
    // The front end is prepared with code 0 whatever the tracker code is; the code goes to the
    // tracker alone.
    frontEnd->Prepare(0, rate, blockSize);
    if (finalTracker3 != nullptr)
        finalTracker3->Prepare(trackerCode, rate, blockSize);
    if (finalTracker != nullptr)
        finalTracker->Prepare(trackerCode, rate, blockSize);
}

TidewellFrame* BaseTrackerModule::ProcessAudio(SignalValue* audio, TidewellFrame* frame)
{
    // A block of another size is refused before anything is touched, so the level and the note
    // strip keep their last values.
    if (audio == nullptr || audio->count != kFrameSamples)
        return nullptr;

    // The gain goes into the block once: the front end and the level meter see the same
    // samples.
    const float gainDb = AudioSlotValue(kGainSlot, 0.0f) * 20.0f;
    // The slot's 0..1 stands for 0..20 dB, so 0.5 is 10 dB, a factor of about 3.16. The fallback
    // of 0 leaves the samples unchanged, and -100 dB or less counts as silence.
    const float gain = gainDb > -100.0f ? float(std::pow(10.0, double(gainDb) * 0.05)) : 0.0f;
    audio->ApplyGain(gain);

    float mono[kFrameSamples] = {};
    audio->MixToBuffer(mono);
    // Maps 0..1 to -90..-70 dB, so the default of 0.5 is -80 dB. It is set before the front end
    // runs, so that it holds for this block.
    frontEnd->noiseFloorDb = double(float(AudioSlotValue(kNoiseFloorSlot, 0.5f) * 20.0 - 90.0));
    // With the wheel above the notes the bowed scan reads the long spectrum for, nothing
    // reads it: its transform is skipped.
    frontEnd->analyseLong =
        finalTracker3 == nullptr || lowestNote.load(std::memory_order_relaxed) <= kLongListHighestNote;
    // The qualified name calls the SpectralFrontEnd version directly, without virtual dispatch. It
    // comes before the tracker, which has the front end's pointer and would otherwise work from
    // the previous block.
    frontEnd->SpectralFrontEnd::ProcessAudio(mono);
    double sum = 0.0;
    for (const float x : mono)
        sum += double(x) * double(x);
    inputLevel.store(float(std::sqrt(sum / kFrameSamples)), std::memory_order_relaxed);

    TidewellFrame* out = finalTracker3 != nullptr  ? finalTracker3->ProcessAudio(audio, frame)
                         : finalTracker != nullptr ? finalTracker->ProcessAudio(audio, frame)
                                                   : nullptr;
    // With no frame from the tracker the strip is emptied, so the panel does not go on showing old
    // notes.
    if (out == nullptr)
    {
        stripCount.store(0, std::memory_order_relaxed);
        return nullptr;
    }
    ShowNotes(*out);
    return out;
}

void BaseTrackerModule::ShowNotes(const TidewellFrame& frame) noexcept
{
    // Notes beyond the strip's capacity are not shown, but they stay in the frame that
    // ProcessAudio returns.
    const int shown = std::clamp(frame.noteCount, 0, kNoteStripNotes);
    for (int i = 0; i < shown; ++i)
    {
        const NoteRecord& note = frame.notes[i];
        stripPitches[i].store(note.pitchRing.Latest(), std::memory_order_relaxed);
        // The relaxed stores give no order between pitch, level and count, so one drawing may mix
        // two neighbouring frames. They feed the strip and leave the returned frame alone.
        stripLevels[i].store(std::max(note.levelRing.Latest(), 1.0f), std::memory_order_relaxed);
    }
    stripCount.store(shown, std::memory_order_relaxed);
}

void BaseTrackerModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    DrawMakerLine(namePlateTexture, SkinOrDefaults(GetSkin()));
    if (finalTracker3 != nullptr)
        finalTracker3->DrawNamePlate(title);
    if (finalTracker != nullptr)
        finalTracker->DrawNamePlate(title);
}

const char* BaseTrackerModule::HelpText(int knob) noexcept
{
    switch (knob)
    {
    case kGainSlot:
        return "Leave this at 0 dB and use the gain on your interface instead! Make sure you can play the full "
               "dynamic range, but without clipping.";
    case kGateSlot:
        return "Notes will trigger when the indicator is above the gate. Set this low for low latency and high "
               "responsiveness.";
    case kNoiseFloorSlot:
        return "Set input gain first. Experimental: Below this noise floor, notes will not be tracked.";
    default: return "";
    }
}

void BaseTrackerModule::RedrawHelp(int knob)
{
    if (helpTexture == nullptr)
        return;
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    const float panelLevel = skin.styleLevels[2];
    // The layers are emptied first, as the texture is used in turn for a knob's text and for the
    // logo.
    helpTexture->ClearLayers();
    if (knob == kGainSlot || knob == kGateSlot || knob == kNoiseFloorSlot)
    {
        DrawCommandBuffer& l0 = helpTexture->GetLayer(kColourLayer);
        l0.SetColour(GreyColour(panelLevel));
        l0.FillRect(0.0f, 0.2f, 1.0f, 0.8f, 0.0f);
        l0.SetColour(GreyColour(skin.styleLevels[1]));
        l0.DrawText(HelpText(knob), 7, 1, 0.0f, 0.2f, 1.0f, 0.6f);
    }
    else
    {
        const int variant = editionCode == 10 || editionCode == 20 ? 1 : 2;
        helpTexture->DrawLogo(variant, 0.0f, 0.18f, 1.0f, -0.78f, panelLevel - 0.1f);
    }
}

void BaseTrackerModule::RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList&,
                                    RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const float x = area.x, y = area.y, w = area.w, h = area.h;
    const HostSettings* skin = GetSkin();

    // Other editions get no wheel on the panel, so their note range stays as the constructor set
    // it.
    if (editionCode == 30 || editionCode == 100)
        DrawSelectorWheel(lowestNoteSelector, api,
                          panel_geometry::Box(x + 0.61f * w, y + 0.6f * h, 0.33f * w, 0.11f * h),
                          slotTextures[kWheelTextureSlot], mouse, skin, -1);

    const float level = inputLevel.load(std::memory_order_relaxed);
    const float levelDb = level > 0.0f ? 20.0f * std::log10(level) : kMeterFloorDb;
    // Maps -60..0 dB to 0..1, so -30 dB stands at 0.5. A level above 0 dB gives more than 1.
    const float meter = (std::max(levelDb, kMeterFloorDb) - kMeterFloorDb) / -kMeterFloorDb;
    int hovered = 0;
    // Hovering is noted even when there is no edit row, while dragging needs one. Slot 0 is not
    // among the knobs passed here, so 0 can mean that no knob is under the pointer.
    const auto knob = [&](int slot, SpriteEntry placement) {
        if (hovers(placement, mouse))
            hovered = slot;
        return editRow != nullptr && HandleKnobDrag(api, placement, slot, editRow[slot], mouse);
    };

    const SpriteEntry gainBox = SquaredBox(panel_geometry::Box(x, y + 0.55f * h, 0.5f * w, 0.22f * h));
    if (knob(kGainSlot, gainBox))
        api.SetInputGain(EditSlotValue(kGainSlot));
    // The level is an RMS value, so the warning comes well before an RMS of 1: a sine crosses -6
    // dB at a peak of about 0.71.
    if (level > 0.0f && levelDb > -6.0f)
        api.SetDrawColour(kClipColour);
    api.AddTextureSpriteIn(0.0f, meter, gainBox, slotTextures[kGainSlot]);

    const SpriteEntry gateBox = SquaredBox(panel_geometry::Box(x + 0.5f * w, y + 0.77f * h, 0.5f * w, 0.22f * h));
    // ProcessAudio does not read the gate slot; this store is how the panel hands the value to
    // whichever tracker exists.
    if (knob(kGateSlot, gateBox))
    {
        const float gate = EditSlotValue(kGateSlot);
        if (finalTracker3 != nullptr)
            finalTracker3->gateThreshold.store(gate, std::memory_order_relaxed);
        if (finalTracker != nullptr)
            finalTracker->gateThreshold.store(gate, std::memory_order_relaxed);
    }
    const float gateMeter = finalTracker3 != nullptr  ? finalTracker3->gateIndicator.load(std::memory_order_relaxed)
                            : finalTracker != nullptr ? finalTracker->gateIndicator.load(std::memory_order_relaxed)
                                                      : 0.0f;
    api.AddTextureSpriteIn(0.0f, gateMeter, gateBox, slotTextures[kGateSlot]);

    const SpriteEntry floorBox = SquaredBox(panel_geometry::Box(x, y + 0.77f * h, 0.5f * w, 0.22f * h));
    knob(kNoiseFloorSlot, floorBox); // the front end takes the value in the next frame
    // The same -90..-70 dB span as the knob's own scale, so the indicator and the setting can be
    // compared directly: -80 dB stands at 0.5.
    api.AddTextureSpriteIn(0.0f, (frontEnd->levelDb.load(std::memory_order_relaxed) + 90.0f) / 20.0f, floorBox,
                           slotTextures[kNoiseFloorSlot]);

    const SpriteEntry stripBox = panel_geometry::Box(x, y + 0.1f * h, w, 0.44f * h);
    float pitches[kNoteStripNotes], levels[kNoteStripNotes];
    // Read once and clamped, so that the copy loop and the drawing agree on the count and stay
    // inside the local arrays. Entries past the count are left unset.
    const int count = std::clamp(stripCount.load(std::memory_order_relaxed), 0, kNoteStripNotes);
    for (int i = 0; i < count; ++i)
    {
        pitches[i] = stripPitches[i].load(std::memory_order_relaxed);
        levels[i] = stripLevels[i].load(std::memory_order_relaxed);
    }
    ModuleNoteStripCanvas canvas(api, stripBox);
    // The strip is given a note twelve semitones, one octave, below the wheel's lowest.
    DrawNoteStrip(editionCode, canvas, lowestNote.load(std::memory_order_relaxed) - 12, pitches, levels, level, count,
                  nullptr, fanPoints, rayPoints);

    // Checked after the three knobs have had their turn, when hovered is final. The help texture
    // is redrawn only on a change, not on every pass.
    if (hovered != hoveredKnob)
    {
        hoveredKnob = hovered;
        RedrawHelp(hovered);
    }
    api.AddTextureSpriteIn(0.0f, 0.0f, stripBox, helpTexture);
}

void BaseTrackerModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(GetSkin()));
    const float value = EditSlotValue(index);
    char text[16];
    switch (index)
    {
    case 0: texture->DrawKnob(highlighted, skin, "?", nullptr, 0, value, 0.0f, 1.0f); break;
    case kGainSlot:
        // Shows whole decibels on the scale that ProcessAudio applies: a value of 0.37 is 7.4 dB
        // and reads "7dB".
        std::snprintf(text, sizeof text, "%ddB", roundedDb(value, 20.0f, 0.0f));
        texture->DrawKnob(highlighted, skin, "INPUT GAIN", text, 21, value, 0.0f, 1.0f);
        break;
    case kGateSlot: texture->DrawKnob(highlighted, skin, "GATE", nullptr, 101, value, 0.0f, 1.0f); break;
    case kNoiseFloorSlot:
    {
        // Must use the same scale and offset as the noise floor in ProcessAudio, or the text would
        // not match the level in use.
        const int db = roundedDb(value, 20.0f, -90.0f);
        std::snprintf(text, sizeof text, "%ddB", db < -98 ? -99 : db);
        texture->DrawKnob(highlighted, skin, "NOISE FLOOR", text, 21, value, 0.0f, 1.0f);
        break;
    }
    case 9: texture->DrawButtonFace(0, 1, skin, nullptr); break;
    default: break;
    }
}

PanelStyle BaseTrackerModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    style.colour = 0xff4d4d4d; // grey 0.3
    return style;
}

} // namespace ambrin
