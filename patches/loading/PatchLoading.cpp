// Patch loading: a name to a built-in patch or a patch file, the modules of the file made
// through the module factory, the module tree rebuilt, the grid handed to the audio thread.
// A file is read whole before anything of the running patch changes: one that cannot be read
// leaves that patch playing.

#include "patches/loading/InterfacePatches.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/core/LoadData.h"
#include "engine/grid/ModuleTree.h"
#include "engine/player/TidewellPlayer.h"
#include "formats/ByteBuffer.h"
#include "formats/FileTree.h"
#include "formats/MotherFileTree.h"
#include "formats/Notation.h"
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

namespace ambrin {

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

// How a module is named in the messages of a load.
std::string ModuleText(const std::string& name, int slot) { return "\"" + name + "\" in host " + std::to_string(slot); }

} // namespace

// What a load has to say: every line is logged as it is found and goes into the message.
struct InterfacePatches::LoadReport
{
    InterfacePatches& patches;
    std::vector<std::string> lines;

    void Add(const std::string& text)
    {
        patches.Log(text);
        lines.push_back(text);
    }
    // The message for the dialog: every line, in the order found.
    std::string Message() const
    {
        std::string joined;
        for (const std::string& line : lines)
            joined += (joined.empty() ? "" : "\n") + line;
        return joined;
    }
};

// A patch file read whole: its container, the module-file tree named inside its text, and
// every module entry with its parsed state, in the order of the text.
struct InterfacePatches::PatchFileContents : PatchTextVisitor
{
    struct Module
    {
        int slot;
        std::string name;
        std::unique_ptr<NotationNode> state;
    };

    void BeginPatch(const std::string& patchName) override { moduleFiles = container->OpenTree(patchName); }
    void ModuleEntry(int slot, const std::string& name, std::unique_ptr<NotationNode> state) override
    {
        modules.push_back({slot, name, std::move(state)});
    }
    void RefusedEntry(int slot, const std::string& name, const std::string& reason) override
    {
        if (reason == "Error parsing patch")
            refusals.push_back("Error parsing patch: " + ModuleText(name, slot) + " has no place");
        else
            refusals.push_back(ModuleText(name, slot) + " is not loaded: " + reason);
    }

    std::string path;
    std::shared_ptr<FileTree> container;
    std::shared_ptr<FileTree> moduleFiles;
    std::vector<Module> modules;
    std::vector<std::string> refusals;
};

void InterfacePatches::HandOverGrid(TidewellPlayer& player) { player.grid.PublishAndWait(); }

bool InterfacePatches::LoadPatch(const std::string& name, std::string& message)
{
    Log("Loading Patch: " + name);
    LoadReport report{*this, {}};
    enum class Kind
    {
        Default,
        Amp,
        Introduction,
        Small,
        PatchFile,
        PreviousPatch,
    };
    Kind kind = Kind::Default;
    std::string target;
    if (name.empty())
        kind = Kind::Default;
    else if (name == "UMBER AMP")
        kind = Kind::Amp;
    else if (name == "INTRODUCTION")
        kind = Kind::Introduction;
    else if (name == "VIRELO MINI" || name == "AMBRIN MINI" || name == "VIRELO HEX MINI")
        kind = Kind::Small;
    else
    {
        target = ResolveTarget(name);
        if (EndsWithIgnoringCase(target, ".opatch"))
            kind = Kind::PreviousPatch;
        else if (EndsWithIgnoringCase(target, ".patch"))
            kind = Kind::PatchFile;
        else
        {
            report.Add(target.empty() ? "Patch not found: " + name : "Not a patch: " + target);
            message = report.Message();
            return false;
        }
    }

    // Read before anything changes: what cannot be read leaves the running patch in place.
    std::unique_ptr<PatchFileContents> patchFile;
    std::unique_ptr<XmlElementNode> previous;
    if (kind == Kind::PatchFile)
    {
        patchFile = ReadPatchFile(target, report);
        if (patchFile == nullptr)
        {
            message = report.Message();
            return false;
        }
    }
    else if (kind == Kind::PreviousPatch)
    {
        previous = ReadPreviousPatch(target, report);
        if (previous == nullptr)
        {
            message = report.Message();
            return true;
        }
    }

    player.loading.exchange(true);
    Sleep(kPreviousLoadWaitMs);
    std::unique_lock<RecursivePriorityMutex> hold(player.playerLock);
    switch (kind)
    {
    case Kind::Default: ResetPatch({}); break;
    case Kind::Amp:
        Log("Loading Umber AMP patch");
        LoadAmpPatch();
        break;
    case Kind::Introduction: LoadIntroductionPatch(); break;
    case Kind::Small:
        Log("Loading MIDI MINI patch");
        LoadSmallPatch();
        break;
    case Kind::PatchFile: BuildPatchFile(*patchFile, report); break;
    case Kind::PreviousPatch: BuildPreviousPatch(target, *previous, report); break;
    }
    HandOverGrid(player);
    player.loading.exchange(false);
    hold.unlock();
    // Released with the lock let go: the parsed states are no longer needed.
    patchFile.reset();
    previous.reset();
    if (!report.lines.empty())
        message = report.Message();
    return true;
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
            const juce::String current = juce::String::fromUTF8(record->path.Get().c_str());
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

std::unique_ptr<XmlElementNode> InterfacePatches::ReadPreviousPatch(const std::string& path, LoadReport& report)
{
    Log("Load Patch: " + path);
    std::error_code ec;
    if (!fs::exists(path, ec) || fs::is_directory(path, ec))
    {
        report.Add(".opatch file not found");
        return nullptr;
    }
    auto root = std::make_unique<XmlElementNode>();
    if (const std::string error = previous_patch::ReadDocument(path, *root); !error.empty())
    {
        report.Add(".opatch file couldnt be read: " + error);
        return nullptr;
    }
    return root;
}

void InterfacePatches::BuildPreviousPatch(const std::string& path, const XmlElementNode& root, LoadReport& report)
{
    // Each module's failure is logged by the import as it happens; the dialog gets them all.
    std::string errors = importPreviousPatch ? importPreviousPatch(path, root)
                                             : std::string("Importing VIRELO 2 patches is not available yet.");
    if (CurrentPatchInfo* record = PatchRecord())
        record->path = path;
    if (errors.empty())
        report.Add("Importing VIRELO 2 patches is only partially working. Needs manual adjusting.");
    else
        report.lines.push_back(std::move(errors));
}

std::unique_ptr<InterfacePatches::PatchFileContents> InterfacePatches::ReadPatchFile(const std::string& path,
                                                                                     LoadReport& report)
{
    auto file = std::make_unique<PatchFileContents>();
    file->path = path;
    const std::string fileName = fs::path(path).filename().string();
    std::string error;
    file->container = OpenPatchContainer(path, error);
    if (file->container == nullptr)
    {
        report.Add(error);
        return nullptr;
    }
    const std::shared_ptr<FileTree> text = FindPatchText(*file->container, fileName);
    if (text == nullptr)
    {
        report.Add("Wrong patch format");
        return nullptr;
    }
    const ByteBuffer* bytes = text->Data();
    if (bytes == nullptr || bytes->length() == 0)
    {
        report.Add("Error reading patch");
        return nullptr;
    }
    std::string message;
    const bool read = ReadPatchText(*bytes, fileName, *file, message);
    for (const std::string& refusal : file->refusals)
        report.Add(refusal);
    if (!read)
    {
        if (!message.empty())
            report.Add(message);
        return nullptr;
    }
    return file;
}

void InterfacePatches::BuildPatchFile(PatchFileContents& file, LoadReport& report)
{
    ResetPatch(file.path);
    patchTree = file.container;
    moduleFiles = file.moduleFiles;

    ModuleTreeNode root;
    int chain = -1; // the current chain node's index among the root's children; -1 the root
    bool mixerSeen = false;
    for (const PatchFileContents::Module& module : file.modules)
    {
        // Shut-down waits for the load: the modules still to come are not created.
        if (juce::Thread::currentThreadShouldExit())
            break;
        LoadData state;
        state.stateTree = module.state.get();
        state.fileTree = moduleFiles.get();
        const std::string& name = module.name;
        if (!name.empty() && name != "None")
        {
            if (module.slot == kMidiControlHost)
                PluginManager::LoadPluginState(player.processorTable[kMidiControlHost].Get(), state);
            else if (const std::string error = CreateModule(module.slot, name, state, false); !error.empty())
                report.Add(ModuleText(name, module.slot) + ": " + error);
        }

        if (name == "Mixer" || (name == "Chain" && !mixerSeen))
        {
            root.InsertChild(static_cast<std::int32_t>(root.children.size()));
            chain = static_cast<int>(root.children.size()) - 1;
            mixerSeen = mixerSeen || name == "Mixer";
        }
        if (module.slot <= kLastChainSlot)
            if (const std::int32_t id = ModuleIdOf(module.slot); id != 0)
            {
                ModuleTreeNode& node = chain < 0 ? root : root.children[static_cast<std::size_t>(chain)];
                node.SetChild(static_cast<std::int32_t>(node.children.size()), id);
            }
    }

    player.moduleTree = std::move(root);
    std::error_code ec;
    fs::last_write_time(file.path, fs::file_time_type::clock::now(), ec);
}

} // namespace ambrin
