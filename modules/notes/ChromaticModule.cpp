/*
 * Passes each input frame through FollowNotesWithBendLimit, steered by two choices, a bend range
 * and a strike mode. Both are indices into item lists; the panel shows a wheel for each, and the
 * state text stores them as "bend" and "strike". ProcessFrame reads them afresh on each call and
 * returns the module's own outputFrame, which the next call reuses.
 */
#include "modules/notes/ChromaticModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/ByteBuffer.h"
#include "modules/notes/NoteModuleSettings.h"
#include "modules/notes/NotePanels.h"

#include <iterator>
#include <memory>

namespace ambrin {

namespace {

// Position in kStrikeItems that ProcessFrame compares strikeChoice with; it must follow any
// reordering of that list.
constexpr int kPreserveStrike = 1;
constexpr const char* kSlotLabels[] = {"", "ONSET", "SPEED", "AMOUNT"};

} // namespace

ChromaticModule::ChromaticModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 2)
{
    // One texture per wheel; DrawPanel uses the first for the bend range and the second for the
    // strike.
    for (SecretTexture*& texture : selectorTextures)
        texture = api.NewTexture(1);
    LoadModuleState(*this, state);
}

void ChromaticModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    DrawNoteLabel(*this, namePlateTexture, "TRIGGER INSTEAD OF BENDING", 2, 0.0f, 0.5f, 1.0f, 0.45f);
}

void ChromaticModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    DrawNoteWheel(*this, maxBendRange, selectorTextures[0], area, 0.0f, 0.22f, 1.0f, 0.1f, mouse);
    DrawNoteWheel(*this, strike, selectorTextures[1], area, 0.0f, 0.33f, 1.0f, 0.1f, mouse);
}

bool ChromaticModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer != nullptr)
    {
        // The saved numbers are list positions, so inserting or reordering items changes what
        // existing state text selects.
        SaveSetting(*output.buffer, "bend", maxBendChoice);
        SaveSetting(*output.buffer, "strike", strikeChoice);
    }
    return true;
}

bool ChromaticModule::LoadState(const LoadData& data)
{
    // Without a state tree both choices stay as they are; with one, a missing setting falls back
    // to item 0.
    if (data.stateTree == nullptr)
        return false;
    // The bounds come from the lists themselves, so a loaded choice stays a valid index when a
    // list grows or shrinks.
    const int lastBend = static_cast<int>(std::size(kMaxBendRangeItems)) - 1;
    const int lastStrike = static_cast<int>(std::size(kStrikeItems)) - 1;
    maxBendChoice = ReadSetting(data.stateTree, "bend", 0, lastBend, 0);
    strikeChoice = ReadSetting(data.stateTree, "strike", 0, lastStrike, 0);
    return true;
}

void ChromaticModule::Prepare(int, int rate, int) { sampleRate = rate; }

TidewellFrame* ChromaticModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    // Relaxed loads suffice because the two choices are independent; a change made during a call
    // takes effect in a later frame.
    FollowNotesWithBendLimit(*input, outputFrame, maxBendChoice.load(std::memory_order_relaxed), pairing,
                             strikeChoice.load(std::memory_order_relaxed) == kPreserveStrike);
    return &outputFrame;
}

void ChromaticModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    // An index outside 0 to 3 draws nothing.
    if (index >= 0 && index < static_cast<int>(std::size(kSlotLabels)))
        DrawSlotText(index, texture, highlighted, kSlotLabels[index]);
}

PanelStyle ChromaticModule::GetPanelStyle() { return NotePanelStyle(); }

ChromaticProcessor::ChromaticProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Chromatic", "Chromatic", hostIndex)
{
    module = std::make_unique<ChromaticModule>(api, state).release();
}

} // namespace ambrin
