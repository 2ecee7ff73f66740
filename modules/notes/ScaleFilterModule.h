#pragma once

#include "engine/modules/ChoiceSelector.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "modules/notes/NoteFilterModule.h"
#include "modules/notes/NoteFollowing.h"

#include <atomic>
#include <cstdint>

namespace ambrin {

struct LoadData;

// Splits notes by whether they belong to a scale of a root and a key. The input is first put
// into whole semitones (bend-limited following at a limit of 0, into the working frame), so a
// note that slides onto another semitone ends and starts again there, and each starting
// semitone note goes by its pitch class: in the scale it continues along the chain, outside
// it goes to the failed output. CHROMATIC passes every note. The working frame follows the
// input also while the filter is switched off. State text: "enabled", "root", "key".
class ScaleFilterModule : public NoteFilterModule
{
public:
    enum Key : std::int32_t
    {
        kChromatic = 0,
        kMajor = 1,
        kMinor = 2
    };
    static constexpr std::int32_t kDefaultRoot = 0; // C
    static constexpr std::int32_t kDefaultKey = kMajor;

    class RootSelector : public DarkChoiceSelector
    {
    public:
        explicit RootSelector(ScaleFilterModule* m) noexcept;
    };
    class KeySelector : public DarkChoiceSelector
    {
    public:
        explicit KeySelector(ScaleFilterModule* m) noexcept;
    };

    ScaleFilterModule(ModuleAPI& api, const LoadData& state);

    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // "root" clamped to 0..11 and "key" to 0..2; missing or not numbers, the defaults.
    bool LoadState(const LoadData& data) override;
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;

    std::atomic<std::int32_t> root{kDefaultRoot};
    std::atomic<std::int32_t> key{kDefaultKey};
    RootSelector rootSelector{this};
    KeySelector keySelector{this};
    SecretTexture* wheelTextures[2] = {};
    TidewellFrame workingFrame; // the input in whole semitones
    NoteIdMap pairing;          // input ids to working-frame ids

protected:
    bool Passes(const NoteRecord& note) override;
    // The root wheel above the key wheel.
    void DrawControls(const SpriteEntry& area, InputSnapshot& mouse) override;
};

// Whether pitch class c (0 = C) lies in the scale of root and key (a Key; any other counts
// as CHROMATIC).
bool InScale(std::int32_t c, std::int32_t root, std::int32_t key) noexcept;

class ScaleFilterProcessor : public ModuleHostProcessor
{
public:
    ScaleFilterProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
