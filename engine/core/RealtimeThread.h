#pragma once

namespace ambrin {

// Marks the calling thread as a real-time (audio) thread while the scope lives. Code that
// would otherwise wait for another thread asks IsRealtimeThread and takes a bounded path
// there instead (a log line dropped rather than waited for).
class RealtimeThreadScope
{
public:
    RealtimeThreadScope() noexcept : previous(realtime) { realtime = true; }
    ~RealtimeThreadScope() { realtime = previous; }
    RealtimeThreadScope(const RealtimeThreadScope&) = delete;
    RealtimeThreadScope& operator=(const RealtimeThreadScope&) = delete;

    static bool IsRealtimeThread() noexcept { return realtime; }

private:
    static inline thread_local bool realtime = false;
    bool previous;
};

} // namespace ambrin
