/*
 * Fades and pans three chains, scales their stereo sum, and turns each chain's recent output into
 * a scope trace and a level meter. ProcessAudio gets slot values through FaderValue, ramps the
 * chains, appends their sums to the histories, mixes down and then lets RunScope publish points
 * and meters. Those atomics carry the result to DrawPanel, which edits one row of slots while
 * ProcessAudio reads another. DrawNamePlate gathers the chain colours and paints the static
 * textures, so DrawPanel shows what the last name plate pass found. State is saved and loaded by
 * block name through one shared table.
 */
#include "modules/effects/MixerModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/core/TransportState.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "engine/processors/ProcessorTable.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "render/DrawCommandBuffer.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ambrin {

namespace {

constexpr int kFaderControl = 4;
constexpr int kPanControl = 3;
constexpr int kControlledSlots = 20;
constexpr float kUnity = 0.7f;
constexpr std::uint32_t kUnchainedColour = 0xFFB3B3B3;
// Places 5 to 31 inclusive make 27, the size of chainColours; a wider range needs a larger
// kMaxChainRecords, or the last chains get no colour.
constexpr int kFirstChainPlace = 5;
constexpr int kLastChainPlace = 31;
constexpr int kUmberPlace = 3;

// Indexed by slot: chains A and C start at zero gain, chain B and the master at unity, and the
// three pans in the middle.
constexpr float kDefaults[] = {0.0f, 0.7f, 0.0f, 0.7f, 0.5f, 0.5f, 0.5f};

struct ColumnKeys
{
    const char* block;
    int gainSlot;
    int panSlot; // -1: none
};
// SaveState and LoadState both walk this table, so renaming a block here makes already saved text
// under the old name go unread. A chain's pan slot is its gain slot plus 4.
constexpr ColumnKeys kStateBlocks[] = {{"chainA", 0, 4}, {"chainB", 1, 5}, {"chainC", 2, 6}, {"output", 3, -1}};

// A slot entry the mixer takes: a cable, or exactly one number. A word in place of the
// number would read as 0 and silence the chain; it leaves the slot instead.
bool Readable(const NotationNode* entry) noexcept
{
    // A missing key counts as unreadable, so the slot keeps the value it already has.
    if (entry == nullptr)
        return false;
    if (FindChildNode(entry, "source") != nullptr || entry->typeWord == "Cable")
        return true;
    // The count is tested first because child(0) needs an entry to exist.
    return entry->count() == 1 && entry->child(0)->kind == NotationNode::kNumber;
}

double Beat() noexcept { return publishedTransport.BeatClock(); }

// Multiplies count samples by a gain ramp from current towards target, the target itself left
// for the next block.
void Ramp(float* samples, int count, float current, float target) noexcept
{
    // Needs count above 0; chains without samples are skipped before the call. From 0 to 1 over 4
    // samples the gains are 0, 0.25, 0.5 and 0.75, and the next block starts at 1, so no step is
    // heard at the seam.
    const float step = (target - current) / static_cast<float>(count);
    float g = current;
    for (int i = 0; i < count; ++i)
    {
        samples[i] *= g;
        g += step;
    }
}

// Fader position of an amplitude gain: 0.7 sqrt(G).
float FaderPosition(double gain) noexcept { return static_cast<float>(kUnity * std::sqrt(gain)); }
// Takes decibels of amplitude: +6 dB is a gain of 1.995 and lands at 0.989, -6 dB lands at 0.496,
// and -90 dB at 0.004, just above the bottom.
float FaderPositionDb(double db) noexcept { return FaderPosition(std::pow(10.0, db / 20.0)); }

} // namespace

// With the source fader at 0 the result is about 0.805, a little above unity; with the source at
// 0.7 it is about 0.484.
float MixerCrossfadeLaw(float v) noexcept
{
    constexpr double halfPi = std::numbers::pi / 2.0;
    const double g = MixerFaderGain(v);
    const float inner =
        static_cast<float>(halfPi * std::sin(static_cast<float>(1.0 - std::asin(2.0 * g / std::numbers::pi))));
    // The negated test catches NaN as well as zero and negative numbers. The sine turns negative
    // once the arcsine passes 1, at v of about 0.805, and the arcsine has no value above about
    // 0.877, so from 0.805 upwards the result is 0.
    if (!(inner > 0.0f))
        return 0.0f; // also where 2g/pi leaves the range of asin
    return kUnity * std::sqrt(inner);
}

namespace Mixer {

MixerModule::MixerModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    // LoadState writes only the slots it finds entries for, so the defaults have to be stored
    // before the state is loaded.
    if (editRow != nullptr)
        for (int slot = 0; slot < static_cast<int>(std::size(kDefaults)); ++slot)
            editRow[slot].StoreValue(kDefaults[slot]);
    for (int slot = 0; slot < kControlledSlots; ++slot)
        api.SetSlotControlKind(0, slot, kFaderControl);
    // Must follow the loop above, which also covers slots 4 to 6 and would otherwise leave the
    // pans marked as faders.
    for (int slot = kFirstPanSlot; slot < kFirstPanSlot + kChains; ++slot)
        api.SetSlotControlKind(0, slot, kPanControl);
    meterTexture = api.NewTexture(1);
    LoadModuleState(*this, state);
    // The module at this place only decides whether the first three column captions are drawn.
    const ModuleSlotRecord* place = api.GetModuleSlotRecord(kUmberPlace);
    umber = place != nullptr && place->name == "Umber AMP";
}

// Audio and panel both come through here with their own row, so the cap on screen follows the same
// cable rule as the sound.
float MixerModule::FaderValue(const ParameterSlot* row, int j) const noexcept
{
    if (row == nullptr)
        return 0.0f;
    const ParameterSlot& slot = row[j];
    float v = ParameterSlot::Evaluate(&slot, static_cast<float>(Beat()));
    if (std::isnan(v))
        v = 0.0f;
    // Only a cable whose source is this same host gets the law; one from another module is used as
    // it reads. NaN is already 0 here, so it would come out as 0.805 rather than silence.
    if (slot.type == SlotType::Cable && slot.sourceHost == api.GetHostIndex())
        v = MixerCrossfadeLaw(v);
    return v;
}

void MixerModule::Prepare(int, int rate, int) { sampleRate = rate; }

TidewellFrame* MixerModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    // The early returns leave the current gains alone, so the next block with samples ramps on
    // from the last gains reached.
    if (value == nullptr || value->count <= 0)
        return frame;
    MultiChannelBlock* chains = value->AsMultiChannel();
    if (chains == nullptr)
        return frame;

    float x[kColumns];
    for (int j = 0; j < kColumns; ++j)
        x[j] = FaderValue(audioRow, j);
    // The 16 gains are two halves of eight: targets first, then current. Within a half, 0 to 3 are
    // left and 4 to 7 right, so the master sits at 3 and 7. The current half starts at zero, which
    // makes the first block fade in from silence.
    float* targets = gains;
    float* current = gains + 8;
    for (int c = 0; c < kChains; ++c)
    {
        float p = audioRow != nullptr
                      ? ParameterSlot::Evaluate(&audioRow[kFirstPanSlot + c], static_cast<float>(Beat()))
                      : 0.5f;
        if (std::isnan(p))
            p = 0.5f;
        const double g = MixerFaderGain(x[c]);
        // Left and right are the cosine and sine of the same angle, so their squares add up to g
        // squared at any pan. With g = 1 and p = 0.5 both sides get 0.707; with p = 0 left gets 1
        // and right 0.
        targets[c] = static_cast<float>(std::sin((1.0 - p) * std::numbers::pi / 2.0) * g);
        targets[4 + c] = static_cast<float>(std::sin(p * std::numbers::pi / 2.0) * g);
    }
    targets[kOutputSlot] = targets[4 + kOutputSlot] = static_cast<float>(MixerFaderGain(x[kOutputSlot]));

    for (int c = 0; c < kChains; ++c)
    {
        StereoBlock& block = chains->pairs[c];
        const int n = std::min(block.count, kSignalBlockSize);
        if (n <= 0)
            continue;
        Ramp(block.left, n, current[c], targets[c]);
        Ramp(block.right, n, current[4 + c], targets[4 + c]);
    }
    for (int c = 0; c < kChains; ++c)
    {
        const StereoBlock& block = chains->pairs[c];
        const int n = std::min(block.count, kSignalBlockSize);
        // A block as long as the whole history would leave nothing to shift, so it is not
        // recorded.
        if (n <= 0 || n > kHistoryLength - 1)
            continue;
        float* h = histories[c];
        // Drops the n oldest samples and makes room for n new ones at the end. Source and
        // destination overlap, which memmove allows and memcpy does not.
        std::memmove(h, h + n, sizeof(float) * static_cast<std::size_t>(kHistoryLength - n));
        float* tail = h + kHistoryLength - n;
        for (int i = 0; i < n; ++i)
            tail[i] = block.left[i] + block.right[i];
    }

    // The mixdown has to wait until the chains have been ramped and recorded, since both steps
    // need them apart. The master ramp then acts on the sum, so master moves do not show in the
    // scope.
    StereoBlock* sum = value->ToStereo();
    const int n = std::min(value->count, kSignalBlockSize);
    Ramp(sum->left, n, current[kOutputSlot], targets[kOutputSlot]);
    Ramp(sum->right, n, current[4 + kOutputSlot], targets[4 + kOutputSlot]);
    // This block's targets become the next block's starting gains; without the copy each block
    // would ramp again from the same old value.
    std::copy(targets, targets + 8, current);

    RunScope(*value, frame);
    return frame;
}

void MixerModule::RunScope(const SignalValue& value, const TidewellFrame* frame) noexcept
{
    if (frame != nullptr && frame->noteCount > 0)
    {
        // scopePhase is the sweep's start as an index into the histories. They have just moved
        // left by the block's length, so the start moves with them to stay on the same point of
        // the wave.
        scopePhase -= static_cast<float>(value.count);
        if (std::floor(scopePhase + 0.5f) < 0.0f)
        {
            const double pitch = frame->notes[0].pitchRing.Latest();
            // Pitch counts semitones, with 69 giving 440 Hz, or about 109.09 samples at a rate of
            // 48000. A start of 20 falls to -108 after a block of 128, and one period brings it to
            // 1.09, the same point of a later cycle.
            const double period = sampleRate / (6.875 * std::exp((pitch + 3.0) / 12.0 * 0.69314718055995));
            // The lower limit of 1 keeps the loop below moving forward; a period of 0, as with a
            // sample rate of 0, would never end it.
            if (std::isfinite(period) && period >= 1.0)
            {
                double phase = scopePhase;
                while (std::floor(phase + 0.5) < 0.0)
                    phase = static_cast<float>(phase + period);
                scopePhase = static_cast<float>(phase);
            }
            else
                scopePhase = 0.0f; // no rate yet, or no usable pitch: the sweep starts afresh
        }
    }
    // The last point lies 63 * 16 = 1008 samples after the start, so a start of 1023 reaches index
    // 2031 of 2048. Outside the range, as after adding a very long period, the previous points and
    // meters stay in place.
    const double d = std::floor(scopePhase + 0.5);
    if (!(d >= 0.0 && d <= 1023.0))
        return;
    const int start = static_cast<int>(d);
    for (int c = 0; c < kChains; ++c)
    {
        double energy = 0.0;
        for (int k = 0; k < kScopePoints; ++k)
        {
            const float p = histories[c][start + kScopeSpacing * k];
            scopePoints[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)].store(p, std::memory_order_relaxed);
            energy += static_cast<double>(p) * p;
        }
        meters[static_cast<std::size_t>(c)].store(static_cast<float>(std::sqrt(energy / kScopePoints)),
                                                  std::memory_order_relaxed);
    }
    // The master column has no history to measure, so its meter rests at 0.
    meters[kColumns - 1].store(0.0f, std::memory_order_relaxed);
}

bool MixerModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr)
        return false;
    ByteBuffer& out = *output.buffer;
    for (const ColumnKeys& keys : kStateBlocks)
    {
        const std::string head = std::string(keys.block) + " :\n";
        out.AppendString(head.c_str());
        out.AppendString("{\n");
        SaveSlotState(output, "gain", keys.gainSlot);
        if (keys.panSlot >= 0)
            SaveSlotState(output, "pan", keys.panSlot);
        out.AppendString("}\n");
    }
    return true;
}

bool MixerModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    // Blocks may come in any order and unknown ones are passed over; if a name occurs twice, the
    // later readable entries win.
    for (const auto& child : data.stateTree->children)
        for (const ColumnKeys& keys : kStateBlocks)
        {
            if (child->text != keys.block)
                continue;
            if (const NotationNode* gain = FindChildNode(child.get(), "gain"); Readable(gain))
                LoadSlotState(gain, keys.gainSlot, ParameterSlot{});
            if (const NotationNode* pan = FindChildNode(child.get(), "pan"); keys.panSlot >= 0 && Readable(pan))
                LoadSlotState(pan, keys.panSlot, ParameterSlot{});
        }
    return true;
}

void MixerModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (meterTexture != nullptr)
    {
        meterTexture->ClearLayers();
        meterTexture->PaintDimPanel();
    }

    // Colours are packed in place order, so column j shows the j-th "Chain" module found, whatever
    // its place number.
    chainCount = 0;
    for (int place = kFirstChainPlace; place <= kLastChainPlace && chainCount < kMaxChainRecords; ++place)
        if (const ModuleSlotRecord* record = api.GetModuleSlotRecord(place);
            record != nullptr && record->name == "Chain")
            chainColours[static_cast<std::size_t>(chainCount++)] = record->panelStyle.colour;

    const HostSettings* skin = GetSkin();
    const HostSettings fallback;
    const HostSettings& s = skin != nullptr ? *skin : fallback;
    const float panel = s.styleLevels[2];
    const float text = s.styleLevels[1];
    const float cw = kFaderW / kColumns;

    // The body lies from 0.21 to 1.0 of the panel's height; a fader value v sits where its
    // cap's centre does, at F.y + (1 - v) F.h of the panel.
    const auto bodyY = [](float v) { return (kFaderY + (1.0f - v) * kFaderH - 0.21f) / 0.79f; };
    if (bodyTexture != nullptr)
    {
        bodyTexture->ClearLayers();
        DrawCommandBuffer& l0 = bodyTexture->GetLayer(kColourLayer);
        l0.SetColour(GreyColour(panel));
        l0.FillRect(0, 0, 1, 1, 0);
        const bool flat = s.flatStyle != 0;
        l0.SetColour(GreyColour(flat ? panel + 0.05f : panel - 0.05f));
        const float thickness = flat ? 0.004f : 0.007f;
        // Lines from +3 dB upwards get a negative y and so lie above the body's top edge; 0 dB
        // comes out at about 0.051.
        for (double db : {6.0, 3.0, 0.0, -3.0, -6.0, -12.0, -24.0})
        {
            const float y = bodyY(FaderPositionDb(db));
            l0.DrawLineSegment(0.1f, y, 0.9f, y, thickness);
        }
        const float zero = bodyY(0.0f);
        l0.DrawLineSegment(0.1f, zero, 0.9f, zero, thickness);

        l0.SetColour(GreyColour(text));
        const struct
        {
            const char* label;
            double db;
        } marks[] = {{"+0", 0.0}, {"-6", -6.0}, {"-12", -12.0}, {"-24", -24.0}, {"-90", -90.0}};
        for (const auto& mark : marks)
        {
            // Half the text height of 0.07 is taken off to centre the label on its line.
            const float y = bodyY(FaderPositionDb(mark.db)) - 0.035f;
            l0.DrawText(mark.label, 1, 1, 0.02f, y, 0.1f, 0.07f);
            l0.DrawText(mark.label, 1, 1, 0.88f, y, 0.1f, 0.07f);
        }
        l0.SetColour(GreyColour(panel - 0.1f));
        const float trackW = kFaderW / 30.0f;
        const float top = bodyY(1.0f);
        for (int j = 0; j < kColumns; ++j)
        {
            const float x = kFaderX + (static_cast<float>(j) + 0.5f) * cw - trackW / 2.0f;
            l0.DrawRoundedRect(x, top, trackW, bodyY(0.0f) - top, 0.5f, 0);
        }
        l0.SetColour(GreyColour(text));
        // The caption takes the fourth column, where the master has no pan knob.
        l0.DrawText("PAN", 1, 1, kFaderX + 3 * cw, 0.6f, cw, 0.09f);
    }

    if (namePlateTexture != nullptr)
    {
        DrawCommandBuffer& l0 = namePlateTexture->GetLayer(kColourLayer);
        l0.SetColour(GreyColour(text));
        // The +6 dB position works out at about -0.096 of the body, above its edge, so this label
        // goes on the name plate.
        l0.DrawText("+6", 1, 1, 0.02f, 0.7f, 0.1f, 0.3f);
        l0.DrawText("+6", 1, 1, 0.88f, 0.7f, 0.1f, 0.3f);
        l0.SetColour(GreyColour(s.styleLevels[0]));
        static const char* const names[] = {"TRANS.", "UMBER AMP", "SYNTH", "MASTER"};
        for (int k = 0; k < kColumns; ++k)
            if (k == kColumns - 1 || umber)
                l0.DrawText(names[k], 1, 1, kFaderX + static_cast<float>(k) * cw, 0.4f, cw, 0.3f);
    }
}

void MixerModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const SpriteEntry faders = api.MakeSprite(kFaderX, kFaderY, kFaderW, kFaderH, 0.0f, area);
    const SpriteEntry pans = api.MakeSprite(0.1f, 0.66f, 0.8f, 0.12f, 0.0f, area);
    const float cw = faders.w / kColumns;
    for (int j = 0; j < kColumns; ++j)
    {
        const float columnX = faders.x + static_cast<float>(j) * cw;
        // Columns beyond the chains found are grey; the master column takes the fourth chain's
        // colour if there is one.
        api.SetDrawColour(j < chainCount ? chainColours[static_cast<std::size_t>(j)] : kUnchainedColour);

        // Uses the fader law, so an RMS of 1 reaches the unity mark at 0.7 and 0.25 reaches 0.35.
        const float level = std::min(
            kUnity * std::sqrt(std::max(meters[static_cast<std::size_t>(j)].load(std::memory_order_relaxed), 0.0f)),
            1.0f);
        SpriteEntry meter = faders;
        meter.x = columnX + 0.46f * cw;
        meter.w = 0.08f * cw;
        meter.y = faders.y + (1.0f - level) * faders.h;
        meter.h = level * faders.h;
        api.AddTextureSpriteIn(0.0f, level, meter, meterTexture);

        // Handled before the value is read below, so a change made by this drag already moves the
        // cap in the same pass.
        if (editRow != nullptr)
        {
            SpriteEntry slice = faders;
            slice.x = columnX;
            slice.w = cw;
            HandleVerticalSlider(api, slice, j, editRow[j], mouse);
        }
        const float v = FaderValue(editRow, j);
        SpriteEntry cap = faders;
        cap.x = columnX;
        cap.w = cw;
        // The cap is 0.4 of the fader area high, so starting at 0.8 - v puts its centre at 1 - v.
        cap.y = faders.y + (0.8f - v) * faders.h;
        cap.h = 0.4f * faders.h;
        FitSpriteToAspect(cap, 0.5f);
        api.AddHighlightedTextureSprite(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, cap, slotTextures[j]);
        api.RegisterSlotControl(0, j, cap);

        if (j < kChains)
        {
            SpriteEntry slice = pans;
            // The pan row is cut into quarters to line up with the four fader columns, though only
            // three are used.
            slice.x = pans.x + static_cast<float>(j) * pans.w / 4.0f;
            slice.w = pans.w / 4.0f;
            const SpriteEntry knob = api.MakeSprite(0.0f, 0.0f, 1.0f, 1.0f, 1.0f, slice);
            const int slot = kFirstPanSlot + j;
            if (editRow != nullptr)
                HandleKnobDrag(api, knob, slot, editRow[slot], mouse);
            const float pan =
                editRow != nullptr ? ParameterSlot::Evaluate(&editRow[slot], static_cast<float>(Beat())) : 0.5f;
            api.AddHighlightedTextureSprite(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, pan, knob, slotTextures[slot]);
            api.RegisterSlotControl(0, slot, knob);
        }
    }

    SpriteEntry strip = area;
    strip.x = area.x + 0.025f * area.w + 0.0475f * area.w;
    strip.w = 0.855f * area.w;
    strip.y = area.y + 0.8f * area.h;
    strip.h = 0.2f * area.h;
    // The limit keeps l within the four rows of drawing. The fourth row's points are never
    // published, so with four or more chains that curve is a flat middle line.
    for (int l = 0; l < std::min(chainCount, kColumns); ++l)
    {
        api.SetDrawColour(chainColours[static_cast<std::size_t>(l)]);
        float* shown = drawing[l];
        for (int k = 0; k < kScopePoints; ++k)
        {
            const float p =
                scopePoints[static_cast<std::size_t>(l)][static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
            // Screen y grows downwards, so a sample of 1 maps to 0 at the top, 0 to the middle and
            // -1 to 1 at the bottom.
            shown[k] = std::clamp(0.5f - 0.5f * p, 0.0f, 1.0f);
        }
        api.AddCurve(FaderValue(editRow, l) / 10.0f, 0.0f, 1.0f, strip, shown, kScopePoints);
    }
}

void MixerModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    // Slots 0 to 3 are painted as faders and 4 to 6 as pan text; slot 7 matches no branch and is
    // left unpainted.
    if (index >= 0 && index <= kOutputSlot)
    {
        const HostSettings* skin = GetSkin();
        const float v =
            editRow != nullptr ? ParameterSlot::Evaluate(&editRow[index], static_cast<float>(Beat())) : 0.0f;
        texture->PaintFader(highlighted, PainterSkin(skin), v, 0.0f, 1.0f);
    }
    else if (index >= kFirstPanSlot && index < kFirstPanSlot + kChains)
        DrawSlotText(index, texture, highlighted, "");
    else if (index >= 8)
        TidewellModule::DrawSlot(index, texture, highlighted);
}

PanelStyle MixerModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 3.0f;
    return style;
}

} // namespace Mixer

MixerProcessor::MixerProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Mixer", "Mixer", hostIndex)
{
    // release() ends the unique_ptr's ownership, so the module lives on through the base's
    // pointer.
    module = std::make_unique<Mixer::MixerModule>(api, state).release();
}

} // namespace ambrin
