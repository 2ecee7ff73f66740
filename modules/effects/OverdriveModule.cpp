/*
 * Raises a block's samples by a smoothed gain, hard-clips them at an oversampled rate and scales
 * the result back, in place. ProcessAudio takes DRIVE from audioRow, maps the signal kind to a
 * channel count, picks the ClipperStages record for that count and hands it one pointer per
 * channel. The drawing methods read editRow instead and leave the records and the smoothed gain
 * alone. A record must be reset before it takes up a new stretch of signal, which ProcessAudio
 * does when the channel count changes.
 */
#include "modules/effects/OverdriveModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <cmath>
#include <string>

namespace ambrin {

ClipperStages::ClipperStages(int channels) : channelCount(channels)
{
    // JUCE takes the factor as a power of two, so i + 1 gives 2x, 4x and 8x for i = 0, 1 and 2.
    for (std::size_t i = 0; i < oversamplers.size(); ++i)
        oversamplers[i] = std::make_unique<juce::dsp::Oversampling<float>>(
            static_cast<std::size_t>(channels), i + 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true,
            false);
    banks.resize(1);
    for (int c = 0; c < channels; ++c)
    {
        banks[0][0].push_back(std::make_unique<HardClip<StandardNL>>());
        banks[0][1].push_back(std::make_unique<HardClip<ADAA1>>());
        banks[0][2].push_back(std::make_unique<HardClip<ADAA2>>());
    }
    // Must be set before Reset, which reads it through ActiveFactor. The selector 0.5 truncates to
    // index 0, the 2x oversampler.
    activeIndex = static_cast<int>(oversamplerSelector);
    // Sizes the oversamplers' buffers for kMaxBlock input samples now, so that Process need not
    // allocate.
    for (auto& os : oversamplers)
        os->initProcessing(kMaxBlock);
    Reset(sampleRate);
}

int ClipperStages::ActiveFactor() const noexcept
{
    return static_cast<int>(oversamplers[static_cast<std::size_t>(activeIndex)]->getOversamplingFactor());
}

void ClipperStages::Reset(double rate) noexcept
{
    sampleRate = rate;
    for (auto& os : oversamplers)
        os->reset();
    // The clippers run on the oversampled signal, so their rate is the base rate times the factor:
    // 44100 x 2 = 88200.
    for (auto& bank : banks)
        for (auto& kind : bank)
            for (auto& clipper : kind)
                clipper->Prepare(sampleRate * ActiveFactor(), kMaxBlock);
}

void ClipperStages::Process(float* const* channels, int n) noexcept
{
    const int index = static_cast<int>(oversamplerSelector);
    if (index != activeIndex)
    {
        activeIndex = index;
        for (auto& bank : banks)
            for (auto& kind : bank)
                for (auto& clipper : kind)
                    clipper->Prepare(sampleRate * ActiveFactor(), kMaxBlock);
    }
    if (n <= 0 || channelCount <= 0)
        return;
    // Views the caller's buffers without copying, so the down-sampling below writes the result in
    // place. At most kMaxBlock samples are taken, since the oversamplers' buffers were sized for
    // that many.
    juce::dsp::AudioBlock<float> block(channels, static_cast<std::size_t>(channelCount),
                                       static_cast<std::size_t>(std::min(n, kMaxBlock)));
    juce::dsp::Oversampling<float>& os = *oversamplers[static_cast<std::size_t>(activeIndex)];
    juce::dsp::AudioBlock<float> up = os.processSamplesUp(juce::dsp::AudioBlock<const float>(block));
    auto& clippers = banks[static_cast<std::size_t>(clipperBank)][static_cast<std::size_t>(clipperKind)];
    for (std::size_t c = 0; c < up.getNumChannels(); ++c)
        clippers[c]->ProcessBlock(up.getChannelPointer(c), static_cast<int>(up.getNumSamples()));
    // Reads the oversampler's own buffer, which the loop above has just clipped, so it has to come
    // last.
    os.processSamplesDown(block);
}

OverdriveModule::OverdriveModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    // Defaults go in before the state is loaded, so that a state without "drive" leaves 0.1, which
    // is 4 dB.
    if (editRow != nullptr)
        for (int slot = 0; slot < 2; ++slot)
            SetSlotValue(slot, editRow[slot].type, kDefaults[slot]);
    api.SetSlotControlKind(0, kDriveSlot, 3);
    LoadModuleState(*this, state);
}

int OverdriveModule::ChannelsOfKind(SignalKind kind) noexcept
{
    switch (kind)
    {
    case SignalKind::Mono:
    case SignalKind::HeldVector:
    case SignalKind::Partials: return 1;
    case SignalKind::Stereo: return 2;
    case SignalKind::QuadPair:
    case SignalKind::MultiChannel: return 8;
    default: return 0;
    }
}

// The gain is 10^(d / 20): drive 0.5 gives 20 dB and a factor of 10, drive 1 gives 100. At -100 dB
// or below it is 0.
double OverdriveModule::TargetGain(float drive) noexcept
{
    const double d = 40.0 * static_cast<double>(drive);
    return d > -100.0 ? std::pow(10.0, 0.05 * d) : 0.0;
}

// Close to 1 / g while 0.05 g is small, levelling off at 0.05 for large g: about 1.0008 for g = 1
// and 0.05 for g = 100. g must not be 0, which would divide by zero; in ProcessAudio the first
// smoothing step already lifts it to at least 0.05, as the target there is never below 1.
double OverdriveModule::OutputGain(double g) noexcept { return 0.05 / std::tanh(0.05 * g); }

ClipperStages* OverdriveModule::StagesFor(int channels) noexcept
{
    switch (channels)
    {
    case 1: return &mono;
    case 2: return &stereo;
    case 8: return &eight;
    default: return nullptr;
    }
}

float OverdriveModule::AudioDrive() const noexcept
{
    if (audioRow == nullptr)
        return 0.0f;
    // NaN and infinities become 0, a target gain of 1. std::clamp would let NaN through, and once
    // in the smoothed gain it would stay, since each step builds on the last.
    const float v = ParameterSlot::Evaluate(&audioRow[kDriveSlot], static_cast<float>(publishedTransport.BeatClock()));
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

void OverdriveModule::Prepare(int, int rate, int) { sampleRate = rate; }

TidewellFrame* OverdriveModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    const int channels = ChannelsOfKind(value->kind);
    // activeChannels starts at -1, so the first block resets its record too. Without the reset,
    // filter and clipper history from the record's last use would leak into the new signal. Kinds
    // with equal counts, such as Mono and Partials, follow each other without one.
    if (channels != activeChannels)
    {
        activeChannels = channels;
        if (ClipperStages* fresh = StagesFor(channels))
            fresh->Reset(sampleRate > 0.0 ? sampleRate : 44100.0);
    }
    // From gain 1 towards a target of 10, one block gives 0.95 + 0.5 = 1.45. This runs ahead of
    // the kind checks, so the gain keeps following DRIVE through blocks that are not clipped.
    gain = 0.95 * gain + 0.05 * TargetGain(AudioDrive());
    outputGain = OutputGain(gain);
    const float g = static_cast<float>(gain);
    const float out = static_cast<float>(outputGain);
    const int n = ClampSignalCount(value->count);

    std::array<float*, 8> pointers{};
    switch (value->kind)
    {
    case SignalKind::Mono: pointers[0] = value->AsMono()->samples; break;
    case SignalKind::Stereo:
        pointers[0] = value->AsStereo()->left;
        pointers[1] = value->AsStereo()->right;
        break;
    case SignalKind::QuadPair:
    {
        // The lanes lie side by side per sample, but the clipper needs one run of samples per
        // channel, so they are spread out: first fills channels 0 to 3, second 4 to 7.
        QuadPairBlock* quad = value->AsQuadPair();
        for (int i = 0; i < n; ++i)
            for (int lane = 0; lane < 4; ++lane)
            {
                quadScratch[static_cast<std::size_t>(lane)][static_cast<std::size_t>(i)] = quad->first[i].lane[lane];
                quadScratch[static_cast<std::size_t>(lane + 4)][static_cast<std::size_t>(i)] =
                    quad->second[i].lane[lane];
            }
        for (std::size_t c = 0; c < 8; ++c)
            pointers[c] = quadScratch[c].data();
        break;
    }
    case SignalKind::MultiChannel:
        for (int c = 0; c < 8; ++c)
            pointers[static_cast<std::size_t>(c)] = value->AsMultiChannel()->Channel(c);
        break;
    default: return frame;
    }
    ClipperStages* stages = StagesFor(channels);
    if (stages == nullptr || value->block == nullptr)
        return frame;
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::multiply(pointers[static_cast<std::size_t>(c)], g, n);
    stages->Process(pointers.data(), n);

    switch (value->kind)
    {
    case SignalKind::QuadPair:
    {
        // This kind was clipped in quadScratch and must be copied back; the other kinds' pointers
        // lead into the signal itself.
        QuadPairBlock* quad = value->AsQuadPair();
        for (int i = 0; i < n; ++i)
            for (int lane = 0; lane < 4; ++lane)
            {
                quad->first[i].lane[lane] =
                    quadScratch[static_cast<std::size_t>(lane)][static_cast<std::size_t>(i)] * out;
                quad->second[i].lane[lane] =
                    quadScratch[static_cast<std::size_t>(lane + 4)][static_cast<std::size_t>(i)] * out;
            }
        break;
    }
    case SignalKind::MultiChannel: value->ApplyGain(out); break;
    default:
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::multiply(pointers[static_cast<std::size_t>(c)], out, n);
        break;
    }
    return frame;
}

void OverdriveModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    if (editRow == nullptr)
        return;
    const float v = ParameterSlot::Evaluate(&editRow[kDriveSlot], static_cast<float>(publishedTransport.BeatClock()));
    const SpriteEntry rect = api.MakeSprite(0.0f, 0.33f, 1.0f, 0.28f, 1.0f, area);
    HandleKnobDrag(api, rect, kDriveSlot, editRow[kDriveSlot], mouse);
    if (SecretTexture* texture = slotTextures[kDriveSlot])
        api.AddTextureSpriteIn(0.0f, v, rect, texture);
    api.RegisterSlotControl(0, kDriveSlot, rect);
}

void OverdriveModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (index != kDriveSlot || texture == nullptr || editRow == nullptr)
    {
        TidewellModule::DrawSlot(index, texture, highlighted);
        return;
    }
    const SkinRecord record = PainterSkin(GetSkin());
    if (editRow[kDriveSlot].type == SlotType::Cable)
    {
        texture->PaintRoundToggle(highlighted, 0, record, "DRIVE");
        return;
    }
    const float v = ParameterSlot::Evaluate(&editRow[kDriveSlot], static_cast<float>(publishedTransport.BeatClock()));
    const std::string text = std::to_string(std::lround(40.0 * static_cast<double>(v))) + "dB";
    texture->PaintKnob(highlighted, record, "DRIVE", text.c_str(), 0, v);
}

PanelStyle OverdriveModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    style.colour = 0xff000000;
    return style;
}

bool OverdriveModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotState(output, "drive", kDriveSlot);
    return true;
}

bool OverdriveModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    // A state without the key leaves the slot as it is and still counts as loaded.
    if (const NotationNode* entry = FindChildNode(data.stateTree, "drive"))
        LoadSlotState(entry, kDriveSlot, ParameterSlot{});
    return true;
}

OverdriveProcessor::OverdriveProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Clean Drive", "Clean Drive", hostIndex)
{
    module = std::make_unique<OverdriveModule>(api, state).release();
}

} // namespace ambrin
