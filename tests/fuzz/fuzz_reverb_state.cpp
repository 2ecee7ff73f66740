// Feeds arbitrary bytes to the Reverb's binary-state reader.
#include "modules/effects/ReverbState.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ambrin::ReverbBinaryState state = ambrin::ReadReverbBinaryState(data, static_cast<int>(size));
    // A path taken from the state cannot be longer than the input itself.
    if (state.path.size() > size)
        std::abort();
    // The range is tested inside a negation because NaN fails both comparisons and so aborts too.
    if (state.dryWet && !(*state.dryWet >= 0.0f && *state.dryWet <= 1.0f))
        std::abort();
    return 0;
}
