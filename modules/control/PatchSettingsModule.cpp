/*
 * Handles the settings that belong to the whole patch: tempo, number of rows, play state and
 * stepping between patches, with their saving and loading. The selectors write straight to the
 * engine's tempo and the current patch's rows, while ProcessAudio evaluates the audio row on each
 * block and turns it into transport requests and patch-load commands. The tempo is held in the
 * engine, in the selector's index and, as a share of kMaxTempo, in the tempo slot; ApplyTempo sets
 * all three. The constructor fills in defaults from the transport and loads the saved state last,
 * so that saved values win. The remaining functions prepare texts and colours for the panel.
 */
#include "modules/control/PatchSettingsModule.h"

#include "engine/api/ProductInfo.h"
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/player/TidewellEngine.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "platform/UserDataFolder.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace ambrin {

namespace {

// One command serves three uses in ProcessAudio, told apart by its text: "-1" and "+1" for
// stepping, a bare number for a program change. The plus sign must stay, or a step would read like
// program 1.
constexpr int kPatchLoadCommand = 3;

bool IsCable(const ParameterSlot* row, int index) noexcept
{
    return row != nullptr && row[index].type == SlotType::Cable;
}

// Halves go up, by way of floor: 54 gives 50, 55 gives 60 and -5 gives 0.
int RoundToTen(int x) noexcept { return static_cast<int>(std::floor(static_cast<double>(x) / 10.0 + 0.5)) * 10; }

} // namespace

std::string PatchSettingsModule::BPMSelector::GetItemName(int i)
{
    return i >= 0 && i <= kMaxTempo ? std::to_string(i) + " BPM" : std::string();
}

// Only raises a flag on the module; the list is not opened here.
int PatchSettingsModule::BPMSelector::ReservedSelectorQuery()
{
    module->openTempoList = true;
    return 1;
}

void PatchSettingsModule::BPMSelector::Select(int i)
{
    // The clamped index goes to the engine as well, so both hold the same tempo within 0 to
    // kMaxTempo.
    index = std::clamp(i, 0, kMaxTempo);
    module->engine.tempo.exchange(index);
}

std::string PatchSettingsModule::RowsSelector::GetItemName(int i)
{
    switch (i)
    {
    case 0: return "1 ROW";
    case 1: return "2 ROWS";
    case 2: return "3 ROWS";
    default: return {};
    }
}

// Items count from 0 and rows from 1, so item 2 stores 3 rows. Without a current patch the choice
// is dropped.
void PatchSettingsModule::RowsSelector::Select(int i)
{
    if (CurrentPatchInfo* info = module->PatchInfo())
        info->rows = i + 1;
}

int PatchSettingsModule::RowsSelector::GetCurrent()
{
    const CurrentPatchInfo* info = module->PatchInfo();
    const int rows = info != nullptr ? info->rows.load() : 2;
    if (rows < 1)
        return -1;
    return rows >= 3 ? 2 : rows - 1;
}

PatchSettingsModule::PatchSettingsModule(ModuleAPI& api_, TidewellEngine& engine_, const LoadData& state)
    : TidewellModule(api_, 2), engine(engine_), backgroundTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      rowsTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      tempoTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      cpuTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      preferencesTexture(api_.NewTexture(SecretTexture::kDrawnTexture)), newTexture(api_.NewButtonTexture("NEW")),
      saveTexture(api_.NewButtonTexture("SAVE")), shareTexture(api_.NewButtonTexture("SHARE")),
      titleTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      frameRateTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      upTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      downTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      introductionTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
    const int tempo = api.GetTransport().tempo;
    bpmSelector.index = std::clamp(tempo, 0, kMaxTempo);
    for (int slot = 0; slot < kControlledSlots; ++slot)
        api.SetSlotControlKind(0, slot, kControlKind);
    if (editRow != nullptr)
    {
        // The slot holds a share of kMaxTempo, which ProcessAudio multiplies back. The cast to
        // float keeps the division from being one of integers, which would give 0 for tempos below
        // the maximum. The slot's present type is passed along unchanged.
        SetSlotValue(kTempoSlot, editRow[kTempoSlot].type, static_cast<float>(tempo) / kMaxTempo);
        for (const int slot : {kPatchUpSlot, kPatchDownSlot, kPlaySlot})
            SetSlotValue(slot, editRow[slot].type, 0.0f);
    }
    LoadModuleState(*this, state);
}

CurrentPatchInfo* PatchSettingsModule::PatchInfo() { return api.GetCurrentPatch(); }

// Evaluated at the published transport's beat clock. Without an audio row it gives 0, which
// ProcessAudio takes as a low level on each slot.
float PatchSettingsModule::AudioValue(int index) const noexcept
{
    if (audioRow == nullptr)
        return 0.0f;
    return ParameterSlot::Evaluate(&audioRow[index], static_cast<float>(publishedTransport.BeatClock()));
}

void PatchSettingsModule::ObserveFrame(TidewellFrame*) { transportCopy = api.GetTransport(); }

// Reads the slots once per block and acts on differences: the play slot against the transport, the
// patch slots against the block before. The incoming frame is passed on unchanged, null included.
TidewellFrame* PatchSettingsModule::ProcessAudio(SignalValue*, TidewellFrame* frame)
{
    const TransportState transport = api.GetTransport();
    // 1 asks for a start and 2 for a stop. The request is repeated on each block until the
    // transport agrees with the slot.
    const bool wantPlaying = AudioValue(kPlaySlot) > 0.5f;
    if (wantPlaying != transport.playing)
        api.RequestTransport(wantPlaying ? 1 : 2);

    // Only a cable drives the tempo from here; otherwise the slot's value would overwrite the
    // selector's choice on each block. Adding one half before floor rounds to the nearest, so a
    // share that comes out a hair low in float does not lose a whole BPM.
    if (IsCable(audioRow, kTempoSlot))
        engine.tempo.exchange(static_cast<int>(std::floor(AudioValue(kTempoSlot) * kMaxTempo + 0.5f)));

    // The first block only takes the levels: a cable already high when the patch loads must
    // not step on at once (the next patch would do the same). Short texts: the command
    // strings stay in their inline storage.
    const float up = AudioValue(kPatchUpSlot);
    const float down = AudioValue(kPatchDownSlot);
    // Steps on a rise through one half, not on a level: 0.2, 0.7, 0.9, 0.3, 0.8 steps twice, at
    // 0.7 and at 0.8.
    if (edgesPrimed && IsCable(audioRow, kPatchUpSlot) && up > 0.5f && previousPatchUp <= 0.5f)
        api.RunCommand(0, kPatchLoadCommand, "-1");
    if (edgesPrimed && IsCable(audioRow, kPatchDownSlot) && down > 0.5f && previousPatchDown <= 0.5f)
        api.RunCommand(0, kPatchLoadCommand, "+1");
    // Stored on each block, with or without a cable, so that a rise is measured against the block
    // just before.
    previousPatchUp = up;
    previousPatchDown = down;
    edgesPrimed = true;

    // A negative programChange means there is none. Both buffers hold the longest int: 11
    // characters and the end mark fill number, and line needs 28 of its 40.
    if (frame != nullptr && frame->programChange >= 0)
    {
        char line[40];
        std::snprintf(line, sizeof line, "Program Change: %d", frame->programChange);
        api.Log(line, true);
        char number[12];
        std::snprintf(number, sizeof number, "%d", frame->programChange);
        api.RunCommand(0, kPatchLoadCommand, number);
    }
    return frame;
}

// A slot on a cable is saved as the cable. Otherwise the tempo is written as a plain number under
// the same name, and the patch slots are left out, since their momentary level is not worth
// restoring.
bool PatchSettingsModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr)
        return false;
    ByteBuffer& buffer = *output.buffer;
    if (IsCable(editRow, kTempoSlot))
        SaveSlotState(output, "BPM", kTempoSlot);
    else
        buffer.AppendIntLine("BPM : ", std::clamp(api.GetTransport().tempo, 0, kMaxTempo));
    const CurrentPatchInfo* info = PatchInfo();
    buffer.AppendIntLine("Rows : ", info != nullptr ? info->rows.load() : 2);
    if (IsCable(editRow, kPatchUpSlot))
        SaveSlotState(output, "PatchUp", kPatchUpSlot);
    if (IsCable(editRow, kPatchDownSlot))
        SaveSlotState(output, "PatchDown", kPatchDownSlot);
    return true;
}

// Gives a tempo ApplyTempo can take as it is. Anything below 1, NaN included, becomes 0, and
// fractions are cut off, so 1.9 gives 1. The upper limit is tested before the cast, as a double
// too large for int must not be converted.
int PatchSettingsModule::TempoFromText(const std::string& text) noexcept
{
    const double v = NotationTextToDouble(text);
    if (!(v >= 1.0))
        return 0;
    return v >= kMaxTempo ? kMaxTempo : static_cast<int>(v);
}

// Expects t within 0 to kMaxTempo and does not clamp it. The slot is set too, so that it agrees
// with the engine and the selector.
void PatchSettingsModule::ApplyTempo(int t)
{
    bpmSelector.index = t;
    bpmSelector.open = false; // lay the wheel out on the new tempo
    engine.tempo.exchange(t);
    if (editRow != nullptr)
        SetSlotValue(kTempoSlot, editRow[kTempoSlot].type, static_cast<float>(t) / kMaxTempo);
}

bool PatchSettingsModule::LoadState(const LoadData& data)
{
    const NotationNode* tree = data.stateTree;
    if (tree == nullptr)
        return false;
    for (const auto& child : tree->children)
    {
        const NotationNode* entry = child.get();
        if (entry->text == "BPM")
        {
            // The slot is loaded first because its type then shows whether the entry was a cable.
            // Only a bare single number goes on to ApplyTempo, which matches the two forms
            // SaveState writes.
            LoadSlotState(entry, kTempoSlot, ParameterSlot{});
            if (!IsCable(editRow, kTempoSlot) && entry->typeWord.empty() && entry->count() == 1)
                ApplyTempo(TempoFromText(entry->child(0)->text));
        }
        else if (entry->text == "Rows" && entry->count() == 1)
        {
            // Text that is no integer gives 0 rows, for which GetCurrent reports no item.
            if (CurrentPatchInfo* info = PatchInfo())
                info->rows = NotationTextToInt(entry->child(0)->text).value_or(0);
        }
        else if (entry->text == "PatchUp")
            LoadSlotState(entry, kPatchUpSlot, ParameterSlot{});
        else if (entry->text == "PatchDown")
            LoadSlotState(entry, kPatchDownSlot, ParameterSlot{});
    }
    return true;
}

// Slots numbered up to and including kPatchDownSlot are not painted here, so the order of the slot
// constants matters: a new slot placed below it would stay unpainted. The play slot gets its own
// symbol and the rest go to the base class.
void PatchSettingsModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (index <= kPatchDownSlot)
        return;
    if (index == kPlaySlot)
    {
        if (texture != nullptr)
            texture->PaintSocket('>', false, highlighted ? 1 : 0, ToSkinRecord(SkinOrDefaults(GetSkin())));
        return;
    }
    TidewellModule::DrawSlot(index, texture, highlighted);
}

PanelStyle PatchSettingsModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 9.0f;
    style.colour = 0xFF000000;
    return style;
}

// A running scan comes before everything else, even a loaded patch. The patch's name shows only
// when known is not zero; otherwise the header invites a scan.
std::string PatchSettingsModule::HeaderTitle(bool scanning, int known, const std::string& patch,
                                             const std::string& scanMessage)
{
    if (scanning)
        return scanMessage;
    if (known != 0)
        return patch.empty() ? "Select Patch" : patch;
    return "Click here to scan for plugins";
}

// Shortens an absolute path inside the product's patch folder: Bass/Low under that folder is shown
// as just that. Other names are returned as given.
std::string PatchSettingsModule::PatchDisplayName(const std::string& patch, const std::string& productName)
{
    namespace fs = std::filesystem;
    const fs::path folder = GetUserDataPath("Patches/" + productName);
    if (folder.empty() || patch.empty() || patch.front() != '/')
        return patch;
    // Purely a comparison of text, without touching the disk. Both sides are normalised first, so
    // a path with "x/../" in it still matches.
    const fs::path relative = fs::path(patch).lexically_normal().lexically_relative(folder.lexically_normal());
    // A first part of ".." means the patch lies outside the folder, "." is the folder itself, and
    // an empty result means that no relative path exists.
    if (relative.empty() || *relative.begin() == ".." || relative == ".")
        return patch;
    return relative.string();
}

float PatchSettingsModule::TotalLoad(const float* loads) noexcept
{
    if (loads == nullptr)
        return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < 100; ++i)
        sum += loads[i];
    return std::min(sum, 1.0f);
}

// The limits belong to the lower band: exactly 0.75 is still middle and exactly 0.5 still low.
std::uint32_t PatchSettingsModule::LoadColour(float load) noexcept
{
    if (load > 0.75f)
        return kHighLoadColour;
    if (load > 0.5f)
        return kMiddleLoadColour;
    return kLowLoadColour;
}

// Rounding to tens keeps the figures from flickering with small changes. Rates of 57 and 118 with
// 23 batches read "60/120FPS b:20" in detail and "60 FPS" without.
std::string PatchSettingsModule::FrameRateText(int frameRate, int possibleRate, int batches, bool detail)
{
    const std::string rate = std::to_string(RoundToTen(frameRate));
    if (!detail)
        return rate + " FPS";
    return rate + "/" + std::to_string(RoundToTen(possibleRate)) + "FPS " + "b:" + std::to_string(RoundToTen(batches));
}

PatchSettingsProcessor::PatchSettingsProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex,
                                               const LoadData& state)
    : ModuleHostProcessor(&parent, "Patch Settings", "Patch Settings", hostIndex)
{
    // release() gives up the smart pointer's ownership, so the module is not destroyed at the end
    // of this statement and lives on through the module member. The base class is built first,
    // which is why api can be used here.
    module = std::make_unique<PatchSettingsModule>(api, engine, state).release();
}

} // namespace ambrin
