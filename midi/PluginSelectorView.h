#pragma once

#include "engine/api/ModuleAPI.h"
#include "engine/grid/ModuleTree.h"
#include "midi/ResourceScan.h"
#include "ui/views/ListView.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ambrin {

class RenderLoop;

// One row of a column of the slot-content browser.
struct SelectorEntry
{
    std::string label; // leading "!" only steer sorting and are not drawn
    // Empty, "SCAN", a plug-in's file or identifier, a group name or an absolute path.
    std::string value;
    std::int32_t lines = 1;
    std::int32_t font = 0; // 1 headings, spacers and groups; 0 items

    bool operator==(const SelectorEntry&) const = default;

    static SelectorEntry Heading(std::string text) { return {std::move(text), {}, 1, 1}; }
    static SelectorEntry Spacer() { return {{}, {}, 1, 1}; }
    static SelectorEntry Item(std::string text, std::string what) { return {std::move(text), std::move(what), 1, 0}; }
};

// The page that fills one position of a chain: column 0 the categories and loadable items the
// opener puts there, column 1 the chosen category, column 2 a chosen folder, bank or group.
// Choosing an item queues the load for the position and closes the page; a category or folder
// fills the next column. The position is held as (chain head, index) and found in the module
// tree only under the player lock, so a patch load while the page is open cannot leave it
// with a freed node.
//
// The first browser of the process starts the resource scan (its ResourceScan outlives every
// browser); while that browser's own scan runs it shows no scanned item. Its destruction asks
// the scan to stop and waits for it at most kScanWait milliseconds.
//
// Threads: the sprite server's (construction, frames, clicks); the scan runs on its own.
class PluginSelectorView : public ListView
{
public:
    static constexpr int kScanWait = 10000;
    // Rows a folder listing takes at most; the listing runs on the interface's thread.
    static constexpr std::size_t kMaxFolderRows = 5000;
    static constexpr const char* kSamplerInstrumentFolders[] = {
        "/Library/Application Support/GarageBand/Instrument Library/Sampler/Sampler Instruments",
        "/Library/Application Support/Logic/Sampler Instruments"};

    // The category names a click opens.
    static constexpr const char* kInstruments = "INSTRUMENTS";
    static constexpr const char* kEffects = "EFFECTS";
    static constexpr const char* kMidiMachines = "MIDI MACHINES";
    static constexpr const char* kUmberAmp = "UMBER AMP";
    static constexpr const char* kControllers = "CONTROLLERS";
    static constexpr const char* kMods = "MODS";
    static constexpr const char* kLua = "LUA";
    static constexpr const char* kSampler = "SAMPLER";
    static constexpr const char* kLoops = "LOOPS";
    static constexpr const char* kCabinets = "CABINET IR";
    static constexpr const char* kReverbs = "REVERBS";
    static constexpr const char* kBackingTracks = "BACKING TRACKS";
    static constexpr const char* kRemove = "REMOVE PLUGIN";

    // api: the chain head's module API. The position's node is made when it is missing.
    PluginSelectorView(ModuleAPI* api, RenderLoop* renderLoop, ChainPosition position,
                       ResourceScan& scan = ResourceScan::Process());
    ~PluginSelectorView() override;

    bool DrawItem(SecretTexture* texture, int index, int column) override;
    bool ItemClicked(int index, int column) override;
    bool ItemSelected(int index, int column) override;
    int ItemCount(int column) override;

    // True while the scan this browser started runs.
    bool OwnScanRunning() const noexcept;
    // Sorts rows by the bytes of their labels (a prefix first).
    static void SortByLabel(std::vector<SelectorEntry>& rows);

    ModuleAPI* api; // not owned
    RenderLoop* renderLoop;
    ChainPosition position;
    std::int32_t columnKind = 2; // plug-in list kind of rows of columns 1 and 2
    std::int32_t rootKind = 2;   // of rows of column 0
    std::vector<SelectorEntry> columns[3];
    std::string category;
    // Where the sampler instruments of the other platform's libraries would lie.
    std::vector<std::string> samplerFolders{std::begin(kSamplerInstrumentFolders), std::end(kSamplerInstrumentFolders)};

protected:
    // The plug-in list of a kind; an empty one without an API.
    std::vector<PluginListEntry> Plugins(int kind) const;
    ResourceScan& Scan() const noexcept { return scan; }

private:
    bool OpenCategory(const std::string& label);
    void FillGroups(int kind);
    void FillFiles(ResourceList list, const char* scanHeading, bool withExtension);
    void AppendNotice(const char* message);
    void ListFolder(const std::string& folder, bool recursive);
    void ListBankGroups(const std::string& bank);
    bool ChooseItem(const SelectorEntry& row, int column);
    void Load(const std::string& name);

    ResourceScan& scan;
    bool startedScan = false;
};

// The general form: categories, the file categories and the MIDI machines.
class HeaderPluginSelectorView : public PluginSelectorView
{
public:
    using PluginSelectorView::PluginSelectorView;
    // Writes column 0.
    void FillOpeningList();
};

// The form for the amp chain's positions: the amp modules and effects.
class TonalPluginSelectorView : public PluginSelectorView
{
public:
    using PluginSelectorView::PluginSelectorView;
    // Writes column 0 and sets the kinds to 3.
    void FillOpeningList();
};

} // namespace ambrin
