// Feeds arbitrary lines, of any length, to the bank map decoder.
#include "modules/instruments/banks/SampleBank.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact copy, so a read past the line's end meets the sanitizer's redzone.
    const std::string line(reinterpret_cast<const char*>(data), size);
    ambrin::BankMapRecord record{};
    ambrin::DecodeBankMapLine(record, std::string_view(line.data(), line.size()));
    return 0;
}
