// Feeds arbitrary bytes to the readers of the Tube Amp's and the RadovUdur's stored states:
// whatever they accept must be finite and inside the slots' range, and the XML reader must
// stay inside the bytes it was given.
#include "modules/effects/TubeAmpState.h"
#include "modules/umber/radovudur/RadovUdurState.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace ambrin {

namespace {

bool InRange(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    const int n = size > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                   : static_cast<int>(size);
    std::array<float, 4> amp{};
    if (ReadTubeAmpState(data, n, amp))
        for (float v : amp)
            if (!InRange(v))
                std::abort();
    std::array<float, 7> slots{};
    bool setsSlots = false;
    if (RadovUdur::ReadModuleState(data, n, slots, setsSlots) && setsSlots)
        for (float v : slots)
            if (!InRange(v))
                std::abort();
    (void)RadovUdur::ReadStateXml(data, n);
    return 0;
}
