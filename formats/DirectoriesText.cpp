/*
 * Builds the text of "directories.txt" from a map of folders, adding a line for each listed key to
 * one growing string.
 */
#include "formats/DirectoriesText.h"

namespace ambrin {

bool AppendDirectoryLine(std::map<std::string, std::string>& directories, std::string& text, const std::string& key)
{
    const std::string& folder = directories[key];
    if (folder.empty())
        return true;
    if (folder.find_first_of("\"\r\n") != std::string::npos)
        return false;
    text += "\n   ";
    text += key;
    text += " : \"";
    text += folder;
    text += '"';
    return true;
}

std::string DirectoriesFileText(std::map<std::string, std::string>& directories)
{
    std::string text = "directories : Directories\n{";
    // The result is not looked at: a folder that is left out costs only its own line.
    for (const char* key : kDirectoryKeys)
        AppendDirectoryLine(directories, text, key);
    text += "\n}\n";
    return text;
}

} // namespace ambrin
