#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <functional>
#include <vector>

// Describing a VST3 bundle means loading it and making its classes, which runs the plug-in's
// own code: that happens in a child process, the describer helper, so that a plug-in that
// crashes or hangs takes only the child down. The helper prints one line per class,
// kDescriberLinePrefix and the class's PLUGIN element on one line; anything else it prints is
// the plug-in's and ignored.

namespace ambrin {

inline constexpr const char* kDescriberLinePrefix = "AMBRIN-DESCRIPTION ";
inline constexpr const char* kDescriberHelperName = "ambrin-describe-vst3";

struct VST3DescriberSettings
{
    // Empty: the helper next to the shared object (or program) that holds this code.
    juce::String helperPath;
    int timeLimitMilliseconds = 30000;
    std::size_t outputLimit = 1 << 20;
};

// Process-wide; tests set a helper and shorter limits.
void SetVST3DescriberSettings(const VST3DescriberSettings& settings);
VST3DescriberSettings GetVST3DescriberSettings();
// The helper a description runs.
juce::String VST3DescriberHelper();

enum class DescribeOutcome
{
    Described,  // descriptions holds one entry per class, the first the bundle's main one
    Failed,     // the plug-in crashed, hung, printed what is not a description, or has no class
    NotStarted, // the helper could not be started: says nothing about the plug-in
    Cancelled,  // cancel asked for it; the child was killed
};

struct DescribeResult
{
    DescribeOutcome outcome = DescribeOutcome::Failed;
    std::vector<juce::PluginDescription> descriptions;
};

// Runs the helper on the bundle with the settings' limits; cancel is polled while it runs.
DescribeResult DescribeVST3Bundle(const juce::String& bundle, const std::function<bool()>& cancel);

// The descriptions in a helper's output; false unless every description line holds one
// PLUGIN element of the VST3 format for exactly this bundle, and there is at least one.
bool ParseDescriberOutput(const std::string& output, const juce::String& bundle,
                          std::vector<juce::PluginDescription>& out);

} // namespace ambrin
