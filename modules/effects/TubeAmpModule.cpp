/*
 * Distorts a signal block in three steps: a gain that rises with the drive, one filter chain per
 * channel, and a second gain that falls as the first one rises. Knob drags, saved text and saved
 * bytes change the edit row. From there the audio side gets the drive through its own row at every
 * block, while the tone positions travel through atomics and a version counter, stored by Prepare
 * and by knob drags. ProcessAudio uses chains only when their rate equals the one Prepare stored,
 * so Prepare has to run before the chains are heard.
 */
#include "modules/effects/TubeAmpModule.h"

#include "modules/effects/TubeAmpState.h"
#include "modules/effects/dsp/SlotValues.h"

#include "engine/core/FiniteValues.h"
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace ambrin {

namespace {

constexpr int kLowPassOrder = 3;
constexpr double kLowPassHz = 17000.0;
constexpr int kHighPassOrder = 2;
constexpr double kHighPassHz = 60.0;

struct Knob
{
    // Indexes editRow, slotTextures and, in DrawSlot, kLabels; the rectangle after it is in
    // fractions of the panel area.
    int slot;
    float x, y, w, h;
};
constexpr Knob kKnobs[] = {{0, 0.2f, 0.25f, 0.6f, 0.28f},
                           {1, 0.025f, 0.55f, 0.45f, 0.22f},
                           {2, 0.275f, 0.77f, 0.45f, 0.22f},
                           {3, 0.525f, 0.55f, 0.45f, 0.22f}};
// Written before each value on saving. LoadState looks the values up by kNames, so both arrays
// must keep the same names in the same slot order.
constexpr const char* kKeys[4] = {"drive : ", "bass : ", "mid : ", "treble : "};
constexpr const char* kNames[4] = {"drive", "bass", "mid", "treble"};
constexpr const char* kLabels[4] = {"DRIVE", "BASS", "MID", "TREBLE"};

// Gives 0 when the engine reports no settings; the constructor then builds no chains and leaves
// that to Prepare.
int EngineRate(ModuleAPI& api)
{
    int rate = 0, block = 0, hostBlock = 0, buffered = 0;
    return api.GetAudioSettings(&rate, &block, &hostBlock, &buffered) ? rate : 0;
}

} // namespace

// Wires the filters into a pull chain, each taking its input from the one before. They refer to
// each other from then on, so a finished setup must stay where it is in memory.
AmpSetup::AmpSetup(int rate_) : rate(rate_)
{
    const int twice = 2 * rate_;
    highPass.SetInputPort(0, input, 0);
    oversampler.SetInputPort(0, highPass, 0);
    triode.SetInputPort(0, oversampler, 0);
    // Harmonics that the triode adds above half the base rate have to be weakened before the
    // decimator drops samples, or they would fold back into the audible band.
    lowPass.SetInputPort(0, triode, 0);
    decimator.SetInputPort(0, lowPass, 0);
    toneStack.SetInputPort(0, decimator, 0);
    output.SetInputPort(0, toneStack, 0);
    for (atk::BaseFilter* f : std::initializer_list<atk::BaseFilter*>{&input, &highPass, &toneStack, &output})
    {
        f->SetInputSamplingRate(rate_);
        f->SetOutputSamplingRate(rate_);
    }
    // Only the oversampler and the decimator have unlike input and output rates: at 48000 Hz the
    // triode and the low-pass run at 96000 Hz, the rest at 48000 Hz.
    oversampler.SetInputSamplingRate(rate_);
    oversampler.SetOutputSamplingRate(twice);
    for (atk::BaseFilter* f : std::initializer_list<atk::BaseFilter*>{&triode, &lowPass})
    {
        f->SetInputSamplingRate(twice);
        f->SetOutputSamplingRate(twice);
    }
    decimator.SetInputSamplingRate(twice);
    decimator.SetOutputSamplingRate(rate_);
    lowPass.SetCutOffFrequency(kLowPassHz);
    lowPass.SetOrder(kLowPassOrder);
    highPass.SetCutOffFrequency(kHighPassHz);
    highPass.SetOrder(kHighPassOrder);
}

void AmpSetup::Run(const float* in, float* out, int n) noexcept
{
    // The part at twice the rate pulls two samples for each one, within the kit's chunk.
    atk::RunChainInPieces(input, output, in, out, std::min(n, atk::kMaxChunk), atk::kMaxChunk / 2);
}

// The tone stacks get their positions again after a reset, because Prepare raises the tone version
// afterwards.
void AmpSetup::Reset() noexcept
{
    highPass.Clear();
    oversampler.Clear();
    triode.Clear();
    lowPass.Clear();
    toneStack.Clear();
}

PreAmpModule::PreAmpModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    if (const int rate = EngineRate(api_); rate > 0)
        chains.Install(std::make_unique<AmpChains>(rate));
    // Defaults go in before LoadModuleState, so that loaded values win over them and a setting the
    // state lacks stays at 0.5.
    if (editRow != nullptr)
        for (int slot = 0; slot < 4; ++slot)
            if (editRow[slot].type != SlotType::Source)
                SetSlotValue(slot, editRow[slot].type, kDefault);
    LoadModuleState(*this, state);
}

PreAmpModule::~PreAmpModule() = default;

// The cube gives fine control at the low end: drive 0 gives 1, 0.5 gives 13.5 and 1 gives 101.
float PreAmpModule::InputGain(float drive) noexcept
{
    const float cube = drive * drive * drive;
    return static_cast<float>(100.0 * (static_cast<double>(cube) + 0.01));
}

// The floor of 0.1 keeps the division away from zero for gains below 1. A gain of 1 gives about
// 0.0426, 13.5 about 0.00486 and 101 about 0.00425; above about 30 the tanh is nearly flat and the
// result hardly moves.
float PreAmpModule::OutputGain(float inputGain) noexcept
{
    const float t = std::tanh(std::max(inputGain / 10.0f, 0.1f));
    return static_cast<float>(1.7 * (1.0 / static_cast<double>(t)) / 400.0);
}

// The panel, saving and Prepare read the edit row; ProcessAudio goes through AudioValue instead,
// so it does not read the row being edited.
float PreAmpModule::EditValue(int slot) const noexcept { return FiniteSlotValue(editRow, slot); }

float PreAmpModule::AudioValue(int slot) const noexcept { return FiniteSlotValue(audioRow, slot); }

// Nothing here limits the value, so callers clamp it to 0..1 first.
void PreAmpModule::RewriteSlot(int index, float value)
{
    if (editRow != nullptr && editRow[index].type != SlotType::Source)
        SetSlotValue(index, editRow[index].type, value);
}

// The index must be 1 to 3, as tone starts with bass at 0. The position is written before the
// version is raised with release order, so a reader that sees the new version also sees the
// position.
void PreAmpModule::StoreTone(int index, double x) noexcept
{
    tone[index - 1].store(static_cast<float>(Clamp01(FiniteOrZero(x))), std::memory_order_relaxed);
    toneVersion.fetch_add(1, std::memory_order_release);
}

// The version is read before the positions: a change landing in between may be picked up early,
// but its raised version makes the next block apply the positions again, so it is not lost.
// toneApplied starts at ~0u, unlike the first versions, so fresh chains get their positions at
// their first block.
void PreAmpModule::ApplyTone(AmpChains& amp) noexcept
{
    const unsigned version = toneVersion.load(std::memory_order_acquire);
    if (version == amp.toneApplied)
        return;
    amp.toneApplied = version;
    for (AmpSetup* setup : {&amp.left, &amp.right})
    {
        setup->toneStack.SetLow(tone[0].load(std::memory_order_relaxed));
        setup->toneStack.SetMiddle(tone[1].load(std::memory_order_relaxed));
        setup->toneStack.SetHigh(tone[2].load(std::memory_order_relaxed));
    }
}

// For a Source slot the rewrite does nothing, yet the position still goes to the chains.
void PreAmpModule::SetToneControl(int index, double x)
{
    if (index < 1 || index > 3)
        return;
    RewriteSlot(index, static_cast<float>(Clamp01(FiniteOrZero(x))));
    StoreTone(index, x);
}

void PreAmpModule::Prepare(int, int rate, int)
{
    // Stored first, so from here on ProcessAudio skips chains of another rate. Going from 44100 to
    // 48000 publishes new chains; a second Prepare at 48000 finds those and resets them in place.
    sampleRate = rate;
    const bool reset = chains.WithNewest([&](AmpChains* newest) {
        if (newest == nullptr || newest->Rate() != rate)
            return false;
        newest->left.Reset();
        newest->right.Reset();
        return true;
    });
    if (!reset && rate > 0)
        chains.Publish(std::make_unique<AmpChains>(rate));
    for (int i = 1; i <= 3; ++i)
        StoreTone(i, EditValue(i)); // off the audio thread: the edit side holds the patch already
}

TidewellFrame* PreAmpModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (frame != nullptr)
        frame->sourceFlags |= 1;
    // Larger blocks pass unchanged, because the scratch arrays below hold kSignalBlockSize
    // samples.
    if (value == nullptr || value->count > kSignalBlockSize)
        return frame;
    const int n = ClampSignalCount(value->count);
    // The clamp keeps g between 1 and 101.
    const float g = InputGain(std::clamp(AudioValue(kDriveSlot), 0.0f, 1.0f));
    value->ApplyGain(g);

    const int rate = sampleRate.load(std::memory_order_relaxed);
    // Without matching chains, or with another kind of signal, the two gains are still applied.
    if (rate > 0 && (value->kind == SignalKind::Mono || value->kind == SignalKind::Stereo))
        if (AmpChains* amp = chains.Adopt(); amp != nullptr && amp->Rate() == rate)
        {
            // Decaying filter states would otherwise sink into denormal numbers, which many
            // processors handle slowly.
            const juce::ScopedNoDenormals noDenormals;
            ApplyTone(*amp);
            // The chain reads from a copy because it writes its result over the block itself.
            float scratch[kSignalBlockSize];
            if (value->kind == SignalKind::Stereo)
            {
                StereoBlock* stereo = value->AsStereo();
                float scratchRight[kSignalBlockSize];
                std::memcpy(scratch, stereo->left, sizeof(float) * static_cast<std::size_t>(n));
                std::memcpy(scratchRight, stereo->right, sizeof(float) * static_cast<std::size_t>(n));
                amp->left.Run(scratch, stereo->left, n);
                amp->right.Run(scratchRight, stereo->right, n);
            }
            else
            {
                MonoBlock* mono = value->AsMono();
                std::memcpy(scratch, mono->samples, sizeof(float) * static_cast<std::size_t>(n));
                // Mono uses the left chain; the right chain's states stand still meanwhile.
                amp->left.Run(scratch, mono->samples, n);
            }
        }
    value->ApplyGain(OutputGain(g));
    return frame;
}

bool PreAmpModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer != nullptr)
        for (int slot = 0; slot < 4; ++slot)
            output.buffer->AppendFloatLine(kKeys[slot], EditValue(slot));
    return true;
}

bool PreAmpModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    for (int slot = 0; slot < 4; ++slot)
    {
        // NaN marks a missing key, so that slot keeps its value; a stored 1.7 becomes 1. The tone
        // atomics are not touched here and follow at Prepare.
        const double v = GetNumberByKey(data.stateTree, kNames[slot], std::numeric_limits<double>::quiet_NaN());
        if (std::isfinite(v))
            RewriteSlot(slot, static_cast<float>(Clamp01(FiniteOrZero(v))));
    }
    return true;
}

bool PreAmpModule::LoadBinaryState(const void* data, int size)
{
    std::array<float, 4> values{};
    if (!ReadTubeAmpState(data, size, values))
        return false;
    for (int slot = 0; slot < 4; ++slot)
        RewriteSlot(slot, values[static_cast<std::size_t>(slot)]);
    return true;
}

void PreAmpModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    if (editRow == nullptr)
        return;
    for (const Knob& knob : kKnobs)
    {
        const float v = EditValue(knob.slot);
        const SpriteEntry rect = api.MakeSprite(knob.x, knob.y, knob.w, knob.h, 0.0f, area);
        // Drive needs no hand-over, as ProcessAudio reads it at every block; a dragged tone knob
        // reaches the chains through this call.
        if (HandleKnobDrag(api, rect, knob.slot, editRow[knob.slot], mouse) && knob.slot != kDriveSlot)
            SetToneControl(knob.slot, EditValue(knob.slot));
        if (SecretTexture* texture = slotTextures[knob.slot])
            api.AddTextureSpriteIn(1.0f, v, rect, texture);
    }
}

// Indices 4 and 6 are left unpainted.
void PreAmpModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (index >= 8)
    {
        TidewellModule::DrawSlot(index, texture, highlighted);
        return;
    }
    if (texture == nullptr)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    if (index <= 3)
        texture->PaintKnob(highlighted, record, kLabels[index], nullptr, 0, EditValue(index));
    else if (index == 5)
        texture->PaintKnob(highlighted, record, "...", nullptr, 0, EditValue(index));
    else if (index == 7)
        texture->PaintSocket('S', false, highlighted ? 1 : 0, record);
}

TubeAmpProcessor::TubeAmpProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Tube Amp", "Tube Amp", hostIndex)
{
    // api is the base's member, not the constructor's parent argument. After release no unique_ptr
    // deletes the module.
    module = std::make_unique<PreAmpModule>(api, state).release();
}

} // namespace ambrin
