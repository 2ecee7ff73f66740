#pragma once

#include "engine/modules/TidewellModule.h"
#include "kits/tunings/ScalaTuning.h"
#include "modules/notes/NoteFollowing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
// The transform reads a precomputed key table (tuned pitch and tuned MIDI note per key),
// published by an atomic pointer swap. Tables are kept until the module is destroyed, so
// the audio thread never frees one and never reads a freed one. An import or a state that the
// tuning refuses changes nothing but the text it reports. State text: "cents i", "key count",
// "first key", "last key", "middle key", "tuning constant", "tuning freq", "degrees", "key i".
class MicrotonalModule : public TidewellModule
{
public:
    static constexpr int kMaxOutputNotes = 8;

    struct KeyTable
    {
        std::array<float, Tunings::kKeyRange> pitch{};       // C: the tuned pitch of a key
        std::array<std::int32_t, Tunings::kKeyRange> note{}; // N: its nearest MIDI note

        float PitchOf(std::int32_t key) const noexcept;
        std::int32_t NoteOf(std::int32_t key) const noexcept;
    };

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
    const KeyTable& Table() const noexcept { return *table.load(std::memory_order_acquire); }
    double FrequencyOf(int key) const;

    Tunings::Scale scale;
    Tunings::KeyboardMapping mapping;
    std::string loadError; // why the last loaded state kept the previous tuning
    TidewellFrame outputFrame;
    NoteIdMap pairing; // output id -> input id
    SecretTexture* barTexture = nullptr;

private:
    // Builds and publishes a tuning of the pair; on refusal nothing changes.
    std::string Adopt(const Tunings::Scale& s, const Tunings::KeyboardMapping& m);

    Tunings::Tuning tuning;
    std::vector<std::unique_ptr<KeyTable>> tables; // every table published, freed at destruction
    std::atomic<const KeyTable*> table{nullptr};
    std::atomic<bool> active{false};
};
