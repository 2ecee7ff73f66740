// The patches built in code: the fixed modules every instance starts with, the edition's
// tracker, the default patch, the introduction patch and its variants, the amp patch and the
// small patch, and the reset that precedes every patch build.

#include "patches/loading/InterfacePatches.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/core/LoadData.h"
#include "engine/grid/ModuleTree.h"
#include "engine/player/TidewellPlayer.h"
#include "patches/loading/ModuleSlots.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace ambrin {

namespace {

// ClearSlots spares this slot, so the module survives every patch change and the builders below do
// not create it.
constexpr int kMidiControlHost = 32;
constexpr int kPatchSettingsHost = 34;
// Given to the record at every reset; a patch that wants another number has to set it afterwards.
constexpr int kDefaultRows = 2;
constexpr int kIntroductionRows = 1;
constexpr int kDeskRows = 7;
constexpr int kSmallPatchRows = 1;

// The patch record's serial: renewed at every reset, first value 1, shared by the process.
std::atomic<std::int32_t> patchSerial{1};

// An empty position of a chain.
constexpr int kEmpty = -1;

} // namespace

// Builds one chain, with id 0 holding an empty place open: {12, kEmpty, 14, 15} gives four
// children, the second of them 0. Ids are looked up during the call, so the modules have to be
// created first.
ModuleTreeNode InterfacePatches::ChainOf(std::initializer_list<int> slots) const
{
    ModuleTreeNode chain;
    for (int slot : slots)
        chain.SetChild(static_cast<std::int32_t>(chain.children.size()), slot == kEmpty ? 0 : ModuleIdOf(slot));
    return chain;
}

void InterfacePatches::InstallTree(ModuleTreeNode root)
{
    // Several callers already hold this lock, which works because the mutex is recursive. The tree
    // is built outside this function and only moved in here.
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
    player.moduleTree = std::move(root);
}

void InterfacePatches::RenewPatchRecord(const std::string& name)
{
    // Without a record nothing happens, and no serial is used up.
    if (CurrentPatchInfo* record = PatchRecord())
    {
        record->path = name;
        // fetch_add returns the value before the increment, so the first renewal gets 1 and two
        // threads cannot receive the same serial.
        record->serial = patchSerial.fetch_add(1);
        record->rows = kDefaultRows;
    }
}

void InterfacePatches::ClearSlots()
{
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
    // The tree goes before the modules, so it never names a module that has already been removed.
    // Both steps share one hold of the lock.
    player.moduleTree = ModuleTreeNode();
    for (int slot = 0; slot < TidewellPlayer::kTableSize; ++slot)
        if (slot != kMidiControlHost)
            ClearModuleSlot(player, slot, true);
}

void InterfacePatches::LoadDefaultModules()
{
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
    // Each host is tested separately and only a missing one is created. An existing module keeps
    // its state, and a repeated call does nothing.
    const bool midiControl = player.processorTable[kMidiControlHost].Get() == nullptr;
    const bool patchSettings = player.processorTable[kPatchSettingsHost].Get() == nullptr;
    if (!midiControl && !patchSettings)
        return;
    Log("Loading Patch Settings and MIDI Control");
    if (midiControl)
        CreateModule(kMidiControlHost, "MIDI Control", {}, false);
    if (patchSettings)
        CreateModule(kPatchSettingsHost, "Patch Settings", {}, false);
}

void InterfacePatches::CreateTrackerModule(const LoadData& state)
{
    // Edition 0 gets no module in slot 1. Every other code without a case of its own falls to the
    // default.
    switch (EditionCode())
    {
    case 0: return;
    case 17: CreateModule(1, "Virelo HEX", state, false); return;
    case 30: CreateModule(1, "Ambrin", state, false); return;
    default: CreateModule(1, "Virelo 3", state, false); return;
    }
}

// An empty name asks for the default patch. Any other name leaves the slots and the tree empty,
// with a fresh record, for the caller to fill.
void InterfacePatches::ResetPatch(const std::string& name)
{
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
    // Clearing comes first because the default patch is built into slots that are expected to be
    // empty.
    ClearSlots();
    RenewPatchRecord(name);
    if (name.empty())
        BuildDefaultPatch(false);
}

// The default patch, and with LiveTracks in the first three chains the desk layout.
void InterfacePatches::BuildDefaultPatch(bool withLiveTracks)
{
    // ClearSlots removes this module along with the others, so each patch has to create it again.
    CreateModule(34, "Patch Settings", {}, false);
    CreateTrackerModule({});
    for (int head : {5, 12, 19, 27})
        CreateModule(head, "Chain", {}, false);
    if (withLiveTracks)
        for (int slot : {6, 13, 20})
            CreateModule(slot, "LiveTrack", {}, false);
    CreateModule(33, "Keyboard", {}, false);
    CreateModule(14, "Dynamics", {}, false);
    CreateModule(15, "Sustain", {}, false);
    CreateModule(26, "Mixer", {}, false);
    CreateModule(31, "Reverb", {}, false);

    ModuleTreeNode root;
    // Child 0 of the root is the tracker's place; the chains follow it in order.
    root.SetChild(0, ModuleIdOf(1));
    if (withLiveTracks)
    {
        root.children.push_back(ChainOf({5, 6}));
        root.children.push_back(ChainOf({12, 13, 14, 15}));
        root.children.push_back(ChainOf({19, 20}));
    }
    else
    {
        root.children.push_back(ChainOf({5}));
        // The gap stands where the LiveTrack of slot 13 would be, so Dynamics and Sustain keep the
        // same positions in both layouts.
        root.children.push_back(ChainOf({12, kEmpty, 14, 15}));
        root.children.push_back(ChainOf({19}));
    }
    // A module's position is its slot minus the first slot of the chain: 31 - 26 = 5 for the
    // Reverb, hence three empty places for slots 28 to 30.
    root.children.push_back(ChainOf({26, 27, kEmpty, kEmpty, kEmpty, 31}));
    InstallTree(std::move(root));
}

void InterfacePatches::LoadIntroductionPatch()
{
    // Held over the whole build, so other holders of the lock see either the old patch or the
    // finished one. The nested calls take it again.
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
    Log("Loading Virelo INTRODUCTION patch");
    ResetPatch("INTRODUCTION");
    // Must follow ResetPatch, which puts the row count back to its default.
    if (CurrentPatchInfo* record = PatchRecord())
        record->rows = kIntroductionRows;
    CreateModule(33, "Keyboard", {}, false);
    CreateModule(34, "Patch Settings", {}, false);
    CreateTrackerModule({});

    const std::string product = ProductName();
    if (product == "Virelo Desk")
    {
        // The desk layout replaces everything built so far.
        ClearSlots();
        // The record is renewed directly because ResetPatch with an empty name would build the
        // default patch without LiveTracks. This path therefore uses two serials.
        RenewPatchRecord({});
        if (CurrentPatchInfo* record = PatchRecord())
            record->rows = kDeskRows;
        BuildDefaultPatch(true);
        return;
    }

    struct Variant
    {
        const char* product;
        std::vector<std::pair<int, const char*>> modules;
    };
    // The last entry has no product and serves as the fallback. The pointer below names it by
    // index, so a new variant must go before it and the index must be raised.
    static const Variant variants[] = {
        {"Brindlow", {{5, "Chain"}, {7, "All Notes"}, {8, "Viduvu"}}},
        {"Quenpler", {{5, "Chain"}, {7, "Lua"}, {8, "Quenpler"}}},
        {nullptr, {{5, "Chain"}, {7, "Transpose"}, {8, "Sustain"}, {10, "Test Synth"}, {11, "Poly Tuner"}}},
    };
    const Variant* variant = &variants[2];
    for (const Variant& v : variants)
        if (v.product != nullptr && product == v.product)
            variant = &v;
    for (const auto& [slot, module] : variant->modules)
        CreateModule(slot, module, {}, false);

    ModuleTreeNode root;
    root.SetChild(0, ModuleIdOf(1));
    // The same seven slots are listed for every variant, although none of them fills slot 6 or 9.
    root.children.push_back(ChainOf({5, 6, 7, 8, 9, 10, 11}));
    InstallTree(std::move(root));
}

void InterfacePatches::LoadAmpPatch()
{
    // The name is not empty, so this only clears. The row count is not changed afterwards and
    // stays at the default of 2.
    ResetPatch("UMBER AMP");
    // The tracker is named here directly and does not depend on the edition. The modules in slots
    // 3, 33 and 34 are created but belong to no chain.
    const std::pair<int, const char*> modules[] = {
        {1, "Virelo 3"}, {3, "Umber AMP"}, {33, "Keyboard"}, {34, "Patch Settings"}, {5, "Chain"},   {12, "Chain"},
        {19, "Chain"},   {27, "Chain"},    {14, "Bow MOD"},  {26, "Mixer"},          {31, "Reverb"},
    };
    for (const auto& [slot, module] : modules)
        CreateModule(slot, module, {}, false);
    // Row 26 is the slot of the Mixer, which the loop above has just created.
    player.grid.EditGrid().cells[26][0].StoreValue(0.70f);

    ModuleTreeNode root;
    root.SetChild(0, ModuleIdOf(1));
    root.children.push_back(ChainOf({5}));
    root.children.push_back(ChainOf({12, kEmpty, 14}));
    root.children.push_back(ChainOf({19}));
    root.children.push_back(ChainOf({26, 27, kEmpty, kEmpty, kEmpty, 31}));
    InstallTree(std::move(root));
}

void InterfacePatches::LoadSmallPatch()
{
    const std::int32_t edition = EditionCode();
    // The edition decides the name here and, separately, the tracker below; edition 0 takes the
    // last name but gets no tracker.
    ResetPatch(edition == 17 ? "VIRELO HEX MINI" : edition == 30 ? "AMBRIN MINI" : "VIRELO MINI");
    if (CurrentPatchInfo* record = PatchRecord())
        record->rows = kSmallPatchRows;
    CreateTrackerModule({});
    const std::pair<int, const char*> modules[] = {
        {33, "Keyboard"}, {34, "Patch Settings"}, {5, "Chain"}, {6, "Dynamics"}, {11, "MIDI Output"},
    };
    for (const auto& [slot, module] : modules)
        CreateModule(slot, module, {}, false);

    ModuleTreeNode root;
    root.SetChild(0, ModuleIdOf(1));
    // Four empty places put slot 11 at position 6, again its distance from the head in slot 5.
    root.children.push_back(ChainOf({5, 6, kEmpty, kEmpty, kEmpty, kEmpty, 11}));
    InstallTree(std::move(root));
}

void InterfacePatches::ResetPlayerResources() { PluginManager::CloseAllPluginWindows(player); }

} // namespace ambrin
