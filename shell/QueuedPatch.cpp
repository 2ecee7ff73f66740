/*
 * Hands one patch name at a time to a loader: Take moves it from waiting to loading, and Loaded
 * clears that claim, stores the message and wakes the waiters. One mutex guards all three fields.
 */
#include "shell/QueuedPatch.h"

#include <utility>

namespace ambrin {

void QueuedPatch::Queue(std::string name)
{
    const std::lock_guard guard(lock);
    waiting = std::move(name);
}

bool QueuedPatch::WaitWhileLoading(std::chrono::milliseconds longest)
{
    std::unique_lock guard(lock);
    return loadEnded.wait_for(guard, longest, [this] { return !loading.has_value(); });
}

std::optional<std::string> QueuedPatch::Take()
{
    const std::lock_guard guard(lock);
    std::optional<std::string> taken = std::exchange(waiting, std::nullopt);
    // An empty take must not erase another caller's claim.
    if (taken)
        loading = taken;
    return taken;
}

void QueuedPatch::Loaded(std::string outcome)
{
    {
        const std::lock_guard guard(lock);
        loading.reset();
        message = std::move(outcome);
    }
    loadEnded.notify_all();
}

std::string QueuedPatch::TakeMessage()
{
    const std::lock_guard guard(lock);
    return std::exchange(message, std::string());
}

std::string QueuedPatch::Pending() const
{
    const std::lock_guard guard(lock);
    // The waiting patch is newer than the one loading, so it is named first.
    if (waiting)
        return *waiting;
    return loading.value_or(std::string());
}

} // namespace ambrin
