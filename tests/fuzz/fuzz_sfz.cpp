// Feeds arbitrary text to the SFZ reader.
#include "modules/instruments/banks/SfzReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ambrin::SampleGroupList groups;
    ambrin::ParseSFZText(std::string_view(reinterpret_cast<const char*>(data), size), groups);
    return 0;
}
