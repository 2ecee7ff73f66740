#pragma once

#include "shell/ThreadedCommand.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ambrin {

// Commands that note what happens to them, in order.
namespace shelltest {

// What the commands and the runner did, in order.
class Journal
{
public:
    void Add(std::string event)
    {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    std::vector<std::string> Take()
    {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }

private:
    std::mutex lock;
    std::vector<std::string> events;
};

// Finishes inside Invoke, or after a number of IsFinished calls, with the given messages.
class StepCommand : public InterfaceCommand
{
public:
    StepCommand(Journal& j, std::string n, std::string invokeText = {}, int unfinishedPolls = 0,
                std::string finishText = {})
        : journal(j), name(std::move(n)), invokeMessage(std::move(invokeText)), pollsLeft(unfinishedPolls),
          finishMessage(std::move(finishText))
    {
    }
    ~StepCommand() override { journal.Add("destroy " + name); }
    std::string Invoke() override
    {
        journal.Add("invoke " + name);
        return invokeMessage;
    }
    bool IsFinished(std::string& message) override
    {
        if (pollsLeft-- > 0)
            return false;
        message = finishMessage;
        return true;
    }

private:
    Journal& journal;
    std::string name, invokeMessage;
    int pollsLeft;
    std::string finishMessage;
};

// A threaded command whose work waits for the test to open its gate (or for a request to
// stop, when it heeds one).
class GatedCommand : public ThreadedCommand
{
public:
    GatedCommand(Journal& j, std::string n, std::string outcome, bool heedsStop = true)
        : ThreadedCommand("gated"), journal(j), name(std::move(n)), result(std::move(outcome)), heedStop(heedsStop)
    {
    }
    ~GatedCommand() override { journal.Add("destroy " + name); }
    std::string Invoke() override
    {
        journal.Add("invoke " + name);
        StartWork();
        return {};
    }
    void Open() { gate.signal(); }

protected:
    std::string Work() override
    {
        while (!gate.wait(5))
            if (heedStop && threadShouldExit())
                return "stopped";
        return result;
    }

private:
    Journal& journal;
    std::string name, result;
    bool heedStop;
    juce::WaitableEvent gate{true};
};

using Events = std::vector<std::string>;

} // namespace shelltest

} // namespace ambrin
