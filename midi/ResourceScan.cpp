/*
 * Fills the file lists once on a background thread, and separately turns a loop list text into
 * folders. Start claims the single run and launches Run, which walks one folder after another and
 * hands each finished walk to Publish; Copy and Size read under the same listsLock. Walk and Run
 * poll the stop flag between files and steps. The end is told through ended and endSignal under
 * endLock.
 */
#include "midi/ResourceScan.h"

#include "modules/instruments/banks/SampleBankImport.h"
#include "modules/instruments/banks/SampleBankPaths.h"
#include "modules/instruments/banks/SfzReader.h"
#include "platform/UserDataFolder.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

namespace ambrin {

namespace fs = std::filesystem;

SampleBankReader SampleBankReader::Program()
{
    SampleBankReader reader;
    // Inside this class the bare name finds the std::function member, so the free function needs
    // the ambrin:: prefix.
    reader.ParseSFZ = [](const std::string& path, SampleGroupList& groups) { ambrin::ParseSFZ(path, groups); };
    reader.ImportSampleBankWithLua = [](const std::string& path, SampleGroupList& groups) {
        std::vector<std::string> messages;
        return ambrin::ImportSampleBankWithLua(path, groups, messages);
    };
    reader.SampleBankFilesExist = [](const std::string& path) { return ambrin::SampleBankFilesExist(path); };
    return reader;
}

SampleBankReader& SampleBankReader::Installed()
{
    static SampleBankReader installed = Program();
    return installed;
}

ResourceScan::~ResourceScan() { StopAndJoin(); }

ResourceScan& ResourceScan::Process()
{
    static ResourceScan scan;
    return scan;
}

bool ResourceScan::Start(const ResourceFolders& folders, const SampleBankReader& reader)
{
    // The exchange lets only one of two simultaneous callers through. Nothing resets the flag, so
    // a second Start returns false even after the scan has ended.
    if (started.exchange(true))
        return false;
    // Set before the thread exists: set afterwards, it could overwrite the false a short scan has
    // already stored.
    scanning.store(true);
    thread = std::thread([this, folders, reader] { Run(folders, reader); });
    return true;
}

bool ResourceScan::WaitForEnd(int milliseconds)
{
    if (!started.load())
        return true;
    std::unique_lock hold(endLock);
    // The predicate is read under endLock, so a scan that ended earlier returns at once and a
    // spurious wake-up waits on. False means the time ran out.
    return endSignal.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return ended; });
}

void ResourceScan::StopAndJoin()
{
    // The flag goes up first, or join would wait for the whole scan.
    RequestStop();
    if (thread.joinable())
        thread.join();
}

// Takes no lock itself: Copy, Size and Publish hold listsLock around it.
std::vector<std::string>& ResourceScan::List(ResourceList list) noexcept { return lists[static_cast<int>(list)]; }

const std::vector<std::string>& ResourceScan::List(ResourceList list) const noexcept
{
    return lists[static_cast<int>(list)];
}

std::vector<std::string> ResourceScan::Copy(ResourceList list) const
{
    const std::lock_guard hold(listsLock);
    return List(list);
}

std::size_t ResourceScan::Size(ResourceList list) const
{
    const std::lock_guard hold(listsLock);
    return List(list).size();
}

void ResourceScan::Publish(ResourceList list, std::vector<std::string>&& files, bool append)
{
    const std::lock_guard hold(listsLock);
    std::vector<std::string>& target = List(list);
    if (append)
        target.insert(target.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    else
        target.swap(files);
}

bool ResourceScan::Walk(const std::string& folder, std::string_view suffix, const std::atomic<bool>& stop,
                        std::vector<std::string>& out)
{
    std::error_code error;
    // A folder that is unset or missing counts as a finished walk with no files, so the caller
    // publishes an empty list.
    if (folder.empty() || !fs::is_directory(folder, error))
        return !stop.load();
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error))
    {
        if (stop.load())
            return false;
        // A code of its own: a failed file test skips one entry, where a value in error would end
        // the loop.
        std::error_code statError;
        if (!it->is_regular_file(statError))
            continue;
        const std::string name = it->path().filename().string();
        // The size test keeps the subtraction from wrapping on short names. For "riff.wav" and
        // ".wav" the comparison starts at 8 - 4 = 4; case counts, so "riff.WAV" is left out.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(it->path().string());
    }
    return !stop.load();
}

void ResourceScan::Run(ResourceFolders folders, SampleBankReader reader)
{
    pthread_setname_np(pthread_self(), kThreadName);
    const auto walkInto = [this](ResourceList list, const std::string& folder, std::string_view suffix, bool append) {
        std::vector<std::string> found;
        if (!Walk(folder, suffix, stopRequested, found))
            return false;
        Publish(list, std::move(found), append);
        return true;
    };
    // A lambda, so that each early return still reaches the code below that reports the end.
    const auto step = [&]() {
        if (!walkInto(ResourceList::LuaScripts, folders.lua, ".lua", false))
            return;
        if (!folders.sampleBanks.empty() && !walkInto(ResourceList::SampleBanks, folders.sampleBanks, ".sfz", false))
            return;
        // Runs after the user's banks because that walk replaces the list, while these are
        // appended to it.
        for (const char* bank : kBuiltInBanks)
        {
            if (stopRequested.load())
                return;
            if (reader.SampleBankFilesExist && reader.SampleBankFilesExist(bank))
                Publish(ResourceList::SampleBanks, {bank}, true);
        }
        if (stopRequested.load())
            return;
        if (!folders.cabinets.empty() && !walkInto(ResourceList::Cabinets, folders.cabinets, ".wav", false))
            return;
        if (stopRequested.load())
            return;
        if (!folders.reverbs.empty() && !walkInto(ResourceList::Reverbs, folders.reverbs, ".wav", false))
            return;
        if (stopRequested.load() || folders.backingTracks.empty())
            return;
        if (walkInto(ResourceList::BackingTracks, folders.backingTracks, ".mp3", false) && !stopRequested.load())
            walkInto(ResourceList::BackingTracks, folders.backingTracks, ".wav", true);
    };
    step();
    // Cleared before ended is set, so a caller released by WaitForEnd already finds Scanning
    // false.
    scanning.store(false);
    {
        const std::lock_guard hold(endLock);
        ended = true;
    }
    endSignal.notify_all();
}

std::vector<std::string> LoopFoldersFromText(std::string_view text)
{
    std::set<std::string> folders;
    std::size_t start = 0;
    // A last line without a line break is read too: end becomes text.size(), and start then passes
    // it and ends the loop.
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '/')
        {
            const std::size_t slash = line.rfind('/');
            folders.emplace(slash == 0 ? std::string_view("/") : line.substr(0, slash));
        }
        start = end + 1;
    }
    std::vector<std::string> result;
    result.reserve(folders.size());
    // std::set orders by bytes, which for UTF-8 is code-point order.
    for (const std::string& folder : folders)
    {
        const std::size_t slash = folder.rfind('/');
        // Only the direct parent is looked up. With "/a", "/a/b" and "/a/c/d" collected, "/a/b" is
        // dropped, but "/a/c/d" stays because "/a/c" is not in the set. The parent of "/a" is "/",
        // and "/" itself has none.
        const std::string parent = slash == 0 ? (folder.size() > 1 ? "/" : "") : folder.substr(0, slash);
        if (parent.empty() || folders.count(parent) == 0)
            result.push_back(folder);
    }
    return result;
}

std::vector<std::string> LoadLoopFolders()
{
    const fs::path file = GetUserDataPath("Plugins/loops.txt");
    if (file.empty())
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return LoopFoldersFromText(text.str());
}

} // namespace ambrin
