// Feeds arbitrary bytes to the EXS reader, with every sample missing so the folder rewrite runs.
#include "modules/instruments/banks/ExsReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    // An exact copy, so a read past the end meets the sanitizer's redzone.
    const std::vector<std::uint8_t> bytes(data, data + size);
    ambrin::SampleGroupList groups;
    ambrin::ParseEXSData(bytes.data(), bytes.size(), groups,
                         [](const std::string&, const std::string&) { return false; });
    return 0;
}
