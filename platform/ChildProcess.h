#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ambrin {

// What a finished child process left: whether it could be started, its exit code (128 plus
// the signal number when a signal ended it) and everything it wrote to its standard output
// and standard error, in one stream.
struct ChildProcessResult
{
    bool started = false;
    int exitCode = -1;
    std::string output;
    // Set when the limits below ended the child: it was killed, and its exit code says so.
    bool timedOut = false;
    bool outputOverLimit = false; // output holds the first outputLimit bytes only
    bool cancelled = false;
};

// Bounds for a child whose behaviour is not ours to trust. Zero or an empty callback means no
// bound of that kind.
struct ChildProcessLimits
{
    int timeLimitMilliseconds = 0;
    std::size_t outputLimit = 0;
    // Polled every few milliseconds while the child runs; true kills it.
    std::function<bool()> cancel;
};

// Runs arguments[0], found through the executable search path, with exactly these arguments
// and no shell, standard input from /dev/null and both output streams captured through one
// pipe; blocks until the process has ended. Not started when there are no arguments, or when
// the program cannot be found or executed.
ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments);

// The same, with the child killed (SIGKILL) as soon as it passes one of the limits.
ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments, const ChildProcessLimits& limits);

} // namespace ambrin
