// Patch loading: a name to a built-in patch or a patch file, the modules of the file made
// through the module factory, the module tree rebuilt, the grid handed to the audio thread.

#include "patches/loading/InterfacePatches.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/core/LoadData.h"
#include "engine/grid/ModuleTree.h"
#include "engine/player/TidewellPlayer.h"
#include "formats/ByteBuffer.h"
#include "formats/FileTree.h"
#include "formats/MotherFileTree.h"
#include "formats/PatchText.h"
#include "formats/TextCase.h"
#include "patches/loading/PreviousPatchReading.h"
#include "platform/UserDataFolder.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLastChainSlot = 31;
constexpr int kMidiControlHost = 32;
constexpr int kPreviousLoadWaitMs = 50;

bool IsAllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The decimal value at the start of text after an optional sign, saturated to the int32
// range; 0 without digits.
std::int64_t ClampedDecimal(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), INT_MAX);
    return negative ? -value : value;
}

// Every file and folder named "*.patch" below folder, sorted by full path with letter case
// ignored (hidden names left out), as full paths.
std::vector<std::string> ListPatches(const std::string& folder)
{
    std::vector<std::string> names;
    if (folder.empty())
        return names;
    const MotherFileTree tree{fs::path(folder), std::string()};
    tree.List(names, true, "*.patch");
    for (std::string& n : names)
        n = (fs::path(folder) / n).string();
    return names;
}

// A file's modification time in milliseconds of the system clock; empty when it cannot be
// read.
std::optional<std::int64_t> ModificationMs(const std::string& path)
{
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    using namespace std::chrono;
    return floor<milliseconds>(file_clock::to_sys(t)).time_since_epoch().count();
}

} // namespace

void InterfacePatches::HandOverGrid(TidewellPlayer& player) { player.grid.PublishAndWait(); }

bool InterfacePatches::LoadPatch(const std::string& name, std::string& message)
{
    Log("Loading Patch: " + name);
    player.loading.exchange(true);
    Sleep(kPreviousLoadWaitMs);
    std::unique_lock<RecursivePriorityMutex> hold(player.playerLock);

    bool result = false;
    if (name.empty())
    {
        ResetPatch({});
        result = true;
    }
    else if (name == "UMBER AMP")
    {
        Log("Loading Umber AMP patch");
        LoadAmpPatch();
        result = true;
    }
    else if (name == "INTRODUCTION")
    {
        LoadIntroductionPatch();
        result = true;
    }
    else if (name == "VIRELO MINI" || name == "AMBRIN MINI" || name == "VIRELO HEX MINI")
    {
        Log("Loading MIDI MINI patch");
        LoadSmallPatch();
        result = true;
    }
    else if (const std::string target = ResolveTarget(name); !target.empty())
    {
        if (EndsWithIgnoringCase(target, ".opatch"))
            result = LoadPreviousPatch(target, message);
        else if (EndsWithIgnoringCase(target, ".patch"))
            result = LoadPatchFile(target, message);
    }

    HandOverGrid(player);
    player.loading.exchange(false);
    hold.unlock();
    return result;
}

bool InterfacePatches::LoadPatchOrDefaults(const std::string& name, std::string& message)
{
    if (LoadPatch(name, message))
        return true;
    LoadDefaultModules();
    return false;
}

std::string InterfacePatches::ResolveTarget(const std::string& name) const
{
    const std::string folder = GetPatchesFolder();
    if (name == "Recent")
    {
        std::string latest;
        std::optional<std::int64_t> latestMs;
        std::error_code ec;
        for (const std::string& path : ListPatches(folder))
            if (fs::is_regular_file(path, ec))
                if (const auto ms = ModificationMs(path); ms && (!latestMs || *ms > *latestMs))
                {
                    latest = path;
                    latestMs = ms;
                }
        return latest;
    }
    if (name[0] == '+' || name[0] == '-' || IsAllDigits(name))
    {
        const std::vector<std::string> patches = ListPatches(folder);
        const auto n = static_cast<std::int64_t>(patches.size());
        if (n == 0)
            return {};
        const std::int64_t v = ClampedDecimal(name);
        if (IsAllDigits(name))
            return v < n ? patches[static_cast<std::size_t>(v)] : std::string();
        std::int64_t h = -1;
        if (const CurrentPatchInfo* record = PatchRecord())
        {
            const juce::String current = juce::String::fromUTF8(record->path.c_str());
            for (std::int64_t i = 0; i < n; ++i)
                if (juce::String::fromUTF8(patches[static_cast<std::size_t>(i)].c_str()).equalsIgnoreCase(current))
                {
                    h = i;
                    break;
                }
        }
        // A true modulo: the target stays in the list for any step.
        return patches[static_cast<std::size_t>((((v + h) % n) + n) % n)];
    }
    fs::path path(name);
    if (!name.empty() && name[0] == '~')
        path = HomeFolder() / name.substr(name.size() > 1 && name[1] == '/' ? 2 : 1);
    else if (!path.is_absolute())
    {
        if (folder.empty())
            return {};
        path = fs::path(folder) / name;
    }
    std::error_code ec;
    return fs::exists(path, ec) ? path.string() : std::string();
}

bool InterfacePatches::LoadPreviousPatch(const std::string& path, std::string& message)
{
    Log("Load Patch: " + path);
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    if (!file.existsAsFile())
        message = ".opatch file not found";
    else if (const std::unique_ptr<juce::XmlElement> root = previous_patch::ReadDocument(file); root == nullptr)
        message = ".opatch file couldnt be read";
    else
    {
        if (CurrentPatchInfo* record = PatchRecord())
            record->path = path;
        message = importPreviousPatch ? importPreviousPatch(path, *root)
                                      : std::string("Importing VIRELO 2 patches is not available yet.");
        if (message.empty())
            message = "Importing VIRELO 2 patches is only partially working. Needs manual adjusting.";
    }
    return true;
}

// The entries of a patch text turned into modules and the module tree.
struct InterfacePatches::EntryLoader : PatchTextVisitor
{
    EntryLoader(InterfacePatches& p, FileTree& container, std::string& m) : patches(p), patchTree(container), message(m)
    {
    }

    void BeginPatch(const std::string& patchName) override { moduleFiles = patchTree.OpenTree(patchName); }

    void ModuleEntry(int slot, const std::string& name, NotationNode* tree) override
    {
        TidewellPlayer& player = patches.player;
        LoadData state;
        state.stateTree = tree;
        state.fileTree = moduleFiles.get();
        // Shut-down waits for the load: the modules still to come are not created.
        if (juce::Thread::currentThreadShouldExit())
            return;
        if (!name.empty() && name != "None")
        {
            if (slot == kMidiControlHost)
                PluginManager::LoadPluginState(player.processorTable[kMidiControlHost].Get(), state);
            else if (const std::string error = patches.CreateModule(slot, name, state, false); !error.empty())
                message = error;
        }

        if (name == "Mixer" || (name == "Chain" && !mixerSeen))
        {
            root.InsertChild(static_cast<std::int32_t>(root.children.size()));
            chain = static_cast<int>(root.children.size()) - 1;
            mixerSeen = mixerSeen || name == "Mixer";
        }
        if (slot <= kLastChainSlot)
            if (const std::int32_t id = patches.ModuleIdOf(slot); id != 0)
            {
                ModuleTreeNode& node = chain < 0 ? root : root.children[static_cast<std::size_t>(chain)];
                node.SetChild(static_cast<std::int32_t>(node.children.size()), id);
            }
    }

    InterfacePatches& patches;
    FileTree& patchTree;
    std::string& message;
    std::shared_ptr<FileTree> moduleFiles;
    ModuleTreeNode root;
    int chain = -1; // the current chain node's index among the root's children; -1 the root
    bool mixerSeen = false;
};

bool InterfacePatches::LoadPatchFile(const std::string& path, std::string& message)
{
    ResetPatch(path);
    const std::string fileName = fs::path(path).filename().string();
    std::shared_ptr<FileTree> container = OpenPatchContainer(path);
    if (container == nullptr)
        return false;
    patchTree = container;
    moduleFiles.reset();

    const std::shared_ptr<FileTree> text = FindPatchText(*container, fileName);
    if (text == nullptr)
    {
        message = "Wrong patch format";
        return false;
    }
    const ByteBuffer* bytes = text->Data();
    if (bytes == nullptr || bytes->length() == 0)
    {
        message = "Error reading patch";
        return false;
    }

    EntryLoader loader(*this, *container, message);
    const bool read = ReadPatchText(*bytes, fileName, loader, message);
    moduleFiles = loader.moduleFiles;
    if (!read)
        return false;

    player.moduleTree = std::move(loader.root);
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    return true;
}
