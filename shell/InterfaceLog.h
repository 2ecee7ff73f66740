#pragma once

#include "engine/player/LogQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ambrin {

// The interface's log: the console log queue that the user interface shows, and the log file
// in the user data folder, written through the framework's file logger. Both sides take whole
// lines from any thread: the console side through the queue's writer lock, which the main
// module API's Log takes too, so that lines of different threads never mix and the queue has
// one writer at a time; the file side under the logger's lock, one open and close of the file
// per line.
class InterfaceLog
{
public:
    // A log file larger than this at start keeps only its tail (from a line break on).
    static constexpr juce::int64 kInitialSizeLimit = 131072;

    // console is the main module API's log queue; it must outlive the log.
    explicit InterfaceLog(LogQueue& console);
    InterfaceLog(const InterfaceLog&) = delete;
    InterfaceLog& operator=(const InterfaceLog&) = delete;

    // Opens the log file: a file larger than kInitialSizeLimit is cut to the line break found
    // first at or after kInitialSizeLimit bytes before its end and everything after it (one
    // with no line break there stays whole); a missing file is created; then the welcome
    // block: CR LF, 58 asterisks, CR LF, the welcome text, CR LF, "Log started: " and the local
    // date and time, CR LF, CR LF. Call it before other threads log. A default file (no user
    // data folder) opens nothing. A file that cannot be
    // written drops the file side of the lines silently.
    void OpenFile(const juce::File& file, const juce::String& welcomeText);

    // The text and a line feed into the console queue, then the text and CR LF into the log
    // file (when it is open).
    void Log(const juce::String& text);

    // The text and a line feed into the console queue only.
    void WriteConsoleLine(std::string_view text);

    // The text and CR LF into the log file only (when it is open).
    void WriteFileLine(const juce::String& text);

    // The open log file; a default file before OpenFile.
    juce::File LogFile() const;

private:
    LogQueue& console;
    std::unique_ptr<juce::FileLogger> logger;
};

// The log file's name: product name + " Log " + the wrapper description ("Undefined", "VST",
// "VST3", "AU", "AUv3", "AAX", "Standalone", "Unity", "LV2"; empty for other values) + ".txt".
juce::String LogFileName(const juce::String& productName, juce::AudioProcessor::WrapperType wrapperType);

// The welcome text: product name, " ", version text, " - ", extra text, " 64-bit".
juce::String LogWelcomeText(const juce::String& productName, const juce::String& version, const juce::String& extra);

// Writes content to name (a path below the user data folder, such as "Preferences/virelo
// 3.txt"; its folder must exist) as UTF-8 with every line feed written as CR LF. The file is
// replaced whole: a failed write leaves the old file as it was. Returns an error text, empty
// on success: "File: <full path> already exists!" when a folder is in the way (it stays),
// "Could not write file: <full path>" when the write fails (also without a user data folder:
// never a path relative to the working folder).
std::string WriteUserTextFile(const std::string& name, const std::string& content);

// The interface's tear-down after the preferences are written, each step logged before it
// runs: "Stopping Tidewell Engine" (stopEngine: the interface leaves the platform's
// observers), "Destroying audio system" (destroyAudioSystem), "Destroying Tidewell Engine"
// (destroyEngine, whose own lines reach the log as notifications while it goes), then
// "Destroying interface". Empty steps are skipped; their lines are still logged.
struct ShutDownSteps
{
    std::function<void()> stopEngine;
    std::function<void()> destroyAudioSystem;
    std::function<void()> destroyEngine;
};
void RunShutDownSteps(InterfaceLog& log, const ShutDownSteps& steps);

} // namespace ambrin
