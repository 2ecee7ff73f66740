/*
 * Silences a stereo signal while its switch is off, and otherwise applies a decibel gain and
 * meters the result. ProcessAudio reads both slots from the audio row and leaves the level in an
 * atomic, which DrawPanel shows on the gain knob. The drawing, state and value helpers take any
 * TidewellModule, so they rely on a switch in slot 0 and a gain in slot 1 only where they paint.
 * Panel code reads and writes the edit row, never the audio row.
 */
#include "modules/effects/MuteModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrin {

namespace {

constexpr int kSwitchControl = 3;
constexpr std::uint8_t kBlankGlyph = 32;

constexpr SlotStateKey kStateKeys[] = {{"on", MuteModule::kSwitchSlot}, {"gain", MuteModule::kGainSlot}};

// NaN needs its own test because std::clamp would hand it straight back.
float Held(float v) noexcept { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

float EditRowValue(const TidewellModule& module, int slot) noexcept
{
    if (module.editRow == nullptr)
        return 0.0f;
    return ParameterSlot::Evaluate(&module.editRow[slot], static_cast<float>(publishedTransport.BeatClock()));
}

} // namespace

// Runs from -60 dB at 0 to +10 dB at 1; 0.5 gives -25 dB and unity lies at 6/7, about 0.857.
float MuteGainDb(float value) noexcept { return 70.0f * Held(value) - 60.0f; }

void FormatGainDb(float value, char (&text)[8]) noexcept
{
    // Adding 0.5 before floor rounds to the nearest whole decibel, where the cast alone would cut
    // towards zero. The longest text, "-60dB", needs 6 of the 8 characters with its terminator.
    std::snprintf(text, sizeof text, "%idB", static_cast<int>(std::floor(MuteGainDb(value) + 0.5f)));
}

float MeterLevel(double rms) noexcept
{
    // Written as a negated test so that NaN also gives 0, and the logarithm never sees 0.
    if (!(rms > 0.0))
        return 0.0f;
    // Maps -60 dB to 0 and 0 dB to 1: an RMS of 0.1 is -20 dB and gives 0.667. There is no upper
    // limit, so an RMS of 2 gives about 1.1.
    return static_cast<float>((std::max(20.0 * std::log10(rms), -60.0) + 60.0) / 60.0);
}

float AudioRowValue(const TidewellModule& module, int slot) noexcept
{
    if (module.audioRow == nullptr)
        return 0.0f;
    const float v = ParameterSlot::Evaluate(&module.audioRow[slot], static_cast<float>(publishedTransport.BeatClock()));
    // ProcessAudio tests the switch with "below 0.5", which NaN would fail and so count as on;
    // turning it into 0 keeps the module silent.
    return std::isnan(v) ? 0.0f : v;
}

void PaintSwitchAndGainSlot(TidewellModule& module, int index, SecretTexture* texture, bool highlighted)
{
    // The range check protects the row access in EditRowValue, which does no checking of its own.
    if (texture == nullptr || module.editRow == nullptr || index < 0 || index >= TidewellModule::kRowSlots)
        return;
    const SkinRecord record = PainterSkin(module.GetSkin());
    if (index == 0)
    {
        texture->PaintSocket(static_cast<char>(kBlankGlyph), false, highlighted ? 1 : 0, record);
        return;
    }
    const float value = EditRowValue(module, index);
    if (index == 1)
    {
        char text[8];
        FormatGainDb(value, text);
        texture->PaintKnob(highlighted, record, "GAIN", text, 0, value);
    }
    else
        texture->PaintKnob(highlighted, record, "...", nullptr, 0, value);
}

void DrawSwitchToggle(TidewellModule& module, const SpriteEntry& area, InputSnapshot& mouse, int slot)
{
    if (module.editRow == nullptr)
        return;
    const float on = EditRowValue(module, slot) >= 0.5f ? 1.0f : 0.0f;
    // Writes the rounded state back, so the edit row holds exactly 0 or 1 after each panel pass;
    // 0.5 counts as on.
    module.editRow[slot].StoreValue(on);
    const SpriteEntry rect = module.api.MakeSprite(0.2f, 0.705f, 0.6f, 0.29f, 0.0f, area);
    DrawParameterToggle(module, rect, module.slotTextures[slot], slot, kBlankGlyph, mouse, on);
    module.api.RegisterSlotControl(0, slot, rect);
}

MuteModule::MuteModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    if (editRow != nullptr)
    {
        // The module starts switched off, and therefore silent, unless the loaded state says
        // otherwise.
        editRow[kSwitchSlot].StoreValue(0.0f);
        editRow[kGainSlot].StoreValue(kDefaultGain);
    }
    api.SetSlotControlKind(0, kSwitchSlot, kSwitchControl);
    api.SetSlotControlKind(0, kGainSlot, kSwitchControl);
    LoadModuleState(*this, state);
}

void MuteModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const SpriteEntry inner = api.MakeSprite(0.05f, 0.0f, 0.9f, 1.0f, 0.0f, area);
    const SpriteEntry knob = api.MakeSprite(0.2f, 0.3f, 0.6f, 0.3f, 1.0f, inner);
    if (editRow != nullptr)
        HandleKnobDrag(api, knob, kGainSlot, editRow[kGainSlot], mouse);
    // Without a texture only the picture is left out; the knob's area is still registered below.
    if (SecretTexture* texture = slotTextures[kGainSlot])
        api.AddTextureSpriteIn(0.0f, meter.load(std::memory_order_relaxed), knob, texture);
    api.RegisterSlotControl(0, kGainSlot, knob);
    DrawSwitchToggle(*this, area, mouse, kSwitchSlot);
}

void MuteModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    PaintSwitchAndGainSlot(*this, index, texture, highlighted);
}

void SaveSlotKeys(TidewellModule& module, StateTextOutput& output, std::span<const SlotStateKey> keys)
{
    for (const SlotStateKey& key : keys)
        module.SaveSlotState(output, key.name, key.slot);
}

void LoadSlotKeys(TidewellModule& module, const NotationNode* tree, std::span<const SlotStateKey> keys)
{
    // A key missing from the tree leaves its slot as it was, which is how the constructor's
    // defaults survive a partial state.
    for (const SlotStateKey& key : keys)
        if (const NotationNode* entry = FindChildNode(tree, key.name))
            module.LoadSlotState(entry, key.slot, ParameterSlot{});
}

bool MuteModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotKeys(*this, output, kStateKeys);
    return true;
}

bool MuteModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    LoadSlotKeys(*this, data.stateTree, kStateKeys);
    return true;
}

TidewellFrame* MuteModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    StereoBlock* stereo = value->ToStereo();
    if (AudioRowValue(*this, kSwitchSlot) < 0.5f)
    {
        // Clears the full arrays rather than just the block's samples, so no old audio remains
        // past the count.
        std::fill(std::begin(stereo->left), std::end(stereo->left), 0.0f);
        std::fill(std::begin(stereo->right), std::end(stereo->right), 0.0f);
        meter.store(0.0f, std::memory_order_relaxed);
        return frame;
    }
    // The gain is computed once and held for the whole block, so a change takes effect at the next
    // block's start.
    const float gain = std::pow(10.0f, MuteGainDb(AudioRowValue(*this, kGainSlot)) / 20.0f);
    const int count = ClampSignalCount(value->count);
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        stereo->left[i] *= gain;
        stereo->right[i] *= gain;
        // The meter measures left plus right after the gain, so equal and opposite channels cancel
        // and read as 0.
        const double both = static_cast<double>(stereo->left[i]) + stereo->right[i];
        sum += both * both;
    }
    // An empty block reads as 0, which also avoids dividing by a count of 0.
    meter.store(count > 0 ? MeterLevel(std::sqrt(sum / count)) : 0.0f, std::memory_order_relaxed);
    return frame;
}

MuteProcessor::MuteProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Mute", "Mute", hostIndex)
{
    module = std::make_unique<MuteModule>(api, state).release();
}

} // namespace ambrin
