#pragma once

#include "ui/views/ListView.h"

#include <string>
#include <vector>

namespace ambrin {

class MainComponent;

// Browses the file system from a starting path: the left column lists the current folder
// among its siblings (on a grey row), the middle column the current folder's entries. A
// folder click enters it, the grey row goes up one level, a file click closes the view.
// Entries are sorted by name; hidden ones (a leading ".") are left out.
//
// Sprite-server thread only.
class FileSelectorView : public ListView
{
public:
    static constexpr std::uint32_t kCurrentRowColour = 0xFFAAAAAAu;

    FileSelectorView(ModuleAPI* mainAPI, MainComponent* owner_, const std::string& start);

    // Makes path the current folder: its parent's entries go to the left column, its own to
    // the middle one. A path that cannot be listed gives empty lists.
    void SetFolder(const std::string& path);

    int ItemCount(int column) override;
    bool DrawItem(SecretTexture* texture, int index, int column) override;
    bool ItemClicked(int index, int column) override;

    const std::string& CurrentPath() const noexcept { return current; }
    const std::vector<std::string>& FolderList() const noexcept { return folders; }
    const std::vector<std::string>& FileList() const noexcept { return files; }
    // The row's text: the last path component, "/" appended for a folder.
    static std::string DisplayName(const std::string& path);
    // The parent folder; the root is its own parent.
    static std::string ParentOf(const std::string& path);

private:
    const std::vector<std::string>* List(int column) const noexcept;
    void Close();

    MainComponent* owner;             // not owned
    std::vector<std::string> files;   // the current folder's entries (middle column)
    std::vector<std::string> folders; // the parent folder's entries (left column)
    std::string current;
};

} // namespace ambrin
