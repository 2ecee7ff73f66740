/*
 * Connects a scripted effect engine to the module host, reaching most of its operations through a
 * callback table. In each audio block, notes are matched to voices and the voices are updated;
 * then each sample runs through the voices in turn, and what they leave goes to the table's sample
 * entry. On the panel, engine values are copied into the slots, the controls work on those slots,
 * and a changed slot is sent to the engine at once. Saved state also ends up in the engine, either
 * by way of the slots or straight from binary floats.
 */
#include "modules/umber/expressor/UmberExpressorModule.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "render/DrawCommandBuffer.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ambrin {

namespace {

constexpr int kHarmonics = 8;
constexpr std::uint32_t kTrackColour = 0xff1a1a1a;
constexpr int kLastEntryAnswer = 60;

constexpr const char* kCaptions[kHarmonics] = {"H1", "H2", "H3", "H4", "H5", "H6", "H7", "H8"};
constexpr const char* kIntervals[kHarmonics] = {"Root", "Oct", "Fifth", "Oct", "Third", "Fifth", "b7th", "Oct"};

struct KnobPlace
{
    int slot;
    float x, y;
};
constexpr KnobPlace kKnobs[] = {{0, 0.0f, 0.11f},  {1, 0.0f, 0.33f},  {2, 0.0f, 0.55f},  {3, 0.0f, 0.77f},
                                {4, 0.25f, 0.77f}, {13, 0.5f, 0.77f}, {14, 0.75f, 0.77f}};

ExpressorEngine& EngineOf(void* context) { return *static_cast<ExpressorEngine*>(context); }

// The engine's operations as the entries of an effect's callback table, bound to its record.
ScriptedEffectCallbacks ExpressorCallbacks(ExpressorEngine& engine)
{
    // The lambdas capture nothing and find the engine through their context argument. The table
    // keeps only a pointer to it, so the engine must outlive the table.
    ScriptedEffectCallbacks t;
    t.init = [](void* c) { EngineOf(c).Init(); };
    t.prepare = [](void* c, int kind, int rate, int harmonics, std::atomic<int>* fadeIn, std::atomic<int>* release,
                   void* hostData) { EngineOf(c).Prepare(kind, rate, harmonics, fadeIn, release, hostData); };
    t.voice = [](void* c, int note, int mode, double* band, const double* envelope) {
        EngineOf(c).ProcessVoice(note, mode, band, envelope);
    };
    t.sample = [](void* c, double residual, double level) { return EngineOf(c).ProcessSample(residual, level); };
    t.parameterName = [](void*, int i) { return ExpressorEngine::GetParameterName(i); };
    t.get = [](void* c, int i) { return EngineOf(c).GetParameter(i); };
    t.display = [](void* c, int i, char* prefix, int* number, char* suffix) {
        EngineOf(c).GetParameterDisplay(i, prefix, number, suffix);
    };
    t.set = [](void* c, int i, double v) { EngineOf(c).SetParameter(i, v); };
    t.presetCount = [](void*) { return ExpressorEngine::GetPresetCount(); };
    t.presetName = [](void*, int i) { return ExpressorEngine::GetPresetName(i); };
    t.selectPreset = [](void* c, int i) { EngineOf(c).SelectPreset(i); };
    t.last = [](void*) { return kLastEntryAnswer; };
    t.context = &engine;
    return t;
}

std::string Capitals(std::string text)
{
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

SkinRecord SkinOf(const HostSettings* skin) { return ToSkinRecord(SkinOrDefaults(skin)); }

} // namespace

UmberExpressorModule::UmberExpressorModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    trackTexture = api.NewTexture(1);
    // The table must be filled before the init call that goes through it, and init comes before
    // the saved state is loaded, so that starting values cannot overwrite loaded ones.
    callbacks = ExpressorCallbacks(engine);
    CollectParameterNames();
    callbacks.init(callbacks.context);
    LoadModuleState(*this, state);
    // The slots hold the engine's values from the start, so that a module saved before its
    // panel was ever drawn saves what it plays.
    MirrorEngine();
}

UmberExpressorModule::~UmberExpressorModule() = default;

float UmberExpressorModule::EvaluatedSlot(int index) const noexcept
{
    if (editRow == nullptr)
        return 0.0f;
    return ParameterSlot::Evaluate(&editRow[index], static_cast<float>(publishedTransport.BeatClock()));
}

void UmberExpressorModule::SetFromSlot(int index)
{
    if (callbacks.set != nullptr)
        callbacks.set(callbacks.context, index, EvaluatedSlot(index));
}

// The reverse of SetFromSlot. It overwrites twenty slots, so editRow must hold at least that many,
// and a slot edit not yet passed to the engine is lost here.
void UmberExpressorModule::MirrorEngine()
{
    if (editRow == nullptr || callbacks.get == nullptr)
        return;
    for (int i = 0; i < kMirroredSlots; ++i)
    {
        const double v = std::clamp(callbacks.get(callbacks.context, i), 0.0, 1.0);
        editRow[i].StoreValue(static_cast<float>(v));
    }
}

void UmberExpressorModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (namePlateTexture != nullptr)
    {
        // A style value from 0 to 1 becomes a byte repeated in all three colour channels: 0.5
        // gives 127.5, rounds to 128 and yields 0xff808080. The clamp keeps larger values from
        // spilling into a neighbouring channel.
        const HostSettings& skin = SkinOrDefaults(GetSkin());
        const auto grey = static_cast<std::uint32_t>(std::clamp(std::lround(255.0f * skin.styleLevels[0]), 0L, 255L));
        const std::uint32_t colour = 0xff000000u | grey << 16 | grey << 8 | grey;
        DrawCommandBuffer& layer = namePlateTexture->GetLayer(0);
        for (int i = 0; i < kHarmonics; ++i)
        {
            const float x = 0.28f + 0.08375f * static_cast<float>(i);
            layer.SetColour(colour);
            layer.DrawText(kCaptions[i], 1, 1, x, 0.5f, 0.08375f, 0.27f);
            if (std::strcmp(kIntervals[i], "b7th") == 0)
                layer.DrawText(kIntervals[i], 1, 1, x, 0.7f, 0.08375f, 0.25f);
            else
                layer.DrawText(kIntervals[i], 0, 1, x, 0.7f, 0.08375f, 0.27f);
        }
    }
    if (trackTexture != nullptr)
    {
        trackTexture->ClearLayers();
        DrawCommandBuffer& layer = trackTexture->GetLayer(0);
        layer.SetColour(kTrackColour);
        layer.DrawRoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f);
    }
}

void UmberExpressorModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* loop)
{
    TidewellModule::DrawPanel(area, mouse, loop);
    MirrorEngine();
    if (editRow == nullptr)
        return;
    for (const KnobPlace& k : kKnobs)
    {
        float v = EvaluatedSlot(k.slot);
        const SpriteEntry rect = api.MakeSprite(k.x, k.y, 0.25f, 0.22f, 0.0f, area);
        if (HandleKnobDrag(api, rect, k.slot, editRow[k.slot], mouse) || EvaluatedSlot(k.slot) != v)
        {
            v = EvaluatedSlot(k.slot);
            SetFromSlot(k.slot);
        }
        if (SecretTexture* texture = slotTextures[k.slot])
            api.AddTextureSpriteIn(1.0f, v, rect, texture);
    }

    const SpriteEntry sliders = api.MakeSprite(0.25f, 0.27f, 0.75f, 0.39f, 0.0f, area);
    // Eight columns, each W / 9 wide, start W / 8 apart, which leaves a gap of W / 72 between
    // neighbours. With a slider area 1 wide, W is 0.9, a column is 0.1, the first starts at 0.05
    // and the last at 0.05 + 7 * 0.1125 = 0.8375.
    const float W = 0.9f * sliders.w;
    const float c = W / 9.0f;
    const float x0 = sliders.x + 0.05f * sliders.w;
    for (int i = 0; i < kSliders; ++i)
    {
        const int slot = kFirstSlider + i;
        SpriteEntry column = sliders;
        column.x = x0 + 0.125f * W * static_cast<float>(i);
        column.w = c;
        if (trackTexture != nullptr)
        {
            SpriteEntry strip = column;
            strip.x = column.x + 0.335f * c;
            strip.w = 0.33f * c;
            api.AddTextureSpriteIn(0.0f, 0.0f, strip, trackTexture);
        }
        // The slider follows the mouse over the whole column: within the handle's own box its
        // value would jump to the middle on a click and run away while dragged. A click stores
        // its value without answering true; the next mirror would take it back unless it is
        // passed on here.
        const float before = EvaluatedSlot(slot);
        if (HandleVerticalSlider(api, column, slot, editRow[slot], mouse) || EvaluatedSlot(slot) != before)
            SetFromSlot(slot);
        SpriteEntry handle = column;
        // The box is 0.4 of the slider height and its centre covers the full height: at value 0 it
        // spans 0.8 to 1.2, at 0.5 it spans 0.3 to 0.7, and at 1 it spans -0.2 to 0.2.
        handle.y = sliders.y + (0.8f - EvaluatedSlot(slot)) * sliders.h;
        handle.h = 0.4f * sliders.h;
        // Shrinks the box about its centre until it is twice as high as wide. A box of 0.1 by 0.4
        // takes the second branch and becomes 0.1 by 0.2, with y moved by 0.1.
        if (handle.w > 0.5f * handle.h)
        {
            handle.x += 0.5f * (handle.w - 0.5f * handle.h);
            handle.w = 0.5f * handle.h;
        }
        else
        {
            handle.y += 0.5f * (handle.h - 2.0f * handle.w);
            handle.h = 2.0f * handle.w;
        }
        if (SecretTexture* texture = slotTextures[slot])
            api.AddTextureSpriteIn(0.0f, 0.0f, handle, texture);
    }
}

std::string UmberExpressorModule::ValueText(int index) const
{
    char prefix[32] = {};
    char suffix[32] = {};
    int number = INT_MIN;
    if (callbacks.display != nullptr)
        callbacks.display(callbacks.context, index, prefix, &number, suffix);
    // One written part is enough to use the display text, and a missing number then shows as 0, so
    // a lone prefix of "on" becomes ON0.
    if (number != INT_MIN || prefix[0] != '\0' || suffix[0] != '\0')
        return Capitals(std::string(prefix) + std::to_string(number == INT_MIN ? 0 : number) + suffix);
    const double v = callbacks.get != nullptr ? callbacks.get(callbacks.context, index) : 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

void UmberExpressorModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr || editRow == nullptr || index < 0 || index >= kDrawnSlots)
        return;
    const SkinRecord skin = SkinOf(GetSkin());
    const float v = EvaluatedSlot(index);
    if (index >= kFirstSlider && index < kFirstSlider + kSliders)
    {
        texture->ClearLayers();
        texture->PaintFader(highlighted, skin, v, 0.0f, 1.0f);
        return;
    }
    if (editRow[index].type == SlotType::Cable)
    {
        texture->PaintRoundToggle(false, 0, skin, nullptr);
        return;
    }
    const std::string label = Capitals(ParameterName(index).toStdString());
    const std::string text = ValueText(index);
    texture->PaintKnob(highlighted, skin, label.c_str(), text.c_str(), 0, v);
}

PanelStyle UmberExpressorModule::GetPanelStyle()
{
    PanelStyle style = TidewellModule::GetPanelStyle();
    style.width = 4.0f;
    style.colour = 0xff000000;
    return style;
}

// Each slot is stored under its parameter's name, the key LoadState searches for, so a renamed
// parameter no longer finds its saved value.
bool UmberExpressorModule::SaveState(StateTextOutput& output, FileTree*)
{
    for (int i = 0; i < kParameters; ++i)
        SaveSlotState(output, ParameterName(i).toStdString(), i);
    return true;
}

bool UmberExpressorModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    for (int i = 0; i < kParameters; ++i)
    {
        const std::string key = ParameterName(i).toStdString();
        // A parameter without an entry keeps its value, and the result is still true. A loaded
        // slot is passed on to the engine, because the next mirror would otherwise replace it with
        // the engine's old value.
        const NotationNode* entry = FindChildNode(data.stateTree, key);
        if (entry != nullptr && LoadSlotState(entry, i, ParameterSlot{}))
            SetFromSlot(i);
    }
    return true;
}

bool UmberExpressorModule::LoadBinaryState(const void* data, int size)
{
    if (data == nullptr || size < 0)
        return false;
    // Leftover bytes and surplus floats are ignored: 10 bytes hold two values. The values go
    // straight to the engine, and the slots catch up at the next MirrorEngine.
    const int count = std::min(parameterNames.size(), size / static_cast<int>(sizeof(float)));
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < count; ++i)
    {
        float v = 0.0f;
        std::memcpy(&v, bytes + static_cast<std::size_t>(i) * sizeof v, sizeof v);
        if (std::isfinite(v) && callbacks.set != nullptr)
            callbacks.set(callbacks.context, i, v);
    }
    return true;
}

void UmberExpressorModule::Prepare(int, int rate, int)
{
    // A rate the host never gives (0 or less) is taken as 44.1 kHz: the engine's tangents
    // need a rate.
    const int r = rate > 0 ? rate : 44100;
    const auto rf = static_cast<double>(static_cast<float>(r));
    // The constant is the natural logarithm of 0.01, so after 10 ms of attack, or 1000 ms of
    // release, 1 percent of the distance to a steady input remains. At 44100 Hz the attack spans
    // 441 samples and its factor is about 0.9896.
    attackCoefficient = std::exp(-4.605170185988091 / (0.001 * 10.0 * rf));
    releaseCoefficient = std::exp(-4.605170185988091 / (0.001 * 1000.0 * rf));
    level = 0.0;
    sampleRate = r;
    if (callbacks.prepare != nullptr)
        callbacks.prepare(callbacks.context, effectKind, r, kHarmonics, &fadeInMs, &releaseMs, &bandQ);
}

// Marks the active voices absent, marks those whose note is in the frame as present, then releases
// the rest. Notes pair with voices by number, so two records with the same number share an active
// voice and the later record stays.
void UmberExpressorModule::MatchVoices(const TidewellFrame* frame) noexcept
{
    for (ScriptedVoiceRenderer* v : voices.Active())
        v->present = false;
    const int notes = frame != nullptr ? std::clamp(frame->noteCount, 0, TidewellFrame::kMaxNotes) : 0;
    for (int n = 0; n < notes; ++n)
    {
        const NoteRecord& r = frame->notes[n];
        const auto& active = voices.Active();
        const auto same = std::find_if(active.begin(), active.end(),
                                       [&](const ScriptedVoiceRenderer* v) { return v->record.note == r.note; });
        if (same != active.end())
        {
            ScriptedVoiceRenderer& v = **same;
            // A start seen again in the next short block of the same frame is the same start.
            const bool restart = r.age == 1 && !(v.record.age == 1 && v.record.id == r.id);
            // Stored only after the restart test, which compares against the previous record.
            v.record = r;
            v.present = true;
            if (restart)
            {
                v.Restart();
                v.starting = true;
            }
            continue;
        }
        // If no voice can be had, the note goes without one for this block and is tried again in
        // the next, as long as it is still in the frame.
        if (ScriptedVoiceRenderer* fresh = voices.Acquire())
        {
            fresh->record = r;
            fresh->present = true;
            fresh->starting = r.age == 1;
        }
    }
    // Repeated in each block while the note is gone; Release keeps the release point once it is
    // set, so the fade is not started over.
    for (ScriptedVoiceRenderer* v : voices.Active())
        if (!v->present)
            v->Release();
    voices.ReturnIf([](ScriptedVoiceRenderer& v) { return v.IsFinished(); });
}

TidewellFrame* UmberExpressorModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    StereoBlock* stereo = value->ToStereo();
    // The input array has room for 256 samples, which n must not exceed. Only the left channel is
    // read.
    const int n = ClampSignalCount(value->count);
    if (stereo == nullptr || n < 1)
        return frame;
    // A sample that is not finite would stay in every filter it reaches: it counts as silence.
    for (int k = 0; k < n; ++k)
        input[static_cast<std::size_t>(k)] = std::isfinite(stereo->left[k]) ? stereo->left[k] : 0.0f;

    MatchVoices(frame);
    const auto& active = voices.Active();
    for (ScriptedVoiceRenderer* v : active)
        v->Update(v->record, nullptr);

    for (int k = 0; k < n; ++k)
    {
        const float x = input[static_cast<std::size_t>(k)];
        float r = x;
        double sum = 0.0;
        // The voices form a chain: each gets the untouched input x and the residual left by the
        // voices before it, so their order affects what later ones can take out.
        for (ScriptedVoiceRenderer* v : active)
        {
            // Mode is 1 for the first sample of a started note and 2 afterwards; clearing the mark
            // here limits the 1 to a single sample.
            const int mode = v->starting ? 1 : 2;
            v->starting = false;
            double s = 0.0;
            double left = 0.0;
            v->RenderSample(v->record, mode, &s, &left, x, r);
            sum += s;
            r = static_cast<float>(left);
        }
        // Follows the size of the final residual, fast upwards and slowly downwards. From 0 with a
        // steady 1 at 44100 Hz, the first sample gives about 0.0104. The sample entry below sees
        // the level with this sample already counted.
        const double a = std::fabs(static_cast<double>(r));
        level = a + (level - a) * (a > level ? attackCoefficient : releaseCoefficient);
        const double y = callbacks.sample != nullptr ? callbacks.sample(callbacks.context, r, static_cast<float>(level))
                                                     : static_cast<double>(r);
        const auto out = static_cast<float>(sum + y);
        stereo->left[k] = out;
        stereo->right[k] = out;
    }
    return frame;
}

UmberExpressorProcessor::UmberExpressorProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Umber Expressor", "Umber Expressor", hostIndex)
{
    // Here api is the inherited member, not the parent argument. The release() call ends the
    // unique_ptr's ownership, leaving the object to the module pointer.
    module = std::make_unique<UmberExpressorModule>(api, state).release();
}

} // namespace ambrin
