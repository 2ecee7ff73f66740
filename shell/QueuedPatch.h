#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace ambrin {

// The patch the plug-in processor queued for loading (its start-up patch, or the one a host's
// saved state names) until it is in place. Two sides may load it, whichever comes first: the
// queued load command on its thread, or the processor's prepareToPlay on the host's thread, so
// that a host that processes right after preparing already runs the patch. One of them takes
// the patch and loads it; the other finds nothing left to load. Until the load has finished,
// the processor's saved state names the queued patch, so a host that saves before the load
// loses nothing.
//
// Threads: any; the waits are bounded.
class QueuedPatch
{
public:
    // Names the patch to load next; one still waiting is replaced (the newest state wins).
    void Queue(std::string name);

    // Waits until no load that a caller took is in progress, at most the time; true when none
    // is. A taker still loading keeps its claim: a later Take finds nothing of it.
    bool WaitWhileLoading(std::chrono::milliseconds longest);

    // The waiting patch, now in the caller's hands: the caller loads it and then calls Loaded.
    // Empty when no patch waits.
    std::optional<std::string> Take();

    // Ends the caller's load, keeping the load's message until a command reports it.
    void Loaded(std::string message);

    // The message of the last load that nobody has reported yet, now the caller's to report.
    std::string TakeMessage();

    // The patch queued and not yet in place (waiting or loading); empty when there is none.
    std::string Pending() const;

private:
    mutable std::mutex lock;
    std::condition_variable loadEnded;
    std::optional<std::string> waiting;
    std::optional<std::string> loading;
    std::string message;
};

} // namespace ambrin
