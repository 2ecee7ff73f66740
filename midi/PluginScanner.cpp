/*
 * Runs one scan step on a thread of its own: Start launches it, run() calls the step and then
 * raises the finished flag, and progress texts pass from the step to the reader through a ring.
 */
#include "midi/PluginScanner.h"

#include <utility>

namespace ambrin {

PluginScanner::PluginScanner(bool rescanAll, ScanStep scanStep)
    : juce::Thread("Plugin scanner thread"), rescan(rescanAll), step(std::move(scanStep))
{
}

PluginScanner::~PluginScanner()
{
    // The request comes first because the wait has no time limit: the thread ends only when the
    // step returns.
    RequestStop();
    stopThread(-1);
}

bool PluginScanner::Start()
{
    if (startThread())
        return true;
    // Without a thread run() is never called, so the flag is raised here for whoever polls it.
    finished.exchange(true, std::memory_order_acq_rel);
    return false;
}

bool PluginScanner::NextMessage(std::string& message)
{
    juce::String text;
    if (messages.Pop(text) == 0)
        return false;
    message = text.toStdString();
    return true;
}

void PluginScanner::RequestStop()
{
    stopRequested.store(true, std::memory_order_release);
    signalThreadShouldExit();
}

void PluginScanner::PostMessage(const juce::String& text) { messages.Push(text); }

void PluginScanner::run()
{
    if (step)
        step(*this);
    finished.exchange(true, std::memory_order_acq_rel);
}

} // namespace ambrin
