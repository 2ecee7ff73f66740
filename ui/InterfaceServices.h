#pragma once

#include <string>

// What the main component and the pages need of the application's interface object, which
// lives above the user interface: its command queue, the engine's audio-file input and
// transport, and the product record. The interface object implements it.
class InterfaceServices
{
public:
    virtual ~InterfaceServices() = default;

    // Queue a command on the interface's command queue. An empty patch name makes the load
    // ask the user for a patch file first.
    virtual void QueueLoadPatch(const std::string& patchName) = 0;
    virtual void QueueClearPatch() = 0;
    virtual void QueueSavePatch() = 0;

    // Opens the file as the engine's audio input in place of the instrument and starts the
    // engine's transport from the beginning.
    virtual void PlayRecording(const std::string& path) = 0;

    // Whether the program runs as the stand-alone application (not inside a host).
    virtual bool IsStandalone() = 0;
    // Ends the stand-alone application (stops the framework's message loop).
    virtual void Quit() = 0;

    // The program's version text.
    virtual std::string GetVersion() = 0;
};
