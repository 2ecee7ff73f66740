/*
 * Keeps two directory listings, the current folder's siblings and its own entries, and moves
 * through the tree by replacing both. SetFolder is the one place that changes current and the
 * lists, so they stay in step; the constructor and ItemClicked go through it. List maps a column
 * to its listing for counting, drawing and clicks alike. Entries are held as full paths, which are
 * compared with current and shortened only for display.
 */
#include "ui/pages/FileSelectorView.h"

#include "render/SecretTexture.h"
#include "ui/MainComponent.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ambrin {

namespace fs = std::filesystem;

namespace {

bool IsFolder(const std::string& path)
{
    if (path.empty())
        return false;
    // With an error code, a path that cannot be examined counts as no folder instead of throwing.
    std::error_code error;
    return fs::is_directory(path, error);
}

// The entries of folder, full paths, sorted by name; empty when it cannot be read.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> out;
    if (folder.empty())
        return out;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return out;
    // The root already ends in a slash, so its entries become "/srv" and not "//srv".
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    // A failure part-way ends the listing without an exception; the entries read so far are kept.
    for (; it != fs::directory_iterator(); it.increment(error))
    {
        if (error)
            break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        out.push_back(base + name);
    }
    // Listings come in no particular order on Linux.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

FileSelectorView::FileSelectorView(ModuleAPI* mainAPI, MainComponent* owner_, const std::string& start)
    : ListView(mainAPI, 3), owner(owner_)
{
    SetFolder(start);
}

// "/srv/media/" gives "/srv", "/srv" gives "/" and "/" gives itself. A bare name without a slash
// gives an empty path, which Entries lists as nothing.
std::string FileSelectorView::ParentOf(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string FileSelectorView::DisplayName(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (p == "/")
        name.clear();
    // Asks the file system each time a row is painted. The root, whose name is empty, shows as "/"
    // through this step.
    if (IsFolder(path))
        name += "/";
    return name;
}

void FileSelectorView::SetFolder(const std::string& path)
{
    current = path;
    folders = Entries(ParentOf(path));
    files = Entries(path);
    // The painted rows belong to the old lists, so they are dropped once both have been replaced.
    ForgetPaintedRows();
}

const std::vector<std::string>* FileSelectorView::List(int column) const noexcept
{
    // The third column has no list, so it counts 0 items and ignores clicks.
    return column == 0 ? &folders : column == 1 ? &files : nullptr;
}

int FileSelectorView::ItemCount(int column)
{
    const std::vector<std::string>* list = List(column);
    return list != nullptr ? static_cast<int>(list->size()) : 0;
}

bool FileSelectorView::DrawItem(SecretTexture* texture, int index, int column)
{
    const std::vector<std::string>* list = List(column);
    if (texture == nullptr || list == nullptr || index < 0 || index >= static_cast<int>(list->size()))
        return false;
    const std::string& entry = (*list)[static_cast<std::size_t>(index)];
    DrawCommandBuffer& layer = texture->GetLayer(kColourLayer);
    if (entry == current)
    {
        layer.SetColour(kCurrentRowColour);
        layer.FillRect(0, 0, 1, 1, 0);
    }
    const std::string name = DisplayName(entry);
    layer.SetColour(0xFFFFFFFFu);
    if (!name.empty())
        layer.DrawText(name.c_str(), 1, 0, 0, 0, 1, 1);
    return true;
}

void FileSelectorView::Close()
{
    if (owner != nullptr)
        owner->RequestRemove(this);
}

bool FileSelectorView::ItemClicked(int index, int column)
{
    const std::vector<std::string>* list = List(column);
    if (list == nullptr)
        return true;
    // An index past the end (Enter on a selection left from a longer list) is an empty entry.
    const std::string entry =
        index >= 0 && index < static_cast<int>(list->size()) ? (*list)[static_cast<std::size_t>(index)] : std::string();
    // The current folder is tested first because it is a folder too and would otherwise just be
    // entered again: with "/srv/media" current, its row leads to "/srv". entry is a copy since
    // SetFolder replaces folders before it lists the path, which would leave a reference into that
    // list dangling.
    if (column == 0 && entry == current)
        SetFolder(ParentOf(current));
    else if (IsFolder(entry))
        SetFolder(entry);
    else
        Close();
    return true;
}

} // namespace ambrin
