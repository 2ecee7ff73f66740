/*
 * Builds, runs and takes down one instance of the program: engine, player, patch work, audio
 * system, log and command runner. The constructor assembles them in dependency order and starts a
 * timer last; each tick then serves requests from the audio thread and lets the runner carry out
 * queued commands and housekeeping. Patch and module calls pass through a table of callables
 * filled during construction. The plug-in scanner is shared under its own lock, and its results
 * are taken over by a later tick. Destruction first ends whatever still uses the engine, then the
 * engine itself.
 */
#include "shell/VireloInterface.h"

#include "engine/api/ProductInfo.h"
#include "engine/core/LoadData.h"
#include "engine/grid/GridRetirement.h"
#include "engine/modules/ModuleCatalogue.h"
#include "engine/modules/UmberAmpWiring.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "formats/MotherFileTree.h"
#include "midi/MidiOutputRoute.h"
#include "midi/PluginScan.h"
#include "midi/ResourceScan.h"
#include "patches/loading/ModuleSlots.h"
#include "patches/loading/PluginManager.h"
#include "platform/CafAudioFormat.h"
#include "platform/DefaultHandler.h"
#include "platform/UserDataFolder.h"
#include "shell/InterfaceCommands.h"
#include "shell/LinuxPlatform.h"
#include "shell/ModuleFactoryTable.h"
#include "shell/Preferences.h"
#include "shell/ServerInformation.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <span>
#include <system_error>

namespace ambrin {

namespace {

std::atomic<VireloInterface*> currentInterface{nullptr};
// Interfaces alive in the process; the last to go ends the resource scan, whose code the
// process may unload with the plug-in.
std::atomic<int> liveInterfaces{0};

constexpr int kStreamBufferBytes = 16384;

ProductInfo MakeProductInfo(const juce::String& productName, const juce::String& version,
                            juce::AudioProcessor::WrapperType wrapperType)
{
    // The edition code is derived from the name, so the two cannot disagree.
    ProductInfo product;
    product.productName = productName.toStdString();
    product.version = version.toStdString();
    product.hostFormat = HostFormatCode(wrapperType);
    product.editionCode = EditionCodeFromProductName(product.productName);
    return product;
}

// A file is shown by opening the folder that holds it; relative names (built-in patches) have
// no folder to show.
bool RevealInFileBrowser(const std::string& path)
{
    const std::filesystem::path file(path);
    if (!file.is_absolute())
        return false;
    return OpenWithDefaultHandler(file.parent_path().string());
}

} // namespace

std::int32_t EditionCodeFromProductName(std::string_view productName) noexcept
{
    // The first match decides; "Virelo Desk" is matched by "Virelo" already.
    static constexpr std::pair<std::string_view, std::int32_t> kEditions[] = {
        {"Virelo", 10}, {"Virelo Desk", 10}, {"Ambrin", 30}};
    // Names are matched by their beginning: "Ambrin Keys" gives 30, "My Virelo" gives 0. A name
    // shorter than the word is simply unequal, as substr stops at its end.
    for (const auto& [word, code] : kEditions)
        if (productName.substr(0, word.size()) == word)
            return code;
    return 0;
}

std::int32_t HostFormatCode(juce::AudioProcessor::WrapperType wrapperType) noexcept
{
    using P = juce::AudioProcessor;
    switch (wrapperType)
    {
    case P::wrapperType_Standalone: return 1;
    case P::wrapperType_VST3: return 2;
    case P::wrapperType_AudioUnit: return 3;
    case P::wrapperType_AudioUnitv3: return 4;
    // Any other wrapper, LV2 among them, has no code of its own.
    default: return 0;
    }
}

// The order of the steps matters. The folders come before the log file that lies in them, the
// engine before the patch work and the audio system that take it, and the timer last, so that no
// tick meets a half-built object.
VireloInterface::VireloInterface(const juce::String& productName, const juce::String& version,
                                 juce::AudioProcessor::WrapperType wrapperType, const juce::String& /*firstExtra*/,
                                 std::int32_t instance, const juce::String& secondExtra)
    : fileRevealer(&RevealInFileBrowser), api(this, MakeProductInfo(productName, version, wrapperType)),
      log(api.logQueue), instanceNumber(instance), runner(interfaceLock, *this)
{
    displayWidth.store(kDisplayWidth);
    displayHeight.store(kDisplayHeight);
    displayScale.store(kDisplayScale);
    currentPatch.serial = NextPatchSerial();

    PrepareUserDataFolder();

    // The folders every edition expects; none stays open.
    delete api.OpenPatchesTree();
    if (const std::shared_ptr<FileTree> skins = MakeUserFileTree("Skins"))
    {
        skins->OpenTree("BYOD");
        skins->OpenTree("Surge");
    }

    SetProcessProduct(api.product.editionCode, api.product.productName);
    currentInterface.store(this);
    liveInterfaces.fetch_add(1);
    // The module factory's constructors, once per process, before any module can be made.
    static std::once_flag factoryInstalled;
    // A host may create several instances in one process, even from different threads; the later
    // ones wait here until the table is complete.
    std::call_once(factoryInstalled, &InstallModuleFactoryTable);

    OpenLogFile(productName, wrapperType, version, secondExtra);
    // Needs the log's path, so it can only be made once the log file has been opened.
    crashGuard = std::make_unique<FatalSignalGuard>(log.LogFile().getFullPathName().toStdString());
    Log("Log file: " + log.LogFile().getFullPathName());
    Log(productName + " " + version);

    BuildEngine();
    BuildPatchWork();
    Log("User Directory: " + juce::String(GetUserDataFolder()));
    Log("Setup Tidewell Engine");
    // Makes this object one of the observers that ReportChannelCounts tells about a change.
    engine->AddObserver(this);
    engine->platform->AddObserver(this);

    // Only queued: the first timer tick starts the transfer.
    api.Download(ServerInformationAddress(LocalDayOfMonth(std::time(nullptr))), "Preferences", true);
    // Keeps a pointer to the api member, which is why the destructor releases it early.
    serverInformation = std::make_unique<ServerInformation>(&api);
    serverInformation->Start();

    BuildAudioSystem(productName);
    // Relies on BuildEngine having given the engine its player; Player() would otherwise be null.
    Player()->SetOutputStage(std::make_shared<UmberAmpWiring>(&api));
    ReadPreferences();
    startTimer(kTimerPeriodMilliseconds);
}

void VireloInterface::PrepareUserDataFolder()
{
    // The readme doubles as a probe: if it can be written where it is missing and then opened, the
    // folder is usable. This runs before the log file is open, so trouble is reported through the
    // API's own log.
    const std::string folder = GetUserDataFolder();
    bool readable = false;
    if (!folder.empty())
    {
        // The error code is not looked at here; a folder that could not be made shows itself
        // below, when the readme cannot be opened.
        std::error_code error;
        // The container the user data folder stands for always exists elsewhere; here the
        // first start makes it.
        std::filesystem::create_directories(folder, error);
        const juce::File readme(juce::String(folder) + "/readme.txt");
        if (!readme.existsAsFile())
        {
            // A folder of that name makes the stream fail; nothing is reported for it.
            juce::FileOutputStream out(readme, kStreamBufferBytes);
            if (out.openedOk())
                out.writeText(kReadmeText, false, false, nullptr);
        }
        juce::FileInputStream in(readme);
        // Opening a directory for reading can succeed on Linux, so the name must also belong to a
        // regular file.
        readable = in.openedOk() && readme.existsAsFile();
    }
    if (!readable)
        api.Log("Error: cannot access shared data folder!", true);
    // Importer scripts live here; the main module API has listed them already.
    GetUserDataFolder("Lua");
}

void VireloInterface::OpenLogFile(const juce::String& productName, juce::AudioProcessor::WrapperType wrapperType,
                                  const juce::String& version, const juce::String& secondExtra)
{
    const std::filesystem::path path = GetUserDataPath(LogFileName(productName, wrapperType).toStdString());
    // Without a usable path the log is given an empty juce::File.
    log.OpenFile(path.empty() ? juce::File() : juce::File(path.string()),
                 LogWelcomeText(productName, version, secondExtra));
}

// Fills the engine part by part. The platform has to exist before the clock, which takes a pointer
// to it, and the engine itself must be in place before the player, which is constructed with it.
void VireloInterface::BuildEngine()
{
    ownedEngine = std::make_unique<TidewellEngine>();
    TidewellEngine& e = *ownedEngine;
    log.WriteFileLine("Initializing platform");
    e.platform = std::make_unique<LinuxPlatform>();
    e.platform->AddObserver(&e);
    log.WriteFileLine("Platform initialized");
    e.clock = std::make_unique<EngineClock>(e.platform.get());

    log.WriteFileLine("Initializing audio formats");
    e.audioFormats->registerBasicFormats();
    // The managers take ownership of the raw pointers handed to them here and below, so nothing
    // deletes them elsewhere. The false means that this is not the default format.
    e.audioFormats->registerFormat(new CafAudioFormat(), false);
    log.WriteFileLine("Initializing plugin formats");
    e.pluginFormats->addFormat(new juce::VST3PluginFormat());
    e.pluginFormats->addFormat(new juce::LV2PluginFormat());
    log.WriteFileLine("Tidewell Engine is ready");
    observedEngine = &e;
    engine = &e;

    auto player = std::make_shared<TidewellPlayer>(&e);
    // The observer is a raw pointer taken before the move below empties the local. The engine's
    // actor list then shares ownership and keeps the player alive for it.
    e.AddObserver(player.get());
    e.actors.clear();
    e.actors.push_back(std::move(player));
}

void VireloInterface::BuildPatchWork()
{
    // Takes references to the engine and its player, so BuildEngine must have run. The text is
    // decoded as UTF-8 because a plain conversion from char would garble names with accents.
    patches = std::make_unique<InterfacePatches>(
        *engine, *Player(), api, [this](const std::string& text) { Log(juce::String::fromUTF8(text.c_str())); });
    // The callables receive the interface as an argument instead of capturing it. The member
    // functions of the same purpose test each one before the call, so an entry left empty is
    // tolerated.
    extensions.loadPatch = [](VireloInterface& vi, const std::string& name, std::string& message) {
        return vi.Patches().LoadPatch(name, message);
    };
    extensions.loadDefaultModules = [](VireloInterface& vi) { vi.Patches().LoadDefaultModules(); };
    extensions.createModule = [](VireloInterface& vi, int hostIndex, const std::string& name, const std::string& state,
                                 int flag) {
        // Only points into the bytes of the state text without copying them; the text belongs to
        // the caller and outlives this call.
        LoadData saved;
        saved.rawState = reinterpret_cast<const std::uint8_t*>(state.data());
        saved.rawStateSize = static_cast<std::int32_t>(state.size());
        return vi.Patches().CreateModule(hostIndex, name, saved, flag != 0);
    };
    extensions.resetPlayerResources = [](VireloInterface& vi) { vi.Patches().ResetPlayerResources(); };
    extensions.showPluginWindow = [](VireloInterface& vi, int hostIndex, float scale) {
        TidewellPlayer* player = vi.Player();
        // The index comes from outside and addresses a fixed table, so anything beyond its ends is
        // ignored.
        if (player != nullptr && hostIndex >= 0 && hostIndex < TidewellPlayer::kTableSize)
            PluginManager::ShowPluginWindow(player->processorTable[hostIndex], scale);
    };
    extensions.movePlugin = [](VireloInterface& vi, std::int32_t moduleId, ModuleTreeNode* target) {
        if (TidewellPlayer* player = vi.Player())
            MoveModule(*player, moduleId, target);
    };
    extensions.closePluginWindows = [](VireloInterface& vi) {
        if (TidewellPlayer* player = vi.Player())
            PluginManager::CloseAllPluginWindows(*player);
    };
    // The product names the settings file that adds plug-in folders.
    extensions.scanPlugins = [product = juce::String::fromUTF8(api.product.productName.c_str())](
                                 ambrin::PluginScanner& scanner) { RunPluginScan(scanner, product); };
}

void VireloInterface::BuildAudioSystem(const juce::String& productName)
{
    audioSystem = std::make_unique<ShellAudioSystem>(productName, engine);
    audioSystem->midiRoute.reset(new MidiOutputRouteManager(productName, MidiOutputPorts::System()));
    // A raw pointer: the shut-down step that destroys the audio system clears it first.
    engine->audioInput = audioSystem.get();
}

void VireloInterface::ReadPreferences()
{
    Preferences values;
    // Starts from the gain and gate the skin holds now, so ApplyToSkin writes the same values back
    // where the preference files leave them alone.
    values.input.inputGain = api.skin.inputGain;
    values.input.gate = api.skin.gate;
    ReadPreferenceFiles(api.product.productName, values);
    ApplyToSkin(values, api.skin);
    {
        const std::lock_guard guard(directoriesLock);
        directories = values.directories;
    }
    remoteDisplay = values.remoteDisplay;
}

// Everything that can still reach the engine ends first: the timer, the server information, a
// running plug-in scan and the commands. The engine, audio system and patch work are then released
// through the steps handed to RunShutDownSteps.
VireloInterface::~VireloInterface()
{
    // The destructor runs on the message thread, so no tick can run during it anyway.
    stopTimer();
    serverInformation.reset();
    WaitForPluginScan();
    // Commands and their threads use the engine: they end before it does.
    runner.ShutDown();
    // Read once the commands have ended, so none of them can change the values any more, and while
    // the API object still exists.
    SaveInputPreferences({api.GetInputGain(), api.GetGate()});

    ShutDownSteps steps;
    // From here on the platform has no pointer to this object to call back.
    steps.stopEngine = [this] {
        if (engine != nullptr && engine->platform != nullptr)
            engine->platform->RemoveObserver(this);
    };
    steps.destroyAudioSystem = [this] {
        // The engine's own shut-down stops the transport, which would end the audio-file input
        // of an audio system that is gone.
        if (engine != nullptr)
            engine->audioInput = nullptr;
        audioSystem.reset();
    };
    steps.destroyEngine = [this] {
        // Modules may point into the loaded patch's files, which the patch work keeps: it goes
        // after them (its own destruction touches neither engine nor player).
        ownedEngine.reset();
        patches.reset();
        engine = nullptr;
        observedEngine = nullptr;
    };
    RunShutDownSteps(log, steps);

    // Kept until the engine is gone, so that a fatal signal during its destruction is still
    // covered.
    crashGuard.reset();
    currentInterface.store(nullptr);
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // interface alive.
    if (liveInterfaces.fetch_sub(1) == 1)
        ResourceScan::Process().StopAndJoin();
}

void VireloInterface::WaitForPluginScan()
{
    // The shared pointer keeps the scanner alive while it is polled without the lock. Sleeping
    // with the lock held would block everyone who asks for the scanner.
    std::shared_ptr<ambrin::PluginScanner> scanner = HeldPluginScanner();
    if (scanner != nullptr)
    {
        // A scan is not waited for blindly: it is asked to stop first, and ends soon after.
        scanner->RequestStop();
        while (!scanner->IsFinished())
            juce::Thread::sleep(kScannerPollMilliseconds);
    }
    const std::lock_guard guard(scannerLock);
    pluginScanner.reset();
    finishedScanner.reset();
}

VireloInterface* VireloInterface::Current() noexcept { return currentInterface.load(); }

void VireloInterface::Notify(int level, const juce::String& text)
{
    static constexpr const char* kPrefixes[] = {"", "Warning: ", "Error: ", "Notification: ", "Comment: "};
    // A level outside 0 to 4 gets no prefix instead of reading past the table; level 2 turns "no
    // device" into "Error: no device".
    const char* prefix = level >= 0 && level < 5 ? kPrefixes[level] : "";
    Log(prefix + text);
}

void VireloInterface::Log(const juce::String& text, bool /*listFlag*/) { log.Log(text); }

void VireloInterface::WriteLogFile(const std::string& text) { log.WriteFileLine(juce::String::fromUTF8(text.c_str())); }

void VireloInterface::ShowMessage(const std::string& text) { api.SetMessage(text); }

void VireloInterface::ConsoleMessage(const std::string& text) { api.logQueue.PushLine(text); }

// Commands.

void VireloInterface::Queue(std::unique_ptr<InterfaceCommand> command)
{
    // MakeCommand yields null for a kind it does not know, and such a request is dropped here.
    if (command == nullptr)
        return;
    // Set before the hand-over: the runner owns the command afterwards and the local pointer is
    // empty.
    command->vireloInterface = this;
    runner.QueueCommand(std::move(command));
}

void VireloInterface::QueueDownload(std::unique_ptr<InterfaceCommand> download)
{
    if (download == nullptr)
        return;
    download->vireloInterface = this;
    runner.QueueDownload(std::move(download));
}

void VireloInterface::QueueCommand(const CommandRequest& request)
{
    std::unique_ptr<InterfaceCommand> command = MakeCommand(request);
    // Downloads go to the runner through an entry of their own, apart from the other commands.
    if (request.kind == InterfaceCommandKind::Download)
        QueueDownload(std::move(command));
    else
        Queue(std::move(command));
}

std::unique_ptr<InterfaceCommand> VireloInterface::MakeCommand(const CommandRequest& r)
{
    using Kind = InterfaceCommandKind;
    // There is no default case, so a compiler can warn when a kind is added without a command; a
    // value outside the enumeration ends at the null below.
    switch (r.kind)
    {
    case Kind::ShowExternalPluginWindow: return std::make_unique<ShowExternalPluginWindowCommand>(r.value, 0.0f);
    case Kind::CloseAllExternalVSTWindows: return std::make_unique<CloseAllExternalVSTWindowsCommand>();
    case Kind::ClearPatch: return std::make_unique<ClearPatchCommand>();
    case Kind::LoadPatch: return std::make_unique<LoadPatchCommand>(r.text);
    case Kind::SavePatch: return std::make_unique<SavePatchCommand>();
    case Kind::SharePatch: return std::make_unique<SharePatchCommand>();
    case Kind::LoadPlugin: return std::make_unique<LoadPluginCommand>(r.position, r.text);
    case Kind::MovePlugin: return std::make_unique<MovePluginCommand>(r.moduleId, r.position);
    case Kind::SelectFolder: return std::make_unique<SelectFolderCommand>(r.text);
    case Kind::BrowseResource: return std::make_unique<BrowseResourceCommand>(r.value, r.text);
    case Kind::LoadResource: return std::make_unique<LoadResourceCommand>(r.value, r.text);
    case Kind::Download: return std::make_unique<DownloadCommand>(r.text, r.folder, r.overwrite);
    }
    return nullptr;
}

// Plug-in scanner.

void VireloInterface::StartPluginScanner(bool rescan)
{
    std::shared_ptr<ambrin::PluginScanner> scanner;
    {
        const std::lock_guard guard(scannerLock);
        // One scan at a time: a request made while one is held is ignored, whatever its rescan
        // flag.
        if (pluginScanner != nullptr)
            return;
        Log("Scan for plugins");
        // The previous scanner is let go only now, so a pointer obtained from PluginScanner stays
        // valid after its scan ends, until the next scan starts.
        finishedScanner.reset();
        pluginScanner = std::make_shared<ambrin::PluginScanner>(rescan, extensions.scanPlugins);
        scanner = pluginScanner;
    }
    // Started through the local copy once the lock is released, so the lock is not held while the
    // scan gets going.
    scanner->Start();
}

// Returns a bare pointer, null when no scan is held. Code that must keep the scanner alive uses
// HeldPluginScanner instead.
PluginScanProgress* VireloInterface::PluginScanner()
{
    const std::lock_guard guard(scannerLock);
    return pluginScanner.get();
}

std::shared_ptr<ambrin::PluginScanner> VireloInterface::HeldPluginScanner()
{
    const std::lock_guard guard(scannerLock);
    return pluginScanner;
}

// Patch and module work.

bool VireloInterface::LoadPatch(const std::string& name, std::string& message)
{
    if (!extensions.loadPatch)
    {
        message = "Patch loading is not available";
        return false;
    }
    return extensions.loadPatch(*this, name, message);
}

void VireloInterface::LoadDefaultModules()
{
    if (extensions.loadDefaultModules)
        extensions.loadDefaultModules(*this);
}

std::string VireloInterface::CreateModule(int hostIndex, const std::string& name, const std::string& state, int flag)
{
    if (!extensions.createModule)
        return "Module creation is not available";
    return extensions.createModule(*this, hostIndex, name, state, flag);
}

void VireloInterface::ResetPlayerResources()
{
    if (extensions.resetPlayerResources)
        extensions.resetPlayerResources(*this);
}

void VireloInterface::CloseHostedPluginWindows()
{
    if (extensions.closePluginWindows)
        extensions.closePluginWindows(*this);
}

// Null once the engine has been destroyed, hence the tests at the callers.
TidewellPlayer* VireloInterface::Player() const { return engine != nullptr ? engine->PlayerAt(0) : nullptr; }

// The timer.

void VireloInterface::timerCallback()
{
    // Requests left by the audio thread are served first, before commands and housekeeping get
    // their turn in the same tick.
    api.RunAudioThreadRequests();
    runner.Tick([this] { return Housekeeping(); });
}

bool VireloInterface::Housekeeping()
{
    // While a scan is running the rest is put off, the clock included, and the runner is told so
    // by the false.
    if (engine == nullptr || !FinishPluginScan())
        return false;
    ReportChannelCounts();
    ReportHostBlockSize(engine->hostBlockSize.load());
    ReleaseUnusedProcessor();
    if (TidewellPlayer* player = Player())
        ReleaseRetiredGridData(player->grid);
    engine->clock->Advance();
    return true;
}

// True when no scan stands in the way. A finished scan is handled in exactly one tick, because the
// scanner is moved away and the next tick finds none.
bool VireloInterface::FinishPluginScan()
{
    std::shared_ptr<ambrin::PluginScanner> scanner = HeldPluginScanner();
    if (scanner == nullptr)
        return true;
    if (!scanner->IsFinished())
        return false;
    {
        const std::lock_guard guard(scannerLock);
        // The lock was released since the scanner was fetched, so the member is compared again
        // before it is moved; a different scanner stays where it is.
        if (pluginScanner == scanner)
            finishedScanner = std::move(pluginScanner);
    }
    // The catalogue is rebuilt only after the scan has finished, when the scanner no longer
    // changes the plug-in lists.
    BuildModuleCatalogue(api, std::span(engine->pluginLists));
    scanCount.store(engine->pluginLists[1].getNumTypes());
    return true;
}

void VireloInterface::ReportChannelCounts()
{
    // Each count is loaded once, so the comparison, the remembered value and the text agree even
    // if the host changes it meanwhile. Going from 2/2 to 0/2 reports "0/2" once.
    const std::int32_t inputs = engine->hostInputChannels.load();
    const std::int32_t outputs = engine->hostOutputChannels.load();
    if (inputs == engine->reportedInputChannels && outputs == engine->reportedOutputChannels)
        return;
    engine->reportedInputChannels = inputs;
    engine->reportedOutputChannels = outputs;
    const juce::String text = "Number of audio channels: " + juce::String(inputs) + "/" + juce::String(outputs);
    for (TidewellEngineObserver* observer : engine->observers)
        observer->Notify(0, text);
}

void VireloInterface::ReportHostBlockSize(std::int32_t size)
{
    // Nothing tells the user otherwise why no MIDI comes out at the host's buffer size.
    if (reportedBlockSize.exchange(size) == size)
        return;
    // A size of 0 or less is remembered but not complained about. Since only the last size is
    // remembered, returning to a refused size logs it again.
    if (size > 0 && size != kSmallHostBlock && size != kLargeHostBlock)
        Log("Host block size " + juce::String(size) + ": only " + juce::String(kSmallHostBlock) + " or " +
            juce::String(kLargeHostBlock) + " samples are processed");
}

// Both limits are accepted rates. Nothing is remembered here, so each call with a rate outside
// them writes a line.
void VireloInterface::ReportHostSampleRate(double rate)
{
    if (rate >= kLowestHostRate && rate <= kHighestHostRate)
        return;
    Log("Host sample rate " + juce::String(rate, 0) + " Hz: only " + juce::String(kLowestHostRate) + " to " +
        juce::String(kHighestHostRate) + " Hz are processed");
}

void VireloInterface::ReleaseUnusedProcessor()
{
    // Destroyed here, on the message thread, outside the keep-alive list's lock.
    std::shared_ptr<Processor2> unused = engine->TakeUnusedProcessor();
    // Drops the reference at once instead of at the end of the function, so this processor goes
    // before the player's retired ones.
    unused.reset();
    if (TidewellPlayer* player = Player())
        player->ReleaseRetiredProcessors();
    // The audio system may be absent, as it is built after the engine and destroyed separately.
    if (audioSystem != nullptr)
        audioSystem->ReleaseRetiredInputs();
}

} // namespace ambrin
