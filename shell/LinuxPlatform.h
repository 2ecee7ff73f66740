#pragma once

#include "engine/player/ShellServices.h"

namespace ambrin {

// The platform of this system on Linux: its name, the message-thread test and a monotonic
// millisecond clock. The interface object creates one and hands it to the engine, which owns
// it from then on.
class LinuxPlatform final : public Platform
{
public:
    juce::String GetName() const override { return "Linux"; }

    // True only on the thread of the framework's message manager. Never creates the message
    // manager: created from another thread, it would make that thread the message thread.
    // Without one there is no message thread and the answer is false.
    bool IsMessageThread() const override;

    // Milliseconds of the monotonic clock (unaffected by changes of the wall clock, so the
    // engine's accumulated time never jumps or runs backwards).
    std::int64_t GetTime() const override;
    std::int64_t GetTimeUnitsPerSecond() const override { return 1000; }
};

} // namespace ambrin
