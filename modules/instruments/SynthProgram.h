#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace ambrin {

// A program of a built-in synthesiser engine, laid out as the engines' program records and
// the state chunk store it: the parameter values as float32 in 0..1, then a 24-byte name
// field holding a NUL-terminated name of at most 23 characters.
template <int Parameters>
struct SynthProgram
{
    static constexpr int kParameters = Parameters;
    static constexpr int kNameSize = 24;

    float values[Parameters];
    char name[kNameSize];

    // The name up to its NUL, never past the field (a field read from a chunk may lack one).
    std::string_view Name() const noexcept { return {name, strnlen(name, kNameSize)}; }
};

// A program of the table an engine starts with: the name, then the values.
template <int Parameters>
SynthProgram<Parameters> MakeSynthProgram(const char* name, const float (&values)[Parameters]) noexcept
{
    SynthProgram<Parameters> p{};
    std::copy(std::begin(values), std::end(values), p.values);
    std::strncpy(p.name, name, SynthProgram<Parameters>::kNameSize - 1);
    return p;
}

// A value a parameter may take: finite and within 0..1. False for a value that is not finite.
inline bool ToParameterValue(double value, float& out) noexcept
{
    if (!std::isfinite(value))
        return false;
    out = static_cast<float>(std::clamp(value, 0.0, 1.0));
    return true;
}

// Formats like snprintf into a 16-byte buffer and cuts the text to 8 characters, as the
// engines' value texts are.
template <typename... Args>
void FormatParameterDisplay(char* text, const char* format, Args... args) noexcept
{
    std::snprintf(text, 16, format, args...);
    text[8] = '\0';
}

// A parameter's name and unit label as an engine's table gives them.
struct SynthParameterInfo
{
    const char* name;
    const char* label;
};

// The name of parameter index; the engines answer their last parameter's name for any index
// outside the others.
template <std::size_t N>
const char* SynthParameterName(const SynthParameterInfo (&table)[N], int index) noexcept
{
    return index >= 0 && index < static_cast<int>(N) ? table[index].name : table[N - 1].name;
}

// The unit label of parameter index; empty outside the table.
template <std::size_t N>
const char* SynthParameterLabel(const SynthParameterInfo (&table)[N], int index) noexcept
{
    return index >= 0 && index < static_cast<int>(N) ? table[index].label : "";
}

// The voice whose envelope is lowest and below bound, the lowest index among equals; 0 when no
// envelope is below bound.
template <class Voice, int N>
int QuietestVoice(const Voice (&voices)[N], float bound) noexcept
{
    int chosen = 0;
    for (int i = 0; i < N; ++i)
        if (voices[i].env < bound)
        {
            bound = voices[i].env;
            chosen = i;
        }
    return chosen;
}

// Makes index the engine's current program and recomputes its derived values; an index
// outside the table is refused.
template <class Engine>
void SelectEngineProgram(Engine& engine, int index) noexcept
{
    if (index < 0 || index >= Engine::kPrograms)
        return;
    engine.currentProgram = index;
    engine.Update();
}

// Hands every message of midi (anything iterable with data and numBytes, such as a
// juce::MidiBuffer) to the engine in order; a message longer than 8 bytes is ignored.
template <class Engine, class Messages>
void HandleEngineMessages(Engine& engine, const Messages& midi) noexcept
{
    for (const auto& m : midi)
        if (m.numBytes <= 8)
            engine.HandleMidi(m.data, m.numBytes);
}

} // namespace ambrin
