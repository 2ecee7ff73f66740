#pragma once

// What the rack tests share: a main API over a patch of the test's own (module places, tree,
// current patch, player lock, drag record) that records moves and seeks; panels that stand in
// for module views and register control regions; and pages that make them.
#include "engine/api/ProductInfo.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/grid/ModuleTree.h"
#include "engine/processors/ProcessorTable.h"
#include "formats/MotherFileTree.h"
#include "tests/engine/ModuleTestSupport.h"
#include "ui/PageFactory.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"
#include "ui/views/View.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ambrin {

namespace racktest {

// A module's place as a layouter reads it.
struct Place
{
    std::int32_t id;
    std::int32_t host;
    std::string name;
    float width;
    std::uint32_t colour = 0xFF000000u;
};

class RackAPI : public ambrin::test::FakeMainAPI
{
public:
    struct Move
    {
        int id;
        ChainPosition position;
        int type;
    };

    RackAPI() { patch.rows = 1; }

    void AddPlace(const Place& p)
    {
        ModuleSlotRecord& r = places[p.host];
        r.moduleId = p.id;
        r.processorIndex = p.host;
        r.name = p.name;
        r.panelStyle.width = p.width;
        r.panelStyle.colour = p.colour;
    }

    ModuleSlotRecord* FindModuleSlotRecord(int id) override
    {
        for (ModuleSlotRecord& r : places)
            if (id != 0 && r.moduleId.load() == id)
                return &r;
        return nullptr;
    }
    ModuleSlotRecord* GetModuleSlotRecord(int index) override
    {
        return index >= 0 && index < 36 ? &places[index] : nullptr;
    }
    void ListModuleSlots(std::map<std::uint32_t, ModuleSlotRecord*>& out) override
    {
        for (ModuleSlotRecord& r : places)
            if (r.moduleId.load() != 0)
                out[static_cast<std::uint32_t>(r.moduleId.load())] = &r;
    }
    ModuleTreeNode* GetModuleTree() override { return &tree; }
    CurrentPatchInfo* GetCurrentPatch() override { return &patch; }
    RecursivePriorityMutex* GetPlayerLock() override { return &playerLock; }
    void MovePluginTo(int id, ChainPosition position, int type) override { moves.push_back({id, position, type}); }
    void Seek(bool enabled, double seconds) override { seeks.emplace_back(enabled, seconds); }
    void SetInputRecord(int tag, const SpriteEntry& record) override
    {
        dragTag = tag;
        dragPicture = record;
    }
    bool GetInputRecord(int* tag, SpriteEntry* record) override
    {
        if (dragTag == 0)
            return false;
        *tag = dragTag;
        *record = dragPicture;
        return true;
    }
    bool PublishGrid() override
    {
        ++publishes;
        return FakeMainAPI::PublishGrid();
    }
    bool GetAudioSettings(int* sampleRate, int* blockSize, int* hostBlockSize, int* bufferedSamples) override
    {
        *sampleRate = rate;
        *blockSize = 256;
        if (hostBlockSize != nullptr)
            *hostBlockSize = hostBlock;
        if (bufferedSamples != nullptr)
            *bufferedSamples = backlog;
        return true;
    }

    ModuleSlotRecord places[36];
    ModuleTreeNode tree;
    CurrentPatchInfo patch;
    RecursivePriorityMutex playerLock;
    std::vector<Move> moves;
    std::vector<std::pair<bool, double>> seeks;
    int dragTag = 0;
    SpriteEntry dragPicture;
    int publishes = 0;
    int rate = 48000;
    int hostBlock = 128;
    int backlog = 0;
};

// The same over the product's patches folder in the user data folder (XDG_DATA_HOME).
class PatchesFolderAPI : public RackAPI
{
public:
    FileTree* OpenPatchesTree() override
    {
        const MotherFileTree root;
        return new MotherFileTree(root.Root(), "Patches/Ambrin");
    }
};

// A module panel stand-in: draws one sprite over its placement and registers the control
// regions the test gives it, in fractions of the placement.
class PanelProbe : public View
{
public:
    struct Region
    {
        std::int32_t slot;
        std::int32_t kind;
        float x, y, w, h;
    };

    PanelProbe(ModuleAPI* owner, std::int32_t host_) : View(owner), host(host_) {}

    bool Draw(const SpriteEntry& parent, InputSnapshot&, const KeyPressList&) override
    {
        ++frames;
        placements.push_back(parent);
        SpriteEntry s = parent;
        GetAPI()->AddColouredSprite(s);
        for (const Region& r : regions)
        {
            ControlRegion region;
            region.host = host;
            region.slot = r.slot;
            region.kind = r.kind;
            region.rectangle = PlaceSprite(r.x, r.y, r.w, r.h, 0, parent);
            GetAPI()->AddControlRegion(region);
        }
        return true;
    }

    std::int32_t host;
    int frames = 0;
    std::vector<SpriteEntry> placements;
    std::vector<Region> regions;
};

// Makes a PanelProbe per plug-in view asked for and keeps track of them (not owned).
class ProbeMaker
{
public:
    explicit ProbeMaker(ModuleAPI& owner_) : owner(owner_) {}

    View* Make(std::int32_t type, std::int32_t host)
    {
        asked.emplace_back(type, host);
        if (type != 3)
            return nullptr;
        auto* probe = new PanelProbe(&owner, host);
        const auto wanted = regions.find(host);
        if (wanted != regions.end())
            probe->regions = wanted->second;
        made[host].push_back(probe);
        return probe;
    }

    PanelProbe* Last(std::int32_t host) { return made[host].empty() ? nullptr : made[host].back(); }

    ModuleAPI& owner;
    std::vector<std::pair<int, int>> asked;
    std::map<std::int32_t, std::vector<PanelProbe*>> made;
    std::map<std::int32_t, std::vector<PanelProbe::Region>> regions; // per host, for panels still to make
};

class ProbeLoop : public RenderLoop
{
public:
    explicit ProbeLoop(ModuleAPI& owner) : maker(owner) {}
    View* CreateView(std::int32_t type, std::int32_t index) override { return maker.Make(type, index); }
    ProbeMaker maker;
};

class ProbePages : public PageFactory
{
public:
    explicit ProbePages(ModuleAPI& owner) : maker(owner) {}
    View* MakeRackPage() override { return nullptr; }
    View* MakeAgreementPage() override { return nullptr; }
    View* MakePreferencesPage() override { return nullptr; }
    View* MakePluginView(std::int32_t index, bool flag) override { return maker.Make(flag ? 4 : 3, index); }
    View* MakeAudioDevicesPage() override
    {
        ++audioDevicePages;
        return audioDevicesProbe ? new PanelProbe(&maker.owner, -5) : nullptr;
    }
    View* MakeFileSelector(const std::string&) override { return nullptr; }
    ProbeMaker maker;
    bool audioDevicesProbe = false;
    int audioDevicePages = 0;
};

// A chain node holding modules (ids) in order; 0 makes an empty position.
inline ModuleTreeNode Chain(std::initializer_list<std::int32_t> ids)
{
    ModuleTreeNode chain;
    for (const std::int32_t id : ids)
        chain.children.emplace_back(id);
    return chain;
}

// Chains of one module each, of the given widths, with ids 1, 2, ... on hosts 6, 7, ...
inline void AddChainsOfWidths(RackAPI& api, std::initializer_list<float> widths)
{
    int id = 1;
    for (const float w : widths)
    {
        std::string name = "M"; // built in pieces: g++ 12 misreads "M" + std::string as overlapping
        name += std::to_string(id);
        api.AddPlace({id, 5 + id, name, w});
        api.tree.children.push_back(Chain({id}));
        ++id;
    }
}

} // namespace racktest

} // namespace ambrin
