/*
 * Plays a page of the step grid as notes that live in outputFrame from one call to the next. On a
 * new step ProcessFrame first ends the notes of rows whose cell changed, then starts the new ones;
 * on each call it also extends the value rings of the notes still sounding. RowPitch links the two
 * passes, since a row's old note is found by its pitch. Playback reads playGrid, the panel
 * editGrid.
 */
#include "modules/control/SequencerModule.h"

#include "modules/notes/NoteFollowing.h"

#include <memory>

namespace ambrin {

int ScaleDegreeOffset(int degree, const ScalePattern& pattern) noexcept
{
    // Rounds towards minus infinity, which plain division would not: degree -1 gives octave -1 and
    // index 6, the top scale step less 12; degree -7 gives octave -1 and index 0.
    const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    const int index = degree - 7 * octave;
    return pattern[static_cast<std::size_t>(index)] + 12 * octave;
}

SequencerModule::SequencerModule(ModuleAPI& api_, const LoadData& state) : AbstractGridModule(api_, 2)
{
    LoadSavedState(state);
}

int SequencerModule::RowPitch(int row) const noexcept
{
    // Row 7 sounds the root in the scale and chromatic modes; the drum map ignores the root.
    const int root = 48 + pitchCopy;
    switch (modeCopy)
    {
    case 1: return root + ScaleDegreeOffset(row - 7, kMinorPattern);
    case 2: return root + row - 7;
    case 3: return kDrumMap[std::clamp(row, 0, 14)];
    default: return root + ScaleDegreeOffset(row - 7, kMajorPattern);
    }
}

TidewellFrame* SequencerModule::ProcessFrame(TidewellFrame* frame)
{
    if (frame == nullptr)
        return frame;
    BeginFrame(*frame);
    int step = 0;
    if (NextStep(step))
    {
        // Must precede the choice of page below, so that step 0 already plays from the new page.
        if (step == 0)
            SwitchPage();
        // Step 0 compares with step 15 of the same page, so a held row can sound on across the
        // wrap.
        const int prev = (step + 15) % 16;
        const bool started = TransportStarted();
        const auto& page = playGrid[static_cast<std::size_t>(currentPage)];
        NoteIdList ended;
        for (int j = 0; j < 15; ++j)
        {
            const auto& row = page[static_cast<std::size_t>(j)];
            if (row[static_cast<std::size_t>(step)] == row[static_cast<std::size_t>(prev)])
                continue;
            const int n = RowPitch(j);
            for (int k = 0; k < outputFrame.noteCount; ++k)
                if (outputFrame.notes[k].note == n)
                    ended.Add(outputFrame.notes[k].id);
        }
        // Removing first frees places under kMaxNotes for the notes started below.
        RemoveNotesWithIds(outputFrame, ended);
        for (int j = 0; j < 15; ++j)
        {
            const auto& row = page[static_cast<std::size_t>(j)];
            const std::uint8_t v = row[static_cast<std::size_t>(step)];
            // A cell equal to the previous step's holds its note; when the transport starts it
            // starts one, so that a row set all the way through sounds.
            if (v == 0 || (v == row[static_cast<std::size_t>(prev)] && !started))
                continue;
            const float strike = v == 1 ? 42.0f : v == 2 ? 84.0f : 127.0f;
            const std::int32_t id = TakeNoteId();
            const int n = RowPitch(j);
            if (n < 11 || n > 127 || outputFrame.noteCount >= kMaxNotes)
                continue;
            NoteRecord& r = outputFrame.notes[outputFrame.noteCount++];
            r = NoteRecord::Prefilled(id, static_cast<float>(n), strike);
            // The loop below also covers this note, so it leaves its first block with age 1.
            r.age = 0;
        }
    }
    for (int k = 0; k < outputFrame.noteCount; ++k)
    {
        NoteRecord& r = outputFrame.notes[k];
        r.pitchRing.Append(r.pitchRing.Latest());
        const float pressure = NewestPressure(r);
        r.levelRing.Append(pressure);
        r.brightnessRing.Append(pressure / 127.0f);
        ++r.age;
    }
    EndFrame();

    const TransportState t = api.GetTransport();
    const bool enabled = Enabled();
    if (t.playing && enabled)
        return &outputFrame;
    // Dropping the held notes here means none of them reappears when playing resumes; the incoming
    // frame passes through instead.
    outputFrame.noteCount = 0;
    return frame;
}

void SequencerModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    AbstractGridModule::DrawPanel(area, mouse, input);
    DrawKeySelectors(area, mouse);
    const SpriteEntry grid = GridArea(area);
    const int column = DisplayStep();
    const auto& page = editGrid[static_cast<std::size_t>(currentPage)];
    for (int r = 0; r < 15; ++r)
    {
        const std::uint8_t v = page[static_cast<std::size_t>(r)][static_cast<std::size_t>(column)];
        if (v != 0)
            api.AddTextureSpriteIn(0.0f, 0.0f, CellRect(grid, r, column),
                                   v == 2 ? strongHighlightTexture : highlightTexture);
    }
}

SequencerProcessor::SequencerProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Sequencer", "Sequencer", hostIndex)
{
    module = std::make_unique<SequencerModule>(api, state).release();
}

} // namespace ambrin
