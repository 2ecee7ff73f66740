#pragma once

#include "shell/Downloads.h"
#include "shell/QueuedPatch.h"
#include "shell/ThreadedCommand.h"
#include "shell/VireloInterface.h"
#include "shell/ZipUnpacking.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ambrin {

class TidewellPlayer;
struct ModuleTreeNode;

// The commands of the interface object. Each is created by its producer, given the interface
// and queued (VireloInterface::Queue); the timer invokes it on the message thread and polls it
// until it has finished. Threaded commands do their slow part on a thread of their own with a
// fixed name. Commands that open a file chooser stay in progress while it is open; its
// callback (the public Chosen) runs on the message thread with the full path of the chosen
// file or folder, empty when the user cancelled, which finishes the command silently.

// Shows a chooser of the interface's launcher without blocking. The chooser lives in holder,
// so destroying the command closes it without calling back.
void LaunchChooser(VireloInterface& vireloInterface, std::unique_ptr<FileChooserLauncher::Dialog>& holder,
                   const FileChooserLauncher::Request& request, FileChooserLauncher::Completion chosen);

// A chosen file name cleaned for a patch file: only full stops, ASCII letters, digits,
// underscores and blanks are kept.
std::string CleanPatchFileName(std::string_view name);

// Saves the player's patch as one archive named by the chosen path's file name, cleaned, with
// the extension ".patch" (the patch is named by the cleaned name without its extension), and
// makes that file the current patch. Returns the save's error text, empty on success; a name
// that cleans to nothing is refused.
std::string SavePatchFile(VireloInterface& vireloInterface, const std::string& chosenPath);

// The save chooser's first folder: the folder of the current patch when that is a file below
// the patches folder (a path beginning with "~" or "/"), otherwise the patches folder.
juce::File SavePatchStartFolder(const std::string& currentPatchPath, const juce::File& patchesFolder);

// What a resource command reports: the text of the processor's LoadResource, or "Loading
// resource to noone" when the host index holds no processor.
std::string LoadResourceInto(VireloInterface& vireloInterface, int hostIndex, const std::string& path);

// Loads a patch by name or path; after a failed load the default modules are installed.
// Returns the patch loader's text.
std::string LoadPatchOrDefaultModules(VireloInterface& vireloInterface, const std::string& name);

// How long a side that finds the queued patch loading by the other side waits for that load.
inline constexpr std::chrono::milliseconds kQueuedLoadWait{10000};

// Loads the queued patch unless the other side has taken it, first waiting (at most
// kQueuedLoadWait) for a load that side has in progress. The load's message stays with the
// queued patch until a command reports it.
void LoadQueuedPatch(VireloInterface& vireloInterface, QueuedPatch& queued);

// Loads a patch by name or path, or through the load chooser when the name is empty; after a
// failed load the default modules are installed. Reports the patch loader's text. The queued
// form loads the processor's queued patch unless prepareToPlay has loaded it already; then it
// finishes in Invoke, reporting that load's text.
class VireloInterface::LoadPatchCommand final : public ThreadedCommand
{
public:
    explicit LoadPatchCommand(std::string name);
    explicit LoadPatchCommand(std::shared_ptr<QueuedPatch> queued);
    std::string Invoke() override;
    void Chosen(const std::string& path);
    const std::string& PatchName() const noexcept { return patchName; }

protected:
    std::string Work() override;

private:
    std::unique_ptr<FileChooserLauncher::Dialog> chooser;
    std::string patchName;
    std::shared_ptr<QueuedPatch> queued;
};

// Loads the empty patch, which installs the default modules. Reports nothing.
class VireloInterface::ClearPatchCommand final : public ThreadedCommand
{
public:
    ClearPatchCommand();
    std::string Invoke() override;

protected:
    std::string Work() override;
};

// Asks for a file and writes the patch there as one archive; finished once written or
// cancelled. Reports why a save failed.
class VireloInterface::SavePatchCommand final : public InterfaceCommand
{
public:
    std::string Invoke() override;
    bool IsFinished(std::string& outcome) override;
    // The chooser's callback.
    void WritePatchArchive(const std::string& path);

private:
    std::unique_ptr<FileChooserLauncher::Dialog> chooser;
    std::string message;
    bool done = false; // message thread only
};

// Asks for a folder and stores it in the directories map under its key.
class VireloInterface::SelectFolderCommand final : public ThreadedCommand
{
public:
    explicit SelectFolderCommand(std::string key);
    std::string Invoke() override;
    void Chosen(const std::string& path);
    const std::string& Key() const noexcept { return key; }

protected:
    std::string Work() override;

private:
    std::string key;
    std::string folder;
    std::unique_ptr<FileChooserLauncher::Dialog> chooser;
};

// Creates a module (by name or file path) in the place a node of the module tree stands for:
// the module the node refers to is replaced, otherwise the first free user slot (6..31) takes
// it. Reports the creation's text, or "No space for modules" at once from Invoke.
class VireloInterface::LoadPluginCommand final : public ThreadedCommand
{
public:
    static constexpr int kFirstUserSlot = 6;
    static constexpr int kLastUserSlot = 31;

    // The position's node is found (and made) under the player lock each time it is used, so
    // a patch load meanwhile cannot leave the command with a freed node; when the chain is
    // gone by then (or the position names none), the module is still placed, without a node.
    LoadPluginCommand(ChainPosition position, std::string name);
    std::string Invoke() override;
    int HostIndex() const noexcept { return hostIndex; }

protected:
    std::string Work() override;

private:
    // Under the player lock.
    ModuleTreeNode* Target(TidewellPlayer& player) const;

    ChainPosition position;
    int hostIndex = 0;
    std::string name;
};

// Moves a module to a chain position, found under the player lock when the command runs
// (removing the module it held); a position whose chain is gone changes nothing, and index -1
// removes the module from the patch. Finished at once.
class VireloInterface::MovePluginCommand final : public InterfaceCommand
{
public:
    MovePluginCommand(std::int32_t moduleId, ChainPosition position);
    std::string Invoke() override;

private:
    std::int32_t moduleId;
    ChainPosition position;
};

// Hands a file to the module of a host index.
class VireloInterface::LoadResourceCommand final : public ThreadedCommand
{
public:
    LoadResourceCommand(int hostIndex, std::string path);
    std::string Invoke() override;

protected:
    std::string Work() override;

private:
    int hostIndex;
    std::string path;
};

// Asks for a file matching the pattern and hands it to the module of a host index.
class VireloInterface::BrowseResourceCommand final : public ThreadedCommand
{
public:
    BrowseResourceCommand(int hostIndex, std::string pattern);
    std::string Invoke() override;
    void Chosen(const std::string& path);

protected:
    std::string Work() override;

private:
    int hostIndex;
    std::string pattern;
    std::string path;
    std::unique_ptr<FileChooserLauncher::Dialog> chooser;
};

// Shows the current patch file in the desktop's file browser; "Please save your patch before
// sharing" when there is none.
class VireloInterface::SharePatchCommand final : public InterfaceCommand
{
public:
    std::string Invoke() override;
};

// Opens, or brings to the front, the editor window of the hosted plug-in in a host index.
class VireloInterface::ShowExternalPluginWindowCommand final : public InterfaceCommand
{
public:
    ShowExternalPluginWindowCommand(int hostIndex, float scale);
    std::string Invoke() override;

private:
    int hostIndex;
    float scale;
};

// Closes every editor window of a hosted plug-in.
class VireloInterface::CloseAllExternalVSTWindowsCommand final : public InterfaceCommand
{
public:
    std::string Invoke() override;
};

// Starts a plug-in scan (unless one runs); finished when the interface holds no scanner or the
// held one has finished.
class VireloInterface::ScanForPluginsCommand final : public InterfaceCommand
{
public:
    explicit ScanForPluginsCommand(bool rescanAll = false) : rescan(rescanAll) {}
    std::string Invoke() override;
    bool IsFinished(std::string& message) override;

private:
    bool rescan;
};

// Fetches one file into a folder of the user data folder; the download queue's only kind. On
// its thread "downloadfile": the address, file name and folder are checked (else the message
// "Prevented from downloading: " + address), an existing file is kept when overwrite is false,
// and the body is written beside the target and moved over it only when complete. Outcomes
// other than the refusal reach the user through the log only: "Downloaded: ", "Error
// downloading: ", "Error downloading (<status>): " with the target's path, "No internet for
// downloading: " with the file name. A downloaded ".zip" is unpacked beside itself and deleted.
class VireloInterface::DownloadCommand final : public ThreadedCommand
{
public:
    DownloadCommand(std::string address, std::string folder, bool overwrite);
    std::string Invoke() override;
    // Never finished when first asked, right after Invoke: a quick thread's outcome (a
    // refusal) is reported at the next poll instead of being passed over.
    bool IsFinished(std::string& message) override;
    const std::string& Address() const noexcept { return address; }
    const std::string& Folder() const noexcept { return folder; }
    bool Overwrite() const noexcept { return overwrite; }

    TransferSettings transfer;
    UnpackLimits unpacking;

protected:
    std::string Work() override;

private:
    void Log(const std::string& text);

    std::string address;
    std::string folder;
    bool overwrite;
    bool askedOnce = false; // message thread only
};

} // namespace ambrin
