#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The user data folder: the one folder that every edition of the product family shares for
// patches, preferences, scan results and scripts. On Linux it is $XDG_DATA_HOME (or, when that
// is unset, empty or relative, $HOME/.local/share) joined with the family's folder name.
//
// When neither gives an absolute folder (nor the password database's home folder), there is no
// user data folder: the functions below return empty paths and UserDataFolderError() says why.
// They never fall back to a relative path, which would resolve against the host's working
// directory. The lookup is cached and made again only when the environment it came from changes.

namespace ambrin {

// The family's folder name inside the data home.
inline constexpr std::string_view kUserDataFolderName = "Virelo";

// The full path of the user data folder with subPath joined to it ("/"-separated, "." and ".."
// steps resolved). A non-empty sub-path is created when missing, with every missing level; an
// empty sub-path creates nothing. Empty when there is no user data folder.
std::string GetUserDataFolder(std::string_view subPath = {});

// The user data folder with name joined to it, created nowhere. Empty when there is no user
// data folder.
std::filesystem::path GetUserDataPath(std::string_view name = {});

// Whether path names an existing regular file inside the folder subFolder of the user data
// folder, once links, "." and ".." steps are resolved. For what the program runs as code
// (scripts, module sources and libraries), which must not come from anywhere a patch points.
bool IsFileInUserDataFolder(std::string_view subFolder, const std::filesystem::path& path);

// Why there is no user data folder; empty when there is one.
std::string UserDataFolderError();

// The user's home folder: $HOME when it is absolute, else the password database's entry.
// Empty when neither gives an absolute path.
std::filesystem::path HomeFolder();

} // namespace ambrin
