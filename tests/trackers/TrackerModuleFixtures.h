#pragma once

// Module-side hosting for the tracker module tests: a fake main API with its grid and the
// module API of the patch's tracker place (host 1).

#include "engine/SecretModuleAPI.h"
#include "tests/engine/ModuleTestSupport.h"

namespace ambrin::test {

inline constexpr int kTrackerHost = 1;

struct ModuleHost
{
    // Hands the edit grid to the audio side, as the patch loader does after building modules.
    void PublishToAudio()
    {
        main.grid.PublishGrid();
        main.grid.CopyPendingGrid();
    }

    FakeMainAPI main;
    SecretModuleAPI api{&main, kTrackerHost};
};

} // namespace ambrin::test
