#pragma once

#include "modules/umber/VoicePool.h"
#include "modules/umber/expressor/ScriptedVoiceRenderer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace ambrin {

struct TidewellFrame;

// The entries through which an effect drives a sound engine of plain operations. Every entry
// receives the context the table is bound to (one engine record per effect); an entry left
// null is not called.
struct ScriptedEffectCallbacks
{
    using Init = void (*)(void* context);
    using Prepare = void (*)(void* context, int kind, int sampleRate, int harmonicCount, std::atomic<int>* fadeInMs,
                             std::atomic<int>* releaseMs, void* hostData);
    using Further = void (*)(void* context);
    using Voice = void (*)(void* context, int note, int mode, double* band, const double* envelope);
    using Sample = double (*)(void* context, double residual, double level);
    using ParameterName = const char* (*)(void* context, int index);
    using Get = double (*)(void* context, int index);
    using Display = void (*)(void* context, int index, char* prefix, int* number, char* suffix);
    using Set = void (*)(void* context, int index, double value);
    using PresetCount = int (*)(void* context);
    using PresetName = const char* (*)(void* context, int index);
    using SelectPreset = void (*)(void* context, int index);
    using Last = int (*)(void* context);

    Init init = nullptr;
    Prepare prepare = nullptr;
    Further further[5] = {}; // the third is the frame entry
    Voice voice = nullptr;
    Sample sample = nullptr;
    ParameterName parameterName = nullptr;
    Get get = nullptr;
    Display display = nullptr;
    Set set = nullptr;
    PresetCount presetCount = nullptr;
    PresetName presetName = nullptr;
    SelectPreset selectPreset = nullptr;
    Last last = nullptr;
    void* context = nullptr;
};

// The host of an effect driven through a callback table.
class ScriptedEffect
{
public:
    ScriptedEffect() = default;
    virtual ~ScriptedEffect() = default;
    ScriptedEffect(const ScriptedEffect&) = delete;
    ScriptedEffect& operator=(const ScriptedEffect&) = delete;

    // The names the parameter-name entry gives for 0, 1, 2, ... up to its first null.
    void CollectParameterNames();
    // Parameter i's name, empty beyond the list.
    juce::String ParameterName(int index) const;

    std::uint8_t effectKind = 0;
    double sampleRate = 64100.0; // the prepared rate once prepared (audio thread)
    std::string name;
    ScriptedEffectCallbacks callbacks;
    juce::StringArray parameterNames;
};

// A scripted effect with one band-splitting voice per note (ScriptedVoiceRenderer) and a
// level follower of what the voices leave. The engine's prepare sets the fade-in and release
// times, which the voices read on the audio thread; any thread that changes an engine
// parameter may write them again, so they are atomic.
class ScriptedNHXEffect : public ScriptedEffect
{
public:
    ScriptedNHXEffect();

    std::atomic<int> fadeInMs{7};
    std::atomic<int> releaseMs{100};
    double bandQ = 10.0;
    double attackCoefficient = 0.9896117714845641;
    double releaseCoefficient = 0.9998955798243659;
    double level = 0.0;
    // Made before the audio thread runs: taking a voice for a new note moves a pointer only.
    VoicePool<ScriptedVoiceRenderer> voices;
};

} // namespace ambrin
