/*
 * Compares each note's strike with a threshold slot and measures the strongest strike for the
 * panel. The base class runs the frame and decides where notes go; this class supplies the test
 * and gathers the meter through its overrides. The running maximum lives in a plain member while a
 * frame is processed and is published once through an atomic, which is all the drawing code reads.
 */
#include "modules/notes/StrikeFilterModule.h"

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteCopies.h"
#include "modules/notes/NotePanels.h"
#include "render/SecretTexture.h"

#include <memory>

namespace ambrin {

namespace {

constexpr float kThresholdDefault = 0.5f;
constexpr float kFullStrike = 128.0f;
constexpr const char* kThresholdKey = "threshold";

} // namespace

// The default is stored before the state is read, so a saved entry replaces it and a missing one
// leaves 0.5. Reading belongs in this constructor because during the base constructor virtual
// calls do not reach this class's overrides.
StrikeFilterModule::StrikeFilterModule(ModuleAPI& api_, const LoadData& state) : NoteFilterModule(api_)
{
    if (editRow != nullptr)
        SetSlotValue(kThresholdSlot, editRow[kThresholdSlot].type, kThresholdDefault);
    LoadModuleState(*this, state);
}

bool StrikeFilterModule::SaveState(StateTextOutput& output, FileTree* tree)
{
    NoteFilterModule::SaveState(output, tree);
    SaveSlotState(output, kThresholdKey, kThresholdSlot);
    return true;
}

bool StrikeFilterModule::LoadState(const LoadData& data)
{
    // The base reads its own entries first, and its refusal ends the load before the tree is
    // searched here.
    if (!NoteFilterModule::LoadState(data))
        return false;
    if (const NotationNode* entry = FindChildNode(data.stateTree, kThresholdKey);
        entry != nullptr && editRow != nullptr)
        LoadSlotState(entry, kThresholdSlot, editRow[kThresholdSlot]);
    return true;
}

TidewellFrame* StrikeFilterModule::ProcessFrame(TidewellFrame* input)
{
    // Starts every frame from 0; otherwise the meter could only rise.
    frameMeter = 0.0f;
    TidewellFrame* passed = NoteFilterModule::ProcessFrame(input);
    // One store after the whole frame, so the panel never sees a half-finished maximum. Relaxed
    // order is enough because no other data is read on the strength of this value.
    meter.store(frameMeter, std::memory_order_relaxed);
    return passed;
}

// At the default threshold of 0.5 the limit is 0.5 * 128 = 64, so a strike of 64 passes and 63
// does not.
bool StrikeFilterModule::Passes(const NoteRecord& note)
{
    // A NaN strike or threshold fails.
    return note.startLevel >= AudioSlotValue(*this, kThresholdSlot) * kFullStrike;
}

void StrikeFilterModule::Observe(const NoteRecord& note)
{
    const float level = note.startLevel / kFullStrike;
    // A NaN level compares false and leaves the maximum as it was.
    if (level > frameMeter)
        frameMeter = level;
}

void StrikeFilterModule::DrawControls(const SpriteEntry& area, InputSnapshot& mouse)
{
    if (editRow == nullptr)
        return;
    const SpriteEntry knob = CentredSquare(api.MakeSprite(0.0f, 0.38f, 1.0f, 0.27f, 0.0f, area));
    HandleKnobDrag(api, knob, kThresholdSlot, editRow[kThresholdSlot], mouse);
    if (SecretTexture* texture = slotTextures[kThresholdSlot])
        api.AddTextureSpriteIn(0.0f, meter.load(std::memory_order_relaxed), knob, texture);
}

void StrikeFilterModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (index != kThresholdSlot)
    {
        NoteFilterModule::DrawSlot(index, texture, highlighted);
        return;
    }
    if (texture == nullptr)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    texture->PaintKnob(true, record, "THRESHOLD", nullptr, 0, CurrentSlotValue(*this, kThresholdSlot));
}

StrikeFilterProcessor::StrikeFilterProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Strike Filter", "Strike Filter", hostIndex)
{
    // release() keeps the temporary pointer from deleting the module at the end of the statement;
    // from here the module member carries it.
    module = std::make_unique<StrikeFilterModule>(api, state).release();
}

} // namespace ambrin
