#pragma once

#include "engine/modules/TidewellModule.h"
#include "kits/tunings/ScalaTuning.h"
#include "modules/notes/MicrotonalTuning.h"
#include "modules/notes/NoteFollowing.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ambrin {

struct LoadData;

// Shared by both retuning transforms, on the audio thread, allocating nothing.
// The frame's values of an output note that follows input note `in` at the retuned pitch.
void FollowRetuned(NoteRecord& out, const NoteRecord& in, float pitch) noexcept;
// Appends a note of MIDI note d (prefilled with d and strike, q's flag), pairs its id with q's
// and brings it to age 1 at pitch. The caller has checked that the output has room.
void StartRetuned(TidewellFrame& output, NoteIdMap& pairing, std::int32_t id, std::int32_t d, const NoteRecord& q,
                  float strike, float pitch) noexcept;

// Retunes the note frame to a Scala tuning: every key takes the pitch that the tuning gives
// its MIDI note. It lives only inside RetuningModule, which hands it the panel body, the
// state, the import and the frame transform once a tuning file or a microtonal state arrived.
//
// The tuning and its key table live in MicrotonalTuning. An import or a state that the tuning
// refuses changes nothing but the text it reports. State text: "cents i", "key count", "first
// key", "last key", "middle key", "tuning constant", "tuning freq", "degrees", "key i".
class MicrotonalModule : public TidewellModule
{
public:
    static constexpr int kMaxOutputNotes = 8;

    explicit MicrotonalModule(ModuleAPI& api);

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // One thin bar per key on a pitch axis, so the spacing shows the tuning.
    void DrawBars(const SpriteEntry& area);
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // Always true and in microtonal mode afterwards; a refused tuning keeps the previous one
    // and is reported in loadError.
    bool LoadState(const LoadData& data) override;
    // ".scl" or ".kbm" (any letter case); "Wrong file format" or "Error loading tuning file".
    std::string LoadResource(const std::string& path) override;
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;

    bool IsActive() const noexcept { return active.load(std::memory_order_acquire); }
    double FrequencyOf(int key) const { return tuning.FrequencyOf(key); }
    Tunings::Scale Scale() const { return tuning.Scale(); }
    Tunings::KeyboardMapping Mapping() const { return tuning.Mapping(); }
    const MicrotonalTuning& Tuning() const noexcept { return tuning; }

    std::string loadError; // why the last loaded state kept the previous tuning
    TidewellFrame outputFrame;
    NoteIdMap pairing; // output id -> input id
    SecretTexture* barTexture = nullptr;

private:
    MicrotonalTuning tuning;
    std::atomic<bool> active{false};
};

} // namespace ambrin
