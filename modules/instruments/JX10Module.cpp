/*
 * Connects the synthesiser engine to the module's row of 24 knob slots, which mirrors the current
 * program. Choosing a program or loading a state writes program values into the edit row; in the
 * other direction, ProcessAudio evaluates the audio row into the current program every block. That
 * block then refreshes the derived values, turns the note frame into MIDI, hands the messages to
 * the engine and renders. Because the knobs overwrite the current program, a change of program has
 * to reach the slots too, or the old knob positions would be copied into the new program.
 */
#include "modules/instruments/JX10Module.h"

#include "engine/core/FiniteValues.h"
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/NotationValues.h"
#include "midi/GridMidiSlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace ambrin {

namespace {

// The renderer's per-note source of one kind: b + (c - b) * 2s / 127 with b = 0 and c = 0.5
// gives the note's strike (or pressure) over 127.
ParameterSlot NoteSource(std::int32_t type)
{
    ParameterSlot s;
    s.type = type;
    // A strike of 127 gives 0 + 0.5 * 2 * 127 / 127 = 1, and a strike of 64 gives about 0.504.
    s.a = 0.5f;
    s.b = 0.0f;
    s.c = 0.5f;
    return s;
}

} // namespace

// The order is the slot order. The keys end up in saved patches: after a rename, LoadState no
// longer finds the old entry and the knob stays at the program's value.
const char* const JX10SynthModule::kStateKeys[JX10Engine::kValues] = {
    "oscmix", "osctune", "oscfine", "glidemode", "gliderate", "glidebend", "vcffreq", "vcfreso",
    "vcfenv", "vcflfo",  "vcfvel",  "fa",        "fd",        "fs",        "fr",      "a",
    "d",      "s",       "r",       "lforate",   "vibrato",   "noise",     "octave",  "tuning"};

const char* const JX10SynthModule::kLabels[JX10Engine::kValues] = {
    "OSC Mix ", "OSC Tune", "OSC Fine", "",         "Glide Rate", "Glide Bend", "VCF Freq", "VCF Reso",
    "VCF Env ", "VCF LFO ", "VCF Vel ", "A",        "D",          "S",          "R",        "A",
    "D",        "S",        "R",        "LFO Rate", "Vibrato ",   "Noise   ",   "Octave  ", "Tuning  "};

std::string JX10SynthModule::ProgramSelector::GetItemName(int index) { return module->engine.ProgramName(index); }

void JX10SynthModule::ProgramSelector::Select(int index)
{
    // The values are read before the index moves, so the audio thread's copy of the knobs
    // into the newly current program cannot reach them first.
    float values[JX10Engine::kValues];
    // An index out of range falls back to the current program, whose stored values are then
    // written to the slots again.
    const int program = index >= 0 && index < JX10Engine::kPrograms ? index : module->engine.CurrentProgram();
    for (int i = 0; i < JX10Engine::kValues; ++i)
        values[i] = module->engine.Value(program, i);
    module->engine.SetCurrentProgram(program);
    if (module->editRow != nullptr)
        for (int i = 0; i < JX10Engine::kValues; ++i)
            module->SetSlotValue(i, module->editRow[i].type, Clamp01(values[i]));
    module->glideSelector.open = false;
}

int JX10SynthModule::ProgramSelector::GetCurrent() { return module->engine.CurrentProgram(); }

std::string JX10SynthModule::GlideSelector::GetItemName(int index)
{
    static const char* const kNames[] = {"POLY    ", "POLY    ", "POLY LEGATO", "POLY GLIDE ",
                                         "MONO    ", "MONO    ", "MONO LEGATO", "MONO GLIDE "};
    return index >= 0 && index < 8 ? kNames[index] : "";
}

void JX10SynthModule::GlideSelector::Select(int index)
{
    // The eight choices are spread over 0..1 so that each lands on its own mode: choice 5 stores
    // 0.714, and ModeOf gives 7.9 * 0.714 = 5.64, cut to 5.
    if (module->editRow != nullptr)
        module->SetSlotValue(kGlideSlot, module->editRow[kGlideSlot].type, Clamp01(static_cast<float>(index) / 7.0f));
}

int JX10SynthModule::GlideSelector::GetCurrent()
{
    // Undoes the division by 7 in Select with rounding, so a stored 0.714 gives floor(5.5) = 5
    // despite float error.
    return static_cast<int>(std::floor(7.0f * module->EditValue(kGlideSlot) + 0.5f));
}

JX10SynthModule::JX10SynthModule(ModuleAPI& api_, const LoadData& state)
    : TidewellModule(api_, 1), strikeSource(NoteSource(SlotType::Strike)),
      pressureSource(NoteSource(SlotType::Pressure))
{
    // Reserved here so that the audio thread can fill the buffer without allocating; clearing it
    // keeps the storage.
    midi.ensureSize(8192);
    programTexture = api.NewTexture(1);
    oscillatorPanel = api.NewTexture(1);
    envelopePanel = api.NewTexture(1);
    oscillatorCaption = api.NewTexture(1);
    filterCaption = api.NewTexture(1);
    ampCaption = api.NewTexture(1);

    const bool loaded = state.stateTree != nullptr && LoadState(state);
    // The text state wins and the raw state is only tried without it. The slots are written in
    // either case, so a missing or rejected raw state still leaves them showing the engine's
    // current program.
    if (!loaded)
    {
        if (state.rawState != nullptr)
            LoadBinaryState(state.rawState, state.rawStateSize);
        WriteProgramToSlots();
    }
    engine.Update();
}

float JX10SynthModule::EditValue(int slot) const noexcept
{
    // Without an edit row the engine's stored value stands in for the knob.
    if (editRow == nullptr)
        return engine.CurrentValue(slot);
    return ParameterSlot::Evaluate(&editRow[slot], static_cast<float>(publishedTransport.BeatClock()));
}

void JX10SynthModule::WriteProgramToSlots()
{
    if (editRow == nullptr)
        return;
    for (int i = 0; i < JX10Engine::kValues; ++i)
        SetSlotValue(i, editRow[i].type, Clamp01(engine.CurrentValue(i)));
    glideSelector.open = false;
}

bool JX10SynthModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr)
        return false;
    // The text carries the program index and the current knobs; the values of the other programs
    // are not part of it.
    output.buffer->AppendIntLine("program : ", engine.CurrentProgram());
    for (int i = 0; i < JX10Engine::kValues; ++i)
        SaveSlotState(output, kStateKeys[i], i);
    return true;
}

bool JX10SynthModule::LoadState(const LoadData& data)
{
    const NotationNode* tree = data.stateTree;
    if (tree == nullptr)
        return false;
    const double program = ReadDecimalChild(tree, "program", 0.0);
    // Clamped while still a double, so a huge number cannot overflow the conversion: 60 becomes 44
    // and -3 becomes 0.
    engine.SetCurrentProgram(static_cast<int>(std::clamp(program, 0.0, double(JX10Engine::kPrograms - 1))));
    // The whole program goes into the slots first and the entries found below replace single
    // knobs, so a missing key leaves the program's value in place.
    WriteProgramToSlots();
    if (editRow == nullptr)
        return true;
    const int current = engine.CurrentProgram();
    const float beat = static_cast<float>(publishedTransport.BeatClock());
    for (int i = 0; i < JX10Engine::kValues; ++i)
        if (const NotationNode* entry = FindChildNode(tree, kStateKeys[i]))
        {
            LoadSlotState(entry, i, editRow[i]);
            // The program keeps the loaded knob, as if the knob had been turned.
            if (editRow[i].type == SlotType::Plain)
                engine.SetValue(current, i, ParameterSlot::Evaluate(&editRow[i], beat));
        }
    return true;
}

bool JX10SynthModule::LoadBinaryState(const void* data, int size)
{
    if (data == nullptr || size != kBinaryStateSize)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The index is stored with its lowest byte first: 5, 0, 0, 0 reads as 5.
    const std::int32_t index = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
    if (index < 0 || index >= JX10Engine::kPrograms)
        return false;
    JX10Program record{};
    // Copied rather than cast, because the bytes carry no alignment guarantee for floats.
    std::memcpy(&record, bytes + 4, sizeof record);
    // Only NaN and infinities are replaced here; WriteProgramToSlots clamps finite values to 0..1
    // on their way to the knobs.
    for (float& v : record.values)
        if (!std::isfinite(v))
            v = 0.0f;
    engine.ReplaceProgram(index, record);
    engine.SetCurrentProgram(index);
    WriteProgramToSlots();
    return true;
}

void JX10SynthModule::Prepare(int, int rate, int)
{
    if (rate <= 0)
        return;
    sampleRate = rate;
    engine.Prepare(rate);
}

TidewellFrame* JX10SynthModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (frame == nullptr)
        return frame;
    frame->sourceFlags |= 1;
    const float beat = static_cast<float>(api.GetTransport().beatPosition);
    if (audioRow != nullptr)
    {
        const int program = engine.CurrentProgram();
        for (int i = 0; i < JX10Engine::kValues; ++i)
            engine.SetValue(program, i, ParameterSlot::Evaluate(&audioRow[i], beat));
    }
    // Has to follow the knob copy above and precede Render, which would otherwise play with the
    // last block's derived values.
    engine.Update();

    const int count = value != nullptr ? ClampSignalCount(value->count) : 0;
    const GridMidiSlot strike(&strikeSource);
    const GridMidiSlot pressure(&pressureSource);
    midi.clear();
    RenderFrameToMidi(*frame, previous, channels, kBendRange, 1, midi, sampleRate, beat, true, true, 0,
                      std::max(count, 1), strike.Get(), pressure.Get(), nullptr, nullptr, MidiKnobs{}, nullptr);
    // Replaced only after the conversion, which needs the last block's frame beside the new one.
    previous = *frame;
    if (value == nullptr)
        return frame;

    // The block is cleared over its full length, so the incoming signal is not passed on.
    StereoBlock* out = value->ToStereo();
    std::fill(std::begin(out->left), std::end(out->left), 0.0f);
    std::fill(std::begin(out->right), std::end(out->right), 0.0f);
    // Only the bytes are handed over, not the sample positions; the notes wait in the event list
    // until Render.
    for (const juce::MidiMessageMetadata message : midi)
        engine.HandleMidi(message.data, message.numBytes);
    engine.Render(out->left, out->right, count);
    midi.clear();
    return frame;
}

PanelStyle JX10SynthModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 6.0f;
    style.colour = 0xff000000;
    return style;
}

JX10Processor::JX10Processor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "JX10 AM Synth", "JX10 AM Synth", hostIndex)
{
    module = std::make_unique<JX10SynthModule>(api, state).release();
}

} // namespace ambrin
