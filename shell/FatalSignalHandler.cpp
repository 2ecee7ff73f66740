#include "shell/FatalSignalHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace ambrin {

namespace {

constexpr std::array<int, 6> kSignals = {SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS};

// Guarded by installLock, except where the handler reads them: the handler only reads
// previousActions (written before installation) and the atomics.
std::mutex installLock;
int guards = 0;
std::array<struct sigaction, kSignals.size()> previousActions{};
std::atomic<bool> installed{false};
// The newest guard's log, and the pipe that turns frames into symbol lines.
std::atomic<int> reportDescriptor{-1};
int symbolPipe[2] = {-1, -1};
std::atomic_flag reporting = ATOMIC_FLAG_INIT;

void WriteAll(int fd, const char* bytes, std::size_t size) noexcept
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Copies what the pipe holds to the log, each line feed written as CR LF.
void DrainSymbols(int fd) noexcept
{
    char in[512];
    char out[2 * sizeof in];
    for (;;)
    {
        const ssize_t got = ::read(symbolPipe[0], in, sizeof in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        std::size_t used = 0;
        for (ssize_t i = 0; i < got; ++i)
        {
            if (in[i] == '\n')
                out[used++] = '\r';
            out[used++] = in[i];
        }
        WriteAll(fd, out, used);
    }
}

void WriteReport(int fd) noexcept
{
    static constexpr char kCrash[] = "Crash:\r\n";
    WriteAll(fd, kCrash, sizeof kCrash - 1);
    void* frames[FatalSignalGuard::kMaxFrames];
    const int count = ::backtrace(frames, FatalSignalGuard::kMaxFrames);
    // One frame at a time, so that the pipe never holds more than one line.
    for (int i = 0; i < count; ++i)
    {
        ::backtrace_symbols_fd(frames + i, 1, symbolPipe[1]);
        DrainSymbols(fd);
    }
}

int IndexOf(int signalNumber) noexcept
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (kSignals[i] == signalNumber)
            return static_cast<int>(i);
    return -1;
}

void HandleFatalSignal(int signalNumber, siginfo_t* info, void*)
{
    const int saved = errno;
    const int fd = reportDescriptor.load();
    // A second crash while reporting (another thread, or the report itself) only chains.
    if (fd >= 0 && !reporting.test_and_set())
        WriteReport(fd);

    // The previous action takes over: a fault raised by an instruction happens again on
    // return and reaches it with its own details; a signal that was sent is sent again.
    const int index = IndexOf(signalNumber);
    if (index >= 0)
        ::sigaction(signalNumber, &previousActions[static_cast<std::size_t>(index)], nullptr);
    else
        ::signal(signalNumber, SIG_DFL);
    if (info == nullptr || info->si_code <= 0 || signalNumber == SIGABRT)
        ::raise(signalNumber);
    errno = saved;
}

void Install()
{
    // backtrace loads its unwinder on first use, which allocates: never first in a handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);
    if (::pipe2(symbolPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        symbolPipe[0] = symbolPipe[1] = -1;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
    {
        struct sigaction action
        {};
        action.sa_sigaction = &HandleFatalSignal;
        action.sa_flags = SA_SIGINFO; // no SA_RESTART
        sigemptyset(&action.sa_mask);
        ::sigaction(kSignals[i], &action, &previousActions[i]);
    }
    installed.store(true);
}

void Restore()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
    {
        struct sigaction current
        {};
        ::sigaction(kSignals[i], nullptr, &current);
        // A handler installed after ours stays; it may chain to ours, which stays harmless.
        if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == &HandleFatalSignal)
            ::sigaction(kSignals[i], &previousActions[i], nullptr);
    }
    installed.store(false);
    for (int& end : symbolPipe)
    {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

} // namespace

FatalSignalGuard::FatalSignalGuard(const std::string& logFile)
{
    if (!logFile.empty())
        logDescriptor = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const std::lock_guard guard(installLock);
    if (guards++ == 0)
        Install();
    reportDescriptor.store(logDescriptor);
}

FatalSignalGuard::~FatalSignalGuard()
{
    {
        const std::lock_guard guard(installLock);
        // The newest guard going ends reporting, as its interface stops being the current one.
        if (logDescriptor >= 0 && reportDescriptor.load() == logDescriptor)
            reportDescriptor.store(-1);
        if (--guards == 0)
        {
            reportDescriptor.store(-1);
            Restore();
        }
    }
    if (logDescriptor >= 0)
        ::close(logDescriptor);
}

bool FatalSignalGuard::Installed() noexcept { return installed.load(); }

} // namespace ambrin
