/*
 * Maps names to paths below one root folder and does the file work there. Child is the gate: for a
 * name that leaves the tree it gives an empty path, which its callers turn into false or an error
 * text. OpenTree makes the same name check itself, because the constructor it calls also takes
 * absolute names. An empty root means that no folder could be resolved; lookups, reads and writes
 * then fail.
 */
#include "formats/MotherFileTree.h"

#include "formats/ResourceLoader.h"
#include "formats/TextCase.h"
#include "platform/FileBytes.h"
#include "platform/UserDataFolder.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace ambrin {

namespace fs = std::filesystem;

namespace {

fs::path Normalised(const fs::path& p)
{
    fs::path n = p.lexically_normal();
    // "a/b/" names the same as "a/b".
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path())
        n = n.parent_path();
    return n;
}

// "~" or "~/rest" from the home folder, "~user/rest" from that user's.
fs::path ExpandHome(const std::string& name)
{
    const std::size_t slash = name.find('/');
    const std::string user = name.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    fs::path home;
    if (user.empty())
        home = HomeFolder();
    else
    {
        std::vector<char> scratch(16384);
        passwd entry{};
        passwd* found = nullptr;
        // An unknown user can also give 0, with found left null, so both are tested. pw_dir points
        // into scratch and is copied into home while scratch still lives.
        if (::getpwnam_r(user.c_str(), &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    if (home.empty() || !home.is_absolute())
        return {};
    return slash == std::string::npos ? home : home / name.substr(slash + 1);
}

// The platform's child-path rule: an absolute name stands for itself.
fs::path JoinChild(const fs::path& root, const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return Normalised(name);
    if (!name.empty() && name.front() == '~')
        return Normalised(ExpandHome(name));
    if (root.empty())
        return {};
    return Normalised(name.empty() ? root : root / name);
}

void CreateFolder(const fs::path& path)
{
    std::error_code ec;
    if (!path.empty() && !fs::exists(path, ec))
        fs::create_directories(path, ec);
}

bool MatchesOne(const char* p, const char* pEnd, const char* s, const char* sEnd) noexcept
{
    // Greedy matching with one backtrack point for the last "*".
    const char* star = nullptr;
    const char* resume = nullptr;
    while (s != sEnd)
    {
        if (p != pEnd && (*p == '?' || LowerAscii(*p) == LowerAscii(*s)))
        {
            ++p;
            ++s;
        }
        else if (p != pEnd && *p == '*')
        {
            star = ++p;
            resume = s;
        }
        else if (star != nullptr)
        {
            // The last star takes one more character and matching starts again behind it. For "*b"
            // and "abb" the star comes to take "a", the pattern then ends at the first "b" with
            // text left over, so the star takes "ab" and the last "b" matches.
            p = star;
            s = ++resume;
        }
        else
            return false;
    }
    while (p != pEnd && *p == '*')
        ++p;
    return p == pEnd;
}

// Tries the patterns between semicolons in turn. In "*.a; *.b" the second spans 4 to 8 and is
// trimmed to start at 5. A pattern left empty is skipped, so an empty wildcard matches no name.
bool MatchesWildcard(const std::string& wildcard, const std::string& name) noexcept
{
    std::size_t start = 0;
    for (;;)
    {
        std::size_t end = wildcard.find(';', start);
        if (end == std::string::npos)
            end = wildcard.size();
        std::size_t a = start, b = end;
        while (a < b && wildcard[a] == ' ')
            ++a;
        while (b > a && wildcard[b - 1] == ' ')
            --b;
        if (b > a && MatchesOne(wildcard.data() + a, wildcard.data() + b, name.data(), name.data() + name.size()))
            return true;
        if (end == wildcard.size())
            return false;
        start = end + 1;
    }
}

bool LessIgnoringCase(const std::string& a, const std::string& b) noexcept
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Names that differ only in case keep one order on every run.
    return a < b;
}

} // namespace

bool IsNameInsideTree(const std::string& name) noexcept
{
    if (!name.empty() && (name.front() == '/' || name.front() == '~'))
        return false;
    std::size_t start = 0;
    while (start <= name.size())
    {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        // Only a step of exactly two dots is refused: "a/../b" fails although it would resolve
        // inside, while "..a" passes. An empty name passes too and stands for the root.
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.')
            return false;
        start = end + 1;
    }
    return true;
}

MotherFileTree::MotherFileTree() : root(Normalised(GetUserDataPath())) { CreateFolder(root); }

MotherFileTree::MotherFileTree(const fs::path& parentRoot, const std::string& name) : root(JoinChild(parentRoot, name))
{
    // Cleared before CreateFolder, which would otherwise make a relative path below the working
    // directory.
    if (!root.is_absolute())
        root.clear();
    CreateFolder(root);
}

fs::path MotherFileTree::Child(const std::string& name) const
{
    if (root.empty() || !IsNameInsideTree(name))
        return {};
    return JoinChild(root, name);
}

std::string MotherFileTree::RelativePath() const
{
    const fs::path user = GetUserDataPath();
    if (user.empty() || root.empty())
        return root.generic_string();
    // With the user folder "/d/u", a root of "/d/u/a" gives "a" and "/d/x" gives "../x". An empty
    // result means that no relative path exists, and the full path is returned.
    const fs::path relative = root.lexically_relative(user);
    return relative.empty() ? root.generic_string() : relative.generic_string();
}

bool MotherFileTree::Exists(const std::string& name) const
{
    const fs::path p = Child(name);
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

bool MotherFileTree::IsDirectory(const std::string& name) const
{
    if (name.empty())
        return false;
    const fs::path p = Child(name);
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

std::int32_t MotherFileTree::List(std::vector<std::string>& names, bool recursive, const std::string& wildcard) const
{
    std::vector<std::string> found;
    std::error_code ec;
    if (!root.empty() && fs::is_directory(root, ec))
    {
        auto take = [&](const fs::directory_entry& entry) {
            // The pattern is held against the last step only, so "*.a" also finds files in
            // sub-folders, and folders that do not match are still walked.
            const std::string own = entry.path().filename().string();
            if (MatchesWildcard(wildcard, own))
                found.push_back(entry.path().string());
        };
        const auto options = fs::directory_options::skip_permission_denied;
        if (recursive)
        {
            for (fs::recursive_directory_iterator it(root, options, ec), end; !ec && it != end; it.increment(ec))
                take(*it);
        }
        else
        {
            for (fs::directory_iterator it(root, options, ec), end; !ec && it != end; it.increment(ec))
                take(*it);
        }
    }
    std::sort(found.begin(), found.end(), LessIgnoringCase);
    for (const std::string& path : found)
    {
        const fs::path p(path);
        if (p.filename().string().front() == '.')
            continue;
        names.push_back(p.lexically_relative(root).generic_string());
    }
    return static_cast<std::int32_t>(names.size());
}

std::shared_ptr<FileTree> MotherFileTree::OpenTree(const std::string& name)
{
    if (root.empty() || !IsNameInsideTree(name))
        return nullptr;
    return std::make_shared<MotherFileTree>(root, name);
}

bool MotherFileTree::HasContent() const
{
    std::error_code ec;
    return !root.empty() && fs::is_directory(root, ec);
}

bool MotherFileTree::WriteFile(const std::string& name, const void* bytes, std::int32_t length)
{
    const fs::path p = Child(name);
    // Checked before anything is touched, so a call with bad arguments cannot remove the present
    // file.
    if (p.empty() || length < 0 || (length > 0 && bytes == nullptr))
        return false;
    std::error_code ec;
    // The old entry goes first and fopen then makes a new file. A symbolic link to a file is
    // itself removed, and its target keeps its bytes.
    if (fs::exists(p, ec) && !fs::is_directory(p, ec))
        fs::remove(p, ec);
    // Looks at the entry without following links: a folder, a link whose target is missing, or a
    // file that could not be removed ends the call here. fopen might otherwise follow the link and
    // create its target.
    if (fs::exists(fs::symlink_status(p, ec)))
        return false;
    if (length == 0)
        return true;

    std::FILE* file = std::fopen(p.c_str(), "wb");
    if (file == nullptr)
        return false;
    char buffer[8192];
    // Must come before the first write, and buffer must live until fclose has flushed it.
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    bool ok = std::fwrite(bytes, 1, static_cast<std::size_t>(length), file) == static_cast<std::size_t>(length);
    // fclose stands first in the test so that the file is closed even after a short write. It
    // flushes the rest, so its failure counts as a failed write.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

std::string MotherFileTree::ReadFile(const std::string& name, ByteBuffer& out)
{
    const fs::path p = Child(name);
    if (p.empty())
        return root.empty() ? "File does not exist: " + name : "Name outside the file tree: " + name;
    std::int32_t kind = kResourceRaw;
    return LoadResource(p.string(), out, kind);
}

ByteBuffer* MotherFileTree::Data()
{
    // Once filled, the cache is kept as long as the tree, so later changes of the file are not
    // seen through it.
    if (cachedData)
        return cachedData.get();
    std::vector<char> bytes;
    if (root.empty() || !ReadFileBytes(root, bytes) || bytes.empty() ||
        bytes.size() > static_cast<std::size_t>(ByteBuffer::kMaxLength))
        return nullptr;
    try
    {
        auto data = std::make_unique<ByteBuffer>();
        // Makes room at once: 1100 bytes give a capacity of 1164, where doubling from 64 would
        // reach 2048. Close to the size limit this growth is refused, and AppendBytes then grows
        // by its own rule.
        if (bytes.size() >= static_cast<std::size_t>(ByteBuffer::kInitialCapacity))
            data->GrowCapacityBy(static_cast<std::int64_t>(bytes.size()));
        data->AppendBytes(bytes.data(), bytes.size());
        cachedData = std::move(data);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return cachedData.get();
}

std::shared_ptr<FileTree> MakeUserFileTree(const char* name)
{
    if (name == nullptr)
        return std::make_shared<MotherFileTree>();
    return std::make_shared<MotherFileTree>(GetUserDataPath(), name);
}

bool MakeUserRelativePath(const std::string& subPath, const std::string& path, std::string& out)
{
    if (path.empty() || (path.front() != '~' && path.front() != '/'))
        return false;
    const std::string folder = GetUserDataFolder(subPath);
    if (folder.empty())
        return false;
    const fs::path full = JoinChild(folder, path);
    const fs::path relative = full.lexically_relative(fs::path(folder));
    // With the folder "/d/u", "/d/u/a/b" gives "a/b". The folder itself gives "." and "/d/x" gives
    // "../x", and both are refused. The empty test must come before begin() is read.
    if (full.empty() || relative.empty() || relative == "." || *relative.begin() == "..")
        return false;
    out = relative.generic_string();
    return true;
}

} // namespace ambrin
