#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ambrin {

// "All Notes": plays a folder of recorded single notes (".stereo" files below it). Every note
// of the frame plays the sample of its pitch whose velocity lies nearest its strike, from the
// sample's start on. Switched on with its "WALK" button it also walks through the samples one
// by one, replacing the incoming notes by one note per sample, each held for a step of 1324
// frames whose last 200 are silent.
//
// Threads: a scan (loading a state or a resource) builds the new entry list aside and
// publishes it through an atomic shared pointer; the audio thread keeps the list it holds
// until the swap and never waits. The scan releases the replaced list once the audio thread
// has let go. The velocity set is shared by the scan and the panel under a mutex the audio
// thread never takes. Each note's place in its sample is kept by note id in fixed arrays, so
// that blocks of 128 samples play a sample on where the previous block left it.
class AllNotesModule : public TidewellModule
{
public:
    static constexpr int kPeriod = 1324;
    static constexpr int kSilentFrames = 200;
    static constexpr int kMostDistance = 1000;

    struct SampleEntry
    {
        std::int32_t pitch = 0;
        std::int32_t velocity = 0;
        std::int32_t leftLength = 0;
        std::vector<float> left;
        std::vector<float> right;
    };
    struct Entries
    {
        std::vector<SampleEntry> list; // in file order
        // Indices into list by pitch 0..127.
        std::vector<std::int32_t> byPitch[128];
    };

    // The velocities found, for display; choosing one changes nothing.
    class VelocitySelector : public TidewellModule::SlotMachineSelector
    {
    public:
        explicit VelocitySelector(AllNotesModule* owner_) : SlotMachineSelector(owner_), module(owner_) {}
        int GetItemCount() override;
        std::string GetItemName(int index) override;
        void Select(int) override {}
        int GetCurrent() override { return 0; }

    private:
        AllNotesModule* module;
    };

    AllNotesModule(ModuleAPI& api, const LoadData& state);
    ~AllNotesModule() override;

    // Reads every ".stereo" file below folder, sorted by full path without regard to case,
    // and publishes the entries.
    void ScanSampleFolder(const std::string& folder);
    // The entry of entries nearest strike among those of pitch; null when none lies within
    // kMostDistance.
    static const SampleEntry* ChooseEntry(const Entries& entries, int pitch, float strike) noexcept;

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    std::string LoadResource(const std::string& path) override;
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    // Switches the walk on (from entry 0) or off; any thread.
    void SetWalking(bool on) noexcept;
    bool Walking() const noexcept { return walking.load(); }
    std::shared_ptr<const Entries> CurrentEntries() const { return entries.load(); }
    std::vector<std::int32_t> Velocities() const;
    std::string Folder() const;
    bool Busy() const noexcept { return busy.load(); }

    VelocitySelector velocitySelector{this};

private:
    void PaintWalkButton();

    struct NotePlace
    {
        std::int32_t id;
        std::int32_t position; // samples of its entry played
    };

    std::atomic<std::shared_ptr<const Entries>> entries;
    std::atomic<bool> walking{false};
    std::atomic<bool> walkRestart{false};
    std::atomic<bool> busy{false};
    mutable std::mutex sharedLock; // velocities and folder; never taken by the audio thread
    std::set<std::int32_t> velocities;
    std::string folder;

    // Audio thread only.
    TidewellFrame ownFrame;
    std::int32_t stepCounter = 1;
    std::int32_t entryIndex = 0;
    NotePlace places[TidewellFrame::kMaxNotes] = {};
    NotePlace nextPlaces[TidewellFrame::kMaxNotes] = {};
    std::int32_t placeCount = 0;

    SecretTexture* walkTexture = nullptr;
    SecretTexture* selectorTexture = nullptr;
};

class AllNotesProcessor : public ModuleHostProcessor
{
public:
    AllNotesProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state);
};

} // namespace ambrin
