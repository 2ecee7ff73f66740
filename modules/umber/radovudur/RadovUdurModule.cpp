/*
 * Connects the seven slots of a rack module to a GainProcessor and draws its panel. Edits and
 * loaded state land in the slots first; SetNormalised then carries them to the processor at
 * construction, in Prepare and during a knob drag. The user-interface side reaches the processor
 * through WithNewest, while ProcessAudio takes it with Adopt, so a processor for a new rate must
 * be fully prepared before Publish. The response curve is recomputed on the first panel draw and
 * when a knob of the upper row moves.
 */
#include "modules/umber/radovudur/RadovUdurModule.h"

#include "modules/effects/dsp/SlotValues.h"
#include "modules/umber/radovudur/RadovUdurState.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace RadovUdur {

namespace {

// The knobs that shape the drawn response: dragging one of these refreshes the curve, dragging one
// of the lower row does not. DrawPanelWith passes the row lengths as literals 4 and 3, so they
// have to change together with these arrays.
constexpr int kUpperRow[] = {GainProcessor::kLow, GainProcessor::kAmount, GainProcessor::kMid, GainProcessor::kHigh};
constexpr int kLowerRow[] = {GainProcessor::kGain, GainProcessor::kNoisegate, GainProcessor::kOverdrive};

// Gives 0 when the engine reports no settings; the constructor then installs no processor and the
// first Prepare with a positive rate builds it.
int EngineRate(ModuleAPI& api)
{
    int rate = 0, block = 0, hostBlock = 0, buffered = 0;
    return api.GetAudioSettings(&rate, &block, &hostBlock, &buffered) ? rate : 0;
}

// These three slots hold note numbers, which ValueTextOf shows in Hz; the other slots are shown in
// dB.
bool IsNoteSlot(int slot) noexcept
{
    return slot == GainProcessor::kLow || slot == GainProcessor::kMid || slot == GainProcessor::kHigh;
}

// The parameter's text at its current value, as the framework writes it.
juce::String ParameterText(const GainProcessor& processor, int index)
{
    const juce::RangedAudioParameter& p = processor.ParameterAt(index);
    return p.getText(p.getValue(), 20);
}

} // namespace

RadovUdurModule::RadovUdurModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    if (const int rate = EngineRate(api_); rate > 0)
        processors.Install(std::make_unique<GainProcessor>(rate));
    for (SecretTexture*& texture : textures)
        texture = api.NewTexture(1);
    // Defaults go in before the saved state is loaded, so a slot whose key is absent from the
    // state keeps its default. Slots of type Source are left alone, here and in LoadBinaryState.
    if (editRow != nullptr)
        for (int slot = 0; slot < kSlots; ++slot)
            if (editRow[slot].type != SlotType::Source)
                SetSlotValue(slot, editRow[slot].type, kDefaults[slot]);
    LoadModuleState(*this, state);
    // Not yet shared with the audio thread: its parameters follow the slots from the start.
    processors.WithNewest([&](GainProcessor* processor) {
        if (processor != nullptr)
            for (int slot = 0; slot < kSlots; ++slot)
                processor->SetNormalised(slot, EditValue(slot));
    });
}

RadovUdurModule::~RadovUdurModule() = default;

float RadovUdurModule::EditValue(int slot) const noexcept { return FiniteSlotValue(editRow, slot); }

float RadovUdurModule::AudioValue(int slot) const noexcept { return FiniteSlotValue(audioRow, slot); }

void RadovUdurModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    const SkinRecord record = PainterSkin(GetSkin());
    if (namePlateTexture != nullptr)
        namePlateTexture->FillGrey(0.025f, 0.5f, 0.95f, 0.5f, 0.0f, 0.0f, record.backgroundLevel * 0.5f);
    if (bodyTexture != nullptr)
        bodyTexture->FillGrey(0.025f, 0.0f, 0.95f, 0.29f, 0.0f, 0.0f, record.backgroundLevel * 0.5f);
    // One flat tile at the text level; DrawPanelWith stretches it into the marker lines.
    if (SecretTexture* marker = MarkerTexture())
    {
        marker->ClearLayers();
        marker->PaintLevelRect({0.0f, 0.0f, 1.0f, 1.0f}, record.textLevel);
    }
}

PanelStyle RadovUdurModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 3.0f;
    style.colour = 0xff000000;
    return style;
}

// The key strings are the saved format: LoadState finds a slot by the same text, so renaming a key
// orphans the values stored under it.
bool RadovUdurModule::SaveState(StateTextOutput& output, FileTree*)
{
    for (int slot = 0; slot < kSlots; ++slot)
        SaveSlotState(output, kKeys[slot], slot);
    return true;
}

bool RadovUdurModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    // Matching by key makes the order of the children irrelevant. Unknown keys are skipped, and of
    // two children with one key the later is loaded last.
    for (const auto& child : data.stateTree->children)
        for (int slot = 0; slot < kSlots; ++slot)
            if (child->text == kKeys[slot])
                LoadSlotState(child.get(), slot, ParameterSlot{});
    return true;
}

bool RadovUdurModule::LoadBinaryState(const void* data, int size)
{
    std::array<float, kSlots> values{};
    bool setsSlots = false;
    // A refused block leaves the slots as they were. An accepted one may still carry no slot
    // values, which setsSlots tells.
    if (!ReadModuleState(data, size, values, setsSlots))
        return false;
    if (setsSlots && editRow != nullptr)
        for (int slot = 0; slot < kSlots; ++slot)
            if (editRow[slot].type != SlotType::Source)
                SetSlotValue(slot, editRow[slot].type, values[static_cast<std::size_t>(slot)]);
    return true;
}

void RadovUdurModule::PrepareProcessor(GainProcessor& processor) noexcept
{
    // States are cleared before the framework's prepare call, and the slots are written after it,
    // so the processor ends up with the patch as currently edited.
    processor.ResetState();
    processor.setRateAndBufferSizeDetails(processor.Rate(), blockSize.load());
    processor.prepareToPlay(processor.Rate(), blockSize.load());
    for (int slot = 0; slot < kSlots; ++slot)
        processor.SetNormalised(slot, EditValue(slot)); // off the audio thread: the edit side holds the patch
    // Set last, because ProcessAudio passes blocks through unchanged while it is false.
    processor.modulePrepared = true;
}

void RadovUdurModule::Prepare(int, int rate, int blockLength)
{
    // Stored before the processor is dealt with: from here on ProcessAudio rejects a processor
    // built for another rate, so blocks pass unprocessed until the matching one is adopted. A rate
    // of 0 or less stops processing altogether.
    sampleRate = rate;
    blockSize = blockLength;
    if (rate <= 0)
        return;
    // A processor's rate is fixed at construction, so reuse needs an exact match. Going from 44100
    // to 48000 returns false here and a new one is built below; a repeated 48000 prepares the
    // existing one in place.
    const bool reset = processors.WithNewest([&](GainProcessor* newest) {
        if (newest == nullptr || newest->Rate() != rate)
            return false;
        PrepareProcessor(*newest);
        return true;
    });
    if (reset)
        return;
    // Built and prepared while still private to this call, so the audio thread cannot adopt it
    // half ready.
    auto built = std::make_unique<GainProcessor>(rate);
    PrepareProcessor(*built);
    processors.Publish(std::move(built));
}

// Works in place on the stereo block and hands the frame back on every path, whether or not the
// chain ran.
TidewellFrame* RadovUdurModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    StereoBlock* stereo = value->ToStereo();
    const int rate = sampleRate.load(std::memory_order_relaxed);
    if (stereo == nullptr || rate <= 0)
        return frame;
    GainProcessor* processor = processors.Adopt();
    // Prepared off the audio thread; until then (or for another rate) the block passes.
    if (processor == nullptr || processor->Rate() != rate || !processor->modulePrepared)
        return frame;
    // modulePrepared says that the module did its part; IsPrepared is the processor's own flag,
    // which RunChain requires.
    if (processor->IsPrepared())
        processor->RunChain(*stereo, ClampSignalCount(value->count));
    return frame;
}

void RadovUdurModule::UpdateResponseCurve(GainProcessor& processor)
{
    ++curveUpdates;
    // The notes are parsed back from the parameters' text, so the curve uses the numbers the
    // framework displays. The mid gain stays normalised because UpdateCurve converts it itself:
    // 0.75 becomes 10 dB.
    const double low = ParameterText(processor, GainProcessor::kLow).getDoubleValue();
    const double mid = ParameterText(processor, GainProcessor::kMid).getDoubleValue();
    const double high = ParameterText(processor, GainProcessor::kHigh).getDoubleValue();
    const float amount = processor.ParameterAt(GainProcessor::kAmount).getValue();
    // Before the first Prepare the module's rate is still 0, so the processor's own rate lets the
    // curve be drawn.
    const int rate = sampleRate.load() > 0 ? sampleRate.load() : processor.Rate();
    UpdateCurve(curve, rate, low, mid, high, amount);
}

std::string RadovUdurModule::ValueText(int slot) const
{
    // Enters the hand-over itself. DrawSlot is already inside WithNewest when it needs the text,
    // so it calls ValueTextOf directly rather than entering twice.
    return processors.WithNewest(
        [&](GainProcessor* processor) { return processor != nullptr ? ValueTextOf(*processor, slot) : std::string(); });
}

std::string RadovUdurModule::ValueTextOf(const GainProcessor& processor, int slot)
{
    if (slot < 0 || slot >= kSlots)
        return {};
    const juce::String text = ParameterText(processor, slot);
    // Decimals are cut off, not rounded: "-3.7" becomes "-3dB".
    const juce::String whole = text.containsChar('.') ? text.upToFirstOccurrenceOf(".", false, false) : text;
    if (!IsNoteSlot(slot))
        return (whole + "dB").toStdString();
    const double n = whole.getDoubleValue();
    // Rounded to the nearest whole Hz: note 40 gives about 82.4 and shows "82Hz".
    const long hz = static_cast<long>(std::floor(6.875 * std::pow(2.0, (n + 3.0) / 12.0) + 0.5));
    return std::to_string(hz) + "Hz";
}

void RadovUdurModule::DrawKnobRow(const SpriteEntry& row, const int* slots, int count, GainProcessor& processor,
                                  InputSnapshot& mouse, bool updatesCurve)
{
    const float columnWidth = 1.0f / static_cast<float>(count);
    for (int i = 0; i < count; ++i)
    {
        const int slot = slots[i];
        const float shade = processor.ParameterAt(slot).getValue();
        const SpriteEntry column =
            api.MakeSprite(static_cast<float>(i) * columnWidth, 0.0f, columnWidth, 1.0f, 0.0f, row);
        // The dragged value is pushed to the processor at once, so it takes effect without another
        // Prepare. The caller must have checked editRow for null, as DrawPanel does.
        if (HandleKnobDrag(api, column, slot, editRow[slot], mouse))
        {
            processor.SetNormalised(slot, EditValue(slot));
            if (updatesCurve)
                UpdateResponseCurve(processor);
        }
        if (SecretTexture* texture = slotTextures[slot])
            api.AddTextureSpriteIn(1.0f, shade, column, texture);
    }
}

void RadovUdurModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    // Under the hand-over's builder lock for the whole panel: a processor the audio thread
    // replaces meanwhile is not freed before it ends.
    processors.WithNewest([&](GainProcessor* processor) {
        if (processor != nullptr && editRow != nullptr)
            DrawPanelWith(*processor, area, mouse);
    });
}

void RadovUdurModule::DrawPanelWith(GainProcessor& processor, const SpriteEntry& area, InputSnapshot& mouse)
{
    // Starts true, so the first draw with a processor fills the curve before it is shown.
    if (curveDirty)
    {
        UpdateResponseCurve(processor);
        curveDirty = false;
    }
    DrawKnobRow(api.MakeSprite(0.0f, 0.44f, 1.0f, 0.22f, 0.0f, area), kUpperRow, 4, processor, mouse, true);
    DrawKnobRow(api.MakeSprite(0.02f, 0.77f, 0.96f, 0.22f, 0.0f, area), kLowerRow, 3, processor, mouse, false);

    const SpriteEntry curveArea = api.MakeSprite(0.025f, 0.11f, 0.95f, 0.33f, 0.0f, area);
    if (SecretTexture* marker = MarkerTexture())
    {
        auto line = [&](float x, float y, float w, float h) {
            api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(x, y, w, h, 0.0f, curveArea), marker);
        };
        // The low-cut note goes down to 14, which gives (14 - 20) / 120 = -0.05, left of the curve
        // area. The mid and high notes start at 40 and 69, so their markers need no such test.
        if (curve.lowMarker > 0.0f)
            line(curve.lowMarker, 0.0f, 0.009f, 1.0f);
        line(curve.midMarker, 0.0f, 0.009f, 1.0f);
        line(curve.highMarker, 0.0f, 0.009f, 1.0f);
        line(0.0f, curve.midHeight, 1.0f, 0.018f);
    }
    // 120 is also the number of notes the markers divide by, which keeps curve and markers on one
    // scale. The last four points shown, 116 to 119, stay at 1.0.
    api.AddCurve(0.05f, 0.0f, 1.0f, curveArea, curve.values.data(), 120);
}

void RadovUdurModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    // Indices 0 to 6 are knobs, 7 is a socket and higher ones go to the base class. A negative
    // index is not allowed, since it would be used directly on the key and parameter arrays.
    if (index > 7)
    {
        TidewellModule::DrawSlot(index, texture, highlighted);
        return;
    }
    if (texture == nullptr)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    if (index == 7)
    {
        texture->PaintSocket('A', false, highlighted ? 1 : 0, record);
        return;
    }
    // Both texts are copied into strings while the processor is held, so they remain valid for
    // painting afterwards. Without a processor the slot's key serves as label and no value is
    // shown.
    const auto [label, value] = processors.WithNewest([&](GainProcessor* processor) {
        if (processor == nullptr)
            return std::pair<std::string, std::string>(kKeys[index], {});
        return std::pair<std::string, std::string>(processor->ParameterAt(index).getName(20).toStdString(),
                                                   ValueTextOf(*processor, index));
    });
    texture->PaintKnob(highlighted, record, label.c_str(), value.empty() ? nullptr : value.c_str(), 0,
                       EditValue(index));
}

} // namespace RadovUdur

// Creates the module and gives its raw pointer to the module member; after release, nothing in
// this constructor deletes it.
RadovUdurProcessor::RadovUdurProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "RadovUdur", "RadovUdur", hostIndex)
{
    module = std::make_unique<RadovUdur::RadovUdurModule>(api, state).release();
}

} // namespace ambrin
