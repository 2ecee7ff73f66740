#pragma once

#include "engine/api/InterfaceServices.h"
#include "engine/api/MotherModuleAPI.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/player/ShellServices.h"
#include "engine/player/TidewellEngineObserver.h"
#include "midi/PluginScanner.h"
#include "patches/loading/InterfacePatches.h"
#include "shell/AudioSystemFile.h"
#include "shell/CommandRunner.h"
#include "shell/FatalSignalHandler.h"
#include "shell/FileChoosers.h"
#include "shell/InterfaceLog.h"
#include "shell/ServerInformation.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ambrin {

class TidewellEngine;
class TidewellPlayer;
class VireloInterface;
struct ModuleTreeNode;

// The edition of a product name: 10 for names that begin with "Virelo" (the guitar family,
// "Virelo Desk" among them), 30 for names that begin with "Ambrin" (bowed strings), else 0.
// Case-sensitive; a name shorter than the word does not match.
std::int32_t EditionCodeFromProductName(std::string_view productName) noexcept;

// The host format code of a wrapper type: 1 stand-alone, 2 VST3, 3 Audio Unit, 4 Audio Unit
// version 3, 0 any other.
std::int32_t HostFormatCode(juce::AudioProcessor::WrapperType wrapperType) noexcept;

// Work of the interface that other parts of the system provide: patch loading and writing,
// module creation and moves, the hosted plug-ins' editor windows and the plug-in scan itself.
// The constructor fills the patch and module entries with its own patch operations
// (InterfacePatches); tests replace them. An empty entry is work this program does not have:
// the interface then does nothing of it, and the commands that need it say it is not
// available.
struct InterfaceExtensions
{
    std::function<bool(VireloInterface&, const std::string& name, std::string& message)> loadPatch;
    std::function<void(VireloInterface&)> loadDefaultModules;
    std::function<std::string(VireloInterface&, int hostIndex, const std::string& name, const std::string& state,
                              int flag)>
        createModule;
    std::function<void(VireloInterface&)> resetPlayerResources;
    std::function<void(VireloInterface&)> closePluginWindows;
    std::function<void(VireloInterface&, int hostIndex, float scale)> showPluginWindow;
    // Under the player lock.
    std::function<void(VireloInterface&, std::int32_t moduleId, ModuleTreeNode* target)> movePlugin;
    PluginScanner::ScanStep scanPlugins;
};

// The application object: one per plug-in instance, built by the plug-in processor. Its
// constructor builds the running system in a fixed order and logs each step: the edition, the
// user data folder, the log file, the engine with its platform, formats and clock, the player
// with its output stage, the server-information request, the audio system with its MIDI-device
// timer and the preferences; then it starts its 200 ms housekeeping timer. It starts no thread
// of its own: later work is started by the timer and by commands. It reports failures only
// through the log.
//
// It is the engine's observer (notifications go to the log), a platform observer, the owner of
// the main module API and what that API reaches of the shell (InterfaceServices): commands,
// the plug-in scanner and the log file.
//
// Threads: constructed and destroyed on the host's message thread, where the timer runs too.
// Commands may be queued and lines logged from any thread.
class VireloInterface : public TidewellEngineObserver,
                        public PlatformObserver,
                        public juce::Timer,
                        public InterfaceServices,
                        private CommandRunner::Output
{
public:
    class LoadPatchCommand;
    class ClearPatchCommand;
    class SavePatchCommand;
    class SelectFolderCommand;
    class LoadPluginCommand;
    class MovePluginCommand;
    class LoadResourceCommand;
    class BrowseResourceCommand;
    class SharePatchCommand;
    class ShowExternalPluginWindowCommand;
    class CloseAllExternalVSTWindowsCommand;
    class ScanForPluginsCommand;
    class DownloadCommand;

    static constexpr int kTimerPeriodMilliseconds = 200;
    // The host block sizes the plug-in's block path processes; other sizes give silence.
    static constexpr int kSmallHostBlock = 128;
    static constexpr int kLargeHostBlock = 256;
    // The engine's rates: a host rate outside them gives silence.
    static constexpr int kLowestHostRate = 44100;
    static constexpr int kHighestHostRate = 48000;
    static constexpr int kScannerPollMilliseconds = 100;
    static constexpr int kDisplayWidth = 1000;
    static constexpr int kDisplayHeight = 700;
    static constexpr float kDisplayScale = 80.0f;
    static constexpr const char* kReadmeText =
        "This folder contains user data for Quenby software. If you delete this folder, you will loose your "
        "Patches and settings.";

    // The processor passes the compiled product name, the version text, its wrapper type, an
    // empty text, its instance number and an empty text (the second extra text ends the log's
    // welcome line).
    VireloInterface(const juce::String& productName, const juce::String& version,
                    juce::AudioProcessor::WrapperType wrapperType, const juce::String& firstExtra,
                    std::int32_t instanceNumber, const juce::String& secondExtra);
    // Waits for a plug-in scan (asking it to stop first), ends the commands, writes the input
    // preferences and tears the system down, logging "Stopping Tidewell Engine", "Destroying
    // audio system", "Destroying Tidewell Engine" and "Destroying interface".
    ~VireloInterface() override;
    VireloInterface(const VireloInterface&) = delete;
    VireloInterface& operator=(const VireloInterface&) = delete;

    // The text into the log with the prefix of its level: "Warning: ", "Error: ",
    // "Notification: ", "Comment: " for 1 to 4, none otherwise.
    void Notify(int level, const juce::String& text) override;

    // The housekeeping tick: a finished plug-in scan, channel-count changes, one unused
    // processor released, the clock, then downloads and commands. While a scan runs, nothing.
    void timerCallback() override;

    // The text and a line feed into the console log queue, and the text into the log file as
    // one line. Any thread. The flag changes nothing.
    void Log(const juce::String& text, bool listFlag = false);
    // Logs once per change a host block size that the block path does not process: the timer
    // reports the size of the blocks that arrive, prepareToPlay the largest the host announces.
    // Any thread.
    void ReportHostBlockSize(std::int32_t size);
    // Logs a host sample rate the engine does not process. Any thread.
    void ReportHostSampleRate(double rate);

    // Any thread: gives the command this interface and queues it; downloads have their own
    // queue. After shut-down has begun the command is destroyed unrun.
    void Queue(std::unique_ptr<InterfaceCommand> command);
    void QueueDownload(std::unique_ptr<InterfaceCommand> download);
    // Whether no command is queued and none is running (downloads aside).
    bool IsIdle() override { return runner.IsIdle(); }
    const CommandRunner& Commands() const noexcept { return runner; }

    // The command that a request of the main module API stands for.
    static std::unique_ptr<InterfaceCommand> MakeCommand(const CommandRequest& request);

    void QueueCommand(const CommandRequest& request) override;
    void StartPluginScanner() override { StartPluginScanner(false); }
    // Unless a scanner is held: logs "Scan for plugins", creates the scanner with the flag and
    // starts its thread.
    void StartPluginScanner(bool rescan);
    PluginScanProgress* PluginScanner() override;
    std::shared_ptr<ambrin::PluginScanner> HeldPluginScanner();
    void WriteLogFile(const std::string& text) override;

    // Patch and module work, done by the parts that provide it (extensions).
    // Loads a patch by built-in name, patch name or path; false with an error text in message.
    bool LoadPatch(const std::string& name, std::string& message);
    void LoadDefaultModules();
    // Creates the named module in the host; an error text, empty on success.
    std::string CreateModule(int hostIndex, const std::string& name, const std::string& state, int flag);
    void ResetPlayerResources();
    // Closes every open editor window of a hosted plug-in.
    void CloseHostedPluginWindows();

    TidewellPlayer* Player() const;
    // The patch operations on this interface's engine and player; they live as long as the
    // engine.
    InterfacePatches& Patches() noexcept { return *patches; }
    MotherModuleAPI& MainApi() noexcept { return api; }
    juce::File LogFile() const { return log.LogFile(); }
    std::int32_t EditionCode() const noexcept { return api.product.editionCode; }
    std::int32_t InstanceNumber() const noexcept { return instanceNumber; }
    bool RemoteDisplay() const noexcept { return remoteDisplay; }
    ShellAudioSystem* AudioSystem() const noexcept { return audioSystem.get(); }
    // The one-shot reader of the server information, started with the interface.
    ServerInformation& ServerInfo() noexcept { return *serverInformation; }

    // The most recently constructed interface still alive; null when none.
    static VireloInterface* Current() noexcept;

    InterfaceExtensions extensions;
    // The file and folder choosers of the commands; tests replace them.
    std::shared_ptr<FileChooserLauncher> fileChoosers = NativeFileChoosers();
    // Shows a file in the desktop's file browser; tests replace it.
    bool (*fileRevealer)(const std::string& path);
    std::int32_t editorWidth = 0;
    std::int32_t editorHeight = 0;
    // Read by the audio settings views; nothing in this system creates one.
    std::unique_ptr<juce::AudioDeviceManager> audioDevices;

private:
    void ShowMessage(const std::string& text) override;
    void ConsoleMessage(const std::string& text) override;
    void LogLine(const std::string& text) override { Log(text); }

    void PrepareUserDataFolder();
    void OpenLogFile(const juce::String& productName, juce::AudioProcessor::WrapperType wrapperType,
                     const juce::String& version, const juce::String& secondExtra);
    void BuildEngine();
    void BuildPatchWork();
    void BuildAudioSystem(const juce::String& productName);
    void ReadPreferences();

    // The tick before the queues; false while a plug-in scan runs.
    bool Housekeeping();
    bool FinishPluginScan();
    void ReportChannelCounts();
    void ReleaseUnusedProcessor();

    void WaitForPluginScan();

    MotherModuleAPI api;
    InterfaceLog log;
    const std::int32_t instanceNumber;
    bool remoteDisplay = false;
    std::atomic<std::int32_t> reportedBlockSize{0}; // the host's thread at prepare, the message thread
    RecursivePriorityMutex interfaceLock;           // the command queue's consumer side
    CommandRunner runner;
    std::mutex scannerLock;
    std::shared_ptr<ambrin::PluginScanner> pluginScanner;
    // The scanner the timer dropped last, kept until the next scan starts: a view may still
    // hold the pointer it took just before.
    std::shared_ptr<ambrin::PluginScanner> finishedScanner;
    std::unique_ptr<TidewellEngine> ownedEngine;
    std::unique_ptr<InterfacePatches> patches; // destroyed after the engine's modules
    std::unique_ptr<ShellAudioSystem> audioSystem;
    // Reports a crash into this interface's log while it is the current one.
    std::unique_ptr<FatalSignalGuard> crashGuard;
    std::unique_ptr<ServerInformation> serverInformation;
};

} // namespace ambrin
