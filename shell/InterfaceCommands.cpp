/*
 * Carries out the commands of the interface: loading, clearing, saving and sharing patches,
 * placing and moving plug-ins, loading resources, choosing folders and scanning. Invoke either
 * does the work at once, opens a chooser, or calls StartWork, which hands the rest to Work. A
 * chooser answers later through a callback that stores the choice and starts the work, or ends the
 * command when the user cancelled; saving writes its file in that callback instead. The player's
 * module tree is read and changed under playerLock, and a hostIndex selects a place in the
 * player's tables.
 */
#include "shell/InterfaceCommands.h"

#include "engine/api/ProductInfo.h"
#include "engine/grid/ModuleTree.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/Processor2.h"
#include "patches/loading/PatchWriter.h"
#include "platform/UserDataFolder.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace ambrin {

namespace {

using Flags = juce::FileBrowserComponent::FileChooserFlags;

juce::File Folder(const std::string& path) { return path.empty() ? juce::File() : juce::File(path); }

juce::File HomeFolderFile() { return Folder(HomeFolder().string()); }

} // namespace

// The holder belongs to the command, and the callbacks passed in capture that command by plain
// pointer. This holds because destroying the command destroys the dialog, which then no longer
// calls back.
void LaunchChooser(VireloInterface& vireloInterface, std::unique_ptr<FileChooserLauncher::Dialog>& holder,
                   const FileChooserLauncher::Request& request, FileChooserLauncher::Completion chosen)
{
    // The previous dialog of this command closes before the new one opens.
    holder.reset();
    if (vireloInterface.fileChoosers != nullptr)
        holder = vireloInterface.fileChoosers->Launch(request, std::move(chosen));
}

juce::File SavePatchStartFolder(const std::string& currentPatchPath, const juce::File& patchesFolder)
{
    // Only an absolute path or one starting with "~" is turned into a juce::File, which does not
    // accept relative paths. Other values, an empty one included, fall back to the patches folder.
    if (!currentPatchPath.empty() && (currentPatchPath[0] == '~' || currentPatchPath[0] == '/'))
    {
        const juce::File current(currentPatchPath);
        // True at any depth: with patches in /P, a current patch /P/Bass/a.patch starts the
        // chooser in /P/Bass, while /Other/a.patch starts it in /P.
        if (current.isAChildOf(patchesFolder))
            return current.getParentDirectory();
    }
    return patchesFolder;
}

// Returns the processor's own message, or one fixed text when there is no player, the index lies
// outside the table or its entry is empty. The index is checked before the table is read.
std::string LoadResourceInto(VireloInterface& vireloInterface, int hostIndex, const std::string& path)
{
    static constexpr const char* kNoProcessor = "Loading resource to noone";
    TidewellPlayer* player = vireloInterface.Player();
    if (player == nullptr || hostIndex < 0 || hostIndex >= TidewellPlayer::kTableSize)
        return kNoProcessor;
    // The reference keeps the processor alive for the call even if the patch replaces it.
    const std::shared_ptr<Processor2> processor = player->processorTable[hostIndex].Get();
    if (processor == nullptr)
        return kNoProcessor;
    return processor->LoadResource(juce::String::fromUTF8(path.c_str())).toStdString();
}

// Load patch.

std::string LoadPatchOrDefaultModules(VireloInterface& vireloInterface, const std::string& name)
{
    std::string message;
    // A failed load still leaves the fixed modules in place.
    if (!vireloInterface.LoadPatch(name, message))
        vireloInterface.LoadDefaultModules();
    return message;
}

// Waits at most kQueuedLoadWait for a load already under way, then asks for the pending name. When
// Take gives none, nothing is loaded here. Otherwise the load's message goes into the queued
// patch, where TakeMessage picks it up.
void LoadQueuedPatch(VireloInterface& vireloInterface, QueuedPatch& queued)
{
    queued.WaitWhileLoading(kQueuedLoadWait);
    if (const std::optional<std::string> name = queued.Take())
        queued.Loaded(LoadPatchOrDefaultModules(vireloInterface, *name));
}

VireloInterface::LoadPatchCommand::LoadPatchCommand(std::string name)
    : ThreadedCommand("loadpatchthread"), patchName(std::move(name))
{
}

// Pending has to be read before patch is moved from. Members are initialised in the order of their
// declaration, so patchName must stay declared before queued.
VireloInterface::LoadPatchCommand::LoadPatchCommand(std::shared_ptr<QueuedPatch> patch)
    : ThreadedCommand("loadpatchthread"), patchName(patch->Pending()), queued(std::move(patch))
{
}

std::string VireloInterface::LoadPatchCommand::Invoke()
{
    if (queued != nullptr && queued->Pending().empty())
    {
        // prepareToPlay has put the patch in place; what its load said is said here.
        std::string outcome = queued->TakeMessage();
        Finish(outcome);
        return outcome;
    }
    // Done here rather than in Work because Invoke runs on the message thread, and before
    // StartWork so that the windows are closed when the load begins.
    vireloInterface->CloseHostedPluginWindows();
    // Only a command with neither a queued patch nor a name asks the user for a file.
    if (queued != nullptr || !patchName.empty())
    {
        StartWork();
        return {};
    }
    LaunchChooser(*vireloInterface, chooser,
                  {"Select the patch file to load...", Folder(GetPatchesFolder()), "*.patch",
                   Flags::openMode | Flags::canSelectFiles | Flags::useTreeView},
                  [this](const std::string& path) { Chosen(path); });
    return {};
}

void VireloInterface::LoadPatchCommand::Chosen(const std::string& path)
{
    // After a cancel no work is started, so the command has to be finished here, without a
    // message.
    if (path.empty())
    {
        Finish({});
        return;
    }
    patchName = path;
    StartWork();
}

std::string VireloInterface::LoadPatchCommand::Work()
{
    if (queued == nullptr)
        return LoadPatchOrDefaultModules(*vireloInterface, patchName);
    LoadQueuedPatch(*vireloInterface, *queued);
    return queued->TakeMessage();
}

// Clear patch.

VireloInterface::ClearPatchCommand::ClearPatchCommand() : ThreadedCommand("clearpatchthread") {}

std::string VireloInterface::ClearPatchCommand::Invoke()
{
    vireloInterface->CloseHostedPluginWindows();
    StartWork();
    return {};
}

std::string VireloInterface::ClearPatchCommand::Work()
{
    std::string unused;
    // Clearing is a load with an empty name. Unlike LoadPatchOrDefaultModules, the result and the
    // message are dropped and no default modules are loaded here.
    vireloInterface->LoadPatch({}, unused);
    return {};
}

// Save patch.

std::string VireloInterface::SavePatchCommand::Invoke()
{
    const juce::File start = SavePatchStartFolder(vireloInterface->currentPatch.path, Folder(GetPatchesFolder()));
    LaunchChooser(*vireloInterface, chooser,
                  {"Please select the patch file to save...", start, "*.patch", Flags::saveMode | Flags::useTreeView},
                  [this](const std::string& path) { WritePatchArchive(path); });
    return {};
}

bool VireloInterface::SavePatchCommand::IsFinished(std::string& outcome)
{
    // The text is handed out only once the write is over; after a cancel or a successful save
    // outcome stays as the caller passed it.
    if (done && !message.empty())
        outcome = message;
    return done;
}

void VireloInterface::SavePatchCommand::WritePatchArchive(const std::string& path)
{
    if (!path.empty())
        message = SavePatchFile(*vireloInterface, path);
    // Set after a cancel too, otherwise the runner would keep asking this command forever. It
    // comes last, once message is complete.
    done = true;
}

// Works byte by byte and keeps ASCII letters, digits, full stops, underscores and blanks. The
// bytes of other UTF-8 characters drop out: "Bäss-1.patch" becomes "Bss1.patch".
std::string CleanPatchFileName(std::string_view name)
{
    std::string cleaned;
    for (const char c : name)
        if (c == '.' || c == '_' || c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            (c >= '0' && c <= '9'))
            cleaned += c;
    return cleaned;
}

// Returns an empty text on success and the reason otherwise. The file goes into the chosen folder,
// but its name may differ from the chosen one after cleaning.
std::string SavePatchFile(VireloInterface& vireloInterface, const std::string& chosenPath)
{
    const std::filesystem::path chosen(chosenPath);
    // Without a full stop rfind gives npos and the whole name is kept. "Lead.v2.patch" gives
    // "Lead.v2", and ".patch" gives an empty name, which is refused below.
    const std::string fileName = CleanPatchFileName(chosen.filename().string());
    // The text before the last full stop. A name of nothing but removed characters would save
    // a hidden ".patch" holding a patch without a name; full stops and blanks alone name none.
    const std::string patchName = fileName.substr(0, fileName.rfind('.'));
    if (patchName.find_first_not_of(". ") == std::string::npos)
        return "Cannot save the patch: its name needs letters or digits";
    TidewellPlayer* player = vireloInterface.Player();
    if (player == nullptr)
        return "Cannot save the patch: no patch is running";
    std::filesystem::path target = chosen.parent_path() / fileName;
    // Cuts at the last full stop, as patchName does, so file and patch names agree: "Lead" becomes
    // "Lead.patch", and "My.Song" becomes "My.patch" with the patch name "My".
    target.replace_extension(".patch");
    std::string error = SavePatchArchive(*player, patchName, target.string());
    // The current patch names the file just written, so that a saved project loads it again.
    if (error.empty())
    {
        // Under the player lock, as patch loading writes it: the host may be reading it.
        const std::lock_guard hold(player->playerLock);
        vireloInterface.currentPatch.path = target.string();
    }
    return error;
}

// Select folder.

VireloInterface::SelectFolderCommand::SelectFolderCommand(std::string folderKey)
    : ThreadedCommand("selectfolder"), key(std::move(folderKey))
{
}

std::string VireloInterface::SelectFolderCommand::Invoke()
{
    LaunchChooser(*vireloInterface, chooser,
                  {"Select a folder", HomeFolderFile(), "*", Flags::canSelectDirectories | Flags::useTreeView},
                  [this](const std::string& path) { Chosen(path); });
    return {};
}

void VireloInterface::SelectFolderCommand::Chosen(const std::string& path)
{
    if (path.empty())
    {
        Finish({});
        return;
    }
    folder = path;
    StartWork();
}

std::string VireloInterface::SelectFolderCommand::Work()
{
    // The folder map has its own lock, separate from the player's. A folder stored earlier under
    // the same key is replaced.
    const std::lock_guard guard(vireloInterface->directoriesLock);
    vireloInterface->directories[key] = folder;
    return {};
}

// Load plug-in.

VireloInterface::LoadPluginCommand::LoadPluginCommand(ChainPosition where, std::string moduleName)
    : ThreadedCommand("loadpluginthread"), position(where), name(std::move(moduleName))
{
}

ModuleTreeNode* VireloInterface::LoadPluginCommand::Target(TidewellPlayer& player) const
{
    return FindChainPosition(player.moduleTree, position, true);
}

// Settles the module's place before any work starts: the place of the module the node already
// names, else the first free user slot. With neither, the command finishes at once with a message.
std::string VireloInterface::LoadPluginCommand::Invoke()
{
    static constexpr const char* kNoSpace = "No space for modules";
    vireloInterface->CloseHostedPluginWindows();
    TidewellPlayer* player = vireloInterface->Player();
    if (player == nullptr)
    {
        Finish(kNoSpace);
        return kNoSpace;
    }
    // The module the node refers to is replaced (the last place holding it counts).
    std::int32_t id = 0;
    {
        const std::lock_guard guard(player->playerLock);
        // The id stays 0 when the position has no node or the node names no module; both lead to
        // the search for a free slot.
        if (const ModuleTreeNode* node = Target(*player))
            id = node->moduleId;
    }
    if (id != 0)
        for (int i = 0; i < TidewellPlayer::kModulePlaces; ++i)
            if (player->modulePlaces[i].moduleId.load() == id)
                hostIndex = i;
    // A hostIndex of 0 means that no place has been found yet, so the loop is skipped when a
    // module is being replaced and stops at the first slot whose moduleId is 0.
    for (int i = kFirstUserSlot; hostIndex == 0 && i <= kLastUserSlot; ++i)
        if (player->modulePlaces[i].moduleId.load() == 0)
            hostIndex = i;
    if (hostIndex == 0)
    {
        Finish(kNoSpace);
        return kNoSpace;
    }
    StartWork();
    return {};
}

std::string VireloInterface::LoadPluginCommand::Work()
{
    TidewellPlayer* player = vireloInterface->Player();
    // The tree changes only under the player lock: the output stage copies it under that lock.
    const auto setTarget = [&](std::int32_t id) {
        const std::lock_guard guard(player->playerLock);
        // The node is looked up afresh under each lock instead of being kept, since the tree may
        // change between the two calls. If it has gone, nothing is written.
        if (ModuleTreeNode* node = Target(*player))
            node->moduleId = id;
    };
    // The node lets go of the old module before CreateModule works on its place, so a copy of the
    // tree taken meanwhile does not name a module that is being replaced.
    setTarget(0);
    std::string outcome = vireloInterface->CreateModule(hostIndex, name, {}, 1);
    // The id is read back from the place instead of being taken from the outcome text. If the
    // place was left empty, the node gets 0 and stays empty.
    setTarget(player->modulePlaces[hostIndex].moduleId.load());
    return outcome;
}

// Move plug-in.

VireloInterface::MovePluginCommand::MovePluginCommand(std::int32_t id, ChainPosition where)
    : moduleId(id), position(where)
{
}

std::string VireloInterface::MovePluginCommand::Invoke()
{
    vireloInterface->CloseHostedPluginWindows();
    TidewellPlayer* player = vireloInterface->Player();
    if (!vireloInterface->extensions.movePlugin || player == nullptr)
        return "Moving modules is not available";
    // Held from the lookup until the move is over, so that the node behind the pointer cannot
    // change in between.
    const std::lock_guard guard(player->playerLock);
    ModuleTreeNode* to = nullptr;
    // A negative index skips the lookup, and the extension then receives a null target. A
    // non-negative index without a node moves nothing and reports nothing.
    if (position.index >= 0)
    {
        to = FindChainPosition(player->moduleTree, position, true);
        if (to == nullptr)
            return {}; // the chain has gone: nothing moves
    }
    vireloInterface->extensions.movePlugin(*vireloInterface, moduleId, to);
    return {};
}

// Resources.

VireloInterface::LoadResourceCommand::LoadResourceCommand(int host, std::string file)
    : ThreadedCommand("loadresource"), hostIndex(host), path(std::move(file))
{
}

std::string VireloInterface::LoadResourceCommand::Invoke()
{
    StartWork();
    return {};
}

std::string VireloInterface::LoadResourceCommand::Work() { return LoadResourceInto(*vireloInterface, hostIndex, path); }

VireloInterface::BrowseResourceCommand::BrowseResourceCommand(int host, std::string filePattern)
    : ThreadedCommand("browseresource"), hostIndex(host), pattern(std::move(filePattern))
{
}

std::string VireloInterface::BrowseResourceCommand::Invoke()
{
    LaunchChooser(*vireloInterface, chooser,
                  {"Select a file", HomeFolderFile(), juce::String::fromUTF8(pattern.c_str()),
                   Flags::openMode | Flags::canSelectFiles},
                  [this](const std::string& chosen) { Chosen(chosen); });
    return {};
}

void VireloInterface::BrowseResourceCommand::Chosen(const std::string& chosen)
{
    if (chosen.empty())
    {
        Finish({});
        return;
    }
    // Stored before StartWork, because Work reads it.
    path = chosen;
    StartWork();
}

std::string VireloInterface::BrowseResourceCommand::Work()
{
    return LoadResourceInto(*vireloInterface, hostIndex, path);
}

// Share, plug-in windows, scan.

std::string VireloInterface::SharePatchCommand::Invoke()
{
    const std::string path = vireloInterface->currentPatch.path;
    // The file name is empty for a path that is empty or ends in "/", so a patch without a file
    // gets the message instead of being revealed.
    if (std::filesystem::path(path).filename().empty())
        return "Please save your patch before sharing";
    if (vireloInterface->fileRevealer != nullptr)
        vireloInterface->fileRevealer(path);
    return {};
}

VireloInterface::ShowExternalPluginWindowCommand::ShowExternalPluginWindowCommand(int host, float windowScale)
    : hostIndex(host), scale(windowScale)
{
}

std::string VireloInterface::ShowExternalPluginWindowCommand::Invoke()
{
    if (!vireloInterface->extensions.showPluginWindow)
        return "Plug-in windows are not available";
    vireloInterface->extensions.showPluginWindow(*vireloInterface, hostIndex, scale);
    return {};
}

std::string VireloInterface::CloseAllExternalVSTWindowsCommand::Invoke()
{
    vireloInterface->CloseHostedPluginWindows();
    return {};
}

std::string VireloInterface::ScanForPluginsCommand::Invoke()
{
    vireloInterface->StartPluginScanner(rescan);
    return {};
}

// Invoke only starts the scan; the command stays current until the scanner reports its end. No
// scanner counts as finished, so that the commands queued behind are not held up.
bool VireloInterface::ScanForPluginsCommand::IsFinished(std::string&)
{
    PluginScanProgress* scanner = vireloInterface->PluginScanner();
    return scanner == nullptr || scanner->IsFinished();
}

} // namespace ambrin
