#pragma once

#include <filesystem>
#include <string>

namespace ambrin::test {

// A fresh folder under the system's temporary folder, removed with its contents on
// destruction. Tests that touch the user data folder point XDG_DATA_HOME at one.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return root; }
    std::filesystem::path operator/(const std::string& child) const { return root / child; }
    int Owner() const noexcept { return owner; }

private:
    std::filesystem::path root;
    int owner = 0; // the process that made it
};

// Ends a death test's child at once with `code`. A child that re-ran its test from the start
// (the "threadsafe" style) made temporary folders of its own, which _Exit alone would leave
// behind; those are removed first. Folders a forked child shares with its parent are kept.
[[noreturn]] void ExitDeathTestChild(int code);

// Sets an environment variable for the lifetime of the object and restores it after.
class ScopedEnvironment
{
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name;
    std::string previous;
    bool hadPrevious = false;
};

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& content);

} // namespace ambrin::test
