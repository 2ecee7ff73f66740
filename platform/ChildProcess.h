#pragma once

#include <string>
#include <vector>

// What a finished child process left: whether it could be started, its exit code (128 plus
// the signal number when a signal ended it) and everything it wrote to its standard output
// and standard error, in one stream.
struct ChildProcessResult
{
    bool started = false;
    int exitCode = -1;
    std::string output;
};

// Runs arguments[0], found through the executable search path, with exactly these arguments
// and no shell, standard input from /dev/null and both output streams captured through one
// pipe; blocks until the process has ended. Not started when there are no arguments, or when
// the program cannot be found or executed.
ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments);
