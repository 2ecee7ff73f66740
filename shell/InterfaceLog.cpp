/*
 * Sends each line of text to two places, the console queue and an optional log file, and builds
 * the name and welcome text for that file. The file side exists only once OpenFile has created the
 * logger, so later calls test that pointer and need no separate flag. The free functions stand
 * apart from the class: one writes a user text file, and another runs the tear-down steps through
 * the same log.
 */
#include "shell/InterfaceLog.h"

#include "platform/FileBytes.h"
#include "platform/UserDataFolder.h"

#include <filesystem>
#include <system_error>

namespace ambrin {

InterfaceLog::InterfaceLog(LogQueue& queue) : console(queue) {}

void InterfaceLog::OpenFile(const juce::File& file, const juce::String& welcomeText)
{
    // No file (no user data folder): the console side only.
    if (file == juce::File())
        return;
    logger = std::make_unique<juce::FileLogger>(file, welcomeText, kInitialSizeLimit);
}

void InterfaceLog::Log(const juce::String& text)
{
    WriteConsoleLine(text.toStdString());
    WriteFileLine(text);
}

void InterfaceLog::WriteFileLine(const juce::String& text)
{
    if (logger != nullptr)
        logger->logMessage(text);
}

void InterfaceLog::WriteConsoleLine(std::string_view text) { console.PushLine(text); }

juce::File InterfaceLog::LogFile() const { return logger != nullptr ? logger->getLogFile() : juce::File(); }

juce::String LogFileName(const juce::String& productName, juce::AudioProcessor::WrapperType wrapperType)
{
    using Processor = juce::AudioProcessor;
    // The test relies on the wrapper types being numbered without gaps from Undefined to LV2.
    const bool known = wrapperType >= Processor::wrapperType_Undefined && wrapperType <= Processor::wrapperType_LV2;
    const juce::String wrapper =
        known ? juce::String(Processor::getWrapperTypeDescription(wrapperType)) : juce::String();
    return productName + " Log " + wrapper + ".txt";
}

juce::String LogWelcomeText(const juce::String& productName, const juce::String& version, const juce::String& extra)
{
    return productName + " " + version + " - " + extra + " " + "64-bit";
}

std::string WriteUserTextFile(const std::string& name, const std::string& content)
{
    const std::filesystem::path path = GetUserDataPath(name);
    if (path.empty())
        return "Could not write file: " + name;
    // The error_code overload does not throw; if the check itself fails it returns false and the
    // write below reports the problem.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return "File: " + path.string() + " already exists!";

    std::string bytes;
    // Leaves room for one added CR per 16 bytes: 1600 bytes reserve 1700. More line feeds than
    // that only make the string grow.
    bytes.reserve(content.size() + content.size() / 16);
    for (const char c : content)
    {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    if (!ReplaceFile(path, bytes.data(), bytes.size()).empty())
        return "Could not write file: " + path.string();
    return {};
}

void RunShutDownSteps(InterfaceLog& log, const ShutDownSteps& steps)
{
    // Logging before the action means that a step that hangs is named by the last line in the log.
    const auto step = [&log](const char* text, const std::function<void()>& action) {
        log.Log(text);
        if (action)
            action();
    };
    step("Stopping Tidewell Engine", steps.stopEngine);
    step("Destroying audio system", steps.destroyAudioSystem);
    step("Destroying Tidewell Engine", steps.destroyEngine);
    log.Log("Destroying interface");
}

} // namespace ambrin
