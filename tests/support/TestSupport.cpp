#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace ambrin::test {

TemporaryFolder::TemporaryFolder()
{
    std::string templ = (std::filesystem::temp_directory_path() / "ambrin-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root = templ;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

ScopedEnvironment::ScopedEnvironment(std::string n, const std::string& value) : name(std::move(n))
{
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
