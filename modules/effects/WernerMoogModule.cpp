/*
 * Shapes a signal with a resonant ladder filter steered by four parameter slots. The free
 * functions turn raw slot values into filter quantities, ProcessAudio hands those to the ladder
 * and then ticks it once per sample. The sound reads its values from audioRow, while the panel
 * edits and paints from editRow. Prepare has to supply a positive sample rate first; until then
 * blocks pass through unchanged. Saving and loading walk one shared name table, so the two stay in
 * step.
 */
#include "modules/effects/WernerMoogModule.h"

#include "engine/core/FiniteValues.h"
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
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

namespace ambrin {

namespace {

constexpr double kPi = 3.141592653589793;

// Ties a slot to its name in saved state. LoadState looks entries up by this name, so renaming one
// makes states saved under the old name skip that slot.
struct StateKey
{
    const char* name;
    int slot;
};
constexpr StateKey kStateKeys[] = {{"cutoff", WernerMoogModule::kCutoffSlot},
                                   {"resonance", WernerMoogModule::kResonanceSlot},
                                   {"damping", WernerMoogModule::kDampingSlot},
                                   {"drive", WernerMoogModule::kDriveSlot}};

// A knob of the panel: its slot and place as fractions of the panel.
struct Knob
{
    int slot;
    float x, y, w, h;
};
// Array order is the order of drag handling and drawing. It matters where the cut-off and damping
// rectangles overlap, x 0.3 to 0.45 and y 0.68 to 0.71: cut-off sees the mouse first there.
constexpr Knob kKnobs[] = {{WernerMoogModule::kDriveSlot, 0.2f, 0.21f, 0.6f, 0.28f},
                           {WernerMoogModule::kCutoffSlot, 0.05f, 0.53f, 0.4f, 0.18f},
                           {WernerMoogModule::kDampingSlot, 0.3f, 0.68f, 0.4f, 0.18f}};

} // namespace

// Exponential, so equal knob steps are equal pitch steps: 0 gives 20 Hz, 0.5 about 632 Hz, 1 gives
// 20 kHz.
float WoogCutoffHz(float v) noexcept { return 20.0f * std::pow(1000.0f, Clamp01(FiniteOrZero(v))); }

float WoogFeedback(float v) noexcept
{
    // A NaN would fail the comparison below and also come out of std::min, so it has to be
    // replaced before either.
    v = FiniteOrZero(v);
    return v < 0.0f ? 0.0f : 4.0f * std::min(v, 1.0f);
}

float WoogDamping(float v) noexcept
{
    v = FiniteOrZero(v);
    return v < 0.25f ? 0.25f : std::min(v, 1.25f);
}

float WoogDriveGain(float v) noexcept
{
    const float d = Clamp01(FiniteOrZero(v));
    // The inner power makes the gain rise quickly at the low end: d = 0.125 gives 0.125^0.33,
    // about 0.50, and so a gain near 1 already, while d = 1 gives 10.
    return 0.1f * std::pow(100.0f, std::pow(d, 0.33f));
}

// Gains below 1 are not scaled down further: 0.1 gives 1, while 10 gives about 5.6.
float WoogOutputGain(float driveGain) noexcept { return std::max(std::pow(driveGain, 0.75f), 1.0f); }

WernerMoogModule::WernerMoogModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    // Virtual calls on the module reach this class's overrides from here; from the base
    // constructor they would not.
    LoadModuleState(*this, state);
}

void WernerMoogModule::DrawNamePlate(const std::string&) {}

void WernerMoogModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop*)
{
    for (const Knob& knob : kKnobs)
    {
        const SpriteEntry rect = api.MakeSprite(knob.x, knob.y, knob.w, knob.h, 0.0f, area);
        // Without an edit row the knobs cannot be dragged, but existing textures are still drawn.
        if (editRow != nullptr)
            HandleKnobDrag(api, rect, knob.slot, editRow[knob.slot], mouse);
        if (SecretTexture* texture = slotTextures[knob.slot])
            api.AddTextureSpriteIn(1.0f, 0.0f, rect, texture);
    }
}

void WernerMoogModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr || editRow == nullptr || index < 0 || index >= kRowSlots)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    // Evaluated at the current beat, so a value that changes with time is painted as it stands
    // now.
    const float value = ParameterSlot::Evaluate(&editRow[index], static_cast<float>(publishedTransport.BeatClock()));
    texture->PaintKnob(highlighted, record, "...", nullptr, 0, value);
}

bool WernerMoogModule::SaveState(StateTextOutput& output, FileTree*)
{
    for (const StateKey& key : kStateKeys)
        SaveSlotState(output, key.name, key.slot);
    return true;
}

bool WernerMoogModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    // A name absent from the tree leaves its slot untouched, and the result is still true.
    for (const StateKey& key : kStateKeys)
        if (const NotationNode* entry = FindChildNode(data.stateTree, key.name))
            LoadSlotState(entry, key.slot, ParameterSlot{});
    return true;
}

void WernerMoogModule::Prepare(int, int rate, int)
{
    sampleRate = rate;
    ladder.Prepare(static_cast<float>(rate));
}

float WernerMoogModule::AudioSlotValue(int slot) const noexcept
{
    if (audioRow == nullptr)
        return 0.0f;
    return FiniteOrZero(ParameterSlot::Evaluate(&audioRow[slot], static_cast<float>(publishedTransport.BeatClock())));
}

TidewellFrame* WernerMoogModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    const int count = value != nullptr ? value->count : 0;
    // Unprepared, the oversamplers have no design yet.
    if (count <= 0 || sampleRate <= 0.0)
        return frame;
    const int n = ClampSignalCount(count);

    const float h = WoogDamping(AudioSlotValue(kDampingSlot));
    const float k = WoogFeedback(AudioSlotValue(kResonanceSlot));
    const float fc = WoogCutoffHz(AudioSlotValue(kCutoffSlot));
    // The tangent below has its pole at a ratio of 0.5. At 44100 Hz and a factor of 2, the top
    // cut-off of 20 kHz gives 20000 / 88200 = 0.227 and a tangent of about 0.86.
    const float ratio = fc / static_cast<float>(ladder.Factor() * sampleRate);
    ladder.Design(std::tan(static_cast<float>(static_cast<double>(ratio) * kPi)), h, k);
    const float drive = WoogDriveGain(AudioSlotValue(kDriveSlot));
    ladder.SetDrive(drive, WoogOutputGain(drive));

    if (MonoBlock* mono = value->AsMono())
        for (int i = 0; i < n; ++i)
            mono->samples[i] = ladder.Tick(kLadderLevel * mono->samples[i]) / kLadderLevel;
    else if (StereoBlock* stereo = value->AsStereo())
        for (int i = 0; i < n; ++i)
            stereo->left[i] = stereo->right[i] = ladder.Tick(kLadderLevel * stereo->left[i]) / kLadderLevel;
    // The ladder feeds back on itself, so a NaN or infinity left in its state would spoil the
    // blocks that follow.
    ladder.ClearIfNotFinite();
    return frame;
}

SynthFilterProcessor::SynthFilterProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "WOOG Filter", "WOOG Filter", hostIndex)
{
    // The module is built with the host's own api, which the base constructor has set up by now,
    // not with parent. release() gives up ownership to the module member.
    module = std::make_unique<WernerMoogModule>(api, state).release();
}

} // namespace ambrin
