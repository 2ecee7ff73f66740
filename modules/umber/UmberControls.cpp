/*
 * Turns slider and knob slots into engine parameters: eight harmonic gains from one panel and a
 * pitch ratio from the other. Each value takes two paths: the panel shows and edits the slots of
 * the edit row, while FillEngineParameters evaluates the audio row at the transport's beat
 * position and converts the result. ObserveFrame keeps the loudest note, for which the slider
 * handles are then evaluated, so they can follow a slot that changes over a note. The shared base
 * class stores default values first, and the derived constructors load saved state over them.
 */
#include "modules/umber/UmberControls.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/EngineParameters.h"
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/TransportState.h"
#include "engine/grid/SlotEvaluation.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "modules/effects/MuteModule.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace {

constexpr int kKnobControl = 3;
// Equals 0.1 on a scale from 0 to 1.
constexpr float kTrackGrey = 25.5f / 255.0f;

// Pairs each saved key with its slot number. Slots count from 1 here, while the label arrays below
// count from 0, so slot 1 belongs to label 0.
constexpr SlotStateKey kHarmonicsKeys[] = {{"h1", 1}, {"h2", 2}, {"h3", 3}, {"h4", 4},
                                           {"h5", 5}, {"h6", 6}, {"h7", 7}, {"h8", 8}};
constexpr SlotStateKey kWhammyKeys[] = {{"whammy", 1}};

constexpr const char* kHarmonicLabels[8] = {"H1", "H2", "H3", "H4", "H5", "H6", "H7", "H8"};
// Each name is the harmonic's interval above the root with whole octaves left out: harmonic 3 lies
// an octave and a fifth up and reads "Fifth".
constexpr const char* kIntervals[8] = {"Root", "Oct", "Fifth", "Oct", "Third", "Fifth", "b7th", "Oct"};

} // namespace

// The slider range 0 .. 1 maps to gains of about 0.033 to 4. Unity lies at 0.45: (0.45 + 0.1) /
// 1.1 is 0.5, and doubled and squared that is 1.
float HarmonicGain(float x) noexcept
{
    if (!std::isfinite(x))
        return 0.0f;
    // A modulated slot can go below -0.1: the gain stays 0 there instead of rising again.
    const double d = std::max(0.0, (static_cast<double>(x) + 0.1) / 1.1);
    return static_cast<float>((2.0 * d) * (2.0 * d));
}

// A value of 0 gives 0.5, an octave down, and 1 gives 1. Nothing is clamped, so a slot modulated
// to 2 would give a ratio of 2.
float WhammyRatio(float x) noexcept { return std::isfinite(x) ? std::pow(2.0f, x - 1.0f) : 1.0f; }

UmberControlModule::UmberControlModule(ModuleAPI& api_, std::span<const SlotStateKey> keys_, float panelWidth_)
    : TidewellModule(api_, 1), keys(keys_), panelWidth(panelWidth_)
{
    if (editRow != nullptr)
        for (int s = 0; s < kDefaultSlots; ++s)
            editRow[s].StoreValue(0.5f);
}

void UmberControlModule::Prepare(int, int rate, int) { sampleRate = rate; }

void UmberControlModule::ObserveFrame(TidewellFrame* frame)
{
    loudest = NoteRecord{};
    if (frame == nullptr)
        return;
    float best = 0.0f;
    const int notes = std::clamp(frame->noteCount, 0, TidewellFrame::kMaxNotes);
    for (int n = 0; n < notes; ++n)
    {
        // The floor of 1 lets even a silent note beat the starting 0, so a frame with notes yields
        // a loudest one. Levels of 0.3 and 0.8 both count as 1, and the strict comparison keeps
        // the first.
        const float v = std::max(1.0f, frame->notes[n].levelRing.Latest());
        if (v > best)
        {
            best = v;
            loudest = frame->notes[n];
        }
    }
}

bool UmberControlModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotKeys(*this, output, keys);
    return true;
}

bool UmberControlModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    LoadSlotKeys(*this, data.stateTree, keys);
    return true;
}

PanelStyle UmberControlModule::GetPanelStyle()
{
    PanelStyle style = TidewellModule::GetPanelStyle();
    style.width = panelWidth;
    style.colour = 0xff000000;
    return style;
}

// The NaN returned without a row is handled by the converters: HarmonicGain turns it into 0 and
// WhammyRatio into 1.
float UmberControlModule::AudioValue(int slot) noexcept
{
    if (audioRow == nullptr)
        return std::nanf("");
    return ParameterSlot::Evaluate(&audioRow[slot], static_cast<float>(publishedTransport.BeatClock()));
}

float UmberControlModule::HandleTop(int slot) const noexcept
{
    if (editRow == nullptr || loudest.age <= 0)
        return 0.8f;
    float e = 0.0f;
    // Age starts at 1 and counts steps of 256 samples, so age 3 evaluates the slot 512 samples
    // into the note.
    const int offset = (loudest.age - 1) * 256;
    if (!EvaluateSlot(&editRow[slot], &loudest, &e, 1, offset, static_cast<float>(sampleRate),
                      static_cast<float>(publishedTransport.BeatClock())))
        return 0.8f;
    // The handle is drawn 0.4 of the area high, so taking off 0.2 puts its centre at 1 - e. The
    // fallback of 0.8 is the position for e = 0.
    return 1.0f - e - 0.2f;
}

void UmberControlModule::DrawHeader()
{
    if (namePlateTexture == nullptr)
        return;
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    namePlateTexture->PaintText("UMBER AMP", 1, 1, {0.0f, 0.44f, 1.0f, 0.25f}, skin.styleLevels[0]);
}

void UmberControlModule::PaintTrack(SecretTexture* track)
{
    if (track == nullptr)
        return;
    track->ClearLayers();
    track->DrawGreyShape(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, kTrackGrey);
}

void UmberControlModule::DrawSliderColumn(const SpriteEntry& area, float x, float w, int slot, SecretTexture* track,
                                          InputSnapshot& mouse)
{
    SpriteEntry column = area;
    column.x = x;
    column.w = w;
    if (track != nullptr)
    {
        SpriteEntry strip = column;
        strip.w = 0.33f * w;
        strip.x = x + 0.5f * (w - strip.w);
        api.AddTextureSpriteIn(0.0f, 0.0f, strip, track);
    }
    SpriteEntry handle = column;
    handle.y = area.y + HandleTop(slot) * area.h;
    handle.h = 0.4f * area.h;
    // Brought to a width-to-height ratio of 1 : 2, centred.
    const float cx = handle.x + 0.5f * handle.w;
    const float cy = handle.y + 0.5f * handle.h;
    // Only the side that is too long shrinks, so the handle stays inside its original box: 20 by
    // 30 becomes 15 by 30, and 10 by 30 becomes 10 by 20. The centre was taken beforehand because
    // both sizes can change here.
    if (handle.w > 0.5f * handle.h)
        handle.w = 0.5f * handle.h;
    else
        handle.h = 2.0f * handle.w;
    handle.x = cx - 0.5f * handle.w;
    handle.y = cy - 0.5f * handle.h;
    // Slider input gets the whole column, whereas the slot control registered below covers the
    // handle alone.
    if (editRow != nullptr)
        HandleVerticalSlider(api, column, slot, editRow[slot], mouse);
    if (slot < kDrawnSlots && slotTextures[slot] != nullptr)
        api.AddTextureSpriteIn(0.0f, 0.0f, handle, slotTextures[slot]);
    api.RegisterSlotControl(0, slot, handle);
}

// Harmonics

UmberHarmonicsModule::UmberHarmonicsModule(ModuleAPI& api_, const LoadData& state)
    : UmberControlModule(api_, kHarmonicsKeys, 3.0f)
{
    trackTexture = api.NewTexture(1);
    labelTexture = api.NewTexture(1);
    // Has to follow the base constructor's defaults, which would otherwise overwrite the loaded
    // values.
    LoadModuleState(*this, state);
}

void UmberHarmonicsModule::DrawNamePlate(const std::string& title)
{
    UmberControlModule::DrawNamePlate(title);
    DrawHeader();
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    if (labelTexture != nullptr)
    {
        labelTexture->ClearLayers();
        for (int i = 0; i < 8; ++i)
        {
            const float x = i * 0.125f;
            labelTexture->PaintText(kHarmonicLabels[i], 1, 1, {x, 0.0f, 0.125f, 0.54f}, skin.styleLevels[0]);
            const bool narrow = std::strcmp(kIntervals[i], "b7th") == 0;
            labelTexture->PaintText(kIntervals[i], narrow ? 1 : 0, 1, {x, 0.4f, 0.125f, narrow ? 0.5f : 0.54f},
                                    skin.styleLevels[0]);
        }
    }
    PaintTrack(trackTexture);
}

void UmberHarmonicsModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    if (labelTexture != nullptr)
    {
        SpriteEntry strip = area;
        strip.y = area.y + 0.22f * area.h;
        strip.h = 0.11f * area.h;
        api.AddTextureSpriteIn(0.0f, 0.0f, strip, labelTexture);
    }
    const SpriteEntry sliders = api.MakeSprite(0.0f, 0.35f, 1.0f, 0.44f, 0.0f, area);
    // Columns are a ninth of the usable width but start an eighth apart, which leaves gaps. With
    // sliders 900 wide, the first starts at 18, each is 96 wide and the step is 108, so the gap is
    // 12.
    const float cw = 0.96f * sliders.w / 9.0f;
    for (int i = 0; i < 8; ++i)
        DrawSliderColumn(sliders, sliders.x + 0.02f * sliders.w + i * 0.125f * 0.96f * sliders.w, cw, i + 1,
                         trackTexture, mouse);
}

void UmberHarmonicsModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    if (index >= 1 && index <= 8)
    {
        texture->ClearLayers();
        texture->PaintFader(highlighted, ToSkinRecord(SkinOrDefaults(GetSkin())), 0.0f, 0.0f, 1.0f);
    }
    else
        DrawSlotText(index, texture, highlighted, "...");
}

bool UmberHarmonicsModule::FillEngineParameters(EngineParameters& parameters)
{
    // The slot number is also the harmonic's index; entry 0 of harmonicGains is left untouched.
    for (int s = 1; s <= 8; ++s)
        parameters.harmonicGains[s] = HarmonicGain(AudioValue(s));
    return true;
}

// Whammy

UmberWhammyModule::UmberWhammyModule(ModuleAPI& api_, const LoadData& state)
    : UmberControlModule(api_, kWhammyKeys, 1.5f)
{
    // Replaces the shared default of 0.5 with 1, which WhammyRatio maps to unison; it must come
    // before the state is loaded.
    if (editRow != nullptr)
        editRow[1].StoreValue(1.0f);
    LoadModuleState(*this, state);
    api.SetSlotControlKind(0, 1, kKnobControl);
}

void UmberWhammyModule::DrawNamePlate(const std::string& title)
{
    UmberControlModule::DrawNamePlate(title);
    DrawHeader();
}

void UmberWhammyModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    if (editRow == nullptr)
        return;
    // Read before the drag is handled, so this draw shows the value from before any change the
    // drag makes.
    const float v = ParameterSlot::Evaluate(&editRow[1], static_cast<float>(publishedTransport.BeatClock()));
    SpriteEntry knob = area;
    knob.y = area.y + 0.4f * area.h;
    knob.h = 0.33f * area.h;
    HandleKnobDrag(api, knob, 1, editRow[1], mouse);
    if (slotTextures[1] != nullptr)
        api.AddTextureSpriteIn(1.0f, v, knob, slotTextures[1]);
    api.RegisterSlotControl(0, 1, knob);
}

void UmberWhammyModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (index == 1)
        DrawSlotText(index, texture, highlighted, "WHAMMY");
}

bool UmberWhammyModule::FillEngineParameters(EngineParameters& parameters)
{
    parameters.pitchRatio = WhammyRatio(AudioValue(1));
    return true;
}

UmberHarmonicsProcessor::UmberHarmonicsProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Harmonics", "Harmonics", hostIndex)
{
    module = std::make_unique<UmberHarmonicsModule>(api, state).release();
}

UmberWhammyProcessor::UmberWhammyProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Whammy", "Whammy", hostIndex)
{
    module = std::make_unique<UmberWhammyModule>(api, state).release();
}

} // namespace ambrin
