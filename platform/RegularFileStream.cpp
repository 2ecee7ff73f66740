/*
 * Gives JUCE readers a stream over a descriptor that OpenRegularFile has already checked.
 * OpenRegularFileStream takes the length from that same descriptor and hands both to a
 * DescriptorInputStream, which owns the descriptor from then on. The stream keeps its own
 * position, which setPosition and read move.
 */
#include "platform/RegularFileStream.h"

#include "platform/FileBytes.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ambrin {

namespace {

// A juce::InputStream over an open descriptor, which it closes.
class DescriptorInputStream final : public juce::InputStream
{
public:
    DescriptorInputStream(int descriptor, juce::int64 bytes) : fd(descriptor), size(bytes) {}
    ~DescriptorInputStream() override { ::close(fd); }
    // A copy would close the same descriptor a second time.
    DescriptorInputStream(const DescriptorInputStream&) = delete;
    DescriptorInputStream& operator=(const DescriptorInputStream&) = delete;

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override
    {
        // Out-of-range positions are clamped, not refused: with 100 bytes, 150 becomes 100 and -5
        // becomes 0.
        position = std::clamp<juce::int64>(newPosition, 0, size);
        return true;
    }
    int read(void* destination, int bytes) override
    {
        auto* out = static_cast<char*>(destination);
        int done = 0;
        while (done < bytes)
        {
            // pread takes the offset as an argument, so position alone decides where reading goes
            // on. At 90 of 100 bytes, a request for 20 gets 10, then 0 at the end, and read
            // returns 10.
            const ssize_t n = ::pread(fd, out + done, static_cast<std::size_t>(bytes - done), position);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<int>(n);
            position += n;
        }
        return done;
    }

private:
    int fd;
    juce::int64 size;
    juce::int64 position = 0;
};

} // namespace

std::unique_ptr<juce::InputStream> OpenRegularFileStream(const std::filesystem::path& path, std::string& why)
{
    const int fd = OpenRegularFile(path, &why);
    if (fd < 0)
        return nullptr;
    struct stat info
    {};
    // No stream owns the descriptor yet, so this path has to close it by hand.
    if (::fstat(fd, &info) != 0)
    {
        ::close(fd);
        why = "cannot be read";
        return nullptr;
    }
    return std::make_unique<DescriptorInputStream>(fd, static_cast<juce::int64>(info.st_size));
}

} // namespace ambrin
