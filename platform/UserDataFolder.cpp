/*
 * Finds the user data folder from the environment and builds paths below it. The public functions
 * go through Current, which keeps one Lookup behind a mutex and calls Resolve again when either
 * variable has changed. Join then adds the sub-path by text alone, without looking at the disk.
 * IsFileInUserDataFolder does look at the disk, since it compares paths with their links resolved.
 */
#include "platform/UserDataFolder.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ambrin {

namespace {

std::string Environment(const char* name)
{
    // Nothing in the process changes its environment while it runs.
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe)
    // Unset and empty become the same, and callers treat both as not given.
    return value != nullptr ? std::string(value) : std::string();
}

std::filesystem::path PasswordHome()
{
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, hence the fallback size.
    std::vector<char> scratch(static_cast<std::size_t>(hint > 0 ? hint : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    // pw_dir points into scratch, so the text is copied into the returned path before scratch is
    // freed.
    return found->pw_dir;
}

// The two variables are the key the cache is checked against. Of folder and error, one is filled
// and the other empty.
struct Lookup
{
    std::string xdgDataHome;
    std::string home;
    std::filesystem::path folder;
    std::string error;
};

Lookup Resolve(std::string xdg, std::string home)
{
    Lookup l{std::move(xdg), std::move(home), {}, {}};
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    if (!l.xdgDataHome.empty() && std::filesystem::path(l.xdgDataHome).is_absolute())
        base = l.xdgDataHome;
    else if (std::filesystem::path h = HomeFolder(); !h.empty())
        base = h / ".local" / "share";
    if (base.empty())
    {
        l.error = "No user data folder: neither XDG_DATA_HOME nor HOME names an absolute folder";
        return l;
    }
    // With HOME=/home/u and no XDG_DATA_HOME this gives /home/u/.local/share/Virelo.
    l.folder = (base / kUserDataFolderName).lexically_normal();
    return l;
}

// Guards cached and haveCache; Current hands out a copy, so callers work without the lock.
std::mutex lookupMutex;
Lookup cached;
bool haveCache = false;

// The cached lookup, redone when XDG_DATA_HOME or HOME changed since.
Lookup Current()
{
    std::string xdg = Environment("XDG_DATA_HOME");
    std::string home = Environment("HOME");
    std::lock_guard lock(lookupMutex);
    if (!haveCache || cached.xdgDataHome != xdg || cached.home != home)
    {
        // The first lookup counts as coming from a good state, so its failure is printed; a
        // failure that follows another failure is not.
        const bool wasResolved = !haveCache || cached.error.empty();
        cached = Resolve(std::move(xdg), std::move(home));
        haveCache = true;
        // Reported once per change, not on every call.
        if (!cached.error.empty() && wasResolved)
            std::fprintf(stderr, "%s\n", cached.error.c_str());
    }
    return cached;
}

std::filesystem::path Join(const std::filesystem::path& folder, std::string_view subPath)
{
    // A sub-path is always taken below the folder, even when it starts with "/".
    while (!subPath.empty() && subPath.front() == '/')
        subPath.remove_prefix(1);
    std::filesystem::path joined = subPath.empty() ? folder : (folder / std::filesystem::path(subPath));
    joined = joined.lexically_normal();
    // A trailing slash leaves an empty last name, and taking the parent removes it: patches/
    // becomes patches. The root is left alone.
    if (!joined.has_filename() && joined.has_parent_path() && joined != joined.root_path())
        joined = joined.parent_path();
    return joined;
}

} // namespace

std::filesystem::path HomeFolder()
{
    std::filesystem::path home(Environment("HOME"));
    if (!home.empty() && home.is_absolute())
        return home.lexically_normal();
    home = PasswordHome();
    return home.is_absolute() ? home.lexically_normal() : std::filesystem::path();
}

std::string GetUserDataFolder(std::string_view subPath)
{
    const Lookup l = Current();
    if (l.folder.empty())
        return {};
    const std::filesystem::path joined = Join(l.folder, subPath);
    // "/" is not empty, so it creates the data folder itself. The path is returned even if
    // creation fails.
    if (!subPath.empty())
    {
        std::error_code ec;
        std::filesystem::create_directories(joined, ec);
    }
    return joined.string();
}

std::filesystem::path GetUserDataPath(std::string_view name)
{
    const Lookup l = Current();
    if (l.folder.empty())
        return {};
    return Join(l.folder, name);
}

std::string UserDataFolderError() { return Current().error; }

bool IsFileInUserDataFolder(std::string_view subFolder, const std::filesystem::path& path)
{
    const std::filesystem::path folderPath = GetUserDataPath(subFolder);
    if (folderPath.empty() || path.empty())
        return false;
    std::error_code ec;
    // canonical fails for a path that does not exist and follows links, so a link inside the
    // folder that leads outside is judged by its destination.
    const std::filesystem::path file = std::filesystem::canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec) || ec)
        return false;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(folderPath, ec);
    if (ec)
        return false;
    // Compared by whole steps, not as text: for folder /d/scripts, /d/scripts/a gives "a" and
    // passes, while /d/scripts2/a gives "../scripts2/a" and fails.
    const std::filesystem::path relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

} // namespace ambrin
