#pragma once

#include <string>

namespace ambrin {

// Writes what it can about a crash into the log file before the process ends: "Crash:" and
// the stack of the failing thread, at most 128 frames, one symbol line each, every line
// ending in CR LF. It then hands the signal on to the handler that was installed before
// (the host's, or the default action), so the host still sees its own crash.
//
// One guard per application interface. The first guard of the process installs the handler
// for SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT and SIGSYS (without SA_RESTART) and keeps the
// actions it replaced; the last one to go puts them back, unless someone has installed
// another handler since. The newest guard's log file receives the report; once it is gone
// a crash writes nothing.
//
// Inside the handler only async-signal-safe calls run: the log file is opened when the guard
// is built, the stack's symbol lines come from backtrace_symbols_fd through a pipe made in
// advance, and nothing allocates or locks.
class FatalSignalGuard
{
public:
    static constexpr int kMaxFrames = 128;

    // logFile: the log to append the report to (nothing is written when it cannot be opened).
    explicit FatalSignalGuard(const std::string& logFile);
    ~FatalSignalGuard();
    FatalSignalGuard(const FatalSignalGuard&) = delete;
    FatalSignalGuard& operator=(const FatalSignalGuard&) = delete;

    // Whether this process has the handler installed now.
    static bool Installed() noexcept;

private:
    int logDescriptor = -1;
};

} // namespace ambrin
