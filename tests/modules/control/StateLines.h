#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace ambrin::test {

// The lines of a rendered state text with their leading and trailing blanks cut.
inline std::vector<std::string> TrimmedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        const auto first = line.find_first_not_of(' ');
        const auto last = line.find_last_not_of(' ');
        lines.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
    }
    return lines;
}

} // namespace ambrin::test
