/*
 * Passes notes whose MIDI note lies between two bounds that are chosen on wheels and kept in the
 * state text. The bounds are atomics shared by the wheels, LoadState and Passes, which reads them
 * during the frame operation, so a change affects the notes that start afterwards and leaves
 * placed copies where they are.
 */
#include "modules/notes/PitchFilterModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/ByteBuffer.h"
#include "modules/notes/NotePanels.h"

#include <memory>

namespace ambrin {

PitchFilterModule::PitchFilterModule(ModuleAPI& api_, const LoadData& state) : NoteFilterModule(api_)
{
    for (SecretTexture*& texture : wheelTextures)
        texture = api.NewTexture(1);
    // Runs in this constructor's body, after the member initialisers, so the defaults of from and
    // to cannot overwrite loaded values.
    LoadModuleState(*this, state);
}

void PitchFilterModule::DrawNamePlate(const std::string& title)
{
    NoteFilterModule::DrawNamePlate(title);
    DrawNoteLabel(*this, namePlateTexture, "FROM", 1, 0.0f, 0.67f, 1.0f, 0.25f);
    DrawNoteLabel(*this, bodyTexture, "TO", 1, 0.0f, 0.2f, 1.0f, 0.08f);
}

bool PitchFilterModule::SaveState(StateTextOutput& output, FileTree* tree)
{
    NoteFilterModule::SaveState(output, tree);
    if (output.buffer != nullptr)
    {
        SaveSetting(*output.buffer, "from", from);
        SaveSetting(*output.buffer, "to", to);
    }
    return true;
}

bool PitchFilterModule::LoadState(const LoadData& data)
{
    // When the base refuses the data, both bounds keep their present values.
    if (!NoteFilterModule::LoadState(data))
        return false;
    const int last = NoteNameSelector::kNotes - 1;
    from = ReadSetting(data.stateTree, "from", 0, last, kDefaultFrom);
    to = ReadSetting(data.stateTree, "to", 0, last, kDefaultTo);
    return true;
}

// Both ends are inclusive: with 40 and 64 the notes 40 and 64 pass, 39 and 65 fail.
bool PitchFilterModule::Passes(const NoteRecord& note) { return note.note >= from && note.note <= to; }

void PitchFilterModule::DrawControls(const SpriteEntry& area, InputSnapshot& mouse)
{
    DrawNoteWheel(*this, lowPitch, wheelTextures[0], area, 0.05f, 0.22f, 0.9f, 0.11f, mouse);
    DrawNoteWheel(*this, highPitch, wheelTextures[1], area, 0.05f, 0.44f, 0.9f, 0.11f, mouse);
}

PitchFilterProcessor::PitchFilterProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Pitch Filter", "Pitch Filter", hostIndex)
{
    module = std::make_unique<PitchFilterModule>(api, state).release();
}

} // namespace ambrin
