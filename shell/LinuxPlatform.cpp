/*
 * Answers the engine's thread and clock questions from the framework's message manager and the
 * standard steady clock.
 */
#include "shell/LinuxPlatform.h"

#include <juce_events/juce_events.h>

#include <chrono>

namespace ambrin {

bool LinuxPlatform::IsMessageThread() const { return juce::MessageManager::existsAndIsCurrentThread(); }

std::int64_t LinuxPlatform::GetTime() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace ambrin
