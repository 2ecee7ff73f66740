/*
 * Renders note frames into MIDI messages and draws the panel that controls how. ProcessFrame
 * stores a copy of the frame in the processor; ProcessAudio then renders that copy together with
 * the previous block's frame into a MIDI buffer and passes the buffer to DeliverMidi. The format,
 * pressure and bend range selectors write atomics that the processor loads each block, while the
 * channel, the note sources and the knob values come from parameter slots. A change of format,
 * channel or bend range ends the sounding notes and puts a reset burst at the start of the buffer.
 */
#include "midi/AbstractMIDIOutputModule.h"

#include "engine/core/FrameCopy.h"
#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "engine/grid/SlotEvaluation.h"
#include "engine/modules/Widgets.h"
#include "midi/MidiForms.h"
#include "midi/PanelGeometry.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ambrin {

namespace {

// Block length used by the panel when it evaluates slots, and by Process when it is given no
// audio.
constexpr int kBlock = 256;
constexpr int kSelectorKind = 6;
constexpr int kToggleKind = 4;
constexpr int kLastKindSlot = 19;

constexpr const char* kPressureItems[] = {"NO PRESSURE", "CHANNEL PRESSURE", "AFTER TOUCH"};
constexpr const char* kBendRangeItems[] = {"NO BENDS",      "BEND RANGE 1",  "BEND RANGE 2",
                                           "BEND RANGE 4",  "BEND RANGE 8",  "BEND RANGE 12",
                                           "BEND RANGE 24", "BEND RANGE 36", "BEND RANGE 48"};
// The labels and kBendRanges are read with the same index. The assertion catches a difference in
// length but not in order, so edit both together.
static_assert(std::size(kBendRangeItems) == kBendRanges.size());
constexpr const char* kSourceLabels[] = {"STRIKE", "PRESSURE", "CC 74", "GLIDE"}; // slots 2 to 5

using panel_geometry::Box;
using panel_geometry::EngineBeat;

// floor(v × 15 + 0.5) for a slot value; NaN reads as 0 and the result stays well inside int.
int ChannelIndex(float v) noexcept
{
    // Adding 0.5 before floor rounds to the nearest step and undoes the division in
    // ChannelSelector::Select: index 3 is stored as 0.2, and 0.2 × 15 + 0.5 = 3.5 gives 3 again.
    const double i = std::floor(static_cast<double>(v) * 15.0 + 0.5);
    // clamp lets NaN through, and converting NaN to int is undefined, so NaN is handled
    // separately.
    return std::isnan(i) ? 0 : static_cast<int>(std::clamp(i, -1000.0, 1000.0));
}

// An age of 1 is the start of the note: it gives offset 0, and age 3 with blocks of 256 gives 512.
// The product is formed in 64 bits and then limited, so a very old note stays at the int maximum
// and does not wrap.
int SampleOffset(int age, int blockLength) noexcept
{
    const long long offset = (static_cast<long long>(age) - 1) * blockLength;
    return static_cast<int>(
        std::clamp<long long>(offset, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void Controller(juce::MidiBuffer& out, int channel, int number, int value)
{
    // 0xB0 is the control change status, and its low four bits hold the channel counted from 0, so
    // channel 16 sends 0xBF.
    const juce::uint8 bytes[3] = {static_cast<juce::uint8>(0xB0 | (channel - 1)), static_cast<juce::uint8>(number),
                                  static_cast<juce::uint8>(value & 0x7F)};
    // Everything is placed at sample 0. JUCE keeps events with equal times in the order they were
    // added, which the parameter sequences below depend on.
    out.addEvent(bytes, 3, 0);
}

// A registered-parameter message: parameter number LSB, MSB (always 0 here), then the value.
void RegisteredParameter(juce::MidiBuffer& out, int channel, int parameter, int value)
{
    // The order matters: controller 6 sets whichever parameter controllers 100 and 101 selected
    // last.
    Controller(out, channel, 100, parameter);
    Controller(out, channel, 101, 0);
    Controller(out, channel, 6, value);
}

} // namespace

// ---- knob widget

void AbstractMIDIOutputModule::KnobWidget::Draw(const ParameterSlot* slots, int index, SecretTexture* texture,
                                                const HostSettings* skin) const
{
    if (texture == nullptr || slots == nullptr)
        return;
    texture->ClearLayers();
    const SkinRecord record = ToSkinRecord(SkinOrDefaults(skin));
    const ParameterSlot& slot = slots[index];
    if (slot.type == SlotType::Cable)
        texture->PaintRoundToggle(false, 0, record, label.c_str());
    else
        texture->PaintKnob(true, record, label.c_str(), nullptr, 0, ParameterSlot::Evaluate(&slot, EngineBeat()));
}

// ---- processor

AbstractMIDIOutputModule::AbstractProcessor::AbstractProcessor(const ParameterSlot* slots_) : slots(slots_)
{
    for (std::atomic<int>& b : knobBindings)
        b.store(kUnbound);
    // The sources follow consecutive slots starting at kVelocitySlot, and Process passes them to
    // the renderer in this order.
    for (std::size_t i = 0; i < sources.size(); ++i)
        sources[i] = GridMidiSlot(slots != nullptr ? &slots[kVelocitySlot + i] : nullptr);
    for (std::size_t k = 0; k < knobSlots.size(); ++k)
        knobSlots[k] = GridMidiSlot(slots != nullptr ? &slots[kFirstKnobSlot + k] : nullptr);
    // Space is reserved up front so that adding events during Process does not normally allocate
    // on the audio thread.
    output.ensureSize(kOutputBytes);
}

TidewellFrame* AbstractMIDIOutputModule::AbstractProcessor::SetFrame(const TidewellFrame* frame)
{
    // The caller may pass back the pointer this method returned, in which case there is nothing to
    // copy. A null frame keeps the stored one, which Process then renders again.
    if (frame != nullptr && frame != &current)
        AssignFrame(current, *frame);
    return &current;
}

int AbstractMIDIOutputModule::AbstractProcessor::LegacyChannel() const noexcept
{
    // Without a slot row the value is 0, which makes this channel 1.
    const float v = slots != nullptr ? ParameterSlot::Evaluate(&slots[kChannelSlot], EngineBeat()) : 0.0f;
    return ChannelIndex(v) + 1;
}

void AbstractMIDIOutputModule::AbstractProcessor::AppendResetBurst(bool mpeForm, int range)
{
    // Controller 120 is all sound off and 121 is reset all controllers. They go to all 16 channels
    // because the old settings may have left notes on any of them.
    for (int c = 1; c <= 16; ++c)
        Controller(output, c, 120, 0);
    for (int c = 1; c <= 16; ++c)
        Controller(output, c, 121, 0);
    // Both MPE zones cleared first, so that a receiver left in MPE mode leaves it.
    RegisteredParameter(output, 1, 6, 0);
    // Registered parameter 6 configures MPE. Channel 1 is the master of the lower zone and channel
    // 16 of the upper, and a size of 0 switches a zone off.
    RegisteredParameter(output, 16, 6, 0);
    if (mpeForm)
    {
        RegisteredParameter(output, 1, 6, 8);     // lower zone of eight member channels
        RegisteredParameter(output, 2, 0, range); // bend range of the member channels
        RegisteredParameter(output, 1, 0, 2);     // bend range of the master channel
        return;
    }
    // Parameter 0 is the pitch bend range, with semitones in controller 6 and cents in controller
    // 38.
    Controller(output, 1, 101, 0);
    Controller(output, 1, 100, 0);
    Controller(output, 1, 6, range);
    Controller(output, 1, 38, 0);
    // With parameter 127/127 selected, a later data entry message cannot alter the bend range by
    // accident.
    Controller(output, 1, 101, 127); // no parameter selected
    Controller(output, 1, 100, 127);
}

TidewellFrame* AbstractMIDIOutputModule::AbstractProcessor::Process(SignalValue* audio, TidewellFrame*,
                                                                    const TransportState& transport)
{
    current.sourceFlags = 2;

    // Each atomic is loaded once, so a setting keeps one value for the whole block even if the
    // panel changes it meanwhile.
    const bool mpeNow = mpe.load();
    const bool multiNow = multiChannel.load();
    // The channel slot plays no part in MPE and multi-channel form. Holding the value at 0 there
    // keeps movements of that slot from causing resets.
    const int legacyChannel = mpeNow || multiNow ? 0 : LegacyChannel();
    const int range = bendRange.load();
    const int pressure = pressureMode.load();

    // Compares a setting with its value in the last block. It raises a flag and does not write the
    // burst itself, so several changes in one block still produce a single burst.
    const auto changed = [this](auto& last, auto now) {
        if (last == now)
            return;
        last = now;
        current.noteCount = 0; // every sounding note ends in this block
        resetPending.store(true);
    };
    changed(lastMpe, mpeNow);
    changed(lastMultiChannel, multiNow);
    changed(lastLegacyChannel, legacyChannel);
    // The pressure mode is not compared, so changing it neither ends notes nor sends a reset.
    changed(lastBendRange, range);

    // Knobs bound to controllers are packed to the front in knob order. Once the array is full,
    // further knobs are left out, and entries not filled keep their zero-initialised state.
    MidiKnobs rendererKnobs{};
    std::size_t taken = 0;
    for (int k = 0; k < kKnobs && taken < rendererKnobs.size(); ++k)
    {
        const int binding = knobBindings[static_cast<std::size_t>(k)].load();
        if (IsControllerBinding(binding))
            rendererKnobs[taken++] = {-binding, knobSlots[static_cast<std::size_t>(k)].Get()};
    }

    // Must come before the burst, which would otherwise be erased along with the last block's
    // events.
    output.clear();
    // exchange reads and clears the flag in one step, so a request raised after this point is kept
    // for the next block.
    if (resetPending.exchange(false))
        AppendResetBurst(mpeNow, range);

    RenderFrameToMidi(current, previous, noteMap, range, pressure, output, static_cast<double>(sampleRate),
                      static_cast<float>(transport.beatClock), mpeNow, multiNow, legacyChannel,
                      audio != nullptr ? audio->count : kBlock, sources[0].Get(), sources[1].Get(), sources[2].Get(),
                      sources[3].Get(), rendererKnobs, &cache);
    // This has to follow rendering, which needs both frames. What was current now serves as the
    // previous frame of the next block.
    AssignFrame(previous, current);
    return &current;
}

// ---- selectors

int AbstractMIDIOutputModule::FormatSelector::GetItemCount() { return static_cast<int>(kMidiFormNames.size()); }

std::string AbstractMIDIOutputModule::FormatSelector::GetItemName(int index)
{
    return index >= 0 && index < GetItemCount() ? kMidiFormNames[static_cast<std::size_t>(index)] : "";
}

void AbstractMIDIOutputModule::FormatSelector::Select(int index)
{
    module->api.DisconnectSlot(0, kChannelSlot, 0);
    // Entry 0 clears both flags, entry 1 sets only multiChannel and entry 2 sets both. GetCurrent
    // therefore has to test mpe first.
    module->processor->mpe.exchange(index == 2);
    module->processor->multiChannel.exchange(index > 0);
}

int AbstractMIDIOutputModule::FormatSelector::GetCurrent()
{
    return module->processor->mpe.load() ? 2 : module->processor->multiChannel.load() ? 1 : 0;
}

std::string AbstractMIDIOutputModule::ChannelSelector::GetItemName(int index)
{
    return "CHANNEL " + std::to_string(index + 1);
}

void AbstractMIDIOutputModule::ChannelSelector::Select(int index)
{
    // Disconnecting comes first so that the slot type read below is the one left after the cable
    // is gone.
    module->api.DisconnectSlot(0, kChannelSlot, 0);
    if (module->editRow != nullptr)
        module->SetSlotValue(kChannelSlot, module->editRow[kChannelSlot].type,
                             std::clamp(static_cast<float>(index) / 15.0f, 0.0f, 1.0f));
}

int AbstractMIDIOutputModule::AftertouchSelector::GetItemCount() { return static_cast<int>(std::size(kPressureItems)); }

std::string AbstractMIDIOutputModule::AftertouchSelector::GetItemName(int index)
{
    return index >= 0 && index < GetItemCount() ? kPressureItems[index] : "-";
}

void AbstractMIDIOutputModule::AftertouchSelector::Select(int index)
{
    // The list position itself is the mode handed to the renderer, so reordering kPressureItems
    // would change what each entry does.
    module->processor->pressureMode.exchange(index);
}

int AbstractMIDIOutputModule::AftertouchSelector::GetCurrent() { return module->processor->pressureMode.load(); }

int AbstractMIDIOutputModule::BendRangeSelector::GetItemCount() { return static_cast<int>(kBendRanges.size()); }

std::string AbstractMIDIOutputModule::BendRangeSelector::GetItemName(int index)
{
    return index >= 0 && index < GetItemCount() ? kBendRangeItems[index] : "-";
}

void AbstractMIDIOutputModule::BendRangeSelector::Select(int index)
{
    // The range is stored in semitones, not as a list position, so Process can send it as it is
    // and GetCurrent has to search for it. An index outside the list changes nothing.
    if (index >= 0 && index < GetItemCount())
        module->processor->bendRange.exchange(kBendRanges[static_cast<std::size_t>(index)]);
}

int AbstractMIDIOutputModule::BendRangeSelector::GetCurrent()
{
    const auto it = std::find(kBendRanges.begin(), kBendRanges.end(), module->processor->bendRange.load());
    // A stored range that is not in the table is shown as the first entry.
    return it == kBendRanges.end() ? 0 : static_cast<int>(it - kBendRanges.begin());
}

// ---- module

AbstractMIDIOutputModule::AbstractMIDIOutputModule(ModuleAPI& api_, TidewellEngine& engine_, bool channelRows)
    : TidewellModule(api_, 2), engine(engine_), showChannelRows(channelRows),
      dividerTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      bendRangeTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      pressureTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      formatTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      channelTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      logoTexture(api_.NewTexture(SecretTexture::kDrawnTexture)), panelWidth(channelRows ? 4 : 2),
      processor(std::make_unique<AbstractProcessor>(audioRow))
{
    // Reserved like the processor's buffer, because ProcessAudio refills it in every block.
    returnedMidi.ensureSize(kOutputBytes);

    // The defaults go into editRow, the row the panel works on, whereas the processor was built on
    // audioRow.
    if (editRow != nullptr)
    {
        // IsBypassed treats values below 0.5 as off, so 1 starts the module switched on. The
        // channel value of 0 below stands for channel 1.
        SetSlotValue(kOnSlot, editRow[kOnSlot].type, 1.0f);
        SetSlotValue(kChannelSlot, editRow[kChannelSlot].type, 0.0f);
        for (int slot = kVelocitySlot; slot <= kBrightnessSlot; ++slot)
            ResetSourceSlot(slot);
        SetSlotValue(kPitchSlot, editRow[kPitchSlot].type, 0.5f);
        for (int slot = 6; slot <= 9; ++slot)
            SetSlotValue(slot, editRow[slot].type, 0.0f);
    }
    api.SetSlotControlKind(0, kOnSlot, kToggleKind);
    for (int slot = 1; slot <= kLastKindSlot; ++slot)
        api.SetSlotControlKind(0, slot, kSelectorKind);

    const HostSettings& skin = SkinOrDefaults(GetSkin());
    // Both tints are offsets from the skin's background level, so they follow the skin: the
    // divider lies slightly below it and the logo above it.
    const float background = skin.styleLevels[2];
    if (dividerTexture != nullptr)
        dividerTexture->PaintBox({0, 0, 1, 1}, 0.0f, 0.0f, background - (skin.flatStyle != 0 ? 0.025f : 0.05f));
    if (logoTexture != nullptr)
        logoTexture->DrawLogo(2, 0.0f, 0.0f, 1.0f, 1.0f, background + 0.1f);
}

AbstractMIDIOutputModule::~AbstractMIDIOutputModule() = default;

void AbstractMIDIOutputModule::ResetSourceSlot(int slot)
{
    if (editRow == nullptr || slot < kVelocitySlot || slot > kBrightnessSlot)
        return;
    ParameterSlot source; // no cable, no children
    // The guard above leaves three possible slots, so the last case can only be the brightness
    // slot.
    source.type = slot == kVelocitySlot   ? SlotType::Strike
                  : slot == kPressureSlot ? SlotType::Pressure
                                          : SlotType::Brightness;
    source.a = 0.5f;
    source.t1 = 0.25f;
    source.b = 0.0f;
    source.t2 = 0.5f;
    source.c = 0.5f;
    source.t3 = 1.0f;
    source.d = 0.15f;
    if (slot == kBrightnessSlot)
        source.StoreValue(0.0f); // controller 74 off until its value is raised
    // The whole slot is replaced, so nothing of its former type or connections remains.
    editRow[slot] = source;
}

void AbstractMIDIOutputModule::AssignKnob(int k, int binding, const std::string& label, float value)
{
    // A negative binding or a knob beyond either limit changes nothing, and EndKnobAssignment is
    // not called in that case.
    if (binding < 0 || k < 0 || k >= std::min(KnobLimit(), kKnobs))
        return;
    // The widget has to be replaced before the redraw below, because DrawSlot takes the label from
    // it.
    knobs[k] = std::make_unique<KnobWidget>(label);
    processor->knobBindings[static_cast<std::size_t>(k)].exchange(binding);
    const int slot = kFirstKnobSlot + k;
    if (editRow != nullptr)
        SetSlotValue(slot, editRow[slot].type, value);
    if (SecretTexture* texture = slotTextures[slot])
    {
        texture->ClearLayers();
        DrawSlot(slot, texture, false);
    }
    EndKnobAssignment();
}

void AbstractMIDIOutputModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const float x = area.x, y = area.y, w = area.w, h = area.h;
    const float beat = static_cast<float>(api.GetTransport().beatClock);

    // The displayed values are evaluated for observedNote, the note ObserveFrame picked last, so
    // they follow the playing and not just the stored settings.
    if (editRow != nullptr)
        for (int i = 0; i < kDisplayedSlots; ++i)
        {
            const ParameterSlot& slot = editRow[kFirstDisplayedSlot + i];
            float v = 0.0f;
            if (slot.type == SlotType::Absent ||
                !EvaluateSlot(&slot, &observedNote, &v, 1, SampleOffset(observedNote.age, kBlock),
                              static_cast<float>(sampleRate), beat))
                v = 0.0f;
            // An absent slot or a failed evaluation shows 0, whatever the call may have left in v.
            displayedValues[i] = v;
        }

    const int n = static_cast<int>(GetPanelStyle().width);
    // Plain names rather than a structured binding: clang-tidy's clang cannot capture those.
    const std::pair<float, float> columns = n == 2   ? std::pair{0.5f, 0.5f}
                                            : n == 3 ? std::pair{0.66f, 0.33f}
                                            : n == 4 ? std::pair{0.75f, 0.25f}
                                                     : std::pair{0.5f, 0.25f};
    // c is the left edge of the selector column and f its width, both as fractions of the panel.
    // At width 4 the column is the last quarter, starting at 0.75.
    const float c = columns.first;
    const float f = columns.second;
    const HostSettings* skin = GetSkin();
    float rowY = y + 0.11f * h;
    // Each call hands out one row and moves down, so the order of the blocks below is the order on
    // screen and a hidden row leaves no hole. Rows are 0.1 high in steps of 0.11, which leaves a
    // gap of 0.01.
    const auto nextRow = [&] {
        const SpriteEntry row = Box(x + c * w, rowY, f * w, 0.1f * h);
        rowY += 0.11f * h;
        return row;
    };

    if (showFormatRow)
        DrawSelectorWheel(formatSelector, api, nextRow(), formatTexture, mouse, skin, -1);
    if (showChannelRows && processor->IsLegacy())
    {
        // The rectangle is kept because it is needed twice; a second nextRow() call would move the
        // wheel away from its registered control.
        const SpriteEntry row = nextRow();
        const float channelValue =
            editRow != nullptr ? ParameterSlot::Evaluate(&editRow[kChannelSlot], EngineBeat()) : 0.0f;
        api.RegisterSlotControl(0, kChannelSlot, row);
        DrawSelectorWheel(channelSelector, api, row, channelTexture, mouse, skin, ChannelIndex(channelValue));
    }
    if (showPressureAndBendRows)
    {
        DrawSelectorWheel(aftertouchSelector, api, nextRow(), pressureTexture, mouse, skin, -1);
        DrawSelectorWheel(bendRangeSelector, api, nextRow(), bendRangeTexture, mouse, skin, -1);
        api.AddTextureSpriteIn(0.0f, 0.0f, Box(x + 0.75f * w, rowY, 0.25f * w, 0.18f * h), logoTexture);
    }

    if (showFormatRow && showChannelRows)
        for (int slot = kVelocitySlot; slot <= kBrightnessSlot; ++slot)
        {
            // The three source slots are stacked in the left column, each 0.22 high: their tops
            // lie at 0.11, 0.33 and 0.55 of the panel height.
            const SpriteEntry place =
                api.MakeSprite(0.0f, 0.11f + 0.22f * static_cast<float>(slot - kVelocitySlot), f, 0.22f, 0.0f, area);
            api.RegisterSlotControl(0, slot, place);
            // If the drag handler returns true and the slot's type is Plain, the slot is set up
            // again as a note source with its default settings.
            if (editRow != nullptr && HandleKnobDrag(api, place, slot, editRow[slot], mouse) &&
                editRow[slot].type == SlotType::Plain)
                ResetSourceSlot(slot);
            // displayedValues begins at kFirstDisplayedSlot, hence the subtraction.
            api.AddTextureSpriteIn(1.0f, displayedValues[slot - kFirstDisplayedSlot], place, slotTextures[slot]);
        }

    if (n == 4)
        for (const float at : {0.2425f, 0.75f})
            api.AddTextureSpriteIn(0.0f, 0.0f, Box(x + at * w, y + 0.11f * h, 0.0075f * w, 0.88f * h), dividerTexture);
}

void AbstractMIDIOutputModule::ObserveFrame(TidewellFrame* frame)
{
    if (frame != nullptr)
        observedNote = LoudestNote(*frame);
}

NoteRecord AbstractMIDIOutputModule::LoudestNote(const TidewellFrame& frame) noexcept
{
    // The count is limited to the array size before it is used as a loop bound.
    const int count = std::clamp<int>(frame.noteCount, 0, TidewellFrame::kMaxNotes);
    int best = -1;
    float bestPressure = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float p = std::max(frame.notes[i].levelRing.Latest(), 1.0f);
        // The first note is taken whatever its value, and equal values keep the earlier note. A
        // frame without notes returns a default record.
        if (best < 0 || p > bestPressure)
        {
            best = i;
            bestPressure = p;
        }
    }
    return best >= 0 ? frame.notes[best] : NoteRecord{};
}

bool AbstractMIDIOutputModule::IsBypassed()
{
    // Without an edit row there is no switch to read, and the module counts as active.
    return editRow != nullptr && ParameterSlot::Evaluate(&editRow[kOnSlot], EngineBeat()) < 0.5f;
}

void AbstractMIDIOutputModule::Prepare(int, int rate, int)
{
    // Both copies of the rate must be set: the panel evaluates slots with this one, and the
    // processor renders with its own.
    sampleRate = static_cast<double>(rate);
    processor->sampleRate = rate;
}

// The result points to the processor's own copy, not to the caller's frame.
TidewellFrame* AbstractMIDIOutputModule::ProcessFrame(TidewellFrame* frame) { return processor->SetFrame(frame); }

TidewellFrame* AbstractMIDIOutputModule::ProcessAudio(SignalValue* audio, TidewellFrame* frame)
{
    const TransportState transport = api.GetTransport();
    // Process does not use the frame passed here but renders the copy stored by ProcessFrame, so
    // ProcessFrame has to run first for new notes to be heard in this block.
    TidewellFrame* rendered = processor->Process(audio, frame, transport);
    // Emptied first, so that after DeliverMidi it holds nothing from an earlier block.
    returnedMidi.clear();
    DeliverMidi(audio, rendered, processor->output, returnedMidi);
    return rendered;
}

void AbstractMIDIOutputModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr || editRow == nullptr || index < 0 || index >= kRowSlots)
        return;
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(GetSkin()));
    const std::uint8_t lit = highlighted ? 1 : 0;
    const bool cabled = editRow[index].type == SlotType::Cable;
    // The knob face shows the stored value a. The moving, evaluated value is supplied separately
    // by DrawPanel when it places the texture.
    const auto knobOrToggle = [&](const char* label) {
        if (cabled)
            texture->PaintRoundToggle(highlighted, 0, skin, label);
        else
            texture->PaintKnob(highlighted, skin, label, nullptr, 0, editRow[index].a);
    };

    if (index == kOnSlot)
    {
        if (cabled)
            texture->PaintRoundToggle(highlighted, 0, skin, nullptr);
        else
            texture->PaintSocket(' ', false, lit, skin);
    }
    else if (index == kChannelSlot)
        texture->PaintSocket('S', false, lit, skin);
    else if (index >= kVelocitySlot && index <= kPitchSlot)
        knobOrToggle(kSourceLabels[index - kVelocitySlot]);
    else if (index >= 6 && index <= 8)
        texture->PaintRoundToggle(highlighted, 0, skin, nullptr);
    else if (index >= kFirstKnobSlot && index < kFirstKnobSlot + kKnobs)
    {
        // A knob position without an assigned widget is left undrawn.
        if (const KnobWidget* knob = knobs[index - kFirstKnobSlot].get())
            knob->Draw(editRow, index, texture, GetSkin());
    }
    else
        knobOrToggle(nullptr);
}

PanelStyle AbstractMIDIOutputModule::GetPanelStyle()
{
    PanelStyle style;
    // DrawPanel reads this width back to choose its column layout, so panelWidth sets both the
    // size and the arrangement.
    style.width = static_cast<float>(panelWidth);
    style.colour = 0xff000000;
    return style;
}

} // namespace ambrin
