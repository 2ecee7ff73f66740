#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

// Module libraries are native code, and a patch that names one can be downloaded or shared,
// so a library is opened only from the module folders of the user data folder named here
// (sub-folders such as "Developer", chosen by the program at start); any other path, links
// leading out of those folders included, is refused before it reaches the loader. The setting
// is process-wide; it starts empty, so that only the program's own image can be opened until
// folders are named. Names that are absolute or climb out of the user data folder are dropped.
void SetModuleLibraryFolders(std::vector<std::string> subFolders);
std::vector<std::string> GetModuleLibraryFolders();

// An open module library (immediate binding, local symbol scope); closed on destruction.
class ModuleLibrary
{
public:
    // The library at path, or, for an empty path, the program's own image: the shared object
    // this code was linked into (the plug-in), not the host that loaded it. A ".dylib" name,
    // as patches of other platforms write it, means the ".so" of the same name. Null with a
    // message in error when the path is refused or the library cannot be opened.
    static std::unique_ptr<ModuleLibrary> Open(const std::string& path, std::string& error);

    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // The address of an exported symbol, or null.
    void* Find(const char* symbol) const noexcept;

    // The file opened (empty for the main program).
    const std::string& Path() const noexcept { return path; }

private:
    ModuleLibrary(void* handle_, std::string path_) noexcept : handle(handle_), path(std::move(path_)) {}

    void* handle;
    std::string path;
};

} // namespace ambrin
