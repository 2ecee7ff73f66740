/*
 * Builds the list of parameter names from the effect's callback table and tells the voice pool how
 * to make voices.
 */
#include "modules/umber/expressor/ScriptedEffect.h"

#include <memory>

namespace ambrin {

void ScriptedEffect::CollectParameterNames()
{
    parameterNames.clear();
    if (callbacks.parameterName == nullptr)
        return;
    for (int i = 0;; ++i)
    {
        const char* text = callbacks.parameterName(callbacks.context, i);
        if (text == nullptr)
            break;
        parameterNames.add(juce::String::fromUTF8(text));
    }
}

juce::String ScriptedEffect::ParameterName(int index) const
{
    return index >= 0 && index < parameterNames.size() ? parameterNames[index] : juce::String();
}

// A renderer reads releaseMs through this pointer while it is being built, so voices must stay
// declared after that field.
ScriptedNHXEffect::ScriptedNHXEffect() : voices([this] { return std::make_unique<ScriptedVoiceRenderer>(this); }) {}

} // namespace ambrin
