/*
 * Runs one mono unit per channel over the signal, either replacing it or mixing with the dry
 * sound. BuildUnits completes a set of units before publishing it; the processing functions adopt
 * the current set and leave the signal alone while there is none. The panel works from the edit
 * row, and a dragged knob or loaded slot is passed on through SetParameter. ThreeKnobEffect adds
 * labels and saved keys for three slots.
 */
#include "modules/effects/ATKEffect.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "engine/modules/Widgets.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace ambrin {

ATKMonoUnit::~ATKMonoUnit() = default;

ATKEffect::ATKEffect(ModuleAPI& api_) : TidewellModule(api_, 1) {}

ATKEffect::~ATKEffect() = default;

// Null makes BuildUnits return without publishing, so with no units the signal passes unchanged.
std::unique_ptr<ATKUnits> ATKEffect::MakeUnits(int) { return nullptr; }

void ATKEffect::ApplySettings(ATKUnits&) {}

void ATKEffect::BuildUnits(int rate)
{
    sampleRate = rate;
    if (rate < 1)
        return;
    // The newest units at this rate start from silence again in place; otherwise new ones.
    const bool cleared = units.WithNewest([&](ATKUnits* newest) {
        if (newest == nullptr || newest->rate != rate)
            return false;
        for (const auto& unit : newest->channels)
            if (unit != nullptr)
                unit->Build(rate);
        // Follows Build here and in the path below, so the settings go onto freshly built units.
        ApplySettings(*newest);
        return true;
    });
    if (cleared)
        return;
    std::unique_ptr<ATKUnits> fresh = MakeUnits(rate);
    if (fresh == nullptr)
        return;
    fresh->rate = rate;
    for (const auto& unit : fresh->channels)
        if (unit != nullptr)
            unit->Build(rate);
    ApplySettings(*fresh);
    // Comes last, so the audio side can't adopt a set that is half built.
    units.Publish(std::move(fresh));
}

ATKMonoUnit* ATKEffect::Unit(int channel) const
{
    return units.WithNewest([&](ATKUnits* newest) { return newest != nullptr ? newest->Channel(channel) : nullptr; });
}

void ATKEffect::ProcessMix(SignalValue& value, float dry, float wet)
{
    const ATKUnits* current = units.Adopt();
    ATKMonoUnit* left = current != nullptr ? current->Channel(ATKUnits::kLeft) : nullptr;
    if (left == nullptr)
        return;
    const int n = ClampSignalCount(value.count);
    if (value.kind == SignalKind::Mono)
    {
        MonoBlock* mono = value.ToMono();
        float scratch[kSignalBlockSize] = {};
        // The unit writes to a scratch array because the mix below still needs the input: with dry
        // 0.25 and wet 0.75, input 0.8 and unit output 0.4 give 0.2 + 0.3 = 0.5.
        left->Run(mono->samples, scratch, n);
        for (int i = 0; i < n; ++i)
            mono->samples[i] = mono->samples[i] * dry + scratch[i] * wet;
    }
    else if (value.kind == SignalKind::Stereo)
    {
        ATKMonoUnit* right = current->Channel(ATKUnits::kRight);
        // Tested before either unit runs, so a missing right unit leaves both channels and the
        // left unit's state untouched.
        if (right == nullptr)
            return;
        StereoBlock* stereo = value.ToStereo();
        float scratchLeft[kSignalBlockSize] = {};
        float scratchRight[kSignalBlockSize] = {};
        left->Run(stereo->left, scratchLeft, n);
        right->Run(stereo->right, scratchRight, n);
        for (int i = 0; i < n; ++i)
        {
            stereo->left[i] = stereo->left[i] * dry + scratchLeft[i] * wet;
            stereo->right[i] = stereo->right[i] * dry + scratchRight[i] * wet;
        }
    }
}

bool ATKEffect::LoadBinaryState(const void* data, int size)
{
    const int count = GetParameterCount();
    // The data is one float for the version and one per parameter: 3 parameters need 16 bytes.
    // Other sizes are refused.
    if (data == nullptr || size < 5 || size - 4 != 4 * count)
        return false;
    std::vector<float> values(static_cast<std::size_t>(count) + 1);
    std::memcpy(values.data(), data, values.size() * sizeof(float));
    // All values are tested before the first SetParameter, so refused data changes no parameter.
    // The test also keeps NaN away from lround.
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    if (std::lround(values[0]) != GetStateVersion())
        return false;
    for (int i = 0; i < count; ++i)
        SetParameter(i, values[static_cast<std::size_t>(i) + 1]);
    return true;
}

void ATKEffect::Prepare(int, int rate, int)
{
    sampleRate = rate;
    BuildUnits(rate);
}

TidewellFrame* ATKEffect::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    const ATKUnits* current = units.Adopt();
    ATKMonoUnit* left = current != nullptr ? current->Channel(ATKUnits::kLeft) : nullptr;
    if (value == nullptr || left == nullptr)
        return frame;
    const int n = ClampSignalCount(value->count);
    float scratch[kSignalBlockSize] = {};
    // The units decide the format here, where ProcessMix goes by the signal's kind: with a right
    // unit the signal is taken as stereo, otherwise as mono. The output replaces the input in
    // full.
    if (ATKMonoUnit* right = current->Channel(ATKUnits::kRight))
    {
        StereoBlock* stereo = value->ToStereo();
        float scratchRight[kSignalBlockSize] = {};
        left->Run(stereo->left, scratch, n);
        right->Run(stereo->right, scratchRight, n);
        std::memcpy(stereo->left, scratch, sizeof(float) * static_cast<std::size_t>(n));
        std::memcpy(stereo->right, scratchRight, sizeof(float) * static_cast<std::size_t>(n));
    }
    else
    {
        MonoBlock* mono = value->ToMono();
        left->Run(mono->samples, scratch, n);
        std::memcpy(mono->samples, scratch, sizeof(float) * static_cast<std::size_t>(n));
    }
    return frame;
}

float ATKEffect::EditSlotValue(int slot) const noexcept
{
    if (editRow == nullptr || slot < 0 || slot >= kRowSlots)
        return 0.0f;
    const float v = ParameterSlot::Evaluate(&editRow[slot], static_cast<float>(publishedTransport.BeatClock()));
    // A value that is not finite would go on into SetParameter and the knob drawing; 0 stands in
    // for it.
    return std::isfinite(v) ? v : 0.0f;
}

float ATKEffect::AudioSlotValue(int slot) const noexcept
{
    if (audioRow == nullptr || slot < 0 || slot >= kRowSlots)
        return 0.0f;
    const float v = ParameterSlot::Evaluate(&audioRow[slot], static_cast<float>(publishedTransport.BeatClock()));
    return std::isfinite(v) ? v : 0.0f;
}

void ATKEffect::DrawKnobs(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input, std::span<const Knob> knobs)
{
    TidewellModule::DrawPanel(area, mouse, input);
    for (const Knob& knob : knobs)
    {
        const SpriteEntry rect = api.MakeSprite(knob.x, knob.y, knob.w, knob.h, 0.0f, area);
        // HandleKnobDrag comes first because SetParameter is given the slot's value as it stands
        // after the drag.
        if (editRow != nullptr && HandleKnobDrag(api, rect, knob.slot, editRow[knob.slot], mouse))
            SetParameter(knob.slot, EditSlotValue(knob.slot));
        if (SecretTexture* texture = slotTextures[knob.slot])
            api.AddTextureSpriteIn(1.0f, knob.slot == kDryWetSlot ? EditSlotValue(knob.slot) : 0.0f, rect, texture);
        if (knob.slot == kDryWetSlot)
            api.RegisterSlotControl(0, kDryWetSlot, rect);
    }
}

void ATKEffect::PaintEffectKnob(int index, SecretTexture* texture, bool highlighted, const char* label,
                                const char* valueText)
{
    if (texture == nullptr)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    // With a cable in the slot the dry/wet control is drawn as a toggle, without a value.
    if (index == kDryWetSlot && editRow != nullptr && editRow[index].type == SlotType::Cable)
        texture->PaintRoundToggle(highlighted, 0, record, label);
    else
        texture->PaintKnob(highlighted, record, label, valueText, 0, EditSlotValue(index));
}

void ThreeKnobEffect::DrawThreeKnobSlot(int index, SecretTexture* texture, bool highlighted, long depthMs, long rateHz)
{
    if (index >= 8)
    {
        TidewellModule::DrawSlot(index, texture, highlighted);
        return;
    }
    // The temporary string lives until the call returns, so PaintEffectKnob may use the pointer
    // but not keep it.
    if (index == 0)
        PaintEffectKnob(index, texture, highlighted, "DEPTH", (std::to_string(depthMs) + "ms").c_str());
    else if (index == 1)
        PaintEffectKnob(index, texture, highlighted, "RATE", (std::to_string(rateHz) + " Hz").c_str());
    else if (index == kDryWetSlot)
        PaintEffectKnob(index, texture, highlighted, "DRY / WET", nullptr);
}

bool ThreeKnobEffect::SaveState(StateTextOutput& output, FileTree*)
{
    // kStateKeys is indexed by slot here and in LoadState, so reordering the keys would send
    // already saved values to other slots.
    for (int slot = 0; slot < 3; ++slot)
        SaveSlotState(output, kStateKeys[slot], slot);
    return true;
}

bool ThreeKnobEffect::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    // A missing entry leaves its slot alone, and SetParameter follows only a successful load. The
    // result is true even when no entry is found.
    for (int slot = 0; slot < 3; ++slot)
        if (const NotationNode* entry = FindChildNode(data.stateTree, kStateKeys[slot]))
            if (LoadSlotState(entry, slot, ParameterSlot{}))
                SetParameter(slot, EditSlotValue(slot));
    return true;
}

void ThreeKnobEffect::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    DrawKnobs(area, mouse, input, kPanel);
}

void ThreeKnobEffect::WriteSlots(const float (&values)[3])
{
    if (editRow != nullptr)
        for (int slot = 0; slot < 3; ++slot)
            SetSlotValue(slot, editRow[slot].type, values[slot]);
}

std::string DelayTimeText(float seconds)
{
    // Rounded to whole milliseconds before the comparison, so 0.9996 gives 1.0SEC and not 1000MS.
    const long g = std::lround(static_cast<double>(seconds) * 1000.0);
    if (g < 1000)
        return std::to_string(g) + "MS";
    // The tenth is cut off, not rounded: 1.25 seconds is 1250, which gives 1.2SEC.
    return std::to_string(g / 1000) + "." + std::to_string((g % 1000) / 100) + "SEC";
}

} // namespace ambrin
