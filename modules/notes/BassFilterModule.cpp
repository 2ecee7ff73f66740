/*
 * Turns an input frame into an output frame with at most one note. ProcessFrame works in a fixed
 * order: the held note first follows the input or ends, then, while the module is switched on, the
 * input notes are tried in array order to fill or replace it. The held note lives in
 * outputFrame.notes[0] from one frame to the next, so outputFrame is state as well as result. The
 * count left at the end goes to heldCount, from which HoldsNotes answers.
 */
#include "modules/notes/BassFilterModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/ByteBuffer.h"
#include "modules/notes/NoteCopies.h"
#include "modules/notes/NoteFollowing.h"
#include "modules/notes/NoteModuleSettings.h"
#include "modules/notes/NotePanels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace ambrin {

namespace {

constexpr float kFarthestCandidate = 48.0f; // semitones
constexpr float kLongestStep = 3.5f;        // semitones the held note follows in one frame

// Bounds the loops: a noteCount below 0 or above kMaxNotes cannot lead to an index outside notes.
int ValidCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

// The held note takes the input's newest values, its pitch in whole semitones.
void FollowInput(NoteRecord& held, const NoteRecord& input) noexcept
{
    // The next frame measures its distance from this whole semitone: an input at 40.6 leaves the
    // held note at 41.
    held.pitchRing.Append(std::round(input.pitchRing.Latest()));
    held.levelRing.Append(NewestPressure(input));
    held.brightnessRing.Append(input.brightnessRing.Latest());
    std::memcpy(held.harmonics, input.harmonics, sizeof held.harmonics);
}

} // namespace

BassFilterModule::BassFilterModule(ModuleAPI& api_, const LoadData& state) : SwitchedNoteModule(api_)
{
    wheelTexture = api.NewTexture(1);
    LoadModuleState(*this, state);
}

void BassFilterModule::DrawNamePlate(const std::string& title)
{
    SwitchedNoteModule::DrawNamePlate(title);
    DrawNoteLabel(*this, namePlateTexture, "HIGHEST BASS PITCH", 1, 0.0f, 0.67f, 1.0f, 0.25f);
}

bool BassFilterModule::SaveState(StateTextOutput& output, FileTree* tree)
{
    SwitchedNoteModule::SaveState(output, tree);
    if (output.buffer != nullptr)
        SaveSetting(*output.buffer, "highest", highest);
    return true;
}

bool BassFilterModule::LoadState(const LoadData& data)
{
    if (!SwitchedNoteModule::LoadState(data))
        return false;
    // Not reached when the base refuses the data, so highest then keeps its value.
    highest = ReadSetting(data.stateTree, "highest", 0, NoteNameSelector::kNotes - 1, kDefaultHighest);
    return true;
}

void BassFilterModule::FollowHeldNote(const TidewellFrame& input) noexcept
{
    if (outputFrame.noteCount <= 0)
        return;
    NoteRecord& held = outputFrame.notes[0];
    const float m = held.pitchRing.Latest();
    const NoteRecord* nearest = nullptr;
    float distance = kFarthestCandidate;
    for (int i = 0; i < ValidCount(input); ++i)
    {
        const float d = std::fabs(m - input.notes[i].pitchRing.Latest());
        if (d < distance) // the first of equal distances; a NaN pitch is never near
        {
            distance = d;
            nearest = &input.notes[i];
        }
    }
    // From a held 40, an input at 43.4 is followed and becomes 43, while one at 43.5 ends the
    // note. A nearest note that is just starting (age below 2) also ends it; ProcessFrame may then
    // take that note under a new id.
    if (nearest == nullptr || nearest->age < 2 || !(distance < kLongestStep))
    {
        outputFrame.noteCount = 0;
        return;
    }
    FollowInput(held, *nearest);
    ++held.age;
}

void BassFilterModule::TakeNote(const NoteRecord& input) noexcept
{
    outputFrame.noteCount = 0;
    const std::int32_t id = TakeNoteId();
    const std::int32_t note = RoundToWholeNote(input.pitchRing.Latest());
    if (note < TidewellFrame::kLowestNewNote || note > TidewellFrame::kHighestNewNote)
        return;
    const float strike = NewestPressure(input);
    NoteRecord& held = outputFrame.notes[0];
    held = NoteRecord::Prefilled(id, static_cast<float>(note), strike);
    held.flag = input.flag;
    outputFrame.noteCount = 1;
    // Prefilled was given the id, pitch and strike; the input's brightness and harmonics come
    // across here.
    FollowInput(held, input);
}

TidewellFrame* BassFilterModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    const bool enabled = AudioSlotValue(*this, kEnableSlot) > 0.0f;
    // Must leave the held note in place, since FollowHeldNote reads it from outputFrame next.
    outputFrame.CarryOver(*input);
    FollowHeldNote(*input);

    const int count = ValidCount(*input);
    if (enabled)
        for (int i = 0; i < count; ++i)
        {
            const NoteRecord& in = input->notes[i];
            if (in.note > highest)
                continue;
            // With nothing held, a note of whatever age may be taken. Later notes in the same loop
            // then face the new held pitch: of starting notes at 45, 40 and 43, the 45 is taken,
            // 40 replaces it and 43 is passed over.
            if (outputFrame.noteCount > 0)
            {
                // Only a starting note strictly below the held one replaces it.
                const float lowest = std::min(127.0f, outputFrame.notes[0].pitchRing.Latest());
                if (in.age != 1 || !(in.pitchRing.Latest() < lowest))
                    continue;
            }
            TakeNote(in);
        }
    // A lone count that publishes no other data, so relaxed order is enough.
    heldCount.store(outputFrame.noteCount, std::memory_order_relaxed);
    return &outputFrame;
}

void BassFilterModule::DrawControls(const SpriteEntry& area, InputSnapshot& mouse)
{
    DrawNoteWheel(*this, highestSelector, wheelTexture, area, 0.05f, 0.22f, 0.9f, 0.11f, mouse);
}

bool BassFilterModule::HoldsNotes() const noexcept { return heldCount.load(std::memory_order_relaxed) > 0; }

BassFilterProcessor::BassFilterProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Bass Filter", "Bass Filter", hostIndex)
{
    module = std::make_unique<BassFilterModule>(api, state).release();
}

} // namespace ambrin
