#pragma once

#include <string>

namespace ambrin {

class VireloInterface;

// One unit of work for the interface object: a patch load, a module load, a file chooser, a
// download. Commands travel through the interface's command queues; its timer takes them out
// one at a time on the message thread, invokes each once and asks it until it says it has
// finished (CommandRunner). A command reports only through its message texts and never
// throws. Every command is destroyed through this base and owns everything it holds.
class InterfaceCommand
{
public:
    virtual ~InterfaceCommand() = default;

    // Called once, on the message thread: does the command's work, or starts it. Returns a
    // message for the user; empty when there is nothing to report.
    virtual std::string Invoke() = 0;

    // Whether the work is done; a finished command may hand out its outcome in message. The
    // base is finished as soon as Invoke has returned and leaves message as it is.
    virtual bool IsFinished(std::string& message) { return true; }

    // The interface that runs the command. Whoever creates a command sets it just before the
    // push; constructors leave it null.
    VireloInterface* vireloInterface = nullptr;
};

} // namespace ambrin
