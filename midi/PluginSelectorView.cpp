/*
 * Fills three columns of rows from the module API's plug-in lists and the resource scan's file
 * lists, and turns a picked row into a load request for one chain position. FillOpeningList writes
 * column 0, OpenCategory column 1, and ListFolder, ListBankGroups or ChooseItem column 2.
 * ItemClicked decides which of them a click reaches and returns true when it went on to fill a
 * column. The members category and columnKind carry the choice made in one column over to the
 * next: ChooseItem uses them to look up the row and to form the name it loads.
 */
#include "midi/PluginSelectorView.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "platform/UserDataFolder.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace ambrin {

namespace fs = std::filesystem;

namespace {

constexpr int kLoadType = 6;
constexpr const char* kScanValue = "SCAN";
constexpr const char* kStillScanning = "Still scanning... reduce the amount of files in the folder";
// ChooseItem compares these with a plug-in's file or identifier, not with the label that is drawn.
constexpr const char* kFirstSlotOnly[] = {"Umber Expressor", "Umber Harmonic EQ"};

bool StartsWith(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A leading "~" counts as absolute although Expanded has yet to replace it. This test is how file
// paths are told apart from the other kinds of row value.
bool IsAbsolute(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '~'); }

// A leading "~" is the home folder.
fs::path Expanded(const std::string& path)
{
    // "~/Loops" loses two characters and becomes Loops below the home folder; "~" alone loses one
    // and leaves an empty rest. The slash has to go as well, because appending a path that starts
    // with "/" would replace the home folder instead of extending it.
    if (!path.empty() && path[0] == '~')
        return HomeFolder() / path.substr(path.size() > 1 && path[1] == '/' ? 2 : 1);
    return fs::path(path);
}

// "/a/Hall.wav" gives "Hall.wav" with the extension and "Hall" without it; only the last extension
// is cut off.
std::string FileName(const std::string& path, bool withExtension)
{
    const fs::path p(path);
    return (withExtension ? p.filename() : p.stem()).string();
}

// The texts of the categories a click opens, in the table's order.
constexpr const char* kCategories[] = {
    PluginSelectorView::kInstruments, PluginSelectorView::kEffects,     PluginSelectorView::kMidiMachines,
    PluginSelectorView::kUmberAmp,    PluginSelectorView::kControllers, PluginSelectorView::kMods,
    PluginSelectorView::kLua,         PluginSelectorView::kSampler,     PluginSelectorView::kLoops,
    PluginSelectorView::kCabinets,    PluginSelectorView::kReverbs,     PluginSelectorView::kBackingTracks};

bool IsCategory(const std::string& label)
{
    return std::any_of(std::begin(kCategories), std::end(kCategories), [&](const char* name) { return label == name; });
}

} // namespace

PluginSelectorView::PluginSelectorView(ModuleAPI* api_, RenderLoop* renderLoop_, ChainPosition position_,
                                       ResourceScan& scan_)
    : ListView(api_, 3), api(api_), renderLoop(renderLoop_), position(position_), scan(scan_)
{
    // The page's own context reaches the same services and lives as long as the page, which
    // may outlast the chain head that opened it.
    if (GetAPI() != nullptr)
        api = GetAPI();
    // The chain head opens the page under its processor's lock, which comes after the player
    // lock: only a free lock is taken. When it is busy the load command makes the position.
    if (api != nullptr)
        if (ModuleTreeNode* tree = api->GetModuleTree())
        {
            RecursivePriorityMutex* lock = api->GetPlayerLock();
            std::unique_lock<RecursivePriorityMutex> hold;
            if (lock != nullptr)
                hold = std::unique_lock(*lock, std::try_to_lock);
            // The search goes ahead with the lock held or when there is none to hold; hold gives
            // the lock back at the end of this block.
            if (lock == nullptr || hold.owns_lock())
                FindChainPosition(*tree, position, true);
        }
    // A later browser finds the scan started and keeps startedScan false, so it shows what the
    // scan has at that moment and its destruction does not stop the scan.
    if (!scan.Started())
    {
        ResourceFolders folders;
        folders.lua = GetUserDataPath("Lua").string();
        if (api != nullptr)
        {
            // Without an API only the Lua folder is filled in, since the other paths are looked up
            // through it.
            folders.sampleBanks = api->LookupText("samplebanks");
            folders.cabinets = api->LookupText("cabinets");
            folders.reverbs = api->LookupText("reverbs");
            folders.backingTracks = api->LookupText("backingtracks");
        }
        startedScan = scan.Start(folders);
    }
}

PluginSelectorView::~PluginSelectorView()
{
    if (startedScan)
    {
        // The scan belongs to its ResourceScan, which outlives this page: a wait that runs
        // out leaves a thread that still has its owner.
        scan.RequestStop();
        scan.WaitForEnd(kScanWait);
    }
}

bool PluginSelectorView::OwnScanRunning() const noexcept { return startedScan && scan.Scanning(); }

std::vector<PluginListEntry> PluginSelectorView::Plugins(int kind) const
{
    return api != nullptr ? api->ListPlugins(kind) : std::vector<PluginListEntry>{};
}

// Leading "!" characters keep headings on top, because "!" sorts below digits and letters: "!!SCAN
// FOR LOOPS:" comes before "!-", and that before "Bass". A spacer's empty label comes before them
// all, and rows with equal labels keep their order.
void PluginSelectorView::SortByLabel(std::vector<SelectorEntry>& rows)
{
    // std::string compares its bytes as unsigned characters, a prefix first.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SelectorEntry& a, const SelectorEntry& b) { return a.label < b.label; });
}

int PluginSelectorView::ItemCount(int column)
{
    if (column < 0 || column > 2)
        return 0;
    return static_cast<int>(columns[column].size());
}

bool PluginSelectorView::DrawItem(SecretTexture* texture, int index, int column)
{
    if (texture == nullptr)
        return true;
    // An index or column out of range keeps this empty heading, so such a row is drawn as empty
    // text and nothing is read past the column's end.
    SelectorEntry row = SelectorEntry::Heading({});
    if (column >= 0 && column <= 2 && index >= 0 && index < ItemCount(column))
        row = columns[column][static_cast<std::size_t>(index)];
    // Drops the whole run of leading "!": "!!SCAN FOR LOOPS:" is drawn as "SCAN FOR LOOPS:" and
    // "!-" as "-". A label made of nothing else becomes empty.
    const std::size_t shown = row.label.find_first_not_of('!');
    const std::string label = shown == std::string::npos ? std::string() : row.label.substr(shown);
    DrawCommandBuffer& layer = texture->GetLayer(0);
    layer.SetColour(0xffcccccc);
    layer.DrawText(label.c_str(), static_cast<std::uint8_t>(row.lines), static_cast<std::uint8_t>(row.font), 0.0f, 0.0f,
                   1.0f, 1.0f);
    return true;
}

// Loads and removals both go through here; REMOVE PLUGIN and a click outside the rows send an
// empty name. Without an API the request is dropped.
void PluginSelectorView::Load(const std::string& name)
{
    if (api != nullptr)
        api->LoadPluginAt(position, kLoadType, name);
}

bool PluginSelectorView::ItemClicked(int index, int column)
{
    if (column < 0 || column > 2 || index < 0 || index >= ItemCount(column))
    {
        Load({});
        return false;
    }
    // This is a copy because the methods called below clear columns and go on using the row's
    // label or value; a reference into the column would dangle by then.
    const SelectorEntry row = columns[column][static_cast<std::size_t>(index)];
    if (column > 0 && IsAbsolute(row.value))
    {
        std::error_code error;
        // The error code overload returns false for a path that cannot be examined, which then
        // goes through the tests below like a file. A folder picked in column 1 shows its direct
        // content in column 2; one picked in column 2 replaces that list with everything below the
        // folder.
        if (fs::is_directory(Expanded(row.value), error))
        {
            ListFolder(row.value, column == 2);
            return true;
        }
    }
    // The label alone decides, whatever the column, so a click on the INSTRUMENTS heading at the
    // top of column 1 opens that category again.
    if (IsCategory(row.label))
        return OpenCategory(row.label);
    if (row.value == kScanValue)
        return false;
    // REMOVE PLUGIN is a heading with an empty value, so this test must come before the one that
    // ignores rows without a value.
    if (row.label == kRemove)
    {
        Load({});
        return false;
    }
    // A sample bank is not loaded by this click; its groups are offered in column 2 first. The
    // endings are compared with letter case.
    if (EndsWith(row.value, ".exs") || EndsWith(row.value, ".sfz"))
    {
        ListBankGroups(row.value);
        return true;
    }
    if (row.value.empty())
        return false;
    return ChooseItem(row, column);
}

bool PluginSelectorView::ItemSelected(int index, int column)
{
    if (column < 0 || column > 2 || index < 0 || index >= ItemCount(column))
        return true;
    const SelectorEntry row = columns[column][static_cast<std::size_t>(index)];
    // In column 0 a selection previews some of the categories. In column 1 only rows with font 1
    // are passed on as clicks, which is how a group opens; items there have font 0 and are left
    // alone, so moving through them loads nothing.
    if (column == 0)
    {
        // Both columns are emptied for any row of column 0. Headings not named below, such as LUA
        // and UMBER AMP, leave them empty until they are clicked.
        columns[1].clear();
        columns[2].clear();
        if (row.label == kEffects || row.label == kInstruments || row.label == kMidiMachines)
        {
            // As a click fills it, but the category stays.
            const std::string kept = category;
            OpenCategory(row.label);
            // Only the category goes back: columnKind keeps its new value, which ChooseItem needs
            // to find the previewed rows in the right plug-in list.
            category = kept;
        }
        else if (row.label == kSampler || row.label == kCabinets || row.label == kReverbs ||
                 row.label == kBackingTracks)
            ItemClicked(index, column);
        ForgetPaintedRows();
    }
    else if (column == 1 && row.font == 1)
        ItemClicked(index, column);
    return true;
}

bool PluginSelectorView::OpenCategory(const std::string& label)
{
    // This is set before any row is added because AppendNotice reads it; ChooseItem later derives
    // the prefix of a file's load name from it.
    category = label;
    std::vector<SelectorEntry>& list = columns[1];
    list.clear();
    const auto items = [&](int kind) {
        for (const PluginListEntry& e : Plugins(kind))
            list.push_back(SelectorEntry::Item(e.displayName, e.fileOrIdentifier));
    };
    if (label == kInstruments || label == kEffects)
    {
        // Stored as a member because ChooseItem looks up a click in columns 1 and 2 in the list of
        // this kind.
        columnKind = label == kInstruments ? 0 : 1;
        list.push_back(SelectorEntry::Heading(label));
        list.push_back(SelectorEntry::Spacer());
        FillGroups(columnKind);
    }
    else if (label == kMidiMachines || label == kUmberAmp)
    {
        columnKind = label == kMidiMachines ? 2 : 3;
        list.push_back(SelectorEntry::Heading(label));
        list.push_back(SelectorEntry::Spacer());
        items(columnKind);
        list.push_back(SelectorEntry::Spacer());
    }
    else if (label == kControllers)
    {
        list.push_back(SelectorEntry::Heading(label));
        list.push_back(
            SelectorEntry::Heading("There will be some sort of extension here to load skins for virtual controllers"));
        list.push_back(SelectorEntry::Spacer());
        items(9);
        list.push_back(SelectorEntry::Spacer());
    }
    else if (label == kMods)
    {
        list.push_back(SelectorEntry::Spacer());
        list.push_back(SelectorEntry::Heading(label));
        list.push_back({"MORPH YOUR GUITAR TONE INTO OTHER ACOUSTIC MODELS", {}, 2, 1});
        list.push_back({"THIS IS A NEW TECHNOLOGY, IN DEVELOPMENT", {}, 2, 1});
        list.push_back(SelectorEntry::Spacer());
        items(6);
    }
    else
    {
        // Column 2 may still show a folder, bank or group of the category opened before.
        columns[2].clear();
        if (label == kLua)
            FillFiles(ResourceList::LuaScripts, "!!SCAN FOR LUA SCRIPTS:", false);
        else if (label == kSampler)
            FillFiles(ResourceList::SampleBanks, "!!SCAN FOR SAMPLEBANKS:", false);
        else if (label == kLoops)
        {
            list.push_back({"!!SCAN FOR LOOPS:", kScanValue, 1, 1});
            list.push_back(SelectorEntry::Heading("!-"));
            // Taken after the two headings, so an unchanged size means that no folder was added.
            const std::size_t before = list.size();
            // The full name is used because a folder such as "Funk Vol.2" would otherwise lose
            // ".2" as if it were an extension.
            for (const std::string& folder : LoadLoopFolders())
                list.push_back(SelectorEntry::Item(FileName(folder, true), folder));
            const bool none = list.size() == before;
            SortByLabel(list);
            if (none)
                AppendNotice("No loops found. Set your loops folder in preferences.");
        }
        else if (label == kCabinets)
            FillFiles(ResourceList::Cabinets, "!!SCAN FOR CABINETS:", true);
        else if (label == kReverbs)
            FillFiles(ResourceList::Reverbs, "!!SCAN FOR REVERBS:", true);
        else if (label == kBackingTracks)
            FillFiles(ResourceList::BackingTracks, "!!SCAN FOR BACKING TRACKS:", true);
    }
    ForgetPaintedRows();
    return true;
}

// The part of a category before its first slash is the group: any number of plug-ins under
// "Delay/..." give a single row "Delay". They are left out of column 1 and appear in column 2 once
// ChooseItem opens the group. Plug-ins without a slash follow the groups in the order of the API's
// list.
void PluginSelectorView::FillGroups(int kind)
{
    const std::vector<PluginListEntry> plugins = Plugins(kind);
    std::set<std::string> groups; // byte order: code-point order for UTF-8
    for (const PluginListEntry& e : plugins)
        if (const std::size_t slash = e.category.find('/'); slash != std::string::npos)
            groups.insert(e.category.substr(0, slash));
    // The value repeats the label because ItemClicked ignores rows with an empty value; font 1
    // lets a mere selection open the group.
    for (const std::string& group : groups)
        columns[1].push_back({group, group, 1, 1});
    for (const PluginListEntry& e : plugins)
        if (e.category.find('/') == std::string::npos)
            columns[1].push_back(SelectorEntry::Item(e.displayName, e.fileOrIdentifier));
}

void PluginSelectorView::AppendNotice(const char* message)
{
    // While this page's own scan runs, an empty list does not yet mean that nothing exists, so the
    // other categories show the scanning text instead of the given message. Cabinets keep their
    // message.
    const bool cabinets = category == kCabinets;
    columns[1].push_back(SelectorEntry::Heading(OwnScanRunning() && !cabinets ? kStillScanning : message));
}

void PluginSelectorView::FillFiles(ResourceList which, const char* scanHeading, bool withExtension)
{
    std::vector<SelectorEntry>& list = columns[1];
    list.push_back({scanHeading, kScanValue, 1, 1});
    if (which == ResourceList::LuaScripts)
        list.push_back(SelectorEntry::Spacer());
    std::size_t found = 0;
    // Names that are empty or start with a dot are neither listed nor counted, so a list made up
    // only of hidden files still gets its notice.
    const auto add = [&](const std::string& path, bool extension) {
        const std::string name = FileName(path, extension);
        if (name.empty() || name[0] == '.')
            return;
        list.push_back(SelectorEntry::Item(name, path));
        ++found;
    };
    // The first browser shows nothing scanned until its own scan has ended.
    if (!OwnScanRunning())
        for (const std::string& path : scan.Copy(which))
            add(path, withExtension);
    // These folders are read here each time the category is filled and not taken from the scan, so
    // their banks can appear while the page's own scan is still running.
    if (which == ResourceList::SampleBanks && api != nullptr && api->IsKnownFileType(".exs"))
        for (const std::string& folder : samplerFolders)
        {
            // Opening the folder and each step share this code, so a missing folder or a failed
            // read ends the loop for that folder without an exception.
            std::error_code error;
            for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
                 !error && it != end; it.increment(error))
            {
                const std::string name = it->path().filename().string();
                // " KIT." matches a file such as "Rock KIT.exs" and the ending " KIT" a name
                // without an extension; "Drums" is skipped anywhere in the name.
                if (name.find("Drums") != std::string::npos || name.find(" KIT.") != std::string::npos ||
                    EndsWith(name, " KIT"))
                    continue;
                add(it->path().string(), true);
            }
        }
    const bool noticeFirst = which == ResourceList::LuaScripts || which == ResourceList::SampleBanks;
    const auto notice = [&] {
        if (found != 0)
            return;
        switch (which)
        {
        case ResourceList::LuaScripts: AppendNotice("No Lua scripts found."); break;
        case ResourceList::SampleBanks:
            AppendNotice("No samplebanks found. Set your samplebank folder in preferences.");
            break;
        case ResourceList::Cabinets: AppendNotice("No cabinets found. Set your cabinet folder in preferences."); break;
        case ResourceList::Reverbs: AppendNotice("No reverbs found. Set your reverb folder in preferences."); break;
        case ResourceList::BackingTracks:
            AppendNotice("No backing tracks found. Set your backing track folder in preferences.");
            break;
        }
    };
    if (noticeFirst)
        notice();
    // The scan heading stays above the names because of its "!!". An empty Lua list comes out as
    // spacer, scan heading and notice, since an empty label sorts before "!" and "!" before the
    // notice's first letter.
    SortByLabel(list);
    if (!noticeFirst)
        notice();
}

void PluginSelectorView::ListFolder(const std::string& folder, bool recursive)
{
    std::vector<SelectorEntry>& list = columns[2];
    // Rows stay in the order the file system reports them, as this list is not sorted.
    list.clear();
    const fs::path root = Expanded(folder);
    std::error_code error;
    // Folders are listed whatever their name, files only when the API knows their type; without an
    // API only folders remain.
    const auto take = [&](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        // A separate code, because the loops below stop once error is set: an entry that cannot be
        // examined then counts as no folder and the listing goes on.
        std::error_code statError;
        if (entry.is_directory(statError))
            list.push_back(SelectorEntry::Item(name, entry.path().string()));
        else if (api != nullptr && api->IsKnownFileType(name))
            list.push_back(SelectorEntry::Item(name, entry.path().string()));
    };
    const auto hidden = [](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        return !name.empty() && name[0] == '.';
    };
    if (recursive)
    {
        // Links to folders are not followed, so a link loop ends.
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        // The limit counts rows taken, not entries visited, so a large tree with few known files
        // is still walked to its end.
        for (const fs::recursive_directory_iterator end; !error && it != end && list.size() < kMaxFolderRows;
             it.increment(error))
        {
            if (hidden(*it))
            {
                // Must happen before the loop steps on: continue still runs the increment, which
                // would otherwise descend into a hidden folder and list its content.
                it.disable_recursion_pending();
                continue;
            }
            take(*it);
        }
    }
    else
        for (fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end && list.size() < kMaxFolderRows; it.increment(error))
            if (!hidden(*it))
                take(*it);
    ForgetPaintedRows();
}

void PluginSelectorView::ListBankGroups(const std::string& bank)
{
    columns[2].clear();
    // Either reader function may be unset; read then stays false and column 2 stays empty. The Lua
    // import reports failure through its result, while an SFZ parse counts as read whatever it
    // finds.
    const SampleBankReader& reader = SampleBankReader::Installed();
    SampleGroupList groups;
    bool read = false;
    if (EndsWith(bank, ".exs"))
        read = reader.ImportSampleBankWithLua && reader.ImportSampleBankWithLua(bank, groups);
    else if (reader.ParseSFZ)
    {
        reader.ParseSFZ(bank, groups);
        read = true;
    }
    // Group "Soft" of "/b/Piano.sfz" gets the value "/b/Piano.sfz/Soft". That names neither a
    // folder nor a bank file, so a click on it passes through ItemClicked to ChooseItem.
    if (read)
        for (const SampleGroup& group : groups)
            columns[2].push_back(SelectorEntry::Item(group.name, bank + "/" + group.name));
    ForgetPaintedRows();
}

bool PluginSelectorView::ChooseItem(const SelectorEntry& row, int column)
{
    // Column 0 has a kind of its own because opening a category changes columnKind while the rows
    // of column 0 stay.
    const std::vector<PluginListEntry> plugins = Plugins(column == 0 ? rootKind : columnKind);
    // The label is the search key and the first plug-in with that display name wins; what gets
    // loaded is its file or identifier, not the row's value.
    const auto match = std::find_if(plugins.begin(), plugins.end(),
                                    [&](const PluginListEntry& e) { return e.displayName == row.label; });
    if (match != plugins.end())
    {
        const std::string& name = match->fileOrIdentifier;
        const bool restricted = std::any_of(std::begin(kFirstSlotOnly), std::end(kFirstSlotOnly),
                                            [&](const char* only) { return name == only; });
        // Slots count from 1 here. A refused plug-in only produces the message, and the click ends
        // the same way as after a load.
        if (restricted && position.index != 1)
        {
            if (api != nullptr)
                api->SetMessage(name + " can only be loaded in the first slot of a chain");
        }
        else
            Load(name);
        return false;
    }
    if (IsAbsolute(row.value))
    {
        // The prefix tells the load request what sort of file it gets: "/ir/Amp.wav" picked under
        // CABINET IR is loaded as "Cabinet:/ir/Amp.wav". Paths from other categories, such as Lua
        // scripts and sample banks, go out unchanged.
        std::string prefix;
        if (category == kCabinets)
            prefix = "Cabinet:";
        else if (category == kReverbs)
            prefix = "Reverb:";
        else if (category == kBackingTracks)
            prefix = "Backing:";
        Load(prefix + row.value);
        return false;
    }
    // A row that is neither a plug-in nor a path is treated as a group. The added slash makes the
    // match exact: "Delay/" finds "Delay/Tape" and "Delay/Tape/Old", but not "Delays/Tape".
    columns[2].clear();
    const std::string group = row.label + "/";
    for (const PluginListEntry& e : plugins)
        if (StartsWith(e.category, group))
            columns[2].push_back(SelectorEntry::Item(e.displayName, e.fileOrIdentifier));
    ForgetPaintedRows();
    return true;
}

void HeaderPluginSelectorView::FillOpeningList()
{
    std::vector<SelectorEntry>& list = columns[0];
    list.clear();
    list.push_back(SelectorEntry::Heading(kRemove));
    list.push_back(SelectorEntry::Spacer());
    list.push_back(SelectorEntry::Heading(kMidiMachines));
    // LUA gets a heading only when the scan holds at least one script; on the page that started
    // the scan it also has to wait until the scan has ended. The test is made once per filling of
    // the column.
    if (!OwnScanRunning() && Scan().Size(ResourceList::LuaScripts) != 0)
        list.push_back(SelectorEntry::Heading(kLua));
    for (const char* heading : {kInstruments, kSampler, kEffects, kCabinets, kReverbs, kBackingTracks})
        list.push_back(SelectorEntry::Heading(heading));
    list.push_back(SelectorEntry::Spacer());
    // Kind 2 is also the initial value of rootKind, so ChooseItem finds these rows in the same
    // list without it being set here.
    for (const PluginListEntry& e : Plugins(2))
        list.push_back(SelectorEntry::Item(e.displayName, e.fileOrIdentifier));
    list.push_back(SelectorEntry::Spacer());
    ForgetPaintedRows();
}

void TonalPluginSelectorView::FillOpeningList()
{
    // Both kinds leave their initial 2 so that ChooseItem looks the rows of column 0 up in list 3,
    // the one they come from below. Opening EFFECTS later sets columnKind to 1 but does not touch
    // rootKind, so these rows can still be chosen.
    columnKind = 3;
    rootKind = 3;
    std::vector<SelectorEntry>& list = columns[0];
    list.clear();
    list.push_back(SelectorEntry::Spacer());
    list.push_back(SelectorEntry::Heading(kRemove));
    list.push_back(SelectorEntry::Spacer());
    list.push_back(SelectorEntry::Heading(kUmberAmp));
    list.push_back(SelectorEntry::Heading(kEffects));
    list.push_back(SelectorEntry::Spacer());
    list.push_back(SelectorEntry::Heading("UMBER AMP will be an extension to VIRELO 3. It's not yet available."));
    list.push_back(SelectorEntry::Spacer());
    for (const PluginListEntry& e : Plugins(3))
        list.push_back(SelectorEntry::Item(e.displayName, e.fileOrIdentifier));
    list.push_back(SelectorEntry::Spacer());
    ForgetPaintedRows();
}

} // namespace ambrin
