#pragma once

#include <array>
#include <map>
#include <string>

namespace ambrin {

// The keys of the named content folders, in the order "directories.txt" lists them.
inline constexpr std::array<const char*, 4> kDirectoryKeys{"samplebanks", "cabinets", "reverbs", "backingtracks"};

// Appends one line of "directories.txt" for key: a line feed, three blanks, key, " : " and the
// folder in double quotes. A missing key is inserted with an empty folder; an empty folder
// appends nothing. The notation has no escape, so a folder holding a double quote or a line
// break cannot be written back whole: it is left out (the key then reads back as unset)
// rather than written to corrupt the file. Returns false when it was left out.
bool AppendDirectoryLine(std::map<std::string, std::string>& directories, std::string& text, const std::string& key);

// The whole "directories.txt" with line feeds: "directories : Directories", "{", a line for
// each of kDirectoryKeys, then a line feed, "}" and a line feed.
std::string DirectoriesFileText(std::map<std::string, std::string>& directories);

} // namespace ambrin
