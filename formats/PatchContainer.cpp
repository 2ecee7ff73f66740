// Opening a patch file or folder: kept apart from the text reader, which needs no resource
// loading.

#include "formats/ArchiveFileTree.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"
#include "formats/PatchText.h"
#include "formats/ResourceLoader.h"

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
