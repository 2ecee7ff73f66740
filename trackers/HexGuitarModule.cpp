/*
 * Runs one front end and one tracker per string and keeps a single merged note frame alive between
 * calls. ProcessAudio copies each channel into that string's own mono signal, runs the front end,
 * then the tracker that reads it, and merges the six results into the member frame. It then
 * publishes the level and the first notes for DrawPanel. Prepare has to run first, since it sets
 * the rate behind the frame duration and readies both stages. The two knob values are saved and
 * loaded through one shared key table.
 */
#include "trackers/HexGuitarModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/StateTextOutput.h"
#include "engine/core/TransportState.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/ByteBuffer.h"
#include "formats/NotationValues.h"
#include "render/SecretTexture.h"
#include "trackers/DFTModule.h"
#include "trackers/InputPanelParts.h"
#include "trackers/ModuleNoteStripCanvas.h"
#include "trackers/StringTrackerModules.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ambrin {

namespace {

constexpr int kFrameSamples = 256;
constexpr int kAudioDevicesView = 5;
constexpr float kMeterFloorDb = -60.0f;

struct StateKey
{
    const char* name;
    int slot;
};
// SaveState writes these names and LoadState matches them exactly, so renaming one makes values
// saved under the old name load as unknown entries.
constexpr StateKey kStateKeys[] = {{"noise gate", HexGuitarModule::kNoiseGateSlot},
                                   {"input gain", HexGuitarModule::kGainSlot}};

// std::clamp lets NaN through, so callers pass values through here before clamping or summing
// them.
float finiteOrZero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

} // namespace

// Both ends of the range count: the default 40 to 104 gives 65 items.
int HexGuitarModule::LowestNoteSelector::GetItemCount()
{
    return module->highestNote.load(std::memory_order_relaxed) - module->lowestNote.load(std::memory_order_relaxed) + 1;
}

std::string HexGuitarModule::LowestNoteSelector::GetItemName(int index)
{
    return NoteName(module->lowestNote.load(std::memory_order_relaxed) + index);
}

void HexGuitarModule::LowestNoteSelector::Select(int index)
{
    // Stored as a note number and not as an item index, so GetCurrent subtracts the lowest note
    // again.
    module->selectedLowestNote = module->lowestNote.load(std::memory_order_relaxed) + index;
}

int HexGuitarModule::LowestNoteSelector::GetCurrent()
{
    return module->selectedLowestNote - module->lowestNote.load(std::memory_order_relaxed);
}

std::string HexGuitarModule::NoteName(int note)
{
    if (note < 23 || note > 55)
        return "-";
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Octaves follow the convention that puts note 60 at C4: note 40 is names[4] with 40 / 12 - 1
    // = 2, "E2".
    return names[note % 12] + std::to_string(note / 12 - 1);
}

int HexGuitarModule::GainKnobDb(float v) noexcept
{
    // In float: 0.2625 lands on -9.5 exactly and rounds up to -9.
    const float x = std::clamp(finiteOrZero(v), 0.0f, 1.0f);
    // Maps 0, 0.5 and 1 to -20, 0 and 20. A value that is not finite was taken as 0 above and so
    // reads -20.
    return int(std::floor((x - 0.5f) * 40.0f + 0.5f));
}

HexGuitarModule::HexGuitarModule(ModuleAPI& api_, const LoadData* state)
    : TidewellModule(api_, kInputKind), noticeTexture(api_.NewButtonTexture("No HEX input!"))
{
    // Set before the saved state is loaded at the end of the constructor, so that a saved gain
    // replaces this default.
    if (editRow != nullptr)
        SetSlotValue(kGainSlot, editRow[kGainSlot].type, 0.5f);
    frame.sourceFlags = 2; // as every tracker marks the frames it returns
    for (int k = 0; k < kHexStrings; ++k)
    {
        stringSignals[k].count = kFrameSamples;
        stringSignals[k].ToMono(); // the block exists before the audio thread needs it
        // The front end must exist before its tracker, which is handed a plain pointer to it. The
        // tracker also gets the addresses of the module's two note limits, so it depends on this
        // module staying in place.
        stringFrontEnds[k] = std::make_unique<DFTModule>(api);
        stringTrackers[k] =
            std::make_shared<FinalTracker2Module>(api, stringFrontEnds[k].get(), &lowestNote, &highestNote);
    }
    if (state != nullptr)
        LoadModuleState(*this, *state);
}

HexGuitarModule::~HexGuitarModule()
{
    for (auto& t : stringTrackers)
        t.reset(); // they point at the front ends
    for (auto& f : stringFrontEnds)
        f.reset();
}

// Evaluates the slot at the current beat, so the result can differ from the stored field that
// SaveState writes. Without an edit row every slot reads 0.
float HexGuitarModule::EditSlotValue(int index) const noexcept
{
    if (editRow == nullptr)
        return 0.0f;
    return ParameterSlot::Evaluate(&editRow[index], float(publishedTransport.BeatClock()));
}

void HexGuitarModule::Prepare(int code, int sampleRate, int blockSize)
{
    rate = sampleRate;
    api.SetNoteRange(kLowestNote, kHighestNote);
    for (int k = 0; k < kHexStrings; ++k)
    {
        // The front end is prepared before the tracker that points at it. The merged frame is not
        // cleared here; the next merge drops notes whose ids the strings no longer report.
        stringFrontEnds[k]->Prepare(code, sampleRate, blockSize);
        stringTrackers[k]->Reset();
        stringTrackers[k]->Prepare(code, sampleRate, blockSize);
    }
}

TidewellFrame* HexGuitarModule::ProcessAudio(SignalValue* audio, TidewellFrame* /*frame*/)
{
    // Leaves before hexInputSeen is touched, so a refused block does not change whether the panel
    // shows its notice.
    if (audio == nullptr || audio->count > kFrameSamples || audio->count < 0)
        return nullptr;
    // Cleared before the kind is checked, so that any return before the line that sets it again
    // leaves the notice showing.
    hexInputSeen.exchange(false, std::memory_order_relaxed);
    MultiChannelBlock* block = audio->kind == SignalKind::MultiChannel ? audio->AsMultiChannel() : nullptr;
    if (block == nullptr)
        return nullptr;
    hexInputSeen.exchange(true, std::memory_order_relaxed);

    const int n = audio->count;
    // 256 samples at 44100 Hz last about 5.8 ms. A rate of zero or less gives 0 instead of a
    // division by zero.
    frame.frameMs = rate > 0 ? float(double(n) / double(rate) * 1000.0) : 0.0f;

    // The level is the RMS of the six strings added together, not an average of six levels: 0.1 on
    // every string counts as 0.6, and strings in opposite phase cancel. Samples that are not
    // finite count as silence, so one of them cannot spoil the whole sum.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        float x = 0.0f;
        for (int k = 0; k < kHexStrings; ++k)
            x += finiteOrZero(block->Channel(k)[i]);
        sum += double(x) * double(x);
    }
    const double rms = n > 0 ? std::sqrt(sum / double(n)) : 0.0;
    inputLevel.store(std::isfinite(rms) ? float(rms) : 0.0f, std::memory_order_relaxed);

    const TidewellFrame* strings[kHexStrings];
    for (int k = 0; k < kHexStrings; ++k)
    {
        MonoBlock* mono = stringSignals[k].ToMono();
        // Copies the full 256 samples even when count is lower, matching the fixed count each
        // string signal got in the constructor. The front end is given no length either.
        std::memcpy(mono->samples, block->Channel(k), sizeof(float) * kFrameSamples);
        stringFrontEnds[k]->noiseFloorDb = kStringFloorDb;
        // The qualified name calls the SpectralFrontEnd version directly, without virtual
        // dispatch. It must run before the tracker, which reads this front end's results for the
        // same frame.
        stringFrontEnds[k]->SpectralFrontEnd::ProcessAudio(mono->samples);
        strings[k] = stringTrackers[k]->ProcessAudio(&stringSignals[k], &spareFrame);
    }
    // The frame still holds the notes of the previous call, which the merge continues or ends. The
    // tracker results must stay valid up to here, because only pointers to them were kept.
    MergeStringFrames(strings, frame);

    // Only the first eight merged notes reach the panel; the returned frame still holds all of
    // them.
    const int shown = std::min(frame.noteCount, kPanelNotes);
    for (int j = 0; j < shown; ++j)
    {
        panelPitches[j].store(frame.notes[j].pitchRing.Latest(), std::memory_order_relaxed);
        panelLevels[j].store(std::max(frame.notes[j].levelRing.Latest(), 1.0f), std::memory_order_relaxed);
    }
    panelNoteCount.store(shown, std::memory_order_relaxed);
    // Points at the member frame, which the next call changes in place.
    return &frame;
}

void HexGuitarModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    DrawMakerLine(namePlateTexture, SkinOrDefaults(GetSkin()));
}

void HexGuitarModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const float x = area.x, y = area.y, w = area.w, h = area.h;
    const HostSettings* skin = GetSkin();

    if (!hexInputSeen.load(std::memory_order_relaxed))
    {
        const SpriteEntry notice = panel_geometry::Box(x + 0.1f * w, y + 0.24f * h, 0.8f * w, 0.08f * h);
        api.AddTextureSpriteIn(0.0f, 0.0f, notice, noticeTexture);
        if (mouse.clicked > 0 && input != nullptr && PointerInside(mouse, notice.x, notice.y, notice.w, notice.h))
            input->RequestPush(input->CreateView(kAudioDevicesView, api.GetHostIndex()));
    }

    const SpriteEntry gateBox = SquaredBox(panel_geometry::Box(x, y + 0.74f * h, w, 0.25f * h));
    if (editRow != nullptr)
        HandleKnobDrag(api, gateBox, kNoiseGateSlot, editRow[kNoiseGateSlot], mouse);
    api.AddTextureSpriteIn(0.0f, 0.5f, gateBox, slotTextures[kNoiseGateSlot]);

    const float level = inputLevel.load(std::memory_order_relaxed);
    // Scales -60 to 0 dB onto 0 to 1: a level of 0.1 is -20 dB and gives about 0.67, while
    // anything at or below 0.001 gives 0.
    const float meter =
        level > 0.0f ? (std::max(20.0f * std::log10(level), kMeterFloorDb) - kMeterFloorDb) / 60.0f : 0.0f;
    const SpriteEntry gainBox = SquaredBox(panel_geometry::Box(x + 0.025f * w, y + 0.53f * h, 0.45f * w, 0.2f * h));
    if (editRow != nullptr)
        HandleKnobDrag(api, gainBox, kGainSlot, editRow[kGainSlot], mouse);
    api.AddTextureSpriteIn(0.0f, meter, gainBox, slotTextures[kGainSlot]);

    const SpriteEntry wheel = api.MakeSprite(0.76f, 0.55f, 0.2f, 0.08f, 0.0f, area);
    DrawSelectorWheel(lowestNoteSelector, api, wheel, slotTextures[kWheelTextureSlot], mouse, skin, -1);

    float pitches[kPanelNotes], levels[kPanelNotes];
    // Keeps the loop within the local arrays whatever count was published.
    const int count = std::clamp(panelNoteCount.load(std::memory_order_relaxed), 0, kPanelNotes);
    for (int i = 0; i < count; ++i)
    {
        pitches[i] = panelPitches[i].load(std::memory_order_relaxed);
        levels[i] = panelLevels[i].load(std::memory_order_relaxed);
    }
    const SpriteEntry stripBox = panel_geometry::Box(x + 0.1f * w, y + 0.14f * h, 0.8f * w, 0.36f * h);
    ModuleNoteStripCanvas canvas(api, stripBox);
    DrawNoteStrip(10, canvas, kLowestNote, pitches, levels, level, count, levelBarPoints, fanPoints, nullptr);
}

void HexGuitarModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(GetSkin()));
    const float value = EditSlotValue(index);
    switch (index)
    {
    case kNoiseGateSlot: texture->DrawKnob(highlighted, skin, "NOISE GATE", nullptr, 0, value, 0.0f, 1.0f); break;
    case kBlankSlot: texture->DrawSlotFace('P', false, highlighted, skin); break;
    case kGainSlot:
    {
        // Eight bytes are enough because GainKnobDb stays within -20 to 20, so the longest text,
        // "-20dB", takes six with its terminator.
        char text[8];
        std::snprintf(text, sizeof text, "%ddB", GainKnobDb(value));
        texture->DrawKnob(highlighted, skin, "INPUT GAIN", text, 0, value, 0.0f, 1.0f);
        break;
    }
    default: break;
    }
}

bool HexGuitarModule::SaveState(StateTextOutput& output, FileTree*)
{
    // Having nothing to write to or from is not a failure, so the result is still true.
    if (output.buffer == nullptr || editRow == nullptr)
        return true;
    for (const StateKey& key : kStateKeys)
        output.buffer->AppendFloatLine((std::string(key.name) + " : ").c_str(),
                                       std::clamp(finiteOrZero(editRow[key.slot].GetValueField()), 0.0f, 1.0f));
    return true;
}

bool HexGuitarModule::LoadState(const LoadData& data)
{
    // Only a missing state tree counts as a failure. Without an edit row, or with unusable
    // entries, the result is still true and the knobs keep their values.
    if (data.stateTree == nullptr)
        return false;
    if (editRow == nullptr)
        return true;
    for (const auto& child : data.stateTree->children)
        for (const StateKey& key : kStateKeys)
        {
            // One plain value: a block or a list under the key is skipped.
            if (child == nullptr || child->text != key.name || !child->typeWord.empty() || child->count() != 1 ||
                child->child(0)->count() != 0)
                continue;
            // Text that gives no finite number leaves the knob alone, while a finite one is
            // clamped, so 3 becomes 1. If a key appears twice, the later entry wins.
            const double v = NotationTextToDouble(GetEntryValue(child.get()));
            if (!std::isfinite(v))
                continue;
            SetSlotValue(key.slot, editRow[key.slot].type, float(std::clamp(v, 0.0, 1.0)));
        }
    return true;
}

HexGuitarProcessor::HexGuitarProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Virelo HEX", "", hostIndex)
{
    // The state pointer is never null on this path, so the module's constructor always goes
    // through LoadModuleState.
    module = new HexGuitarModule(api, &state);
}

} // namespace ambrin
