/*
 * Fills and serves three linked lists of patch rows. FillCategories builds the first once, at
 * construction; FillFolder and FillSubFolder then fill the next two as rows are clicked or
 * selected. The path of a row is never stored whole: chosenCategory and chosenEntry keep the names
 * picked in columns 0 and 1, and the load path is joined from them, so they must be set before a
 * lower column is filled or used. After the lists change, the painted rows are forgotten, since
 * DrawItem paints names into textures.
 */
#include "ui/pages/PatchSelectorView.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "formats/FileTree.h"
#include "formats/MotherFileTree.h"
#include "render/SecretTexture.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>

namespace ambrin {

namespace {

bool EndsWithNoCase(const std::string& name, const char* suffix)
{
    const std::size_t n = std::char_traits<char>::length(suffix);
    if (name.size() < n)
        return false;
    // Compares the last n characters, so "Pad.PATCH" is read from index 3 for ".patch". The casts
    // matter because tolower is undefined for a negative char other than EOF, which a non-ASCII
    // byte can be.
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

// An import file does not count: the last six characters of "a.opatch" are "opatch", without the
// dot.
bool IsPatch(const std::string& name) { return EndsWithNoCase(name, ".patch"); }

// Whether a patch lies anywhere below the folder of the tree.
bool HoldsPatch(FileTree& tree, const std::string& folder)
{
    const std::shared_ptr<FileTree> below = tree.OpenTree(folder);
    if (below == nullptr)
        return false;
    std::vector<std::string> names;
    // Lists the whole subtree, so the cost grows with everything below the folder, not just its
    // direct entries.
    below->List(names, true, "*");
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return IsPatch(n); });
}

const char* EditionPatch(std::int32_t edition)
{
    // Null tells FillCategories to add no row; this also covers the 0 it uses when there is no
    // product info.
    switch (edition)
    {
    case 10: return "VIRELO MINI";
    case 30: return "AMBRIN MINI";
    case 17: return "VIRELO HEX MINI";
    default: return nullptr;
    }
}

} // namespace

PatchSelectorView::PatchSelectorView(ModuleAPI* owner, MainComponent* main_) : ListView(owner, 3), main(main_)
{
    // The tree must be open before FillCategories runs, which adds only the fixed rows when it is
    // null.
    if (owner != nullptr)
        patches.reset(owner->OpenPatchesTree());
    FillCategories();
}

std::string PatchSelectorView::ImportFolder()
{
    // On macOS this JUCE location is the user's Library folder, hence the "Application Support"
    // part in the child path.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support/Quenby/Patches")
        .getFullPathName()
        .toStdString();
}

void PatchSelectorView::AppendPatchesAndFolders(FileTree& tree, const std::string& prefix,
                                                std::vector<PatchListEntry>& out, const std::string& selectName)
{
    // The names are relative to the listed folder, while IsDirectory and HoldsPatch work from the
    // tree's root; that is why the path is rebuilt with the prefix for each name.
    std::vector<std::string> names;
    if (prefix.empty())
        tree.List(names, false, "*");
    else if (const std::shared_ptr<FileTree> below = tree.OpenTree(prefix))
        below->List(names, false, "*");
    for (const std::string& name : names)
    {
        std::string path = prefix;
        if (!path.empty())
            path += '/';
        path += name;
        if (IsPatch(name))
            out.push_back({name, false});
        else if (tree.IsDirectory(path) && HoldsPatch(tree, path))
            out.push_back({name, true});
        else
            continue;
        // The index counts every row already in the list, not just those added here: after "NEW
        // PATCH", "INTRODUCTION" and a blank row, the first patch is row 3.
        if (!selectName.empty() && name == selectName)
            selectedIndex = static_cast<std::int32_t>(out.size()) - 1;
    }
}

void PatchSelectorView::FillCategories()
{
    categories.clear();
    folders.clear();
    subFolders.clear();
    ModuleAPI* api = GetAPI();
    const ProductInfo* product = api != nullptr ? api->GetProductInfo() : nullptr;
    // 0 stands for no product info and matches neither an edition patch nor the import row.
    const std::int32_t edition = product != nullptr ? product->editionCode : 0;
    categories.push_back({kNewPatch, false});
    categories.push_back({"INTRODUCTION", false});
    if (const char* small = EditionPatch(edition))
        categories.push_back({small, false});
    // An empty name makes a separator row; FillFolder refuses it and FindItemByLetter passes over
    // it.
    categories.push_back({"", false});
    if (patches != nullptr)
    {
        std::string current;
        if (const CurrentPatchInfo* patch = api != nullptr ? api->GetCurrentPatch() : nullptr)
        {
            // Starts as the stored path and is then offered to MakeUserRelativePath, because the
            // rows hold names relative to the patches folder and only such a name can match one.
            current = patch->path;
            MakeUserRelativePath(patches->RelativePath(), patch->path, current);
        }
        AppendPatchesAndFolders(*patches, "", categories, current);
    }
    if (edition == 10)
    {
        categories.push_back({"", false});
        categories.push_back({kImport, false});
    }
}

bool PatchSelectorView::FillFolder(const std::string& category)
{
    // Column 2 belongs to the previous choice in column 1, so it is emptied even when the category
    // turns out not to be a folder.
    subFolders.clear();
    if (category.empty())
        return false;
    // The import row is not part of the patches tree and is filled from the disk instead,
    // including files in nested folders. A missing import folder gives an empty column but still
    // returns true.
    if (category == kImport)
    {
        folders.clear();
        const juce::File root(ImportFolder());
        if (root.isDirectory())
            // Each kept relative to the import folder, so that loading finds it again below it.
            for (const juce::File& f : root.findChildFiles(juce::File::findFiles, true, "*"))
                if (EndsWithNoCase(f.getFileName().toStdString(), ".opatch"))
                    folders.push_back({f.getRelativePathFrom(root).toStdString(), true});
        return true;
    }
    // On this path the old rows of column 1 stay; a caller that wants them gone clears them first,
    // as ItemSelected does.
    if (patches == nullptr || !patches->IsDirectory(category))
        return false;
    folders.clear();
    AppendPatchesAndFolders(*patches, category, folders, "");
    return true;
}

bool PatchSelectorView::FillSubFolder(const std::string& entry)
{
    if (entry.empty() || patches == nullptr)
        return false;
    // Needs chosenCategory to be the category column 1 was filled from: "Bass" and the entry
    // "Warm" give "Bass/Warm".
    const std::string path = chosenCategory + "/" + entry;
    if (!patches->IsDirectory(path))
        return false;
    subFolders.clear();
    if (const std::shared_ptr<FileTree> below = patches->OpenTree(path))
    {
        std::vector<std::string> names;
        // Only patches directly in the folder are listed, as there is no further column to open a
        // deeper folder in.
        below->List(names, false, "*");
        for (const std::string& name : names)
            if (IsPatch(name))
                subFolders.push_back({name, false});
    }
    return true;
}

std::vector<PatchListEntry>* PatchSelectorView::List(int column)
{
    switch (column)
    {
    case 0: return &categories;
    case 1: return &folders;
    case 2: return &subFolders;
    default: return nullptr;
    }
}

const std::vector<PatchListEntry>& PatchSelectorView::Column(int column) const
{
    // The clamp keeps List from returning null here, so the dereference holds for any column
    // number: -1 gives the first list and 7 the third.
    return *const_cast<PatchSelectorView*>(this)->List(std::clamp(column, 0, 2));
}

int PatchSelectorView::ItemCount(int column)
{
    const std::vector<PatchListEntry>* list = List(column);
    return list != nullptr ? static_cast<int>(list->size()) : 0;
}

bool PatchSelectorView::DrawItem(SecretTexture* texture, int index, int column)
{
    const std::vector<PatchListEntry>* list = List(column);
    if (texture == nullptr || list == nullptr || index < 0 || index >= static_cast<int>(list->size()))
        return false;
    const PatchListEntry& e = (*list)[static_cast<std::size_t>(index)];
    DrawCommandBuffer& layer = texture->GetLayer(kColourLayer);
    layer.SetColour(0xFFFFFFFFu);
    // Folders, import files (which carry the folder flag) and all of column 2 use the full row
    // height; other rows use 0.8 of it, starting a tenth down.
    if (column == 2 || e.folder)
        layer.DrawText(e.name.c_str(), 1, 0, 0, 0, 1, 1);
    else
        layer.DrawText(e.name.c_str(), 1, 0, 0, 0.1f, 1, 0.8f);
    return true;
}

void PatchSelectorView::Load(const std::string& path)
{
    if (ModuleAPI* api = GetAPI())
        api->RunCommand(0, 3, path);
}

bool PatchSelectorView::ItemClicked(int index, int column)
{
    const std::vector<PatchListEntry>* list = List(column);
    if (list == nullptr)
        return false;
    // The result tells whether the browser stays open: a click past the last row keeps it open in
    // columns 0 and 1 and closes it in column 2.
    if (index < 0 || index >= static_cast<int>(list->size()))
        return column != 2;
    const std::string name = (*list)[static_cast<std::size_t>(index)].name;
    if (column == 0)
    {
        chosenCategory = name;
        chosenEntry.clear();
        // The fixed rows are tested before the tree is asked, so a folder with the same name
        // cannot take their place.
        if (name == kNewPatch)
        {
            if (ModuleAPI* api = GetAPI())
                api->RunCommand(0, 2, "");
            return false;
        }
        if (name == "INTRODUCTION" || name == "VIRELO MINI" || name == "AMBRIN MINI" || name == "VIRELO HEX MINI" ||
            name == "UMBER AMP")
        {
            Load(name);
            return false;
        }
        if (name == kImport)
        {
            FillFolder(name);
            ForgetPaintedRows();
            return true;
        }
        // A top-level patch; the blank row names the folder itself, whose load asks for a file.
        if (patches != nullptr && !patches->IsDirectory(name) && patches->Exists(name))
        {
            Load(name);
            return false;
        }
        FillFolder(name);
        ForgetPaintedRows();
        return true;
    }
    if (column == 1)
    {
        chosenEntry = name;
        if (IsPatch(name))
        {
            Load(chosenCategory + "/" + name);
            return false;
        }
        if (EndsWithNoCase(name, ".opatch"))
        {
            // Import files lie outside the patches tree, so their load path starts with the import
            // folder and not with chosenCategory.
            Load(ImportFolder() + "/" + name);
            return false;
        }
        FillSubFolder(name);
        ForgetPaintedRows();
        return true;
    }
    // Joins all three levels, such as "Bass/Warm/Deep.patch", from the names remembered when the
    // first two columns were used.
    if (IsPatch(name))
        Load(chosenCategory + "/" + chosenEntry + "/" + name);
    return false;
}

bool PatchSelectorView::ItemSelected(int index, int column)
{
    const std::vector<PatchListEntry>* list = List(column);
    if (list == nullptr)
        return false;
    if (index < 0 || index >= static_cast<int>(list->size()) || column == 2)
        return true;
    const std::string name = (*list)[static_cast<std::size_t>(index)].name;
    if (column == 0)
    {
        chosenCategory = name;
        chosenEntry.clear();
        // Both lists are cleared first because FillFolder leaves column 1 alone when the row is no
        // folder; without this, moving onto a patch would still show the previous folder's
        // contents.
        folders.clear();
        subFolders.clear();
        FillFolder(name);
    }
    else
    {
        chosenEntry = name;
        subFolders.clear();
        FillSubFolder(name);
    }
    ForgetPaintedRows();
    return true;
}

int PatchSelectorView::FindItemByLetter(int column, int current, int letter)
{
    const std::vector<PatchListEntry>* list = List(column);
    if (list == nullptr)
        return -1;
    const int n = static_cast<int>(list->size());
    const int wanted = std::toupper(letter);
    const auto matches = [&](int i) {
        const std::string& name = (*list)[static_cast<std::size_t>(i)].name;
        return !name.empty() && std::toupper(static_cast<unsigned char>(name[0])) == wanted;
    };
    // The search starts below the current row and then wraps to the rows above it, so repeated
    // presses walk through all matches: with "Bass", "Drone", "Brass" and current 2, "b" gives 0,
    // and from 0 it gives 2.
    for (int i = std::max(current + 1, 0); i < n; ++i)
        if (matches(i))
            return i;
    for (int i = 0; i < std::min(current, n); ++i)
        if (matches(i))
            return i;
    // Also reached when the current row is the only match, since neither loop tries it.
    return -1;
}

} // namespace ambrin
