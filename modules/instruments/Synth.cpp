/*
 * Wraps a synthesiser engine with a fixed program table as a host processor, written once as a
 * template and instantiated for three engines at the end. Names, values and saved states are read
 * from the edit queue's table, and changes are written to it; the engine is not touched on those
 * paths. ApplyEdits carries the queued changes over when a block or a sample rate change begins.
 * ProcessAudio then turns the note frame into MIDI by comparing it with the previous one and lets
 * the engine render the messages.
 */
#include "modules/instruments/Synth.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "modules/instruments/DX10.h"
#include "modules/instruments/EPiano.h"
#include "modules/instruments/Piano.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>

namespace ambrin {

namespace {

constexpr const char* kProgramKey = "program";
constexpr const char* kValuesKey = "values";

// A list element that holds a number: digits first, or a minus sign before a digit (the
// notation keeps a negative number as a word).
bool IsNumberNode(const NotationNode& node)
{
    const std::string& t = node.text;
    if (node.kind == NotationNode::kNumber)
        return true;
    // The length test guards t[1]. A word such as "-.5" is refused, but ValueList writes a digit
    // before the point, as in "-0.500000", so its own output is accepted.
    return node.kind == NotationNode::kWord && t.size() > 1 && t[0] == '-' && t[1] >= '0' && t[1] <= '9';
}

// "[ v0, v1, ... ]" with six decimals, independent of the C locale.
std::string ValueList(const float* values, int count)
{
    std::string text = "[ ";
    for (int i = 0; i < count; ++i)
    {
        char number[32];
        const auto written =
            std::to_chars(number, number + sizeof number, static_cast<double>(values[i]), std::chars_format::fixed, 6);
        if (i > 0)
            text += ", ";
        text.append(number, written.ptr);
    }
    return text + " ]";
}

template <class Program>
juce::String NameOf(const Program& p)
{
    // The name is a view with an explicit length, so it needs no terminating zero. The string
    // copies it, which lets callers return it after the table is no longer being read.
    const std::string_view n = p.Name();
    return juce::String::fromUTF8(n.data(), static_cast<int>(n.size()));
}

} // namespace

std::int64_t BuiltInSynthModificationTime()
{
    // tm_year counts from 1900 and tm_mon from 0, so month 1 is February. mktime reads the fields
    // as local time, so the result differs between time zones.
    std::tm t{};
    t.tm_year = 2016 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 1;
    t.tm_hour = 1;
    t.tm_min = 1;
    t.tm_isdst = -1; // daylight saving as the local rules have it
    return static_cast<std::int64_t>(std::mktime(&t)) * 1000;
}

template <class Engine>
Synth<Engine>::Synth(const char* processorName, const char* processorDescription, SynthPlaying form,
                     const LoadData& state)
    : name(processorName), description(processorDescription), playing(form)
{
    typeCode = kTypeCode;
    // The queue's table must match the engine's before any state is loaded, because both loaders
    // below write to the queue and not to the engine.
    edits.Reset(engine.programs, engine.currentProgram);
    // Reserves the space up front so that adding a normal block's messages need not allocate on
    // the audio thread; clearing the buffer keeps the space.
    midi.ensureSize(kMidiBytes);
    if (state.stateTree != nullptr)
        LoadState(state);
    // Applied after the state text, so when both are present the chunk's record is the last one
    // written to its program.
    if (state.rawState != nullptr)
        SetStateChunk(state.rawState, state.rawStateSize);
}

template <class Engine>
juce::String Synth<Engine>::GetProgramName(int index)
{
    if (index < 0 || index >= kPrograms)
        return "Default";
    return edits.Read([index](const auto& table, int) { return NameOf(table[index]); });
}

template <class Engine>
juce::String Synth<Engine>::GetCurrentProgramName()
{
    return edits.Read([](const auto& table, int current) { return NameOf(table[current]); });
}

template <class Engine>
void Synth<Engine>::SetProgram(int index)
{
    edits.SelectProgram(index);
}

template <class Engine>
juce::String Synth<Engine>::GetParameterName(int index)
{
    return SynthParameterName(Engine::kParameterInfo, index);
}

template <class Engine>
double Synth<Engine>::GetParameter(int index)
{
    if (index < 0 || index >= kParameters)
        return 0.0;
    return edits.Read([index](const auto& table, int current) { return table[current].values[index]; });
}

template <class Engine>
void Synth<Engine>::SetParameter(int index, double value)
{
    edits.SetValue(index, value);
}

template <class Engine>
juce::String Synth<Engine>::GetParameterText(int index)
{
    if (index < 0 || index >= kParameters)
        return {};
    // The engine's text and its terminating zero must fit in these 16 bytes; a new engine's
    // ParameterDisplay has to respect that.
    char text[16] = {};
    Engine::ParameterDisplay(index, static_cast<float>(GetParameter(index)), text);
    return juce::String(text) + " " + SynthParameterLabel(Engine::kParameterInfo, index);
}

template <class Engine>
void Synth<Engine>::SetStateChunk(const void* data, int size)
{
    // The exact size test is what keeps the reads below within the data.
    if (data == nullptr || size != kChunkSize)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Little-endian whatever the machine: bytes 5, 0, 0, 0 give 5. Each byte is widened to
    // unsigned first, because a byte of 128 or more shifted by 24 would not fit a signed int. The
    // range check on the index is left to ReplaceProgram.
    const std::int32_t index = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
    Program record;
    // Copied rather than cast, as the bytes after the index need not be aligned for a Program. The
    // chunk is the raw struct, so changing a member of Program changes the format and can make
    // saved chunks unreadable.
    std::memcpy(&record, bytes + 4, sizeof record);
    edits.ReplaceProgram(index, record);
}

template <class Engine>
void Synth<Engine>::GetStateChunk(juce::MemoryBlock& chunk)
{
    // Index and record are taken in a single Read, so they belong to the same program even if
    // another thread selects a different one meanwhile. The bytes are appended, so a chunk that is
    // not empty on entry keeps its earlier content in front.
    edits.Read([&chunk](const auto& table, int current) {
        const auto index = static_cast<std::uint32_t>(current);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8),
                                       static_cast<std::uint8_t>(index >> 16), static_cast<std::uint8_t>(index >> 24)};
        chunk.append(bytes, sizeof bytes);
        chunk.append(&table[current], sizeof(Program));
        return 0;
    });
}

template <class Engine>
bool Synth<Engine>::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr)
        return true;
    // One Read for both, so the saved values are those of the saved program. The list is turned
    // into text inside the callback and no pointer into the table leaves it.
    const auto [current, values] = edits.Read([](const auto& table, int c) {
        return std::pair{c, ValueList(table[c].values, kParameters)};
    });
    output.buffer->AppendIntLine((std::string(kProgramKey) + " : ").c_str(), current);
    output.buffer->AppendTextLine((std::string(kValuesKey) + " : ").c_str(), values.c_str());
    return true;
}

template <class Engine>
bool Synth<Engine>::LoadState(const LoadData& data)
{
    const NotationNode* tree = data.stateTree;
    if (tree == nullptr)
        return false;
    // A missing entry reads as -1 and leaves the current program selected. The selection has to
    // come before the values, since SetValue names no program and its values go to the current
    // one.
    const std::int32_t program = ReadIntChild(tree, kProgramKey, -1);
    if (program >= 0)
        edits.SelectProgram(program);
    const NotationNode* entry = FindChildNode(tree, kValuesKey);
    const NotationNode* list = entry != nullptr ? entry->child(0) : nullptr;
    // A short list leaves the remaining parameters alone and extra elements are ignored. An
    // element that is not a number is skipped but still counts: "[ 0.1, x, 0.3 ]" sets parameters
    // 0 and 2.
    if (list != nullptr && list->kind == NotationNode::kList)
        for (int i = 0; i < std::min(list->count(), kParameters); ++i)
            if (const NotationNode* v = list->child(i); IsNumberNode(*v))
                edits.SetValue(i, NotationTextToDouble(v->text));
    return true;
}

template <class Engine>
void Synth<Engine>::ApplyEdits() noexcept
{
    using Edit = typename decltype(edits)::Edit;
    // The queue delivers either single edits or, through the second callback, a complete table
    // with its current program. Both run on the audio thread and must not block.
    edits.Drain(
        [this](const Edit& e) {
            switch (e.kind)
            {
            // Returns at once because SetProgram handles the switch itself. The other two kinds go
            // on to the check below, where an edit to a program that is not playing changes just
            // its stored record.
            case Edit::Select: engine.SetProgram(e.program); return;
            case Edit::Value: engine.programs[e.program].values[e.parameter] = e.value; break;
            case Edit::Record: engine.programs[e.program] = e.record; break;
            }
            if (e.program == engine.currentProgram)
                engine.Update();
        },
        [this](const Program(&table)[kPrograms], int current) {
            // The table is copied before the selection so that SetProgram picks from the new
            // programs, not the old ones.
            std::copy(std::begin(table), std::end(table), engine.programs);
            engine.SetProgram(current);
        });
}

template <class Engine>
void Synth<Engine>::SetSampleRate(int sampleRate, int)
{
    // Applied first, so the engine takes the new rate with its programs up to date.
    ApplyEdits();
    engine.SetSampleRate(static_cast<float>(sampleRate));
    prepared = true;
}

template <class Engine>
TidewellFrame* Synth<Engine>::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    // Runs before the null checks, so the queue is emptied even in a block with nothing to render.
    ApplyEdits();
    if (value == nullptr || frame == nullptr)
        return nullptr;

    if (playing.marksFrame)
        frame->sourceFlags |= 1;
    // Points at the frame that will be played: the caller's own, or the quantised copy, which
    // leaves the caller's notes as they are.
    const TidewellFrame* played = frame;
    if (playing.quantisesNotes)
    {
        FollowNotesWithBendLimit(*frame, quantised, 0, noteIds, false);
        played = &quantised;
    }

    midi.clear();
    RenderFrameToMidi(*played, previous, channelMap, playing.bendRange, 1, midi, 0.0, 0.0f, false, true, 0, 0, nullptr,
                      nullptr, nullptr, nullptr, MidiKnobs{}, nullptr);
    // Stored after rendering, which still needs the last block's frame. It has to be the played
    // frame: with quantised notes, comparing against the raw one would mix two different pitch
    // sequences.
    previous = *played;

    StereoBlock* out = value->ToStereo();
    // The whole arrays are cleared although the engine is asked for only the clamped count, so no
    // old input is left beyond it.
    std::fill(std::begin(out->left), std::end(out->left), 0.0f);
    std::fill(std::begin(out->right), std::end(out->right), 0.0f);
    engine.Process(out->left, out->right, ClampSignalCount(value->count), midi);
    midi.clear();
    return nullptr;
}

template <class Engine>
void Synth<Engine>::FillDescription(juce::PluginDescription& d)
{
    d.name = name;
    d.descriptiveName = description;
    d.pluginFormatName = "Built-in";
    d.category = "Synth";
    d.manufacturerName = "Quenby";
    d.version = "1.0";
    d.fileOrIdentifier = name;
    d.lastFileModTime = juce::Time(BuiltInSynthModificationTime());
    d.isInstrument = true;
    d.numInputChannels = 0;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
}

// The member bodies live in this source file, so each engine needs a line here; using Synth with
// another engine elsewhere would fail at link time.
template class Synth<DX10>;
template class Synth<mdaEPiano>;
template class Synth<PianoEngine>;

} // namespace ambrin
