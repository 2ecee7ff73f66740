/*
 * Reads regular files whole and replaces files by way of a temporary file and a rename. Readers
 * get their descriptor from OpenRegularFile, which tests the path, opens it and then tests the
 * open descriptor; refusals go through Refuse, which turns an error number into text. ReplaceFile
 * writes to a name from TemporaryName with WriteAll, and the target changes only at the final
 * rename.
 */
#include "platform/FileBytes.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace ambrin {

namespace {

std::atomic<unsigned> temporaryCounter{0};

// Process id, counter and random number keep the names of different processes and threads apart.
// Target a/b.txt with process id 12 and counter 0 gives a/.b.txt.tmp-12-0- and eight hex digits.
// The name stays in the target's folder because rename cannot cross file systems.
std::filesystem::path TemporaryName(const std::filesystem::path& target)
{
    static thread_local std::minstd_rand random(std::random_device{}());
    // The longest suffix takes 5 + 20 + 1 + 10 + 1 + 8 = 45 characters, so it is not cut short.
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u-%08x", static_cast<long>(::getpid()),
                  temporaryCounter.fetch_add(1), static_cast<unsigned>(random()));
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string name(1, '.');
    name += target.filename().string();
    name += suffix;
    return folder / name;
}

bool WriteAll(int fd, const void* bytes, std::size_t size)
{
    const char* p = static_cast<const char*>(bytes);
    while (size > 0)
    {
        // write may take less than it is offered: if 4 of 10 bytes go out, the next round offers
        // the other 6.
        const ssize_t n = ::write(fd, p, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// An error of 0 stands for a path that is no regular file. The result is -1 so that callers can
// return it directly.
int Refuse(std::string* why, int error)
{
    if (why != nullptr)
    {
        if (error == ENOENT || error == ENOTDIR)
            *why = "no such file";
        else if (error == 0)
            *why = "not a regular file";
        else
            *why = std::string("cannot be read: ") + std::strerror(error);
    }
    return -1;
}

} // namespace

int OpenRegularFile(const std::filesystem::path& path, std::string* why)
{
    struct stat info
    {};
    // Looked at before opening too: opening some devices acts on them.
    if (::stat(path.c_str(), &info) != 0)
        return Refuse(why, errno);
    if (!S_ISREG(info.st_mode))
        return Refuse(why, 0);
    // Should the path have become a FIFO since the stat, O_NONBLOCK keeps open from waiting;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Refuse(why, errno);
    // The path may have been replaced between the two looks: what counts is what was opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return Refuse(why, 0);
    }
    if (why != nullptr)
        why->clear();
    return fd;
}

bool ReadFileBytes(const std::filesystem::path& path, std::vector<char>& bytes)
{
    std::int64_t size = 0;
    return ReadFileBytes(path, bytes, UINT64_MAX, size);
}

bool ReadFileBytes(const std::filesystem::path& path, std::vector<char>& bytes, std::uint64_t maxBytes,
                   std::int64_t& fileSize)
{
    fileSize = -1;
    bytes.clear();
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat info
    {};
    try
    {
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            fileSize = static_cast<std::int64_t>(info.st_size);
        // A file over the limit leaves ok false and bytes empty but its real size in fileSize,
        // which tells it from one that could not be opened (-1).
        if (fileSize >= 0 && static_cast<std::uint64_t>(fileSize) <= maxBytes)
        {
            bytes.resize(static_cast<std::size_t>(info.st_size));
            std::size_t done = 0;
            ok = true;
            while (done < bytes.size())
            {
                const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    // A file that shrank while being read keeps what was there.
                    ok = n == 0;
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            // Cuts the unread tail: if 10 bytes were expected and the file ended after 6, bytes
            // holds 6 while fileSize stays 10.
            bytes.resize(done);
        }
    }
    catch (const std::bad_alloc&)
    {
        ok = false;
    }
    ::close(fd);
    return ok;
}

std::string ReplaceFile(const std::filesystem::path& target, const void* bytes, std::size_t size)
{
    std::string failure = "Could not write file: " + target.string();
    if (target.empty() || !target.has_filename())
        return failure;

    struct stat old
    {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // rename asks for write permission on the folder only, so a write-protected target has to be
    // refused here.
    if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0))
        return failure;

    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = TemporaryName(target);
        // O_EXCL makes a taken name fail with EEXIST, the one error that earns another name.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failure;

    bool ok = WriteAll(fd, bytes, size);
    // The mask drops the file type bits: mode 0100640 becomes 0640.
    if (ok && exists)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    // Flushed before the rename, so that after a crash the target's name does not lead to bytes
    // that had not reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failure, and its own error counts too.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
    {
        ::unlink(temporary.c_str());
        return failure;
    }
    return {};
}

} // namespace ambrin
