/*
 * Turns a single played note into sines and noise in place of the incoming audio, and draws what
 * was found. In each block the audio thread takes a pending reset, sets up a new note, analyses
 * the left channel, renders the noise, records the note, publishes a display copy and finally
 * overwrites the block. Analysis has to come before that last step because input and output share
 * one buffer. The panel draws from its own copy and reaches the audio thread through slot values
 * and two atomic flags.
 */
#include "modules/umber/viduvu/ViduvuModule.h"

#include "modules/effects/dsp/SlotValues.h"

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/Notation.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ambrin {

namespace Viduvu {

namespace {

// Indexed by slot number, so the order must match kKnobSlot and kNoiseSlot. The words are written
// into saved state, and changing one would make older state skip that slot.
constexpr const char* kKeys[] = {"knob", "noise"};
constexpr const char* kStageLabels[] = {"fft", "resolve", "peaks", "connect", "mask", "sort", "block", "synth"};
constexpr float kStageX[] = {0.7f, 0.736f, 0.772f, 0.808f, 0.844f, 0.88f, 0.916f, 0.952f};
constexpr float kGridRows[kLevelClasses] = {0.95f, 0.9665f, 0.983f};
constexpr int kFirstGridNote = 40;
constexpr int kLastGridNote = 63;
constexpr float kCaptureMs = 3000.0f;

// A magnitude as the panel draws it: -100 dB and below at 0, 0 dB at 1; nothing at 0.
float CurveValue(float m) noexcept
{
    // Written as a negated test so that NaN gives 0 too, as do negative values.
    if (!(m > 0.0f))
        return 0.0f;
    // A magnitude of 0.1 is -20 dB and gives 0.8; one of 0.00001 or less gives 0.
    return std::max(20.0f * std::log10(m), -100.0f) / 100.0f + 1.0f;
}

} // namespace

std::string ViduvuModule::BendRangeSelector::GetItemName(int index)
{
    switch (index)
    {
    case 0: return "Absolute wave";
    case 1: return "Align resynth";
    case 2: return "?";
    default: return {};
    }
}

void ViduvuModule::BendRangeSelector::Select(int index)
{
    // Item 2 and any other index leave the earlier choice as it is.
    if (index == 0 || index == 1)
        module->alignResynth = index == 1;
}

ViduvuModule::ViduvuModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    markerTexture = api.NewTexture(1);
    selectorTexture = api.NewTexture(1);
    // Slots driven by a source keep their setting. The zeros are written before LoadModuleState,
    // so they cannot overwrite what it loads.
    if (editRow != nullptr)
        for (const int slot : {kKnobSlot, kOffSlot, kResetSlot})
            if (editRow[slot].type != SlotType::Source)
                SetSlotValue(slot, editRow[slot].type, 0.0f);
    LoadModuleState(*this, state);
}

void ViduvuModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (namePlateTexture != nullptr)
    {
        namePlateTexture->PaintText("CHROMATIC", 1, 1, {0.01f, 0.25f, 0.99f, 0.05f}, 0.75f);
        // Labels and positions are parallel arrays and the loop runs over the labels, so each new
        // label needs a position.
        for (std::size_t i = 0; i < std::size(kStageLabels); ++i)
            namePlateTexture->PaintText(kStageLabels[i], 1, 1, {kStageX[i], 0.5f, 0.05f, 0.04f}, 1.0f);
    }
    if (markerTexture != nullptr)
    {
        // Opaque and lit all over: each sprite shows it in its own draw colour.
        markerTexture->ClearLayers();
        markerTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        markerTexture->PaintLevelRect({0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
    }
}

PanelStyle ViduvuModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 10.0f;
    style.colour = 0xff000000;
    return style;
}

bool ViduvuModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotState(output, kKeys[kKnobSlot], kKnobSlot);
    SaveSlotState(output, kKeys[kNoiseSlot], kNoiseSlot);
    return true;
}

bool ViduvuModule::LoadState(const LoadData& data)
{
    // Without a state tree nothing is changed; children with unknown keys are skipped further
    // down.
    if (data.stateTree == nullptr)
        return false;
    for (const auto& child : data.stateTree->children)
        for (const int slot : {kKnobSlot, kNoiseSlot})
            if (child->text == kKeys[slot])
                LoadSlotState(child.get(), slot, ParameterSlot{});
    return true;
}

void ViduvuModule::Prepare(int, int rate, int)
{
    // The analysis, the raw voices and the noise banks have to share one rate, or the sines and
    // the noise would sit at different pitches.
    sampleRate = rate;
    analysis.SetRate(sampleRate);
    api.SetRawVoiceRate(0, sampleRate);
}

void ViduvuModule::SetUpNote(const NoteRecord& record) noexcept
{
    // A note outside the capture table changes nothing: the analysis and the banks go on with the
    // previous one.
    if (record.note < 0 || record.note >= kCaptureNotes)
        return;
    analysis.SetUpNote(record.note, record.levelRing.Latest());
    // Filter tuning divides by the rate, so the banks wait until Prepare has supplied one.
    if (!(sampleRate > 0.0))
        return;
    // The banks are reset in place: a new note must not allocate on the audio thread.
    for (HarmonicNoiseBank& bank : banks)
    {
        ClearNoiseBank(bank);
        // Tunes the whole bank, while ProcessAudio later retunes only the filters that are played.
        SetNoiseBankPitch(bank, sampleRate, record.note);
    }
    // Nothing clears this again, a reset included, so from here on noise is rendered in every
    // processed block.
    banksMade = true;
}

TidewellFrame* ViduvuModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    // This comes before the reset is taken, so a reset requested while the module is off stays
    // pending until it is on again.
    if (value == nullptr || offSwitch.load())
        return frame;
    // The exchange reads and clears the flag in one step, so a request arriving at the same moment
    // is either taken now or left for the next block.
    if (resetRequest.exchange(false))
    {
        analysis.Reset();
        capture.Clear();
    }
    StereoBlock* stereo = value->ToStereo();
    if (stereo == nullptr)
        return frame;
    const int count = ClampSignalCount(value->count);

    const int notes = frame != nullptr ? std::clamp(frame->noteCount, 0, TidewellFrame::kMaxNotes) : 0;
    // With no note or several notes there is no single one to follow: age becomes 0, which also
    // stops the capture below.
    const NoteRecord* single = notes == 1 ? &frame->notes[0] : nullptr;
    // Age 1 marks the note's first block. The set-up must happen before AnalyseBlock so that this
    // block is already analysed as the new note.
    if (single != nullptr && single->age == 1)
        SetUpNote(*single);
    const int age = single != nullptr ? single->age : 0;
    const float frameMs = frame != nullptr ? frame->frameMs : 0.0f;

    analysis.AnalyseBlock(stereo->left, count, frameMs, age);

    if (banksMade)
    {
        const double measured = analysis.Measured();
        const double note = NoiseBankNote(measured);
        // Converts Hz to bins, each sampleRate / kFftSize wide.
        const double x = measured / sampleRate * kFftSize;
        for (std::size_t c = 0; c < banks.size(); ++c)
        {
            SetNoiseBankPitch(banks[c], sampleRate, note, kPlayedNoiseBands);
            // Both channels draw from one running counter, so the right continues where the left
            // stopped. Level and pitch are equal, but the noise differs.
            RenderNoiseBands(banks[c], noise[c].data(), count, analysis.SpectrumAt(3), x, noiseCounter);
        }
    }

    // Only a set-up note is captured: after a reset, or before the first note, a note that
    // goes on would otherwise mark note 0 as heard.
    if (age > 0 && static_cast<float>(age) * frameMs < kCaptureMs && analysis.Fundamental() > 0.0f)
        capture.Capture(analysis.Note(), analysis.Level(), age);

    // Skipped while the panel still reads the copy it would fill: the next block is shown.
    display.Publish([this](ViduvuDisplay& d) { FillDisplay(d); });
    // Runs after the analysis because it erases the input.
    Resynthesise(*stereo, count);
    return frame;
}

void ViduvuModule::Resynthesise(StereoBlock& out, int count) noexcept
{
    // Clears the full block and not just count samples, so nothing of the input remains past the
    // end.
    std::fill(std::begin(out.left), std::end(out.left), 0.0f);
    std::fill(std::begin(out.right), std::end(out.right), 0.0f);
    const float s = FiniteSlotValue(audioRow, kNoiseSlot);
    api.ResetRawVoices(0);
    const PartialTracks& tracks = analysis.Tracks();
    for (int i = 0; i < kTracks; ++i)
    {
        const PartialTrack& t = tracks[static_cast<std::size_t>(i)];
        // Dividing the bin by kFftSize gives cycles per sample. A track seen for fewer than two
        // frames is flagged as new.
        api.FeedRawVoice(i, true, t.frames < 2, t.bin / static_cast<float>(kFftSize), t.amplitude, 0.25f * t.amplitude);
    }
    voiceBlock.count = count;
    api.RenderRawVoices(&voiceBlock, nullptr, nullptr);
    // The square gives finer control at low settings: 0.5 gives a gain of 1 and 1.0 gives 4.
    const float gain = banksMade ? 4.0f * s * s : 0.0f;
    for (int j = 0; j < count; ++j)
    {
        out.left[j] = voiceBlock.left[j] + gain * noise[0][static_cast<std::size_t>(j)];
        out.right[j] = voiceBlock.right[j] + gain * noise[1][static_cast<std::size_t>(j)];
    }
}

void ViduvuModule::FillDisplay(ViduvuDisplay& d) const noexcept
{
    const PartialTracks& tracks = analysis.Tracks();
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        d.bins[i] = tracks[i].bin;
        d.amplitudes[i] = tracks[i].amplitude;
    }
    // This order fixes the curve indices that DrawPanel pairs with colours. Only the first
    // kCurvePoints bins are copied, so a spectrum must have at least that many.
    const Spectrum* sources[3] = {&analysis.SpectrumAt(0), &analysis.SpectrumAt(2), &analysis.SpectrumAt(3)};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t q = 0; q < kCurvePoints; ++q)
            d.curves[c][q] = CurveValue((*sources[c])[q]);
    d.capture = capture;
    d.measured = analysis.Measured();
    d.rate = sampleRate;
}

bool ViduvuModule::DrawToggle(const SpriteEntry& area, int slot, float x, std::uint8_t glyph, InputSnapshot& mouse)
{
    // Has to be read before the widget runs, as the widget may write the slot.
    const float before = FiniteSlotValue(editRow, slot);
    const SpriteEntry rect = api.MakeSprite(x, 0.13f, 0.04f, 0.1f, 0.0f, area);
    DrawParameterToggle(*this, rect, slotTextures[slot], slot, glyph, mouse, before);
    // The widget also answers true when it only needs repainting: a change is a new value.
    return FiniteSlotValue(editRow, slot) != before;
}

void ViduvuModule::DrawKnob(const SpriteEntry& area, int slot, float x, InputSnapshot& mouse)
{
    const SpriteEntry rect = api.MakeSprite(x, 0.1f, 0.2f, 0.25f, 0.0f, area);
    // The caller must have checked editRow. A missing texture drops only the picture; dragging
    // still works.
    HandleKnobDrag(api, rect, slot, editRow[slot], mouse);
    if (SecretTexture* texture = slotTextures[slot])
        api.AddTextureSpriteIn(1.0f, 1.0f, rect, texture);
}

void ViduvuModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    // If no copy can be taken, shown keeps the previous block and the panel draws that again.
    ReadDisplay(shown);
    const auto mark = [&](float x, float y, float w, float h) {
        if (markerTexture != nullptr)
            api.AddTextureSprite(x, y, w, h, 0.0f, area, markerTexture);
    };

    api.SetDrawColour(0xff00b0bb);
    mark(0.1f, 0.1f, 0.1f, 0.001f);
    for (std::size_t i = 0; i < kTracks; ++i)
        if (const float a = shown.amplitudes[i]; a > 0.0f)
        {
            // The root makes weak partials visible: an amplitude of 0.04 gives a bar of 0.2, from
            // 0.3 down to the middle line at 0.5.
            const float l = std::sqrt(a);
            mark(shown.bins[i] / 255.0f, 0.5f - l, 0.002f, l);
        }
    // Before the first published block the rate is 0, and the mark then stands at the left edge.
    const double fundamentalBins = shown.rate > 0.0 ? shown.measured / shown.rate * kFftSize : 0.0;
    mark(static_cast<float>(fundamentalBins / 255.0), 0.0f, 0.002f, 1.0f);

    if (editRow != nullptr)
    {
        // The switch is flipped, not set from the slot, so a mere repaint must not count as a
        // change or it would turn the module on or off.
        if (DrawToggle(area, kOffSlot, 0.05f, 'C', mouse))
            FlipOffSwitch();
        if (DrawToggle(area, kResetSlot, 0.1f, 'R', mouse))
            RequestReset();
        DrawKnob(area, kKnobSlot, 0.2f, mouse);
        DrawKnob(area, kNoiseSlot, 0.5f, mouse);
    }

    // S2, S3 and S0 from the middle line (-100 dB) to the top (0 dB).
    const std::pair<std::uint32_t, std::size_t> curves[] = {{0xff0000ff, 1}, {0xff20a0a0, 2}, {0xff808000, 0}};
    for (const auto& [colour, index] : curves)
    {
        api.SetDrawColour(colour);
        api.AddCurve(0.004f, 0.5f, -0.5f, area, shown.curves[index].data(), kCurvePoints);
    }

    const auto cell = [&](int note, int levelClass) {
        // Notes are 1/128 apart and cells 1/140 wide, which leaves a thin gap between neighbours.
        mark(static_cast<float>(note) / 128.0f, kGridRows[levelClass], 1.0f / 140.0f, 0.015f);
    };
    api.SetDrawColour(0xff303030);
    // Grey cells appear only for unheard notes in the fixed range, while the second pass shows
    // heard notes anywhere. No cell is drawn in both.
    for (int note = kFirstGridNote; note <= kLastGridNote; ++note)
        for (int c = 0; c < kLevelClasses; ++c)
            if (shown.capture.At(note, c) == 0)
                cell(note, c);
    api.SetDrawColour(0xff008080);
    for (int note = 0; note < kCaptureNotes; ++note)
        for (int c = 0; c < kLevelClasses; ++c)
            if (shown.capture.At(note, c) > 0)
                cell(note, c);
}

void ViduvuModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    // A zero character means that the slot is a knob and not a socket.
    const char glyph = index == kOffSlot ? 'C' : index == kResetSlot ? 'R' : index == 7 ? ' ' : '\0';
    if (glyph != '\0')
    {
        texture->ClearLayers();
        texture->PaintSocket(glyph, false, 1, record);
        return;
    }
    texture->PaintKnob(highlighted, record, "...", nullptr, 0, FiniteSlotValue(editRow, index));
}

} // namespace Viduvu

ViduvuProcessor::ViduvuProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Viduvu", "Viduvu", hostIndex)
{
    // After release() the smart pointer no longer deletes the module; the host's member holds it.
    module = std::make_unique<Viduvu::ViduvuModule>(api, state).release();
}

} // namespace ambrin
