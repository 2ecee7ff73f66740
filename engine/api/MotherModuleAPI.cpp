/*
 * Answers module and view requests for the whole program by reaching the engine and its player
 * through the owning interface, with neutral answers when either is missing. Work for the shell
 * becomes a CommandRequest in the owner's queue. Messages and commands made on a realtime thread,
 * and patch reloads from any thread, are first recorded in a ring; RunAudioThreadRequests later
 * replays them in order from the interface timer. Drawing, texture and raw voice operations do
 * nothing here, because module-side APIs carry them out. The skin record, message, status text and
 * log queue are kept in this object.
 */
#include "engine/api/MotherModuleAPI.h"

#include "engine/api/SecretModuleAPI.h"
#include "engine/core/RealtimeThread.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/PluginDisplayName.h"
#include "formats/MotherFileTree.h"
#include "platform/DefaultHandler.h"
#include "platform/UserDataFolder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

namespace ambrin {

namespace {

constexpr const char* kImporterPrefix = "Import.";
constexpr const char* kImporterSuffix = ".lua";
constexpr int kSourceRows = 20;   // cells 0..19 of a row can be cable sources
constexpr int kLoadPatchType = 3; // RunCommand's type of a patch load

// Guards the direct indexing of the player's controlKinds table, which has no bounds check of its
// own.
bool InGrid(int host, int slot) noexcept
{
    return host >= 0 && host < PatchGrid::kRows && slot >= 0 && slot < PatchGrid::kSlots;
}

CommandRequest Request(InterfaceCommandKind kind, const char* threadName)
{
    CommandRequest request;
    request.kind = kind;
    request.threadName = threadName;
    return request;
}

// The fields an input record keeps: kind, rectangle, highlight level, texture and colour.
void CopyRecord(const SpriteEntry& from, SpriteEntry& to) noexcept
{
    // Fields are assigned one by one, so any other field of the destination keeps the value it
    // had.
    to.kind = from.kind;
    to.x = from.x;
    to.y = from.y;
    to.w = from.w;
    to.h = from.h;
    to.param = from.param;
    to.texture = from.texture;
    to.colour = from.colour;
}

std::string LowerCase(std::string text)
{
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values, which bytes above 127 have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

MotherModuleAPI::MotherModuleAPI(InterfaceServices* owner_, ProductInfo product_)
    : owner(owner_), product(std::move(product_)), urlOpener(&OpenWithDefaultHandler)
{
    // Starts as a unit rectangle. GetInputRecord still reports no record until one with a texture
    // is set.
    inputRecord.w = 1.0f;
    inputRecord.h = 1.0f;
    noSprites.reserve(16);
    // Accepted without an importer script; the other extensions come from the scripts found in the
    // Lua folder. The folder is read only here, so a script added later is not noticed by this
    // object.
    acceptedExtensions.push_back("sfz");
    for (std::string& extension : ImporterExtensions(GetUserDataPath("Lua").string()))
        acceptedExtensions.push_back(std::move(extension));
}

MotherModuleAPI::~MotherModuleAPI() = default;

// Collects the file names that have the importer prefix and suffix, sorts them, then cuts out the
// lower-case part between the two. A missing folder or an empty path gives an empty list.
std::vector<std::string> MotherModuleAPI::ImporterExtensions(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    // The error-code forms of the file system calls report a failure without throwing, so an
    // unreadable folder cannot stop the constructor.
    if (folder.empty() || !fs::is_directory(folder, error))
        return {};
    // An error in the middle of the listing ends the loop and keeps the names found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        const std::size_t prefix = std::char_traits<char>::length(kImporterPrefix);
        const std::size_t suffix = name.rfind(kImporterSuffix);
        // The position test rejects names with nothing between prefix and suffix. In "Import.lua"
        // the suffix starts at 6, before the prefix ends at 7, and the subtraction below would
        // wrap round. The size test rejects names that go on after the suffix, such as
        // "Import.abc.lua.bak".
        if (name.rfind(kImporterPrefix, 0) == 0 && suffix != std::string::npos && suffix > prefix &&
            suffix + std::char_traits<char>::length(kImporterSuffix) == name.size())
            names.push_back(name);
    }
    // Directory iteration has no defined order; sorting makes the result the same on each run.
    std::sort(names.begin(), names.end());
    std::vector<std::string> extensions;
    for (const std::string& name : names)
    {
        const std::size_t prefix = std::char_traits<char>::length(kImporterPrefix);
        // For "Import.ABC.lua" the prefix is 7 long and the suffix starts at 10, so three
        // characters from 7 are taken and the result is "abc".
        extensions.push_back(LowerCase(name.substr(prefix, name.rfind(kImporterSuffix) - prefix)));
    }
    return extensions;
}

// The single way from here to the player. It is null until the owner has an engine with a first
// actor, so callers test the result before use.
TidewellPlayer* MotherModuleAPI::Player() const
{
    return owner != nullptr && owner->engine != nullptr ? owner->engine->PlayerAt(0) : nullptr;
}

// Without an owner the request is dropped silently.
void MotherModuleAPI::Queue(CommandRequest request)
{
    if (owner != nullptr)
        owner->QueueCommand(request);
}

// Lifetime, messages, product and drawing list.

void MotherModuleAPI::HandleRequest(int, int, void*) {}

// On a realtime thread the text is only recorded; the interface timer later calls this method
// again on the message thread, where it is logged and stored. A new message replaces one that has
// not been taken yet.
void MotherModuleAPI::SetMessage(const std::string& text)
{
    if (RealtimeThreadScope::IsRealtimeThread())
    {
        // The record holds at most 95 characters; a longer text is dropped and counted, not
        // shortened.
        audioRequests.Push(AudioThreadRequest::Kind::Message, 0, 0, text);
        return;
    }
    // Logging comes before the lock so that the spin lock covers only the assignment.
    LogString(text, true);
    const std::lock_guard<SpinLock> guard(messageLock);
    message = text;
}

std::string MotherModuleAPI::TakeMessage()
{
    const std::lock_guard<SpinLock> guard(messageLock);
    // Takes the text and leaves an empty one under the same lock, so a message is handed out once
    // and none set in between is lost.
    return std::exchange(message, {});
}

ModuleAPI* MotherModuleAPI::CreateChildAPI() { return new SecretModuleAPI(this, 0); }
std::string MotherModuleAPI::GetProductName() { return product.productName; }

bool MotherModuleAPI::IsAppSandboxed()
{
    // Asked once and remembered, since the answer cannot change while the process runs.
    static const bool sandboxed = juce::SystemStats::isRunningInAppExtensionSandbox();
    return sandboxed;
}

std::string MotherModuleAPI::LookupText(const std::string& key)
{
    if (owner == nullptr)
        return {};
    const std::lock_guard<std::mutex> guard(owner->directoriesLock);
    // Indexing adds an empty entry for an unknown key, so even a lookup writes to the map and
    // needs the lock. The caller gets a copy that stays valid after the lock is released.
    return owner->directories[key];
}

void MotherModuleAPI::ClearSprites() {}

std::vector<SpriteEntry>& MotherModuleAPI::GetSprites()
{
    // Emptied on each call, so whatever a caller added to the returned list earlier is discarded.
    noSprites.clear();
    return noSprites;
}

// Log.

void MotherModuleAPI::SetLoggingEnabled(bool enabled) { loggingEnabled.store(enabled); }
bool MotherModuleAPI::IsLoggingEnabled() { return loggingEnabled.load(); }

void MotherModuleAPI::Log(const char* text, bool force)
{
    // Force overrides the logging switch but not a null text, which is ignored either way.
    if ((!force && !loggingEnabled.load()) || text == nullptr)
        return;
    logQueue.PushLine(text);
}

// Passing a C string means that a text with a zero byte inside is logged only up to that byte.
void MotherModuleAPI::LogString(const std::string& text, bool force) { Log(text.c_str(), force); }

bool MotherModuleAPI::ReadLog(char* out)
{
    char c = 0;
    // The pointer is tested before the queue is read; the other order would take a character and
    // lose it.
    if (out == nullptr || !logQueue.Pop(c))
        return false;
    *out = c;
    return true;
}

void MotherModuleAPI::SetDrawOption(int) {}
float MotherModuleAPI::GetShare(int) { return 0.0f; }

// URLs, downloads and files.

void MotherModuleAPI::OpenURL(const std::string& url)
{
    // The constructor sets the platform's default handler; a null opener turns the operation into
    // nothing.
    if (urlOpener != nullptr)
        urlOpener(url);
}

void MotherModuleAPI::Download(const std::string& url, const std::string& folder, bool overwrite)
{
    CommandRequest request = Request(InterfaceCommandKind::Download, "downloadfile");
    request.text = url;
    request.folder = folder;
    request.overwrite = overwrite;
    Queue(std::move(request));
}

int MotherModuleAPI::TranslateIndex(int index) { return index; }

FileTree* MotherModuleAPI::OpenPatchesTree()
{
    const MotherFileTree root; // creates the user data folder when missing
    // The product name is the last folder of the path, so each product sees its own patches.
    return new MotherFileTree(root.Root(), "Patches/" + product.productName);
}

bool MotherModuleAPI::IsKnownFileType(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    // The extension is the part after the last dot, in lower case: "Piano.SFZ" gives "sfz". A name
    // without a dot, or with the dot at its end, is compared whole, so a bare "sfz" is accepted
    // too.
    const std::string extension =
        LowerCase(dot == std::string::npos || dot + 1 == fileName.size() ? fileName : fileName.substr(dot + 1));
    return std::find(acceptedExtensions.begin(), acceptedExtensions.end(), extension) != acceptedExtensions.end();
}

bool MotherModuleAPI::IsGridLoopFree()
{
    TidewellPlayer* player = Player();
    // With no player there is no grid and therefore no loop.
    return player == nullptr || player->grid.IsGridLoopFree();
}

// Host index, product, audio settings and player status.

int MotherModuleAPI::GetHostIndex() { return 0; }
ProductInfo* MotherModuleAPI::GetProductInfo() { return &product; }

// Each output is optional. On false none of them is written, so the caller's values stay as they
// were.
bool MotherModuleAPI::GetAudioSettings(int* sampleRate, int* blockSize, int* hostBlockSize, int* bufferedSamples)
{
    const TidewellEngine* engine = owner != nullptr ? owner->engine : nullptr;
    if (engine == nullptr)
        return false;
    if (sampleRate != nullptr)
        *sampleRate = engine->sampleRate.load();
    if (blockSize != nullptr)
        *blockSize = engine->blockSize.load();
    if (hostBlockSize != nullptr)
        *hostBlockSize = engine->hostBlockSize.load();
    if (bufferedSamples != nullptr)
        *bufferedSamples = engine->bufferedSamples.load();
    return true;
}

// Copies the player's atomic loads into an array of this object and returns that array, so the
// next call overwrites what the pointer shows. Without a player the values of the last copy
// remain.
float* MotherModuleAPI::GetPlayerStatus()
{
    // Relaxed loads are enough, since each load figure stands alone and orders no other data.
    if (const TidewellPlayer* player = Player())
        for (int i = 0; i < TidewellPlayer::kTableSize; ++i)
            status[i] = player->loads[i].load(std::memory_order_relaxed);
    return status;
}

int MotherModuleAPI::GetEngineCounter() { return 0; }
CurrentPatchInfo* MotherModuleAPI::GetCurrentPatch() { return owner != nullptr ? &owner->currentPatch : nullptr; }

// Module places.

ModuleSlotRecord* MotherModuleAPI::FindModuleSlotRecord(int moduleId)
{
    TidewellPlayer* player = Player();
    return player != nullptr ? player->FindModuleSlot(moduleId) : nullptr;
}

ModuleSlotRecord* MotherModuleAPI::GetModuleSlotRecord(int index)
{
    TidewellPlayer* player = Player();
    // An index outside the module places gives null; SetModuleColour relies on this check instead
    // of making its own.
    if (player == nullptr || index < 0 || index >= TidewellPlayer::kModulePlaces)
        return nullptr;
    return &player->modulePlaces[index];
}

void MotherModuleAPI::ListModuleSlots(std::map<std::uint32_t, ModuleSlotRecord*>& places)
{
    TidewellPlayer* player = Player();
    if (player == nullptr)
        return;
    // An id of 0 marks a free place. The id is read once, so the value tested is also the key
    // used. Entries are added to the caller's map without clearing it, and they point into the
    // player's own array.
    for (ModuleSlotRecord& place : player->modulePlaces)
        if (const std::int32_t id = place.moduleId.load(); id != 0)
            places[static_cast<std::uint32_t>(id)] = &place;
}

bool MotherModuleAPI::SaveModuleState(int tableIndex, StateTextOutput& output, FileTree* tree)
{
    TidewellPlayer* player = Player();
    if (player == nullptr || tableIndex < 0 || tableIndex >= TidewellPlayer::kTableSize)
        return false;
    // The shared pointer held here keeps the processor alive during the save, even if its table
    // entry is replaced meanwhile.
    const std::shared_ptr<Processor2> processor = player->processorTable[tableIndex].Get();
    return processor != nullptr && processor->SaveState(output, tree);
}

// Plug-in scan and list.

bool MotherModuleAPI::StartPluginScan()
{
    if (owner != nullptr)
        owner->StartPluginScanner();
    // True even when there is no owner to start a scanner.
    return true;
}

// The result tells whether a scan is running, not whether a message came. True with an empty text
// means that the scan goes on and has nothing new to say. The count is filled in either case.
bool MotherModuleAPI::NextScanMessage(std::string& text, int* count)
{
    PluginScanProgress* scanner = owner != nullptr ? owner->PluginScanner() : nullptr;
    bool running = false;
    text.clear();
    // A finished scanner is treated like none, so its remaining messages are not fetched here.
    if (scanner != nullptr && !scanner->IsFinished())
    {
        running = true;
        if (!scanner->NextMessage(text))
            text.clear();
    }
    if (count != nullptr)
        *count = owner != nullptr ? owner->scanCount.load() : 0;
    return running;
}

// True means that no scan is running any more. The stop is only a request, so the first call may
// return false while the scan winds down, and the caller can ask again.
bool MotherModuleAPI::AbortPluginScan()
{
    PluginScanProgress* scanner = owner != nullptr ? owner->PluginScanner() : nullptr;
    if (scanner == nullptr)
        return true;
    static constexpr const char* kAbort = "Abort plugin scanning";
    // Written straight to the queue, so it appears even when logging is switched off.
    logQueue.PushLine(kAbort);
    // No test of the owner is needed: a scanner was found, and it can only have come from there.
    owner->WriteLogFile(kAbort);
    scanner->RequestStop();
    return scanner->IsFinished();
}

std::vector<PluginListEntry> MotherModuleAPI::ListPlugins(int category)
{
    std::vector<PluginListEntry> entries;
    const TidewellEngine* engine = owner != nullptr ? owner->engine : nullptr;
    if (engine == nullptr)
        return entries;
    // An unknown category falls back to list 0: with a category of -1 the caller gets the first
    // list, not an empty result.
    const int list = category >= 0 && category < TidewellEngine::kPluginCategories ? category : 0;
    const juce::Array<juce::PluginDescription> types = engine->pluginLists[list].getTypes();
    // Entries without a name are left out, as a list could show nothing for them.
    for (const juce::PluginDescription& d : types)
        if (d.name.isNotEmpty())
            entries.push_back({PluginDisplayName(d).toStdString(), d.fileOrIdentifier.toStdString(),
                               d.manufacturerName.toStdString(), d.category.toStdString()});
    return entries;
}

std::vector<ControlRegion>& MotherModuleAPI::GetControlRegions()
{
    noRegions.clear();
    return noRegions;
}

// Player lock, status text and commands.

RecursivePriorityMutex* MotherModuleAPI::GetPlayerLock()
{
    TidewellPlayer* player = Player();
    // Null without a player, so callers must be ready to go on without a lock, as
    // RunAudioThreadRequests does.
    return player != nullptr ? &player->playerLock : nullptr;
}

void MotherModuleAPI::SetStatusText(const char* text)
{
    if (text == nullptr)
        return;
    // Each byte is the character of that code (ISO 8859-1).
    std::vector<juce::juce_wchar> characters;
    // The cast keeps bytes above 127 positive: 0xE9 becomes character 233. A UTF-8 sequence of two
    // bytes therefore turns into two characters.
    for (const char* p = text; *p != '\0'; ++p)
        characters.push_back(static_cast<unsigned char>(*p));
    // The UTF-32 pointer carries no length, so the string constructor reads until this zero.
    characters.push_back(0);
    juce::String converted(juce::CharPointer_UTF32(characters.data()));
    // Taken only after the conversion, so that its allocations do not happen while another thread
    // spins.
    const std::lock_guard<SpinLock> guard(statusLock);
    statusText = std::move(converted);
}

bool MotherModuleAPI::TakeStatusText(juce::String& out)
{
    const std::lock_guard<SpinLock> guard(statusLock);
    // An empty text counts as none, and out is left untouched. Setting an empty status therefore
    // withdraws one that is still waiting.
    if (statusText.isEmpty())
        return false;
    out = std::exchange(statusText, {});
    return true;
}

// Translates the numeric type into a command request and queues it. On a realtime thread the three
// arguments are only recorded, and the same call is made again later from the message thread.
void MotherModuleAPI::RunCommand(int value, int type, const std::string& text)
{
    if (RealtimeThreadScope::IsRealtimeThread())
    {
        // The type is not looked at yet, so an unknown one uses up a record and is ignored at
        // replay. A text of 96 bytes or more is refused by the ring.
        audioRequests.Push(AudioThreadRequest::Kind::Command, value, type, text);
        return;
    }
    using Kind = InterfaceCommandKind;
    // Types 0, 1, 4 and 5 keep this request with its empty thread name and run on the message
    // thread; the cases that name a thread replace it.
    CommandRequest request = Request(Kind::ShowExternalPluginWindow, "");
    switch (type)
    {
    // The default kind already fits type 0, so only the processor-table index is filled in.
    case 0: request.value = value; break;
    case 1: request.kind = Kind::CloseAllExternalVSTWindows; break;
    case 2:
        request = Request(Kind::ClearPatch, "clearpatchthread");
        request.clearFirst = false;
        request.clearSecond = true;
        break;
    case 3:
        request = Request(Kind::LoadPatch, "loadpatchthread");
        request.text = text;
        break;
    case 4: request.kind = Kind::SavePatch; break;
    case 5: request.kind = Kind::SharePatch; break;
    case 8:
        request = Request(Kind::BrowseResource, "browseresource");
        request.value = value;
        request.text = text;
        break;
    case 9:
        request = Request(Kind::LoadResource, "loadresource");
        request.value = value;
        request.text = text;
        break;
    // Returns before the queueing below; otherwise an unknown type would open a plug-in window,
    // the default kind.
    default: return; // 6 and 7 have operations of their own
    }
    Queue(std::move(request));
}

// Recorded on any thread, not just a realtime one, because choosing the patch name needs the
// player lock and the caller may be unable to wait for it. If the ring is full, the request is
// dropped and counted.
void MotherModuleAPI::ReloadCurrentPatch() { audioRequests.Push(AudioThreadRequest::Kind::ReloadPatch, 0, 0, {}); }

// Replays the recorded requests until the ring is empty or a reload cannot get the player lock. It
// must not run on a realtime thread: RunCommand and SetMessage would record each request again and
// the loop would not end.
void MotherModuleAPI::RunAudioThreadRequests()
{
    using Kind = AudioThreadRequest::Kind;
    for (;;)
    {
        // Handled before the next request is taken, which keeps the order. With a reload and then
        // a message in the ring, a busy lock leaves the message there until the reload has been
        // queued. The flag outlives the call, so the reload is not forgotten.
        if (reloadWaiting)
        {
            RecursivePriorityMutex* lock = GetPlayerLock();
            std::unique_lock<RecursivePriorityMutex> hold;
            if (lock != nullptr)
            {
                // Only tried, since waiting would freeze the message thread for as long as a load
                // takes.
                hold = std::unique_lock(*lock, std::try_to_lock);
                if (!hold.owns_lock())
                    return; // a load holds it: the next tick tries again
            }
            // The name is a copy made under the lock, as ReloadPatchName reads the current patch
            // without locking.
            std::string name = ReloadPatchName();
            // Released before the command is queued, so the player lock is not held while the
            // owner takes locks of its own. Without a player there is nothing to release.
            if (hold.owns_lock())
                hold.unlock();
            // Cleared before the load is queued, so one request causes one load; a second reload
            // in the ring sets it again.
            reloadWaiting = false;
            RunCommand(0, kLoadPatchType, name);
        }
        AudioThreadRequest request;
        if (!audioRequests.Pop(request))
            return;
        switch (request.kind)
        {
        case Kind::Command: RunCommand(request.value, request.type, std::string(request.Text())); break;
        case Kind::Message: SetMessage(std::string(request.Text())); break;
        // Only marks the reload; the next pass of the loop carries it out before it takes another
        // request.
        case Kind::ReloadPatch: reloadWaiting = true; break;
        }
    }
}

void MotherModuleAPI::LoadPluginAt(ChainPosition position, int type, const std::string& name)
{
    // Only type 6 loads a module; other types are ignored.
    if (type != 6)
        return;
    CommandRequest request = Request(InterfaceCommandKind::LoadPlugin, "loadpluginthread");
    // The position is passed on as a chain head and index, not as a tree node, because a patch
    // load may replace the nodes before the command runs.
    request.position = position;
    request.text = name;
    Queue(std::move(request));
}

void MotherModuleAPI::MovePluginTo(int moduleId, ChainPosition position, int type)
{
    // Only type 7 moves a module. The request names no thread, so the move runs on the message
    // thread, unlike a load.
    if (type != 7)
        return;
    CommandRequest request = Request(InterfaceCommandKind::MovePlugin, "");
    request.moduleId = moduleId;
    // Without an index there is no destination: the module leaves the patch.
    request.position = position;
    Queue(std::move(request));
}

// Highlighted slot.

void MotherModuleAPI::SetHighlightedSlot(int host, int slot)
{
    if (owner == nullptr)
        return;
    owner->highlightedHost.store(host);
    owner->highlightedSlot.store(slot);
}

// The main API stands for host 0, the same index GetHostIndex returns.
void MotherModuleAPI::HighlightOwnSlot(int slot) { SetHighlightedSlot(0, slot); }

// Both outputs are optional. The result is true even without an owner, and host and slot are then
// 0.
bool MotherModuleAPI::GetHighlightedSlot(int* host, int* slot)
{
    if (host != nullptr)
        *host = owner != nullptr ? owner->highlightedHost.load() : 0;
    if (slot != nullptr)
        *slot = owner != nullptr ? owner->highlightedSlot.load() : 0;
    return true;
}

// Transport.

int MotherModuleAPI::GetBlockIndex()
{
    return owner != nullptr && owner->engine != nullptr ? owner->engine->GetBlockIndex() : 0;
}

void MotherModuleAPI::SetBlockIndex(int index)
{
    if (owner != nullptr && owner->engine != nullptr)
        owner->engine->SetBlockIndex(index);
    char text[100];
    std::snprintf(text, sizeof text, "%d", index);
    // The index is logged even when logging is off or no engine received it.
    Log(text, true);
}

TransportState MotherModuleAPI::GetTransport()
{
    return owner != nullptr && owner->engine != nullptr ? owner->engine->GetTransport() : TransportState{};
}

void MotherModuleAPI::RequestTransport(int code)
{
    if (owner != nullptr && owner->engine != nullptr)
        owner->engine->RequestTransport(code);
}

void MotherModuleAPI::Seek(bool enabled, double seconds)
{
    if (owner != nullptr && owner->engine != nullptr)
        owner->engine->Seek(enabled, seconds);
}

// Skin and display geometry.

HostSettings* MotherModuleAPI::GetSkin() { return &skin; }
const HostSettings* MotherModuleAPI::GetSkin() const { return &skin; }

void MotherModuleAPI::SetDisplayGeometry(int width, int height, float scale)
{
    if (owner == nullptr)
        return;
    owner->displayWidth.store(width);
    owner->displayHeight.store(height);
    owner->displayScale.store(scale);
}

DisplaySize MotherModuleAPI::GetDisplayGeometry(float* scale)
{
    // Without an owner the scale is 0 and the size is 0 by 0, so a caller that divides by them
    // must check first.
    if (scale != nullptr)
        *scale = owner != nullptr ? owner->displayScale.load() : 0.0f;
    return GetDisplaySize();
}

DisplaySize MotherModuleAPI::GetDisplaySize()
{
    if (owner == nullptr)
        return {};
    return {owner->displayWidth.load(), owner->displayHeight.load()};
}

// Sprites and drawing: nothing is drawn on the main API.

SpriteEntry MotherModuleAPI::MakeDisplaySprite()
{
    // The result is a rectangle in display pixels that can serve as the outermost parent for
    // MakeSprite.
    float scale = 0.0f;
    const DisplaySize size = GetDisplayGeometry(&scale);
    SpriteEntry s;
    s.w = static_cast<float>(size.width);
    s.h = static_cast<float>(size.height);
    return s;
}

SpriteEntry MotherModuleAPI::MakeSprite(float x, float y, float w, float h, float aspect, const SpriteEntry& parent)
{
    return PlaceSprite(x, y, w, h, aspect, parent);
}

void MotherModuleAPI::AddSprite(const SpriteEntry&) {}
void MotherModuleAPI::AddColouredSprite(const SpriteEntry&) {}
void MotherModuleAPI::AddTextureSprite(float, float, float, float, float, const SpriteEntry&, SecretTexture*) {}
void MotherModuleAPI::AddHighlightedTextureSprite(float, float, float, float, float, float, const SpriteEntry&,
                                                  SecretTexture*)
{
}
void MotherModuleAPI::AddTextureSpriteIn(float, float, const SpriteEntry&, SecretTexture*) {}
void MotherModuleAPI::AddCurve(float, float, float, const SpriteEntry&, const float*, int) {}
void MotherModuleAPI::AddScaledCurve(float, float, float, float, const SpriteEntry&, const float*, int) {}
void MotherModuleAPI::AddCurveOfKind(float, float, float, const SpriteEntry&, const float*, int, int) {}
// Opaque white, whatever colour was set, since SetDrawColour keeps nothing here.
std::uint32_t MotherModuleAPI::GetDrawColour() { return 0xffffffff; }
void MotherModuleAPI::SetDrawColour(std::uint32_t) {}
void MotherModuleAPI::SetDrawColourSwapped(std::uint32_t) {}

void MotherModuleAPI::AddRectangle(float x, float y, float w, float h)
{
    // The rectangle is passed to the virtual AddColouredSprite, which is empty here, so it has an
    // effect only where a derived class overrides that method.
    SpriteEntry s;
    s.kind = 4;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    AddColouredSprite(s);
}

// Textures and control regions: none on the main API.

SecretTexture* MotherModuleAPI::NewTexture(int) { return nullptr; }
SecretTexture* MotherModuleAPI::LoadImageTexture(const std::string&, int, int) { return nullptr; }
SecretTexture* MotherModuleAPI::NewLabelTexture(const char*) { return nullptr; }
SecretTexture* MotherModuleAPI::NewButtonTexture(const char*) { return nullptr; }
SecretTexture* MotherModuleAPI::NewImageButtonTexture(float, float, float, float, const char*) { return nullptr; }
SecretTexture* MotherModuleAPI::NewDarkTextButtonTexture(const char*) { return nullptr; }
SecretTexture* MotherModuleAPI::NewLightTextButtonTexture(const char*) { return nullptr; }
SecretTexture* MotherModuleAPI::NewPaintedButtonTexture(const char*, const HostSettings*, int) { return nullptr; }
void MotherModuleAPI::InvalidateTextures() {}
void MotherModuleAPI::AddControlRegion(const ControlRegion&) {}
void MotherModuleAPI::RegisterSlotControl(int, int, const SpriteEntry&) {}

// Input record.

void MotherModuleAPI::SetInputRecord(int tag, const SpriteEntry& record)
{
    inputTag = tag;
    CopyRecord(record, inputRecord);
}

bool MotherModuleAPI::GetInputRecord(int* tag, SpriteEntry* record)
{
    // The texture marks whether a record exists: setting a record with a null texture clears the
    // current one. On false neither output is written.
    if (inputRecord.texture == nullptr)
        return false;
    if (tag != nullptr)
        *tag = inputTag;
    if (record != nullptr)
        CopyRecord(inputRecord, *record);
    return true;
}

// Module table, grid rows and cables.

bool MotherModuleAPI::IsModuleBypassed(int tableIndex)
{
    // A missing player, an index outside the table and an empty entry all count as bypassed, so a
    // caller need not treat an absent module separately.
    TidewellPlayer* player = Player();
    if (player == nullptr || tableIndex < 0 || tableIndex >= TidewellPlayer::kTableSize)
        return true;
    const std::shared_ptr<Processor2> processor = player->processorTable[tableIndex].Get();
    return processor == nullptr || processor->IsBypassed();
}

void MotherModuleAPI::SetModuleColour(int host, std::uint32_t argb)
{
    // The host row serves as the module place index, so rows beyond the module places are ignored.
    if (ModuleSlotRecord* place = GetModuleSlotRecord(host))
        place->panelStyle.colour = argb;
}

ParameterSlot* MotherModuleAPI::GetEditRow(int host)
{
    TidewellPlayer* player = Player();
    return player != nullptr ? player->grid.GetEditRow(host) : nullptr;
}

ParameterSlot* MotherModuleAPI::GetAudioRow(int host)
{
    TidewellPlayer* player = Player();
    return player != nullptr ? player->grid.GetAudioRow(host) : nullptr;
}

ModuleTreeNode* MotherModuleAPI::GetModuleTree()
{
    TidewellPlayer* player = Player();
    return player != nullptr ? &player->moduleTree : nullptr;
}

int MotherModuleAPI::GetSlotControlKind(int host, int slot)
{
    TidewellPlayer* player = Player();
    // Cells outside the grid read as kind 0, and SetSlotControlKind ignores writes to them.
    if (player == nullptr || !InGrid(host, slot))
        return 0;
    return player->controlKinds[host][slot];
}

void MotherModuleAPI::SetSlotControlKind(int host, int slot, int kind)
{
    TidewellPlayer* player = Player();
    if (player != nullptr && InGrid(host, slot))
        player->controlKinds[host][slot] = kind;
}

CableSource MotherModuleAPI::FindCableSource(const ParameterSlot* cell)
{
    TidewellPlayer* player = Player();
    return player != nullptr ? player->grid.FindCableSource(cell) : CableSource{};
}

// Searches the edit grid for a cable cell that points at the given cell. Addresses are compared,
// so a copy with equal contents is not found. Row 0 is skipped, and each other row is searched in
// its first 20 cells only; the search stops at the first match.
bool MotherModuleAPI::IsCableSource(const ParameterSlot* cell)
{
    TidewellPlayer* player = Player();
    if (player == nullptr || cell == nullptr)
        return false;
    const PatchGrid& edit = player->grid.EditGrid();
    for (int host = 1; host < PatchGrid::kRows; ++host)
        for (int slot = 0; slot < kSourceRows; ++slot)
        {
            const ParameterSlot& c = edit.cells[host][slot];
            if (c.type == SlotType::Cable && c.cableTarget == cell)
                return true;
        }
    return false;
}

void MotherModuleAPI::DisconnectSlot(int host, int index, int kind)
{
    // The beat clock is read at the moment of the call and narrowed to float, the form in which
    // the grid takes it.
    if (TidewellPlayer* player = Player())
        player->grid.DisconnectSlot(host, index, kind, static_cast<float>(publishedTransport.BeatClock()));
}

bool MotherModuleAPI::ConnectSlot(int a, int b, int c, int d)
{
    TidewellPlayer* player = Player();
    // False both when there is no player and when the grid refuses the connection.
    return player != nullptr && player->grid.ConnectSlot(a, b, c, d);
}

bool MotherModuleAPI::PublishGrid()
{
    if (TidewellPlayer* player = Player())
        player->PublishGrid();
    // True even without a player, so the result does not show that a grid was published.
    return true;
}

// Input settings.

void MotherModuleAPI::SetInputGain(float gain) { skin.inputGain = gain; }
float MotherModuleAPI::GetInputGain() { return skin.inputGain; }
void MotherModuleAPI::SetGate(float gate) { skin.gate = gate; }
float MotherModuleAPI::GetGate() { return skin.gate; }

void MotherModuleAPI::SetNoteRange(int low, int high)
{
    // Kept in the shared skin record, so a view that reads the skin sees the new range without
    // another call.
    skin.lowNote = low;
    skin.highNote = high;
}

NoteRange MotherModuleAPI::GetNoteRange() { return {skin.lowNote, skin.highNote}; }

// Raw voices: only module-side APIs have them.

bool MotherModuleAPI::SetRawVoiceRate(int, double) { return false; }
// Callers can test this before they feed voices; on this object SetRawVoiceRate also reports
// failure and the other voice operations do nothing.
bool MotherModuleAPI::HasRawVoices() { return false; }
void MotherModuleAPI::ResetRawVoices(int) {}
void MotherModuleAPI::FeedRawVoice(int, bool, bool, float, float, float) {}
void MotherModuleAPI::RenderRawVoices(RawVoiceBlock*, void*, void*) {}

} // namespace ambrin
