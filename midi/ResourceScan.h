#pragma once

#include "modules/instruments/banks/SampleBank.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ambrin {

// The sample-bank reader as the slot-content browser and the resource scan call it. The
// entries start as the program's bank reader; tests put fakes in their place.
struct SampleBankReader
{
    std::function<void(const std::string& path, SampleGroupList& groups)> ParseSFZ;
    std::function<bool(const std::string& path, SampleGroupList& groups)> ImportSampleBankWithLua;
    std::function<bool(const std::string& path)> SampleBankFilesExist;

    // The reader of the program's own banks.
    static SampleBankReader Program();
    // The process's reader, used by the scan and the browser.
    static SampleBankReader& Installed();
};

// The folders the resource scan walks; an empty text is a folder that is not set.
struct ResourceFolders
{
    std::string lua; // the user data folder's "Lua" folder
    std::string sampleBanks;
    std::string cabinets;
    std::string reverbs;
    std::string backingTracks;
};

// The lists of files the browser shows, filled by one scan.
enum class ResourceList
{
    LuaScripts,
    SampleBanks,
    Cabinets,
    Reverbs,
    BackingTracks,
};

// The user's scripts, sample banks, impulse responses and backing tracks, found by walking
// their folders once on a thread of its own ("scanforresources"). Each list is published
// whole under one mutex, so a reader never sees half a walk; a walk cut by a stop request
// publishes nothing. The scan runs at most once per object: Process() is the process's one,
// which the first browser starts; the object outlives every browser, so a browser that stops
// waiting never leaves a running thread without its owner.
//
// Threads: Start, RequestStop, WaitForEnd and the readers on the user interface's thread (any
// thread, in fact); the walk on the scan thread.
class ResourceScan
{
public:
    static constexpr const char* kThreadName = "scanforresources";
    // The built-in banks, listed after the user's when all their samples are present.
    static constexpr const char* kBuiltInBanks[] = {"/Quenby/Cello.sfz",    "/Quenby/Brass.sfz", "/Quenby/Bassoon.sfz",
                                                    "/Quenby/Clarinet.sfz", "/Quenby/Flute.sfz", "/Quenby/Sax.sfz"};

    ResourceScan() = default;
    // Stops the scan and joins its thread.
    ~ResourceScan();
    ResourceScan(const ResourceScan&) = delete;
    ResourceScan& operator=(const ResourceScan&) = delete;

    static ResourceScan& Process();

    // Starts the scan of the folders unless this object has started one before; true when it
    // started now. The reader is copied for the scan.
    bool Start(const ResourceFolders& folders, const SampleBankReader& reader = SampleBankReader::Installed());
    bool Started() const noexcept { return started.load(); }
    // True from Start until the scan has published its last list.
    bool Scanning() const noexcept { return scanning.load(); }
    // The scan stops at its next file or step; what it has not published stays as it was.
    void RequestStop() noexcept { stopRequested.store(true); }
    bool StopRequested() const noexcept { return stopRequested.load(); }
    // Waits at most the time for the scan to end; true when it is not running.
    bool WaitForEnd(int milliseconds);
    // Stops and joins the thread (the last interface of the process calls it).
    void StopAndJoin();

    // A copy of a list, taken under the lists' mutex.
    std::vector<std::string> Copy(ResourceList list) const;
    std::size_t Size(ResourceList list) const;

    // Every file below the folder (all levels, hidden ones too) whose name ends with the
    // suffix, in the order the file system gives; symbolic links to folders are not followed
    // and unreadable folders are passed over. False when stop rose before the walk ended.
    static bool Walk(const std::string& folder, std::string_view suffix, const std::atomic<bool>& stop,
                     std::vector<std::string>& out);

private:
    void Run(ResourceFolders folders, SampleBankReader reader);
    void Publish(ResourceList list, std::vector<std::string>&& files, bool append);
    std::vector<std::string>& List(ResourceList list) noexcept;
    const std::vector<std::string>& List(ResourceList list) const noexcept;

    mutable std::mutex listsLock;
    std::vector<std::string> lists[5];
    std::atomic<bool> started{false};
    std::atomic<bool> scanning{false};
    std::atomic<bool> stopRequested{false};
    std::mutex endLock; // with ended: WaitForEnd
    std::condition_variable endSignal;
    bool ended = false;
    std::thread thread;
};

// The folders of the loop list text ("Plugins/loops.txt"): one absolute file path per line
// ("\n" or "\r\n"); empty lines and lines that are not absolute paths are skipped. Each file's
// folder (up to its last "/", "/" for a file at the root) is collected once; a folder whose
// own containing folder is collected too is left out. Ascending code-point order.
std::vector<std::string> LoopFoldersFromText(std::string_view text);

// The same for the loop list of the user data folder; none when it is missing.
std::vector<std::string> LoadLoopFolders();

} // namespace ambrin
