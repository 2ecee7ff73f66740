/*
 * Each incoming frame goes through ProcessFrame, which keeps its one sounding note in outputFrame
 * from call to call. When a step begins, the rows chosen for this column and the one before decide
 * whether that note is replaced; in other frames AgeNotes carries it on. PickNote turns a row and
 * the number of held notes into an index and an octave, and ProcessFrame applies them to the held
 * notes sorted by pitch. The pattern is read from playGrid, while the panel highlights from
 * editGrid.
 */
#include "modules/control/ArpeggiatorModule.h"

#include "modules/notes/NoteFollowing.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace ambrin {

namespace {

// The row lit in each column: step 0 has row 0, step 4 row 4, step 8 row 0 again, and step 15 ends
// on row 1, so that the next bar goes on smoothly at row 0.
constexpr int kZigZag[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1};

// Index and octave per number of held notes (1..6) and row (0..4).
constexpr ArpeggiatorModule::Pick kPicks[6][5] = {
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},   {{0, 0}, {1, 0}, {0, 12}, {1, 12}, {0, 24}},
    {{0, 0}, {1, 0}, {2, 0}, {1, 12}, {2, 12}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 12}},
    {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}},   {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}},
};

} // namespace

ArpeggiatorModule::ArpeggiatorModule(ModuleAPI& api_, const LoadData& state) : AbstractGridModule(api_, 1)
{
    for (int s = 0; s < 16; ++s)
        editGrid[0][static_cast<std::size_t>(kZigZag[s])][static_cast<std::size_t>(s)] = 1;
    // Copied before and after loading, so that the grid CellSet reads equals editGrid both during
    // the load and once it is done.
    playGrid = editGrid;
    LoadSavedState(state);
    playGrid = editGrid;
}

// With three notes held, row 3 gives index 1 and offset 12, the middle note an octave up. On
// false, pick keeps its old value.
bool ArpeggiatorModule::PickNote(int held, int row, Pick& pick) noexcept
{
    if (held < 1 || held > kMostHeld || row < 0 || row > 4)
        return false;
    pick = kPicks[held - 1][row];
    return true;
}

// A row of -1, meaning no row, counts as an unset cell. The step is not checked and must lie in
// 0..15.
bool ArpeggiatorModule::CellSet(int row, int step) const noexcept
{
    return row >= 0 && row < 5 &&
           playGrid[static_cast<std::size_t>(currentPage)][static_cast<std::size_t>(row)]
                   [static_cast<std::size_t>(step)] != 0;
}

// Repeats the newest values, so a note keeps the pitch and pressure it started with, even if its
// source bends later.
void ArpeggiatorModule::AgeNotes() noexcept
{
    for (int k = 0; k < outputFrame.noteCount; ++k)
    {
        NoteRecord& r = outputFrame.notes[k];
        r.pitchRing.Append(r.pitchRing.Latest());
        r.levelRing.Append(NewestPressure(r));
        r.brightnessRing.Append(r.brightnessRing.Latest());
        ++r.age;
    }
}

TidewellFrame* ArpeggiatorModule::ProcessFrame(TidewellFrame* frame)
{
    if (frame == nullptr)
        return frame;
    BeginFrame(*frame);
    const int held = std::clamp(frame->noteCount, 0, TidewellFrame::kMaxNotes);
    int step = 0;
    bool aged = false;
    if (NextStep(step))
    {
        // A new bar settles page and rows before rowChoice is read below.
        if (step == 0)
        {
            SwitchPage();
            ChooseRows(-1.0f, 0.0f);
        }
        const int c = static_cast<int>(std::floor(rowChoice[static_cast<std::size_t>(step)] + 0.5f));
        const int previous = static_cast<int>(std::floor(rowChoice[static_cast<std::size_t>((step + 15) % 16)] + 0.5f));
        // The same row in both columns is no change, so a run of equal rows holds one note.
        if (CellSet(c, step) != CellSet(previous, step))
        {
            // The old note ends first; if no new one can be picked, the change becomes a rest.
            outputFrame.noteCount = 0;
            Pick pick{};
            if (c >= 0 && held > 0 && PickNote(held, c, pick))
            {
                // The held notes by pitch, equal pitches by id; fixed storage, no allocation.
                std::array<int, TidewellFrame::kMaxNotes> order{};
                for (int k = 0; k < held; ++k)
                    order[static_cast<std::size_t>(k)] = k;
                std::sort(order.begin(), order.begin() + held, [frame](int a, int b) {
                    const NoteRecord& x = frame->notes[a];
                    const NoteRecord& y = frame->notes[b];
                    const float px = x.pitchRing.Latest();
                    const float py = y.pitchRing.Latest();
                    return px < py || (px == py && x.id < y.id);
                });
                // Every index in kPicks is below its number of held notes, so this stays within
                // the sorted part of order.
                const NoteRecord& source = frame->notes[order[static_cast<std::size_t>(pick.index)]];
                const std::int32_t id = TakeNoteId();
                const std::int32_t rounded = RoundToWholeNote(source.pitchRing.Latest());
                const std::int32_t note = rounded == kNoWholeNote ? kNoWholeNote : rounded + pick.offset;
                // The octave can push a note out of range: 118 + 12 = 130 starts nothing.
                if (note >= 11 && note <= 127)
                {
                    const float strike = NewestPressure(source);
                    NoteRecord& r = outputFrame.notes[0];
                    r = NoteRecord::Prefilled(id, static_cast<float>(note), strike);
                    r.flag = source.flag;
                    // The record is prefilled with the whole note, then gets the exact pitch: 60.3
                    // with offset 12 is prefilled with 72 and continues at 72.3.
                    r.pitchRing.Append(static_cast<float>(pick.offset) + source.pitchRing.Latest());
                    r.levelRing.Append(NewestPressure(source));
                    r.brightnessRing.Append(source.brightnessRing.Latest());
                    std::memcpy(r.harmonics, source.harmonics, sizeof r.harmonics);
                    outputFrame.noteCount = 1;
                }
            }
            aged = true; // a change frame does not age
        }
    }
    if (!aged)
        AgeNotes();
    // Letting go of all notes silences the output at once, without waiting for a step.
    if (held == 0)
        outputFrame.noteCount = 0;
    EndFrame();

    // Asked last, so steps and the note keep running while the module is off and the incoming
    // frame is passed on.
    const bool enabled = Enabled();
    return enabled ? &outputFrame : frame;
}

void ArpeggiatorModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    AbstractGridModule::DrawPanel(area, mouse, input);
    const int column = DisplayStep();
    const int d = static_cast<int>(std::floor(rowChoice[static_cast<std::size_t>(column)] + 0.5f));
    if (d >= 0 && d < 5 &&
        editGrid[static_cast<std::size_t>(currentPage)][static_cast<std::size_t>(d)]
                [static_cast<std::size_t>(column)] != 0)
        api.AddTextureSpriteIn(0.0f, 0.0f, CellRect(GridArea(area), d, column), highlightTexture);
}

ArpeggiatorProcessor::ArpeggiatorProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Arpeggiator", "Arpeggiator", hostIndex)
{
    module = std::make_unique<ArpeggiatorModule>(api, state).release();
}

} // namespace ambrin
