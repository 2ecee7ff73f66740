#pragma once

#include "engine/api/AudioDeviceProvider.h"
#include "engine/api/ProductInfo.h"
#include "engine/grid/ModuleTree.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ambrin {

class TidewellEngine;
struct ModuleTreeNode;

// The commands that modules and views ask the application interface to run.
enum class InterfaceCommandKind
{
    ShowExternalPluginWindow,
    CloseAllExternalVSTWindows,
    ClearPatch,
    LoadPatch,
    SavePatch,
    SharePatch,
    LoadPlugin,
    MovePlugin,
    BrowseResource,
    LoadResource,
    Download,
    SelectFolder, // text: the directories-map key the chosen folder is stored under
};

// One command to create and queue, with what it is given. Threaded commands name their
// thread; the others run on the message thread (threadName empty).
struct CommandRequest
{
    InterfaceCommandKind kind = InterfaceCommandKind::ShowExternalPluginWindow;
    std::string threadName;
    int value = 0;           // processor-table index: plug-in window, resource browsing and loading
    std::string text;        // patch name, file pattern, resource path, module name, or URL
    std::string folder;      // download: the folder inside the user data folder
    bool overwrite = false;  // download
    bool clearFirst = false; // clear patch: its two flags
    bool clearSecond = false;
    std::int32_t moduleId = 0; // move plug-in
    // Load and move plug-in: the chain position, found when the command runs; a move to
    // index -1 removes the module, a load there places it without a position.
    ChainPosition position;
};

// What the main module API sees of a running plug-in scan.
class PluginScanProgress
{
public:
    virtual ~PluginScanProgress() = default;
    virtual bool IsFinished() = 0;
    // The scanner's next message; false when none is waiting.
    virtual bool NextMessage(std::string& message) = 0;
    // Asks the scan to stop (an atomic request; the scan ends on its own thread).
    virtual void RequestStop() = 0;
};

// What the main module API needs of the application interface that contains it: the engine,
// the interface's values that the API reads and writes, and the services that belong to the
// shell (its commands, the plug-in scanner, the log file). The interface implements it; no
// shell code lives below it.
class InterfaceServices
{
public:
    virtual ~InterfaceServices() = default;

    // Creates the command of the request, gives it the interface and pushes it into the
    // command queue (downloads into the download queue). Any thread; returns at once.
    virtual void QueueCommand(const CommandRequest& request) = 0;
    // Creates and starts the plug-in scanner unless one runs.
    virtual void StartPluginScanner() = 0;
    // The scanner; null when none has been started or the timer has dropped a finished one.
    virtual PluginScanProgress* PluginScanner() = 0;
    // One message into the log file.
    virtual void WriteLogFile(const std::string& text) = 0;
    // Whether no command is queued and none is running (read under the interface's lock).
    virtual bool IsIdle() { return true; }

    TidewellEngine* engine = nullptr; // its first actor is the player
    std::atomic<std::int32_t> scanCount{0};
    std::atomic<std::int32_t> highlightedHost{0};
    std::atomic<std::int32_t> highlightedSlot{0};
    std::atomic<std::int32_t> displayWidth{1000};
    std::atomic<std::int32_t> displayHeight{700};
    std::atomic<float> displayScale{80.0f};
    CurrentPatchInfo currentPatch;
    // Named folders from the preference files; guarded by directoriesLock.
    std::map<std::string, std::string> directories;
    std::mutex directoriesLock;
    // The audio devices the settings page switches; installed by the stand-alone application
    // only, null in a plug-in.
    std::unique_ptr<AudioDeviceProvider> deviceProvider;
};

} // namespace ambrin
