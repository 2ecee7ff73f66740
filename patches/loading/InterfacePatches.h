#pragma once

#include "patches/loading/PluginManager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ambrin {

class FileTree;
class ModuleAPI;
class TidewellEngine;
class TidewellPlayer;
struct CurrentPatchInfo;
struct LoadData;
struct ModuleTreeNode;
struct XmlElementNode;

// Module ids: every module registered in a slot takes the next value of a counter whose first
// value is 3333; ids are never reused. One counter serves the whole process.
class ModuleIdCounter
{
public:
    static constexpr std::int32_t kFirstId = 3333;

    std::int32_t Take() noexcept { return next.fetch_add(1); }
    std::int32_t Peek() const noexcept { return next.load(); }
    static ModuleIdCounter& Process() noexcept;

private:
    std::atomic<std::int32_t> next{kFirstId};
};

// The application interface's patch operations: the single door through which modules enter
// the player's host slots (CreateModule), the patches built in code (the default modules, the
// default, introduction, amp and small patches) and patch loading by name, step, index,
// "Recent" or path. The interface object owns one and forwards its operations to it; the
// patch commands run them on their threads.
//
// What it works on: the engine and its player (the engine's first actor), the main module API
// (whose current-patch record it writes and whose product record names the edition), and the
// interface's log.
//
// Threads: one caller at a time, never the audio thread: a command thread ("loadpatchthread",
// "clearpatchthread", "loadpluginthread") or the message thread at start-up. Loading holds the
// player lock throughout; the other operations take it (it is recursive) while they change
// slots, places and the tree. The audio thread never waits for it: it reads processor-table
// entries through their spin locks, module places through atomics, and the module tree only
// under a try-lock; replaced processors are retired, never destroyed on the audio thread.
class InterfacePatches
{
public:
    using LogFunction = std::function<void(const std::string& text)>;
    using SleepFunction = std::function<void(int milliseconds)>;
    // Builds a patch from a parsed previous-generation document (.opatch): error text.
    using PreviousPatchImport = std::function<std::string(const std::string& path, const XmlElementNode& root)>;

    // player is the engine's player (its first actor). log receives the progress lines (the
    // main API's log when empty).
    InterfacePatches(TidewellEngine& engine, TidewellPlayer& player, ModuleAPI& mainApi, LogFunction log = {});
    ~InterfacePatches();
    InterfacePatches(const InterfacePatches&) = delete;
    InterfacePatches& operator=(const InterfacePatches&) = delete;

    // Puts the module that name describes into host slot 0..99 with the saved state; returns
    // an error text, empty on success and when there is nothing to create. Name forms, the
    // first that matches decides (suffixes and ".exs/", ".sfz/" compared ignoring letter
    // case, prefixes exactly):
    //  - "<bank>.exs/<group>", "<bank>.sfz/<group>": the sample bank with the group as state;
    //  - a file ending in ".dylib" or ".so": a module library;
    //  - ".sfz" or ".exs": a sample bank; ".stereo": a bank of the resynthesis kind;
    //  - a skin of catalogue category 1;
    //  - "Backing:" + an absolute path, "Reverb:" + path, "Cabinet:" + path: built-in modules
    //    given the file (and the backing track's folder), registered under the whole name;
    //  - "<label> (<kind>_<seed>)" with non-zero numbers: the generated built-in of that kind
    //    and seed, registered under the label;
    //  - anything else: the catalogue's entry (category 0, then 1), else the name as a file.
    // "No host" for a slot outside 0..99; "MPE Guitar" changes nothing; an empty name empties
    // the slot. With resetSlot the slot, its grid row included, is cleared first. A module
    // registered in a place (slots 0..35) takes a fresh module id, its panel style and, unless
    // the form names it, the processor's name.
    std::string CreateModule(int slot, const std::string& name, const LoadData& state, bool resetSlot);

    // Creates "MIDI Control" in 32 and "Patch Settings" in 34 with empty states where the slot
    // holds no module (a patch that stays after a failed load keeps its own), logging "Loading
    // Patch Settings and MIDI Control" first when it creates either; failures are ignored.
    void LoadDefaultModules();
    // The edition's tracker module in slot 1: "Ambrin" (30), "Virelo HEX" (17), none (0),
    // "Virelo 3" (any other).
    void CreateTrackerModule(const LoadData& state);
    // Empties the tree, clears every slot but 32 with its grid row and renews the patch record
    // (name, next serial, rows 2); an empty name then builds the default patch.
    void ResetPatch(const std::string& name);
    // The introduction patch in the variant of the product name.
    void LoadIntroductionPatch();
    // Message thread, before the plug-in processor goes: closes every plug-in editor window.
    void ResetPlayerResources();

    // Builds the four-chain layout from a previous-generation document (.opatch) under the
    // player lock: the fixed modules, the mixer's levels, a transposer and a sustainer when
    // the old patch used them and the modules it named in their fixed slots, linked into the
    // module tree. Returns the errors met ("Could not parse .opatch file" without a root),
    // empty when every named module was created. The default importPreviousPatch.
    std::string ImportPreviousPatch(const std::string& name, const XmlElementNode* root);
    // Creates one imported module in the slot (replacing what it held) from its base-64
    // state text; nothing for an empty name or "Keyboard". A failure appends its error text
    // and ". " to errors and logs the module's name with its own error. Whether the module was
    // created.
    bool ImportModule(int slot, const std::string& moduleName, const std::string& stateText, std::string& errors);

    // Replaces the running patch (see the .cpp for the resolution of names). A patch file is
    // read whole first (its container, its text with every module's state, or the document of
    // an .opatch); when that fails nothing of the running patch changes: false for a .patch,
    // true for an .opatch (as the import reports), and the message says why. Otherwise the
    // reset, the modules and the tree follow under the player lock; a module that cannot be
    // made leaves its slot empty and loading goes on. True on success. Every problem is logged
    // as it is met and the message (written only when there is something to report) holds
    // them all, one per line, each module's with its name and host slot; a name that resolves
    // to no patch file says "Patch not found: " and the name.
    bool LoadPatch(const std::string& name, std::string& message);
    // The load command's work: LoadPatch, and after a failed load the default modules where
    // they are missing.
    bool LoadPatchOrDefaults(const std::string& name, std::string& message);

    // Publishes the edit grid and waits for the audio thread to take it: 10 ms, then up to ten
    // steps of 1 ms.
    static void HandOverGrid(TidewellPlayer& player);

    // The folder of this product's patches: "Patches/" + the product name in the user data
    // folder, created when missing; empty without a user data folder.
    std::string GetPatchesFolder() const;

    TidewellPlayer& Player() const noexcept { return player; }
    // The file tree of the patch loaded last; modules may keep pointers into it.
    const std::shared_ptr<FileTree>& LoadedPatchTree() const noexcept { return patchTree; }

    // Replaceable for tests and for the engine's factory once installed elsewhere.
    PluginManager::ModuleFactory factory = PluginManager::EngineModuleFactory();
    ModuleIdCounter* moduleIds = &ModuleIdCounter::Process();
    SleepFunction sleep; // the loader's waits; a real sleep when empty
    PreviousPatchImport importPreviousPatch;

private:
    struct LoadReport;
    struct PatchFileContents;

    void Log(const std::string& text);
    void Sleep(int milliseconds);
    // The module id a slot's place holds; 0 for none.
    std::int32_t ModuleIdOf(int slot) const;
    // A chain node of the modules in the slots (0 for an empty position).
    ModuleTreeNode ChainOf(std::initializer_list<int> slots) const;
    void InstallTree(ModuleTreeNode root);
    // The patch record for a new patch: name, next serial, rows 2.
    void RenewPatchRecord(const std::string& name);
    void ClearSlots();
    void BuildDefaultPatch(bool withLiveTracks);
    void LoadAmpPatch();
    void LoadSmallPatch();
    // The target file of a name that names no built-in patch; empty when there is none.
    std::string ResolveTarget(const std::string& name) const;
    // The document of an .opatch; null when it cannot be read (reported).
    std::unique_ptr<XmlElementNode> ReadPreviousPatch(const std::string& path, LoadReport& report);
    // Under the player lock: the import, and the patch record's path.
    void BuildPreviousPatch(const std::string& path, const XmlElementNode& root, LoadReport& report);
    // The container and text of a .patch read and parsed; null when they cannot be (reported).
    std::unique_ptr<PatchFileContents> ReadPatchFile(const std::string& path, LoadReport& report);
    // Under the player lock: the reset, every module, the tree and the file's time.
    void BuildPatchFile(PatchFileContents& file, LoadReport& report);
    CurrentPatchInfo* PatchRecord() const;
    std::int32_t EditionCode() const;
    std::string ProductName() const;

    TidewellEngine& engine;
    TidewellPlayer& player;
    ModuleAPI& api;
    LogFunction logFunction;
    std::shared_ptr<FileTree> patchTree;   // kept alive after a load
    std::shared_ptr<FileTree> moduleFiles; // the module-file tree inside it
};

} // namespace ambrin
