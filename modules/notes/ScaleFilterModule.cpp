/*
 * Sorts notes by testing their pitch class against a scale held as a 12-bit mask. ProcessFrame
 * rewrites the input into workingFrame and hands that frame to the base filter, for which Passes
 * answers note by note through InScale. The root and key it tests with are the atomics that
 * LoadState fills and SaveState writes, and the two wheel selectors are built on them too.
 */
#include "modules/notes/ScaleFilterModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/ByteBuffer.h"
#include "modules/notes/NoteModuleSettings.h"
#include "modules/notes/NotePanels.h"

#include <memory>

namespace ambrin {

namespace {

constexpr const char* kRootItems[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// The order has to match the Key enum, since a position here stands for the stored key value.
constexpr const char* kKeyItems[] = {"CHROMATIC", "MAJOR", "MINOR"};

// Bit d is set when the degree d semitones above the root is in the scale.
constexpr std::uint32_t kMajorMask = 0xAB5; // 0 2 4 5 7 9 11
constexpr std::uint32_t kMinorMask = 0x5AD; // 0 2 3 5 7 8 10

} // namespace

ScaleFilterModule::RootSelector::RootSelector(ScaleFilterModule* m) noexcept
    : DarkChoiceSelector(m, kRootItems, m->root)
{
}

ScaleFilterModule::KeySelector::KeySelector(ScaleFilterModule* m) noexcept : DarkChoiceSelector(m, kKeyItems, m->key) {}

bool InScale(std::int32_t c, std::int32_t root, std::int32_t key) noexcept
{
    std::uint32_t mask;
    if (key == ScaleFilterModule::kMajor)
        mask = kMajorMask;
    else if (key == ScaleFilterModule::kMinor)
        mask = kMinorMask;
    else
        return true;
    // The remainder of a negative difference is negative in C++, so 12 is added before the second
    // modulo. C (0) under root A (9) gives -9, then 3: bit 3 is set in the minor mask and clear in
    // the major one.
    const int degree = ((c - root) % 12 + 12) % 12;
    return ((mask >> degree) & 1u) != 0;
}

ScaleFilterModule::ScaleFilterModule(ModuleAPI& api_, const LoadData& state) : NoteFilterModule(api_)
{
    for (SecretTexture*& texture : wheelTextures)
        texture = api.NewTexture(1);
    LoadModuleState(*this, state);
}

bool ScaleFilterModule::SaveState(StateTextOutput& output, FileTree* tree)
{
    NoteFilterModule::SaveState(output, tree);
    // Without a buffer nothing is written for root and key, and the call still reports success.
    if (output.buffer != nullptr)
    {
        SaveSetting(*output.buffer, "root", root);
        SaveSetting(*output.buffer, "key", key);
    }
    return true;
}

bool ScaleFilterModule::LoadState(const LoadData& data)
{
    // When the base refuses the state, root and key keep their present values.
    if (!NoteFilterModule::LoadState(data))
        return false;
    root = ReadSetting(data.stateTree, "root", 0, 11, kDefaultRoot);
    key = ReadSetting(data.stateTree, "key", kChromatic, kMinor, kDefaultKey);
    return true;
}

TidewellFrame* ScaleFilterModule::ProcessFrame(TidewellFrame* input)
{
    // Returning here leaves workingFrame and pairing as the last real frame left them.
    if (input == nullptr)
        return nullptr;
    FollowNotesWithBendLimit(*input, workingFrame, 0, pairing, false);
    return NoteFilterModule::ProcessFrame(&workingFrame);
}

bool ScaleFilterModule::Passes(const NoteRecord& note) { return InScale(note.note % 12, root, key); }

void ScaleFilterModule::DrawControls(const SpriteEntry& area, InputSnapshot& mouse)
{
    DrawNoteWheel(*this, rootSelector, wheelTextures[0], area, 0.05f, 0.22f, 0.9f, 0.1f, mouse);
    DrawNoteWheel(*this, keySelector, wheelTextures[1], area, 0.05f, 0.33f, 0.9f, 0.1f, mouse);
}

ScaleFilterProcessor::ScaleFilterProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Scale Filter", "Scale Filter", hostIndex)
{
    module = std::make_unique<ScaleFilterModule>(api, state).release();
}

} // namespace ambrin
