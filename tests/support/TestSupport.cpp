/*
 * Keeps a process-wide, mutex-guarded list of the temporary folders now alive, so that an exit
 * which skips destructors can still remove them. Folders join the list on construction and leave
 * it on destruction. The environment and file helpers stand apart from that list.
 */
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace ambrin::test {

namespace {

struct LiveFolders
{
    std::mutex lock;
    std::vector<const TemporaryFolder*> folders;
};

// Built on first use, inside the first folder's constructor, so it outlives even folders with
// static lifetime.
LiveFolders& Live()
{
    static LiveFolders live;
    return live;
}

} // namespace

TemporaryFolder::TemporaryFolder() : owner(static_cast<int>(::getpid()))
{
    std::string templ = (std::filesystem::temp_directory_path() / "ambrin-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp has replaced the X's in place, so templ now holds the real name.
    root = templ;
    const std::lock_guard<std::mutex> hold(Live().lock);
    Live().folders.push_back(this);
}

TemporaryFolder::~TemporaryFolder()
{
    {
        const std::lock_guard<std::mutex> hold(Live().lock);
        auto& folders = Live().folders;
        folders.erase(std::remove(folders.begin(), folders.end(), this), folders.end());
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

void ExitDeathTestChild(int code)
{
    {
        const std::lock_guard<std::mutex> hold(Live().lock);
        // A forked child inherits the list with the parent's process id in each entry: a folder
        // made by process 100 is skipped in child 101.
        for (const TemporaryFolder* folder : Live().folders)
            if (folder->Owner() == static_cast<int>(::getpid()))
            {
                std::error_code ec;
                std::filesystem::remove_all(folder->path(), ec);
            }
    }
    std::_Exit(code);
}

ScopedEnvironment::ScopedEnvironment(std::string n, const std::string& value) : name(std::move(n))
{
    // Copied before setenv, which may invalidate the pointer getenv returned. The flag tells an
    // unset variable from one set to an empty string.
    if (const char* old = std::getenv(name.c_str()))
    {
        hadPrevious = true;
        previous = old;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (hadPrevious)
        ::setenv(name.c_str(), previous.c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& content)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

} // namespace ambrin::test
