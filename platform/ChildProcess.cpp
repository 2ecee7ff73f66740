/*
 * Runs a program and collects what it prints. RunChildProcess spawns it with both output streams
 * on one pipe, reads that pipe until it ends or a limit is passed, then reaps the child for its
 * exit code. With no limit set it simply blocks in read; with one it polls in short steps, so that
 * time and cancellation are checked even while the child is silent.
 */
#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ambrin {

namespace {

constexpr int kPollMilliseconds = 10;

// A child ended by SIGKILL, signal 9, gives 137.
int ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments)
{
    return RunChildProcess(arguments, ChildProcessLimits{});
}

ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments, const ChildProcessLimits& limits)
{
    ChildProcessResult result;
    if (arguments.empty() || arguments[0].empty())
        return result;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2];
    // O_CLOEXEC keeps the original pipe ends out of the child; the copies made by adddup2 do not
    // carry the flag and stay open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);

    pid_t pid = -1;
    const int spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or read would never report the end of the output.
    close(pipeEnds[1]);
    if (spawnError != 0)
    {
        close(pipeEnds[0]);
        return result;
    }
    result.started = true;

    const bool bounded = limits.timeLimitMilliseconds > 0 || limits.outputLimit > 0 || limits.cancel;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeLimitMilliseconds);
    bool killed = false;
    // Records why the child is ended and sends the signal at most once.
    const auto kill = [&](bool& reason) {
        reason = true;
        if (!killed)
            ::kill(pid, SIGKILL);
        killed = true;
    };

    char chunk[4096];
    for (;;)
    {
        if (bounded)
        {
            pollfd p{pipeEnds[0], POLLIN, 0};
            const int ready = poll(&p, 1, kPollMilliseconds);
            if (ready < 0 && errno != EINTR)
                break;
            if (!killed && limits.cancel && limits.cancel())
                kill(result.cancelled);
            if (!killed && limits.timeLimitMilliseconds > 0 && std::chrono::steady_clock::now() >= deadline)
                kill(result.timedOut);
            // Once killed, nothing more is read: a process the child left behind may hold the pipe.
            if (killed)
                break;
            if (ready <= 0)
                continue;
        }
        const ssize_t n = read(pipeEnds[0], chunk, sizeof chunk);
        if (n > 0)
        {
            std::size_t keep = static_cast<std::size_t>(n);
            if (limits.outputLimit > 0)
            {
                // Room left under the limit: with a limit of 5000 and 4096 bytes held, a chunk of
                // 4096 keeps 904 and kills the child. Output of exactly the limit does not.
                keep = std::min(keep, limits.outputLimit - std::min(limits.outputLimit, result.output.size()));
                if (keep < static_cast<std::size_t>(n))
                    kill(result.outputOverLimit);
            }
            result.output.append(chunk, keep);
            if (killed)
                break;
        }
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeEnds[0]);

    int status = 0;
    // Reaping the child keeps it from staying a zombie. An interrupted wait is repeated; another
    // error leaves exitCode at -1.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return result;
    result.exitCode = ExitCodeOf(status);
    return result;
}

} // namespace ambrin
