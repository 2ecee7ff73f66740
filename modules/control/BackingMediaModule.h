#pragma once

#include "modules/control/MediaModule.h"

#include <atomic>
#include <string>
#include <vector>

namespace ambrin {

class TidewellEngine;

// The backing-track player: plays one file chosen from a folder of music files (".wav",
// ".mp3", ".caf"), offered on a wheel and in a full list, and saves its folder and file with
// the patch. The folder's list lives on the message and interface threads; the audio thread
// never reads it.
class BackingMediaModule : public MediaModule
{
public:
    // The folder's files on a wheel; choosing one opens it.
    class FileSelector : public TidewellModule::DarkSlotMachineSelector
    {
    public:
        explicit FileSelector(BackingMediaModule* owner_) : DarkSlotMachineSelector(owner_), module(owner_) {}
        int GetItemCount() override;
        std::string GetItemName(int index) override;
        // A click on the wheel opens the full list.
        int ReservedSelectorQuery() override;
        void Select(int index) override;
        // The listed file whose name is the current player's file name; 0 without one.
        int GetCurrent() override;

    private:
        BackingMediaModule* module;
    };

    BackingMediaModule(ModuleAPI& api, juce::AudioFormatManager* audioFormats);

    // The folder's files, not its subfolders, whose extension is ".wav", ".mp3" or ".caf" in
    // any case, by name. The current player is not touched.
    void ListFolder(const std::string& folder) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // "enable", "folder" (always) and "file" (when a file is open).
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // The media base's entries, then every quoted, non-empty "folder" lists that folder.
    bool LoadState(const LoadData& data) override;

    const std::string& Folder() const { return folder; }
    const std::vector<std::string>& Files() const { return files; }

    FileSelector fileSelector{this};
    std::atomic<bool> listChanged{false};
    std::atomic<bool> openMenu{false};

private:
    std::string folder;
    std::vector<std::string> files; // full paths
    SecretTexture* wheelTexture = nullptr;
};

// The loop player: plays one given file and shows on its name plate the tempos at which the
// file holds a whole number of beats.
class LoopMediaModule : public MediaModule
{
public:
    // savesFile: whether the file goes into the state (the "Backing Loop"; a loop made from a
    // loop description gets its file from the description).
    LoopMediaModule(ModuleAPI& api, juce::AudioFormatManager* audioFormats, bool savesFile);

    // "BPM: " and each tempo candidate after a blank; empty without candidates.
    static std::string TempoText(const std::vector<int>& candidates);

    void ListFolder(const std::string&) override {}
    void DrawNamePlate(const std::string& title) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;

private:
    bool savesFile;
};

// "Backing Track" (also "Media Player").
class BackingTrackProcessor : public ModuleHostProcessor
{
public:
    BackingTrackProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex, const LoadData& state);
};

// "Backing Loop": a loop player whose file comes from its state.
class BackingLoopProcessor : public ModuleHostProcessor
{
public:
    BackingLoopProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex, const LoadData& state);
};

// The loop player of a loop description, playing file, its timer started.
std::unique_ptr<TidewellModule> MakeLoopPlayer(ModuleAPI& api, TidewellEngine& engine, const juce::File& file);

} // namespace ambrin
