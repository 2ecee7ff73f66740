// Feeds arbitrary bytes to the Bow MOD table record decoder.
#include "modules/instruments/Wavetables.h"
#include "modules/umber/BowTables.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto banks = std::make_unique<ambrin::WavetableBanks>();
    ambrin::DecodeBowTableRecords(data, size, *banks);
    return 0;
}
