#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "modules/control/StepGrid.h"
#include "modules/notes/NoteFollowing.h"

#include <array>

namespace ambrin {

// "Shredder": every sixteenth moves each played note by the scale degree its step's chosen row
// stands for (row 7 the note itself), along the pattern (major, minor or the third pattern)
// that best fits the note in the key of the pitch and mode selectors; every change of the
// rounded pitch strikes the note again. Up to eight notes are followed.
class ShredderModule : public AbstractGridModule<4, 15, 16>
{
public:
    static constexpr int kMostFollowed = 8;

    ShredderModule(ModuleAPI& api, const LoadData& state);

    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;

    // The scores of the major, minor and third pattern for note h in the key of root f.
    static std::array<int, 3> PatternScores(int h, int root, const ScalePattern& key) noexcept;
    // The best fitting pattern: the third only when it beats both others, then minor over major.
    static const ScalePattern& ChoosePattern(int h, int root, const ScalePattern& key) noexcept;

    TidewellFrame shredded; // what FollowNotesWithBendLimit makes of the followed notes
    NoteIdMap idMap;

private:
    void FollowInput(const TidewellFrame& input) noexcept;
    void TakeNewNotes(const TidewellFrame& input) noexcept;
};

class ShredderProcessor : public ModuleHostProcessor
{
public:
    ShredderProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
