// Opening a patch file or folder: kept apart from the text reader, which needs no resource
// loading.

#include "formats/ArchiveFileTree.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"
#include "formats/PatchText.h"
#include "formats/ResourceLoader.h"
#include "platform/FileBytes.h"

#include <zstd.h>

#include <sys/stat.h>
#include <vector>

namespace ambrin {

namespace {

// The argument what is the verb phrase between path and size, so one message serves both the
// file's own size and its decompressed size.
std::string TooLarge(const std::string& path, const char* what, unsigned long long bytes)
{
    return "Patch too large: " + path + " " + what + " " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(kMaxPatchBytes) + " a patch may hold";
}

} // namespace

// Tries the path as a zstd-compressed archive first; whatever is not one, a folder included, goes
// to MakeUserFileTree. The null returns before that call set error.
std::shared_ptr<FileTree> OpenPatchContainer(const std::string& path, std::string& error)
{
    error.clear();
    struct stat info
    {};
    if (!path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    {
        std::vector<char> bytes;
        std::int64_t size = -1;
        // Only a size over the limit ends the call here; a read that fails for another reason
        // carries on below.
        if (!ReadFileBytes(path, bytes, static_cast<std::uint64_t>(kMaxPatchBytes), size) && size > kMaxPatchBytes)
        {
            error = TooLarge(path, "holds", static_cast<unsigned long long>(size));
            return nullptr;
        }
        if (ResourceKindOf(path, bytes.data(), bytes.size()) == kResourceZstd)
        {
            // The size the frame records is checked before anything is decompressed.
            const unsigned long long decoded = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
            // zstd reports an unknown size or an invalid frame as values near the top of the
            // unsigned 64-bit range, so a frame that records no size is refused here too.
            if (decoded > static_cast<unsigned long long>(kMaxPatchBytes))
            {
                error = TooLarge(path, "decompresses to", decoded);
                return nullptr;
            }
            ByteBuffer body;
            if (const std::string failed = DecodeZstdResource(bytes.data(), bytes.size(), body); !failed.empty())
            {
                error = "Error reading patch: " + path + ": " + failed;
                return nullptr;
            }
            // Swapping with an empty vector releases the memory, which clear() need not do, so the
            // compressed bytes are not held while the tree is built.
            std::vector<char>().swap(bytes);
            if (IsArchiveBody(body.data(), static_cast<std::size_t>(body.length())))
            {
                auto archive = std::make_shared<ArchiveFileTree>();
                ReadArchiveBody(*archive, body.data(), static_cast<std::size_t>(body.length()));
                return archive;
            }
        }
    }
    // Also reached when the file decompressed well but its body is not an archive; the path is
    // then opened afresh.
    return MakeUserFileTree(path.c_str());
}

} // namespace ambrin
