#pragma once

#include "ui/views/ListView.h"

#include <memory>
#include <string>
#include <vector>

namespace ambrin {

class FileTree;
class MainComponent;

// One row of the patch browser: a patch, or a folder that holds patches.
struct PatchListEntry
{
    std::string name;
    bool folder = false;
};

// The patch browser: three columns over the user's patches folder. Column 0 holds the fixed
// entries (a new patch, the introduction, the edition's small patch) and the top-level patches
// and category folders; column 1 the chosen category; column 2 a sub-folder of it. A click on
// a patch queues its load and closes the browser; folders open in the next column; the arrow
// keys preview folders without loading anything.
//
// Sprite-server thread only; loading runs on the command queue.
class PatchSelectorView : public ListView
{
public:
    static constexpr const char* kNewPatch = "NEW PATCH";
    static constexpr const char* kImport = "VIRELO 2 IMPORT";

    PatchSelectorView(ModuleAPI* owner, MainComponent* main_);

    void FillCategories();
    bool FillFolder(const std::string& category);
    bool FillSubFolder(const std::string& entry);

    int ItemCount(int column) override;
    bool DrawItem(SecretTexture* texture, int index, int column) override;
    bool ItemClicked(int index, int column) override;
    bool ItemSelected(int index, int column) override;
    int FindItemByLetter(int column, int current, int letter) override;

    const std::vector<PatchListEntry>& Column(int column) const;
    // The folder of the previous generation's patches (the import list's root).
    static std::string ImportFolder();

private:
    std::vector<PatchListEntry>* List(int column);
    // The tree's top-level patches and the folders holding a patch anywhere below them.
    void AppendPatchesAndFolders(FileTree& tree, const std::string& prefix, std::vector<PatchListEntry>& out,
                                 const std::string& selectName);
    void Load(const std::string& path);

    MainComponent* main; // not owned
    std::vector<PatchListEntry> categories;
    std::vector<PatchListEntry> subFolders;
    std::vector<PatchListEntry> folders;
    std::string chosenCategory;
    std::string chosenEntry;
    std::unique_ptr<FileTree> patches;
};

} // namespace ambrin
