/*
 * Keeps notes sounding after the player lets go, in one of three ways. Each frame updates two
 * separate note sets from the same input: one follows the input under ids of its own and can hold
 * released notes at a steady pitch, the other copies the input and either freezes or fades it. The
 * selected kind only picks which set is returned, so the other is already current when the kind
 * changes. The panel side shares the atomics for kind and level with the frame operation, while
 * switch and release time reach it through the slots.
 */
#include "modules/notes/SustainModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/ByteBuffer.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteCopies.h"
#include "modules/notes/NotePanels.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ambrin {

namespace {

// Both arrays are indexed by Kind, so their order must match the enumerators; the words are also
// what saved states contain.
constexpr const char* kKindItems[] = {"INFINITE SUSTAIN", "FREEZE CHORD", "PIANO-LIKE SUSTAIN"};
constexpr const char* kKindWords[] = {"infinite", "freeze", "piano"};
constexpr float kReleaseDefault = 0.7f;
constexpr char kPlainIcon = 32;
constexpr float kFullPressure = 127.0f;

// Bounds a frame's note count to the array, so that loops over the notes cannot leave it.
int ValidCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

} // namespace

// The selector is a member initialised with this module, and it takes kind in its constructor.
// Members are initialised in the order of their declaration, so kind has to stay declared before
// selector.
SustainModule::Selector::Selector(SustainModule* m) noexcept : BasicChoiceSelector(m, kKindItems, m->kind), module(m) {}

void SustainModule::Selector::Select(int index)
{
    if (module->editRow != nullptr)
    {
        const std::int32_t type = module->editRow[kEnableSlot].type;
        // A slot driven by a source or cable keeps its connection, so in that case choosing a kind
        // does not turn the switch off.
        if (type != SlotType::Source && type != SlotType::Cable)
            module->SetSlotValue(kEnableSlot, type, 0.0f);
    }
    BasicChoiceSelector::Select(index);
}

SustainModule::SustainModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 2)
{
    wheelTexture = api.NewTexture(1);
    if (editRow != nullptr)
    {
        SetSlotValue(kEnableSlot, editRow[kEnableSlot].type, 0.0f);
        SetSlotValue(kReleaseSlot, editRow[kReleaseSlot].type, kReleaseDefault);
    }
    LoadModuleState(*this, state);
    api.SetSlotControlKind(0, kEnableSlot, 4);
}

// With r = 0.5 the release lasts 10000 * 0.25 = 2500 ms. A 10 ms frame then gives exp(-6.908 * 10
// / 2500), about 0.973, and 250 such frames multiply to 0.001, which is 60 dB down.
float SustainModule::DecayFactor(float frameMs, float r) noexcept
{
    // Keeps a zero r out of the divisor below; written as a negation so that NaN ends here as
    // well. The factor 0 means an immediate end.
    if (!(r > 0.0f))
        return 0.0f;
    const double t = frameMs > 0.0f ? static_cast<double>(frameMs) : 0.0; // NaN too
    return static_cast<float>(std::exp(-std::log(1000.0) * t / (10000.0 * r * r)));
}

std::string SustainModule::ReleaseText(float r)
{
    const float t = 10.0f * (r * r); // 4.8999996 for the stored 0.7: "4.8s"
    // Also catches NaN, so the conversions to int below only see values they can hold.
    if (!(t >= 0.0f && t < 1000.0f))
        return "0.0s";
    const int whole = static_cast<int>(t);
    const int tenth = static_cast<int>((t - static_cast<float>(whole)) * 10.0f);
    // The product above may round up to 10 when the fraction is close to 1; the limit keeps the
    // text to one decimal.
    return std::to_string(whole) + "." + std::to_string(std::min(tenth, 9)) + "s";
}

void SustainModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    if (editRow == nullptr)
        return;
    if (kind.load(std::memory_order_relaxed) == kPiano)
    {
        const SpriteEntry knob = api.MakeSprite(0.0f, 0.38f, 1.0f, 0.27f, 0.0f, area);
        HandleKnobDrag(api, knob, kReleaseSlot, editRow[kReleaseSlot], mouse);
        if (SecretTexture* texture = slotTextures[kReleaseSlot])
            api.AddTextureSpriteIn(1.0f, level.load(std::memory_order_relaxed), knob, texture);
    }
    DrawNoteWheel(*this, selector, wheelTexture, area, 0.05f, 0.13f, 0.9f, 0.2f, mouse);
    const SpriteEntry toggle = api.MakeSprite(0.2f, 0.71f, 0.6f, 0.28f, 0.0f, area);
    // The same limit of 0.5 as in ProcessFrame, so a value of exactly 0.5 counts as off in both.
    const float lit = CurrentSlotValue(*this, kEnableSlot) > 0.5f ? 1.0f : 0.0f;
    DrawParameterToggle(*this, toggle, slotTextures[kEnableSlot], kEnableSlot, kPlainIcon, mouse, lit);
    api.RegisterSlotControl(0, kEnableSlot, toggle);
}

bool SustainModule::SaveState(StateTextOutput& output, FileTree*)
{
    // Read once, so that the word written and the decision about the release entry belong to the
    // same kind.
    const std::int32_t k = kind.load();
    if (output.buffer != nullptr)
        output.buffer->AppendTextLine("kind : ", kKindWords[k >= kInfinite && k <= kPiano ? k : kInfinite]);
    SaveSlotState(output, "enabled", kEnableSlot);
    // In the other kinds the release time is left out, so a module built from such a text starts
    // with the default 0.7.
    if (k == kPiano)
        SaveSlotState(output, "release", kReleaseSlot);
    return true;
}

bool SustainModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    const std::string word = GetNotationValue(data.stateTree, "kind");
    std::int32_t k = kInfinite;
    for (std::int32_t i = kInfinite; i <= kPiano; ++i)
        if (word == kKindWords[i])
            k = i;
    // Stored directly and not through Selector::Select, which would turn the switch off; the saved
    // "enabled" entry decides that instead.
    kind.exchange(k);
    if (editRow != nullptr)
    {
        if (const NotationNode* entry = FindChildNode(data.stateTree, "enabled"))
            LoadSlotState(entry, kEnableSlot, editRow[kEnableSlot]);
        if (const NotationNode* entry = FindChildNode(data.stateTree, "release"))
            LoadSlotState(entry, kReleaseSlot, editRow[kReleaseSlot]);
    }
    return true;
}

void SustainModule::Prepare(int, int rate, int) { sampleRate = rate; }

// Updates the sustain frame in two passes. The first copies the newest values of each input note
// to its paired note; the second deals with notes whose input has gone. While the switch is on and
// nothing new starts, these are held. Once a note starts, or the switch is off, they are released,
// but notes still played continue: with C held and E arriving, C goes and E stays.
void SustainModule::FollowSustained(const TidewellFrame& input, bool hold) noexcept
{
    const bool arrived = StartFollowedNotes(input, sustainFrame, pairing);

    NoteIdList updated;
    NoteIdList paired;
    NoteIdList present;
    for (int i = 0; i < ValidCount(input); ++i)
    {
        const NoteRecord& in = input.notes[i];
        present.Add(in.id);
        const std::int32_t* out = pairing.Find(in.id);
        const int k = out != nullptr ? FindNoteWithId(sustainFrame, *out) : -1;
        if (k < 0)
            continue;
        paired.Add(*out);
        NoteRecord& note = sustainFrame.notes[k];
        note.pitchRing.Append(in.pitchRing.Latest());
        note.levelRing.Append(NewestPressure(in));
        note.brightnessRing.Append(in.brightnessRing.Latest());
        ++note.age;
        updated.Add(note.id);
    }

    NoteIdList released;
    for (int k = 0; k < ValidCount(sustainFrame); ++k)
    {
        NoteRecord& note = sustainFrame.notes[k];
        if (!hold || arrived)
        {
            if (!paired.Contains(note.id))
                released.Add(note.id);
            continue;
        }
        if (updated.Contains(note.id))
            continue;
        // Held: the pitch settles on the mean of its recent history.
        const int n = std::clamp(note.age, 1, NoteValueRing::kSize);
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += note.pitchRing.Back(j);
        const float mean = static_cast<float>(sum / n);
        note.pitchRing.Append(mean);
        // With the whole ring set to the mean, the next frame's mean is the same number and the
        // held pitch stands still.
        std::fill(std::begin(note.pitchRing.values), std::end(note.pitchRing.values), mean);
        note.levelRing.Append(NewestPressure(note));
        note.brightnessRing.Append(note.brightnessRing.Latest());
        ++note.age;
    }
    RemoveNotesWithIds(sustainFrame, released);
    // Drops the pairs of ended inputs. If such an id comes back later, it starts a note of its own
    // instead of steering the one still held.
    pairing.KeepOnly(present);
}

TidewellFrame* SustainModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    const std::int32_t k = kind.load(std::memory_order_relaxed);
    const bool hold = AudioSlotValue(*this, kEnableSlot) > 0.5f;
    float decay = 0.0f;
    // 0 drops released copies at once, 1 leaves their pressure unchanged, and anything between
    // fades them. The fade is also computed in kind infinite, because copyFrame is maintained
    // there too.
    if (hold)
        decay = k == kFreeze ? 1.0f : DecayFactor(input->frameMs, AudioSlotValue(*this, kReleaseSlot));
    copyFrame.CarryOver(*input);
    sustainFrame.CarryOver(*input);

    FollowSustained(*input, hold);
    HoldNoteCopies(copyFrame, *input, decay, hold && k == kFreeze);

    TidewellFrame& result = k == kInfinite ? sustainFrame : copyFrame;
    // Stays 0 when the result holds no notes, so the panel's level falls back.
    float last = 0.0f;
    for (int n = 0; n < ValidCount(result); ++n)
        last = NewestPressure(result.notes[n]) / kFullPressure;
    level.store(last, std::memory_order_relaxed);
    return &result;
}

void SustainModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    if (index == kEnableSlot)
        texture->PaintSocket(kPlainIcon, false, highlighted ? 1 : 0, record);
    else if (index == kReleaseSlot)
    {
        const float r = CurrentSlotValue(*this, kReleaseSlot);
        // The temporary string lives until the end of this full expression, so its characters are
        // valid during the call but must not be kept after it.
        texture->PaintKnob(true, record, "RELEASE TIME", ReleaseText(r).c_str(), 0, r);
    }
}

PanelStyle SustainModule::GetPanelStyle() { return BlackPanelStyle(2.0f); }

SustainProcessor::SustainProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Sustainer", "Sustainer", hostIndex)
{
    module = std::make_unique<SustainModule>(api, state).release();
}

// Builds the same module class as SustainProcessor under another name; which kind it runs comes
// from the state, not from the processor.
FreezeProcessor::FreezeProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Freeze", "Freeze", hostIndex)
{
    module = std::make_unique<SustainModule>(api, state).release();
}

} // namespace ambrin
