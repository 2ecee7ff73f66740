#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "modules/notes/NoteFilterModule.h"
#include "modules/notes/NoteNameSelector.h"

#include <atomic>
#include <cstdint>

namespace ambrin {

struct LoadData;

// Splits notes by MIDI note: a starting note from "FROM" up to "TO" continues along the
// chain, any other goes to the failed output. The test reads the note's MIDI note, so a note
// that bends out of the range stays where it started. From above to sends every note to the
// failed output. State text: "enabled", "from", "to".
class PitchFilterModule : public NoteFilterModule
{
public:
    static constexpr std::int32_t kDefaultFrom = 40; // E 2
    static constexpr std::int32_t kDefaultTo = 64;   // E 4

    class LowPitchSelector : public NoteNameSelector
    {
    public:
        explicit LowPitchSelector(PitchFilterModule* m) noexcept : NoteNameSelector(m, m->from) {}
    };
    class HighPitchSelector : public NoteNameSelector
    {
    public:
        explicit HighPitchSelector(PitchFilterModule* m) noexcept : NoteNameSelector(m, m->to) {}
    };

    PitchFilterModule(ModuleAPI& api, const LoadData& state);

    // The base name plate with "FROM" on it and "TO" on the body.
    void DrawNamePlate(const std::string& title) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // "from" and "to" clamped to the wheels' notes 0..126; missing or not numbers, the
    // defaults.
    bool LoadState(const LoadData& data) override;

    std::atomic<std::int32_t> from{kDefaultFrom};
    std::atomic<std::int32_t> to{kDefaultTo};
    LowPitchSelector lowPitch{this};
    HighPitchSelector highPitch{this};
    SecretTexture* wheelTextures[2] = {};

protected:
    bool Passes(const NoteRecord& note) override;
    // The "FROM" wheel above the "TO" wheel.
    void DrawControls(const SpriteEntry& area, InputSnapshot& mouse) override;
};

class PitchFilterProcessor : public ModuleHostProcessor
{
public:
    PitchFilterProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
