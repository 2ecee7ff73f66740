#include "platform/FileBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

bool ReadFileBytes(const std::filesystem::path& path, std::vector<char>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat info{};
    try
    {
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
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
