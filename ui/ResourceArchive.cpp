#include "ui/ResourceArchive.h"

namespace ambrin {

namespace resourcearchive {
// Defined in the generated ResourceArchiveData.cpp.
extern const unsigned char kArchive[];
extern const std::size_t kArchiveSize;
} // namespace resourcearchive

std::span<const unsigned char> EmbeddedResourceArchive() noexcept
{
    return {resourcearchive::kArchive, resourcearchive::kArchiveSize};
}

} // namespace ambrin
