#pragma once

#include "engine/modules/ModuleHostProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ambrin {

class TidewellEngine;
struct LoadData;

// The processor of a slot that holds a hosted plug-in: it owns the plug-in instance, prepares
// it once for the engine's audio settings (48000 Hz and 256 samples while the engine has none
// yet), keeps only its main buses, builds the module that drives it (the amp plug-in's own
// module for "Umber AMP", else the hosted plug-in module) and listens to it. Everything per
// block runs through the module. Destroyed on the message thread: the plug-in is released and
// deleted before the module, so the module never touches it on the way out.
class ExternalVSTProcessor : public ModuleHostProcessor, public juce::AudioProcessorListener
{
public:
    static constexpr const char* kAmpPluginName = "Umber AMP";
    static constexpr int kFallbackRate = 48000;
    static constexpr int kFallbackBlock = 256;

    // name: the display name; empty takes the plug-in's own description's display name.
    ExternalVSTProcessor(ModuleAPI& api, TidewellEngine& engine, int hostIndex,
                         std::unique_ptr<juce::AudioPluginInstance> plugin, const juce::String& name,
                         const LoadData& state);
    ~ExternalVSTProcessor() override;

    // A new editor the caller owns, or null without one.
    juce::AudioProcessorEditor* CreateEditor() override;
    const juce::AudioProcessorParameterGroup* GetParameterGroup() override;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override;

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

} // namespace ambrin
