#pragma once

// A fixture that builds the interface object in a fresh user data folder, and what its tests
// read back: the console, the log file's lines, the folder's files.

#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/Effect.h"
#include "shell/VireloInterface.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace shelltest {

// A processor that reports the resources handed to it.
class ResourceProcessor : public ambrin::test::StubEffect
{
public:
    explicit ResourceProcessor(const juce::String& processorName = "Resource")
        : ambrin::test::StubEffect(processorName, processorName)
    {
    }
    juce::String LoadResource(const juce::String& path) override { return "Loaded " + path; }
};

// The threads of this process now.
inline int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(tasks);
    }
    return count;
}

class InterfaceTest : public ::testing::Test
{
protected:
    static constexpr const char* kVersion = "3.0.0";

    std::unique_ptr<VireloInterface>
    Make(const juce::String& product = "Ambrin",
         juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3, int instance = 0)
    {
        return std::make_unique<VireloInterface>(product, kVersion, wrapper, "", instance, "");
    }

    // Everything in the console queue, taken out.
    static std::string TakeConsole(VireloInterface& vi)
    {
        std::string text;
        char c = 0;
        while (vi.MainApi().ReadLog(&c))
            text += c;
        return text;
    }

    // The console's lines, taken out.
    static std::vector<std::string> ConsoleLines(VireloInterface& vi) { return Lines(TakeConsole(vi), "\n"); }

    // The log file's lines after its welcome block.
    std::vector<std::string> LogFileLines(const std::string& name = "Ambrin Log VST3.txt") const
    {
        const std::string text = ambrin::test::readFile(Data(name));
        const std::size_t started = text.rfind("Log started: ");
        const std::size_t end = text.find("\r\n\r\n", started);
        if (started == std::string::npos || end == std::string::npos)
            return {};
        return Lines(text.substr(end + 4), "\r\n");
    }

    static std::vector<std::string> Lines(const std::string& text, const std::string& end)
    {
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < text.size();)
        {
            std::size_t next = text.find(end, start);
            if (next == std::string::npos)
                next = text.size();
            lines.push_back(text.substr(start, next - start));
            start = next + end.size();
        }
        return lines;
    }

    // A path in the user data folder.
    std::filesystem::path Data(const std::string& relative = {}) const
    {
        return relative.empty() ? home / "Virelo" : home / "Virelo" / relative;
    }

    // Ticks until the condition holds, at most maxTicks times, with a short pause between (a
    // generous bound: a loaded machine may start command threads late).
    static bool TickUntil(VireloInterface& vi, const std::function<bool()>& condition, int maxTicks = 5000)
    {
        for (int i = 0; i < maxTicks; ++i)
        {
            vi.timerCallback();
            if (condition())
                return true;
            juce::Thread::sleep(2);
        }
        return false;
    }

    ambrin::test::TemporaryFolder home;
    ambrin::test::ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};

using TextLines = std::vector<std::string>;

} // namespace shelltest

} // namespace ambrin
