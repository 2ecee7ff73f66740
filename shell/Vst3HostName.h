#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ambrin {

// The name a VST3 host gives itself (its host application's getName), read from the context
// the host hands the plug-in; empty when the context is not a host application or names
// nothing.
juce::String Vst3HostName(Steinberg::FUnknown* hostContext);

} // namespace ambrin
