/*
 * Loads a file whole into memory, settles its kind from path and content, and hands the bytes to
 * the matching decoder. Paths relative to the user data folder are resolved first and then take
 * the same route. Errors travel back as text, with an empty string meaning success.
 */
#include "formats/ResourceLoader.h"

#include "formats/ByteBuffer.h"
#include "platform/AudioFileDecoder.h"
#include "platform/FileBytes.h"
#include "platform/UserDataFolder.h"

#include <sys/stat.h>
#include <vector>

namespace ambrin {

std::string LoadResource(const std::string& path, ByteBuffer& out, std::int32_t& kind)
{
    // Set before the first check, so the caller has a defined kind even when the file is missing
    // or unreadable.
    kind = kResourceRaw;
    struct stat info
    {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return "File does not exist: " + path;
    std::vector<char> bytes;
    if (!ReadFileBytes(path, bytes))
        return "Could not load file: " + path;
    kind = ResourceKindOf(path, bytes.data(), bytes.size());
    return DecodeResourceData(bytes.data(), bytes.size(), kind, out);
}

std::string LoadUserResource(const std::string& relativePath, ByteBuffer& out)
{
    // Checked first so that a missing user data folder is reported with its own reason, not as a
    // file that does not exist.
    const std::filesystem::path folder = GetUserDataPath();
    if (folder.empty())
        return UserDataFolderError();
    std::int32_t kind = kResourceRaw;
    return LoadResource(GetUserDataPath(relativePath).string(), out, kind);
}

std::string DecodeResourceData(const void* bytes, std::size_t count, std::int32_t kind, ByteBuffer& out)
{
    switch (kind)
    {
    case kResourceZstd: return DecodeZstdResource(bytes, count, out);
    case kResourceXz: return DecodeXzResource(bytes, count, out);
    case kResourceAudio:
        // A file no decoder opens is no error: it gives an empty result.
        if (auto source = OpenAudioData(bytes, count))
            AppendFirstChannelBlocks(*source, out);
        return {};
    default: return DecodeRawResource(bytes, count, out);
    }
}

} // namespace ambrin
