#pragma once

// A main module API with a module tree, module places and plug-in lists, for the chain head
// and the slot-content browser; and a resource scan helper over a temporary folder.

#include "engine/grid/ModuleTree.h"
#include "engine/processors/ProcessorTable.h"
#include "midi/ResourceScan.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin::test {

class ChainTestAPI : public FakeMainAPI
{
public:
    static constexpr int kPlaces = 36;

    std::vector<PluginListEntry> ListPlugins(int kind) override
    {
        const auto it = plugins.find(kind);
        return it != plugins.end() ? it->second : std::vector<PluginListEntry>{};
    }
    void LoadPluginAt(ChainPosition position, int type, const std::string& name) override
    {
        loads.emplace_back(position.chainHeadId, position.index, type, name);
    }
    void MovePluginTo(int moduleId, ChainPosition position, int type) override
    {
        moves.emplace_back(moduleId, position.chainHeadId, position.index, type);
    }
    ModuleTreeNode* GetModuleTree() override { return &tree; }
    ModuleSlotRecord* FindModuleSlotRecord(int moduleId) override
    {
        for (ModuleSlotRecord& place : places)
            if (moduleId != 0 && place.moduleId.load() == moduleId)
                return &place;
        return nullptr;
    }
    ModuleSlotRecord* GetModuleSlotRecord(int index) override
    {
        return index >= 0 && index < kPlaces ? &places[index] : nullptr;
    }
    bool IsModuleBypassed(int tableIndex) override { return bypassed.count(tableIndex) != 0; }
    void SetInputRecord(int tag, const SpriteEntry& record) override { dragRecords.emplace_back(tag, record); }
    bool IsKnownFileType(const std::string& name) override
    {
        const std::size_t dot = name.rfind('.');
        return dot != std::string::npos && knownExtensions.count(name.substr(dot)) != 0;
    }
    std::string LookupText(const std::string& key) override
    {
        const auto it = texts.find(key);
        return it != texts.end() ? it->second : std::string();
    }

    // Puts a module into a place: id, name and its processor-table index.
    void Place(int host, std::int32_t id, const char* name)
    {
        places[host].moduleId.store(id);
        places[host].processorIndex.store(host);
        places[host].name = juce::String::fromUTF8(name);
    }

    ModuleTreeNode tree;
    ModuleSlotRecord places[kPlaces];
    std::map<int, std::vector<PluginListEntry>> plugins;
    std::set<int> bypassed;
    std::set<std::string> knownExtensions;
    std::map<std::string, std::string> texts;
    std::vector<std::tuple<int, int, int, std::string>> loads; // chain head, index, type, name
    std::vector<std::tuple<int, int, int, int>> moves;
    std::vector<std::pair<int, SpriteEntry>> dragRecords;
};

// A temporary folder to fill with files.
class ResourceTree
{
public:
    ResourceTree() : path(folder.path()) {}

    // Writes a file (making its folders) and returns its full path.
    std::string Write(const std::string& relative, const std::string& text = "x") const
    {
        const std::filesystem::path file = path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }
    std::string Folder(const std::string& relative) const
    {
        const std::filesystem::path folderPath = path / relative;
        std::filesystem::create_directories(folderPath);
        return folderPath.string();
    }

    TemporaryFolder folder;
    std::filesystem::path path;
};

// Swaps the process's sample-bank reader for the test's and puts the program's back.
class ReaderSwap
{
public:
    explicit ReaderSwap(SampleBankReader fake) : saved(SampleBankReader::Installed())
    {
        SampleBankReader::Installed() = std::move(fake);
    }
    ~ReaderSwap() { SampleBankReader::Installed() = saved; }
    ReaderSwap(const ReaderSwap&) = delete;
    ReaderSwap& operator=(const ReaderSwap&) = delete;

private:
    SampleBankReader saved;
};

// A reader that finds no bank complete and reads nothing.
inline SampleBankReader EmptyReader()
{
    SampleBankReader reader;
    reader.ParseSFZ = [](const std::string&, SampleGroupList&) {};
    reader.ImportSampleBankWithLua = [](const std::string&, SampleGroupList&) { return false; };
    reader.SampleBankFilesExist = [](const std::string&) { return false; };
    return reader;
}

} // namespace ambrin::test
