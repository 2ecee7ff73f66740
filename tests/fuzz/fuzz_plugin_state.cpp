// Feeds arbitrary bytes to the reader of the host's state blob; whatever it keeps must lie
// inside the blob and write back as a blob that reads the same.
#include "shell/PluginState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    const plugin_state::Restored first = plugin_state::ReadBlob(data, size);
    if (!first.valid)
        return 0;
    if (first.patch.size() > size || first.patch.find('\0') != std::string::npos)
        std::abort();
    if (first.hasSize &&
        (first.width > 2999 || first.height > 1999 || std::int64_t{first.width} * first.height <= 40000))
        std::abort();
    const std::string blob = plugin_state::MakeBlob(first.patch, first.width, first.height);
    const plugin_state::Restored second = plugin_state::ReadBlob(blob.data(), blob.size());
    if (!second.valid || second.patch != first.patch)
        std::abort();
    return 0;
}
