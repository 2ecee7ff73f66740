#include "platform/DefaultHandler.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ambrin {

bool OpenWithDefaultHandler(const std::string& target)
{
    if (target.empty())
        return false;
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    const char* const argv[] = {"xdg-open", target.c_str(), nullptr};

    // Twice forked so that the handler is adopted by init and never left as our zombie.
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        setsid();
        const pid_t handler = fork();
        if (handler == 0)
        {
            const int devNull = open("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                dup2(devNull, STDIN_FILENO);
                dup2(devNull, STDOUT_FILENO);
                dup2(devNull, STDERR_FILENO);
            }
            close_range(3, ~0u, 0);
            execvp(argv[0], const_cast<char* const*>(argv));
            _exit(127);
        }
        _exit(handler < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace ambrin
