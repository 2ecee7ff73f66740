/*
 * Follows the notes of the incoming frame and moves the newest pitch of each by a scale degree
 * picked from the step grid. In every frame BeginFrame takes over key and transport, FollowInput
 * and TakeNewNotes refresh the notes held in outputFrame, the step position selects a degree, and
 * FollowNotesWithBendLimit turns the moved pitches into `shredded`. outputFrame and the row
 * choices live on between frames; the rows are drawn again when step 0 begins.
 */
#include "modules/control/ShredderModule.h"

#include <cstring>
#include <memory>

namespace ambrin {

ShredderModule::ShredderModule(ModuleAPI& api_, const LoadData& state) : AbstractGridModule(api_, 1)
{
    // Row 7 stands for degree 0, so without a saved grid page 0 leaves the notes where they are.
    editGrid[0][7].fill(1);
    playGrid = editGrid;
    LoadSavedState(state);
    playGrid = editGrid;
}

std::array<int, 3> ShredderModule::PatternScores(int h, int root, const ScalePattern& key) noexcept
{
    bool inKey[12] = {};
    for (int k : key)
        inKey[((root + k) % 12 + 12) % 12] = true;
    const ScalePattern* candidates[3] = {&kMajorPattern, &kMinorPattern, &kThirdPattern};
    std::array<int, 3> scores{};
    for (int i = 0; i < 3; ++i)
    {
        bool inCandidate[12] = {};
        for (int k : *candidates[i])
            inCandidate[((h + k) % 12 + 12) % 12] = true;
        // The remainder keeps the sign of 12 + c - h: for h = 62, c = 2 adds 12 and c = 4 adds 12
        // - (-10) = 22.
        for (int c = 0; c < 12; ++c)
            if (inCandidate[c] && inKey[c])
                scores[static_cast<std::size_t>(i)] += 12 - (12 + c - h) % 12;
    }
    return scores;
}

// For h = 62 in C major the scores are 85, 105 and 89, which gives the minor pattern. A tie
// between major and minor goes to major.
const ScalePattern& ShredderModule::ChoosePattern(int h, int root, const ScalePattern& key) noexcept
{
    const std::array<int, 3> s = PatternScores(h, root, key);
    if (s[2] > s[0] && s[2] > s[1])
        return kThirdPattern;
    if (s[1] > s[0])
        return kMinorPattern;
    return kMajorPattern;
}

void ShredderModule::FollowInput(const TidewellFrame& input) noexcept
{
    NoteIdList gone;
    for (int k = 0; k < outputFrame.noteCount; ++k)
    {
        NoteRecord& f = outputFrame.notes[k];
        const int i = FindNoteWithId(input, f.id);
        if (i < 0)
        {
            gone.Add(f.id);
            continue;
        }
        const NoteRecord& in = input.notes[i];
        f.pitchRing.Append(in.pitchRing.Latest());
        f.levelRing.Append(NewestPressure(in));
        f.brightnessRing.Append(in.brightnessRing.Latest());
        ++f.age;
        std::memcpy(f.harmonics, in.harmonics, sizeof f.harmonics);
    }
    RemoveNotesWithIds(outputFrame, gone);
}

void ShredderModule::TakeNewNotes(const TidewellFrame& input) noexcept
{
    const int count = std::clamp(input.noteCount, 0, TidewellFrame::kMaxNotes);
    for (int i = 0; i < count; ++i)
    {
        const NoteRecord& in = input.notes[i];
        // Age 1 marks a note just struck. A held note is older, so after a key change has cleared
        // outputFrame it stays out until struck again.
        if (in.age != 1)
            continue;
        if (outputFrame.noteCount >= kMostFollowed)
            continue;
        if (in.note < 11 || in.note > 127)
            continue;
        NoteRecord& f = outputFrame.notes[outputFrame.noteCount++];
        f = NoteRecord::Prefilled(in.id, static_cast<float>(in.note), NewestPressure(in));
        f.flag = in.flag;
        f.pitchRing.Append(in.pitchRing.Latest());
        f.levelRing.Append(NewestPressure(in));
        f.brightnessRing.Append(in.brightnessRing.Latest());
        std::memcpy(f.harmonics, in.harmonics, sizeof f.harmonics);
    }
}

TidewellFrame* ShredderModule::ProcessFrame(TidewellFrame* frame)
{
    if (frame == nullptr)
        return frame;
    // Compared before BeginFrame, which brings modeCopy and pitchCopy up to date and would hide
    // the change.
    const bool keyChanged =
        mode.load(std::memory_order_relaxed) != modeCopy || pitch.load(std::memory_order_relaxed) != pitchCopy;
    BeginFrame(*frame); // ends every followed note on a key change
    if (!keyChanged)
        FollowInput(*frame);
    // Comes after FollowInput, or new notes would be appended to and aged again in their first
    // frame.
    TakeNewNotes(*frame);

    int step = 0;
    if (NextStep(step) && step == 0)
    {
        // The page goes first because ChooseRows reads currentPage. The offset -7 makes rows 0 to
        // 14 the degrees -7 to 7.
        SwitchPage();
        ChooseRows(0.0f, -7.0f);
    }
    // The degree of the current step; a negative position (no step of the grid) moves nothing.
    const double whole = std::floor(position);
    const int s = whole >= 0.0 ? static_cast<int>(std::fmod(whole, 16.0)) : -1;
    const int degree = s >= 0 ? static_cast<int>(std::floor(rowChoice[static_cast<std::size_t>(s)] + 0.5f)) : 0;
    const ScalePattern& key = modeCopy == 1 ? kMinorPattern : kMajorPattern;
    for (int k = 0; k < outputFrame.noteCount; ++k)
    {
        NoteValueRing& ring = outputFrame.notes[k].pitchRing;
        const std::int32_t h = RoundToWholeNote(ring.Latest());
        if (h == kNoWholeNote)
            continue;
        // Degree 2 (row 9) on h = 62 in C major uses the minor pattern: 62 + 3 = 65. The result
        // replaces the newest ring entry; FollowInput appends the input's own pitch in the next
        // frame, so the offsets don't add up.
        const float moved = static_cast<float>(h + ScaleDegreeOffset(degree, ChoosePattern(h, pitchCopy, key)));
        ring.values[static_cast<std::size_t>(ring.index % NoteValueRing::kSize)] = moved;
    }
    // Runs before the enable test, so the step tracking stays current while the module is off.
    EndFrame();

    const bool enabled = Enabled();
    if (!enabled)
        return frame;
    FollowNotesWithBendLimit(outputFrame, shredded, 0, idMap, false);
    return &shredded;
}

void ShredderModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    AbstractGridModule::DrawPanel(area, mouse, input);
    DrawKeySelectors(area, mouse);
    const int column = DisplayStep();
    // Undoes the -7 of ChooseRows. A column without a set cell also gives row 7, hence the test of
    // the cell below.
    const int row = static_cast<int>(std::floor(rowChoice[static_cast<std::size_t>(column)] + 0.5f)) + 7;
    if (row >= 0 && row <= 14 &&
        editGrid[static_cast<std::size_t>(currentPage)][static_cast<std::size_t>(row)]
                [static_cast<std::size_t>(column)] != 0)
        api.AddTextureSpriteIn(0.0f, 0.0f, CellRect(GridArea(area), row, column), highlightTexture);
}

ShredderProcessor::ShredderProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Shredder", "Shredder", hostIndex)
{
    module = std::make_unique<ShredderModule>(api, state).release();
}

} // namespace ambrin
