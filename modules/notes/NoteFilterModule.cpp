#include "modules/notes/NoteFilterModule.h"

#include "engine/modules/Widgets.h"
#include "modules/notes/NoteCopies.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>

namespace {

constexpr int kOnOffControl = 3;

// A fresh slot record of the note-output type that publishes frame.
ParameterSlot NoteOutputSlot(TidewellFrame& frame) noexcept
{
    ParameterSlot slot;
    slot.type = SlotType::NoteOutput;
    slot.noteFrame = &frame;
    return slot;
}

} // namespace

NoteFilterModule::NoteFilterModule(ModuleAPI& api_) : TidewellModule(api_, 2)
{
    if (editRow != nullptr)
    {
        SetSlotValue(kEnableSlot, editRow[kEnableSlot].type, 1.0f);
        editRow[kFailedOutputSlot] = NoteOutputSlot(failedNotes);
        editRow[kPassedOutputSlot] = NoteOutputSlot(passedNotes);
    }
    api.SetSlotControlKind(0, kEnableSlot, kOnOffControl);
}

bool NoteFilterModule::SaveState(StateTextOutput&, FileTree*) { return true; }
bool NoteFilterModule::LoadState(const LoadData&) { return false; }

bool NoteFilterModule::IsBypassed() { return CurrentSlotValue(*this, kEnableSlot) == 0.0f; }

bool NoteFilterModule::IsEnabled() const noexcept { return CurrentSlotValue(*this, kEnableSlot) > 0.0f; }

void NoteFilterModule::Prepare(int, int rate, int) { sampleRate = rate; }

TidewellFrame* NoteFilterModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    const bool enabled = IsEnabled();
    failedNotes.CarryOver(*input);
    passedNotes.CarryOver(*input);
    AdvanceHeldNotes(failedNotes, *input);
    AdvanceHeldNotes(passedNotes, *input);

    const int count = std::clamp(input->noteCount, 0, TidewellFrame::kMaxNotes);
    for (int i = 0; i < count; ++i)
    {
        const NoteRecord& note = input->notes[i];
        TidewellFrame& target = enabled && !Passes(note) ? failedNotes : passedNotes;
        if (note.age == 1)
            AddNoteCopy(target, note);
        Observe(note);
    }
    failedCount.store(failedNotes.noteCount, std::memory_order_relaxed);
    passedCount.store(passedNotes.noteCount, std::memory_order_relaxed);
    return &passedNotes;
}

void NoteFilterModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const SpriteEntry toggle = api.MakeSprite(0.0f, 0.705f, 1.0f, 0.29f, 0.0f, area);
    const float lit = passedCount.load(std::memory_order_relaxed) > 0 ? 1.0f : 0.0f;
    DrawParameterToggle(*this, toggle, slotTextures[kEnableSlot], kEnableSlot, kPlainIcon, mouse, lit);
    api.RegisterSlotControl(0, kEnableSlot, toggle);
}

void NoteFilterModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr || editRow == nullptr || index != kEnableSlot)
        return;
    const HostSettings* skin = GetSkin();
    const SkinRecord record = skin != nullptr ? ToSkinRecord(*skin) : SkinRecord{};
    if (editRow[kEnableSlot].type == SlotType::Cable)
        texture->PaintRoundToggle(highlighted, 0, record, nullptr);
    else
        texture->PaintSocket(static_cast<char>(kPlainIcon), false, highlighted ? 1 : 0, record);
}

PanelStyle NoteFilterModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 1.5f;
    style.colour = 0xff000000;
    return style;
}
