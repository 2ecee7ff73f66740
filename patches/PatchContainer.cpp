// Opening a patch file or folder: kept apart from the text reader, which needs no resource
// loading.

#include "patches/ArchiveFileTree.h"
#include "patches/ByteBuffer.h"
#include "patches/MotherFileTree.h"
#include "patches/PatchText.h"
#include "patches/ResourceLoader.h"

std::shared_ptr<FileTree> OpenPatchContainer(const std::string& path)
{
    {
        ByteBuffer bytes;
        std::int32_t kind = kResourceRaw;
        if (LoadResource(path, bytes, kind).empty() && kind == kResourceZstd &&
            IsArchiveBody(bytes.data(), static_cast<std::size_t>(bytes.length())))
        {
            auto archive = std::make_shared<ArchiveFileTree>();
            ReadArchiveBody(*archive, bytes.data(), static_cast<std::size_t>(bytes.length()));
            return archive;
        }
    }
    return MakeUserFileTree(path.c_str());
}
