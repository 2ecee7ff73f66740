/*
 * Runs the describer helper on one bundle and turns what it prints into plug-in descriptions.
 * DescribeVST3Bundle copies the process-wide settings, finds the helper, runs it under the limits
 * and lets ParseDescriberOutput judge the output of a child that ended normally. The settings are
 * shared between threads behind settingsLock, which is held just for the copy and not while the
 * child runs.
 */
#include "midi/PluginDescriber.h"

#include "platform/ChildProcess.h"

#include <dlfcn.h>

#include <mutex>

namespace ambrin {

namespace {

std::mutex settingsLock;
VST3DescriberSettings settings;

} // namespace

void SetVST3DescriberSettings(const VST3DescriberSettings& s)
{
    const std::lock_guard guard(settingsLock);
    settings = s;
}

VST3DescriberSettings GetVST3DescriberSettings()
{
    const std::lock_guard guard(settingsLock);
    return settings;
}

juce::String VST3DescriberHelper()
{
    const VST3DescriberSettings s = GetVST3DescriberSettings();
    // A path that was set wins and is returned unchecked; DescribeVST3Bundle refuses it if it is
    // not absolute.
    if (s.helperPath.isNotEmpty())
        return s.helperPath;
    // The build installs the helper beside the plug-in's shared object.
    Dl_info info{};
    // The address of this very function makes dladdr name the shared object or program that
    // contains it.
    if (dladdr(reinterpret_cast<const void*>(&VST3DescriberHelper), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const juce::String self = juce::String::fromUTF8(info.dli_fname);
    // The loader can report a relative name, which would depend on the current folder. The empty
    // result ends as NotStarted.
    if (!juce::File::isAbsolutePath(self))
        return {};
    return juce::File(self).getSiblingFile(kDescriberHelperName).getFullPathName();
}

// All or nothing: one bad description line empties out and fails the whole output, even after good
// lines.
bool ParseDescriberOutput(const std::string& output, const juce::String& bundle,
                          std::vector<juce::PluginDescription>& out)
{
    out.clear();
    juce::StringArray lines;
    lines.addLines(juce::String::fromUTF8(output.data(), static_cast<int>(output.size())));
    for (const juce::String& line : lines)
    {
        if (!line.startsWith(kDescriberLinePrefix))
            continue;
        const std::unique_ptr<juce::XmlElement> xml =
            juce::XmlDocument::parse(line.substring(static_cast<int>(strlen(kDescriberLinePrefix))));
        juce::PluginDescription d;
        // The comparison with bundle is exact, so the helper has to repeat the path just as it was
        // given.
        if (xml == nullptr || !xml->hasTagName("PLUGIN") || !d.loadFromXml(*xml) || d.pluginFormatName != "VST3" ||
            d.fileOrIdentifier != bundle || d.name.isEmpty())
        {
            out.clear();
            return false;
        }
        out.push_back(d);
    }
    return !out.empty();
}

DescribeResult DescribeVST3Bundle(const juce::String& bundle, const std::function<bool()>& cancel)
{
    DescribeResult result;
    const VST3DescriberSettings s = GetVST3DescriberSettings();
    const juce::String helper = VST3DescriberHelper();
    if (helper.isEmpty() || !juce::File::isAbsolutePath(helper))
    {
        result.outcome = DescribeOutcome::NotStarted;
        return result;
    }
    ChildProcessLimits limits;
    limits.timeLimitMilliseconds = s.timeLimitMilliseconds;
    limits.outputLimit = s.outputLimit;
    limits.cancel = cancel;
    const ChildProcessResult child = RunChildProcess({helper.toStdString(), bundle.toStdString()}, limits);
    // The order matters. A child killed on request must count as Cancelled and not as the
    // plug-in's failure, so that is tested before the exit code. The output is parsed last, once
    // the child is known to have ended in time, within the output limit and with code 0.
    if (!child.started)
        result.outcome = DescribeOutcome::NotStarted;
    else if (child.cancelled)
        result.outcome = DescribeOutcome::Cancelled;
    else if (child.timedOut || child.outputOverLimit || child.exitCode != 0 ||
             !ParseDescriberOutput(child.output, bundle, result.descriptions))
        result.outcome = DescribeOutcome::Failed;
    else
        result.outcome = DescribeOutcome::Described;
    return result;
}

} // namespace ambrin
