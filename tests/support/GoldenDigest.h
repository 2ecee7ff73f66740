#pragma once

// Golden records of long outputs (every frame a tracker publishes, every MIDI message a patch
// sends): a 64-bit FNV-1a digest of the output's text and a short readable summary, one line
// per case in a text file under the source tree. A test builds the line for its case and
// compares it with the stored one; with AMBRIN_UPDATE_GOLDENS set it stores the new line
// instead. Digests cover the whole output, the summary only says what changed.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace ambrin::test {

// A case name as a test name: every character but letters and digits becomes '_'.
inline std::string GoldenTestName(const std::string& name)
{
    std::string out;
    for (const char ch : name)
        out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return out;
}

class GoldenDigest
{
public:
    void Add(const std::string& text) noexcept
    {
        for (const unsigned char c : text)
        {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    }

    std::string Hex() const
    {
        char buffer[17];
        std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
        return buffer;
    }

private:
    std::uint64_t hash = 14695981039346656037ull;
};

// "name digest summary" lines keyed by name.
class GoldenFile
{
public:
    explicit GoldenFile(std::filesystem::path file) : path(std::move(file))
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
        {
            const auto space = line.find(' ');
            if (!line.empty() && line[0] != '#' && space != std::string::npos)
                lines[line.substr(0, space)] = line.substr(space + 1);
        }
    }

    static bool Updating() { return std::getenv("AMBRIN_UPDATE_GOLDENS") != nullptr; }

    // The stored record of `name`, empty when there is none.
    std::string Stored(const std::string& name) const
    {
        const auto found = lines.find(name);
        return found != lines.end() ? found->second : std::string();
    }

    // Stores `record` under `name` and rewrites the file (header comment kept first).
    void Store(const std::string& name, const std::string& record, const std::string& header)
    {
        lines[name] = record;
        std::ofstream out(path, std::ios::trunc);
        out << header;
        for (const auto& [key, value] : lines)
            out << key << ' ' << value << '\n';
    }

private:
    std::filesystem::path path;
    std::map<std::string, std::string> lines;
};

} // namespace ambrin::test
