/*
 * Opens shared objects that may hold modules and looks up symbols in them. Open takes one of two
 * paths: an empty request leads to the image containing this code, while a named file must resolve
 * to a regular file below one of the configured folders before dlopen sees it. The folder list is
 * process-wide and guarded by a mutex, so it has to be set before the first named library is
 * opened. The resulting ModuleLibrary owns the loader handle and closes it when destroyed.
 */
#include "engine/modules/ModuleLibrary.h"

#include "platform/UserDataFolder.h"

#include <dlfcn.h>
#include <link.h>

#include <mutex>
#include <system_error>

namespace ambrin {

namespace {

std::mutex foldersMutex;
std::vector<std::string> moduleFolders; // under foldersMutex

// RTLD_NOW makes an unresolved symbol fail in dlopen instead of at a later call; RTLD_LOCAL keeps
// one library's symbols from satisfying those of another.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;

std::string LastLoaderError()
{
    // dlerror clears its message when read, so call this once, straight after the failing loader
    // call.
    const char* e = dlerror(); // NOLINT(concurrency-mt-unsafe): glibc keeps it per thread
    return e != nullptr ? e : "unknown error";
}

// Whether file (canonical) lies below folder (canonical).
bool IsInside(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    // Compares whole path components: for folder /u/Dev, the file /u/Dev/a.so gives "a.so",
    // /u/Other/a.so gives "../Other/a.so", and the folder itself gives ".".
    const std::filesystem::path relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// The shared object that holds this function's code.
std::unique_ptr<void, int (*)(void*)> OpenOwnImage(std::string& file, std::string& error)
{
    Dl_info info{};
    link_map* map = nullptr;
    static const int anchor = 0;
    // The address of anchor lies in the image this code was linked into, so the loader returns
    // that image's entry.
    if (dladdr1(&anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
    {
        error = "Could not find the program's own image";
        return {nullptr, dlclose};
    }
    // The main program has an empty name in the loader's list and is opened as such; a
    // shared object (the plug-in) by its own file name, never the host's.
    file = map->l_name != nullptr ? map->l_name : "";
    void* handle = dlopen(file.empty() ? nullptr : file.c_str(), kOpenFlags);
    if (handle == nullptr)
        error = "Could not open the program's own image: " + LastLoaderError();
    return {handle, dlclose};
}

} // namespace

void SetModuleLibraryFolders(std::vector<std::string> subFolders)
{
    std::vector<std::string> kept;
    for (std::string& name : subFolders)
    {
        // Normalising first exposes hidden climbs: "Dev/../.." becomes ".." and "Dev/.." becomes
        // ".", and both are dropped.
        const std::filesystem::path p = std::filesystem::path(name).lexically_normal();
        if (!name.empty() && !p.is_absolute() && !p.empty() && *p.begin() != ".." && *p.begin() != ".")
            kept.push_back(std::move(name));
    }
    // Replaces the whole list at once; the filtering above needs no lock.
    std::lock_guard<std::mutex> hold(foldersMutex);
    moduleFolders = std::move(kept);
}

std::vector<std::string> GetModuleLibraryFolders()
{
    std::lock_guard<std::mutex> hold(foldersMutex);
    return moduleFolders;
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Open(const std::string& requested, std::string& error)
{
    error.clear();
    if (requested.empty())
    {
        std::string file;
        auto handle = OpenOwnImage(file, error);
        if (handle == nullptr)
            return nullptr;
        // release hands the handle over to the ModuleLibrary, so it is closed only once.
        return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(handle.release(), file));
    }

    std::string name = requested;
    const std::string dylib = ".dylib";
    // "synth.dylib" becomes "synth.so"; a name that is nothing but the suffix is left alone. Error
    // messages still quote the requested name.
    if (name.size() > dylib.size() && name.compare(name.size() - dylib.size(), dylib.size(), dylib) == 0)
        name.replace(name.size() - dylib.size(), dylib.size(), ".so");

    const std::filesystem::path path(name);
    std::error_code ec;
    // canonical resolves links and fails for a missing file, so the folder test sees the real
    // location. A relative path skips this and is refused below.
    const std::filesystem::path file = path.is_absolute() ? std::filesystem::canonical(path, ec) : path;
    const bool isFile = path.is_absolute() && !ec && std::filesystem::is_regular_file(file, ec) && !ec;
    const std::filesystem::path userData = GetUserDataPath();
    bool allowed = false;
    // Iterates over a copy of the list, so the mutex is not held during file system calls. With no
    // folders set, allowed stays false.
    if (isFile && !userData.empty())
        for (const std::string& folderName : GetModuleLibraryFolders())
        {
            std::error_code folderError;
            const std::filesystem::path folder = std::filesystem::weakly_canonical(userData / folderName, folderError);
            allowed = allowed || (!folderError && IsInside(file, folder));
        }
    if (!allowed)
    {
        error = "Module library refused, it is not a file in a module folder: " + requested;
        return nullptr;
    }

    void* handle = dlopen(file.c_str(), kOpenFlags);
    if (handle == nullptr)
    {
        error = "Could not open module library " + requested + ": " + LastLoaderError();
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(handle, file.string()));
}

ModuleLibrary::~ModuleLibrary()
{
    // Addresses obtained from Find must not be used after this.
    if (handle != nullptr)
        dlclose(handle);
}

void* ModuleLibrary::Find(const char* symbol) const noexcept
{
    return handle != nullptr && symbol != nullptr ? dlsym(handle, symbol) : nullptr;
}

} // namespace ambrin
