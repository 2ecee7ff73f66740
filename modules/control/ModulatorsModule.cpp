/*
 * Builds, saves and restores four modulators held as cells of the edit row, and evaluates them for
 * display. A table ties each slot type to its menu text, saved name and default values, and the
 * selector, SetKind and the state code look kinds up there. The constructor fills the wobble table
 * first, then sets default kinds, and loads a given state last. The defaults, the menu and
 * LoadState go through SetKind, which resets a slot and relinks its inputs. ObserveFrame copies
 * one note and derives its elapsed time, which ValueForLoudestNote turns into a sample position
 * for EvaluateSlot.
 */
#include "modules/control/ModulatorsModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/grid/SlotEvaluation.h"
#include "engine/grid/SlotStateText.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "modules/control/ModulatorsStateReader.h"
#include "modules/instruments/PadSynthTables.h"
#include "modules/notes/NoteFollowing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ambrin {

namespace {

constexpr float kInputDefaults[7] = {0.0f, 0.25f, 0.5f, 0.5f, 1.0f, 1.0f, 0.15f};

// Levels and times alternate in v, so the even entries land in a, b, c, d and the odd ones in t1,
// t2, t3. The defaults in the kind table rely on this order.
void WriteFields(ParameterSlot& s, const float (&v)[7]) noexcept
{
    s.a = v[0];
    s.t1 = v[1];
    s.b = v[2];
    s.t2 = v[3];
    s.c = v[4];
    s.t3 = v[5];
    s.d = v[6];
}

float* LevelField(ParameterSlot& s, int input) noexcept
{
    float* fields[ModulatorsModule::kInputs] = {&s.a, &s.b, &s.c, &s.d};
    return fields[input];
}

// Points count from 1 to match the x1..x3 keys, hence the subtraction. Nothing is range-checked:
// point 0 would index before the array.
float* TimeField(ParameterSlot& s, int point) noexcept // point 1..3
{
    float* fields[3] = {&s.t1, &s.t2, &s.t3};
    return fields[point - 1];
}

ParameterSlot FreeInput() noexcept
{
    ParameterSlot s;
    s.type = SlotType::Absent;
    WriteFields(s, kInputDefaults);
    return s;
}

} // namespace

// The position in this table is the menu index, and entry 0 must stay Off because KindOf and
// GetCurrent fall back to it. The state names are written into saved states, so a renamed one no
// longer matches there and loads as Off.
const ModulatorsModule::Kind ModulatorsModule::kMenu[kKinds] = {
    {"OFF", SlotType::Plain, "Off", {0.0f, 0.25f, 0.5f, 0.5f, 1.0f, 1.0f, 0.15f}},
    {"ADSR", SlotType::Ramp, "ADSR", {1.0f, 0.25f, 0.5f, 0.5f, 1.0f, 1.0f, 0.15f}},
    {"STRIKE", SlotType::Strike, "Strike", {0.5f, 0.25f, 0.0f, 0.5f, 0.5f, 1.0f, 0.15f}},
    {"PRESSURE", SlotType::Pressure, "Pressure", {0.5f, 0.25f, 0.0f, 0.5f, 0.5f, 1.0f, 0.15f}},
    {"BRIGHTNESS", SlotType::Brightness, "Brightness", {0.5f, 0.25f, 0.0f, 0.5f, 0.5f, 1.0f, 0.15f}},
    {"WOBBLE", SlotType::Wobble, "Wobble", {0.5f, 0.25f, 0.5f, 0.5f, 0.5f, 1.0f, 0.15f}},
    {"MUX", SlotType::Mux, "Mux", {1.0f, 0.25f, 0.5f, 0.5f, 1.0f, 1.0f, 0.15f}},
    {"SINE", SlotType::Sine, "Sine", {0.5f, 0.25f, 0.0f, 0.5f, 1.0f, 1.0f, 0.15f}},
    {"SAW", SlotType::Saw, "Saw", {0.5f, 0.25f, 0.0f, 0.5f, 1.0f, 1.0f, 0.15f}},
    {"SQUARE", SlotType::Square, "Square", {0.5f, 0.25f, 0.0f, 0.5f, 1.0f, 1.0f, 0.15f}},
    {"INVERT", SlotType::Invert, "Invert", {1.0f, 0.25f, 0.5f, 0.5f, 1.0f, 1.0f, 0.15f}},
};

// Kept out of the menu table: a saved state can bring this kind in, but the selector cannot offer
// it, and GetCurrent reports index 0 while it is set.
const ModulatorsModule::Kind ModulatorsModule::kStaccato = {
    "STACCATO", SlotType::NoteFlag, "Staccato", {1.0f, 0.25f, 0.5f, 0.5f, 1.0f, 1.0f, 0.15f}};

const ModulatorsModule::Kind& ModulatorsModule::KindOf(std::int32_t code) noexcept
{
    if (code == SlotType::NoteFlag)
        return kStaccato;
    for (const Kind& k : kMenu)
        if (k.code == code)
            return k;
    return kMenu[0];
}

std::int32_t ModulatorsModule::CodeOfStateName(const std::string& name) noexcept
{
    // "Scalar" and "Sawtooth" are accepted as further names for Off and Saw; SaveState writes the
    // table's own names, so a state loaded with either is saved back as "Off" or "Saw".
    if (name == "Scalar")
        return SlotType::Plain;
    if (name == "Sawtooth")
        return SlotType::Saw;
    if (name == kStaccato.stateName)
        return kStaccato.code;
    for (const Kind& k : kMenu)
        if (name == k.stateName)
            return k.code;
    return SlotType::Plain;
}

// An empty label also hides the input: the panel skips its handle, so the input can be neither
// dragged nor registered for cables there.
std::array<const char*, ModulatorsModule::kInputs> ModulatorsModule::InputLabels(std::int32_t code) noexcept
{
    switch (code)
    {
    case SlotType::Ramp: return {"0", "A", "D", "S"};
    case SlotType::Strike:
    case SlotType::Pressure:
    case SlotType::Brightness: return {"", "MIN", "MAX", ""};
    case SlotType::Wobble: return {"DEPTH", "FREQ", "MID", ""};
    case SlotType::Mux: return {"A", "B", "", ""};
    case SlotType::Sine:
    case SlotType::Saw:
    case SlotType::Square: return {"FREQ", "MIN", "MAX", ""};
    case SlotType::Invert: return {"", "INV", "", ""};
    default: return {"", "", "", ""};
    }
}

float ModulatorsModule::LowerBound(std::int32_t code, int input) noexcept
{
    switch (code)
    {
    case SlotType::Mux:
    case SlotType::Sine:
    case SlotType::Saw:
    case SlotType::Square:
    case SlotType::Invert: return input >= 1 ? 0.01f : 0.0f;
    case SlotType::Wobble: return input >= 2 ? 0.01f : 0.0f;
    default: return 0.0f;
    }
}

std::string ModulatorsModule::Selector::GetItemName(int index)
{
    return index >= 0 && index < kKinds ? kMenu[index].menuText : "";
}

void ModulatorsModule::Selector::Select(int index)
{
    if (index < 0 || index >= kKinds)
        return;
    // Passing true frees the inputs, so choosing a kind drops its cables and restores default
    // levels even when the same kind is chosen again.
    module->SetKind(modulator, kMenu[index].code, true);
    lastChosen = index;
}

int ModulatorsModule::Selector::GetCurrent()
{
    if (module->editRow == nullptr)
        return 0;
    const std::int32_t code = module->editRow[modulator].type;
    // Entry 0 is left out of the search because it is also the answer for a type the menu lacks,
    // such as a cable.
    for (int i = 1; i < kKinds; ++i)
        if (kMenu[i].code == code)
            return i;
    return 0;
}

ModulatorsModule::ModulatorsModule(ModuleAPI& api_, const LoadData& state)
    : TidewellModule(api_, 2), wobbleTable(static_cast<std::size_t>(kWobbleTableSize), 0.0)
{
    // The table is filled before any SetKind call and never resized afterwards, because wobble
    // slots keep a raw pointer to its data.
    PadSynthBuilder builder;
    const PadHarmonic wobble{1.0f, 0.001f, 1200.0f};
    BuildPadSynthTable(builder, &wobble, &wobble + 1, wobbleTable.data(), 44100.0 / 256.0, 1.0, 1.0);

    if (editRow != nullptr)
    {
        // These kinds are what a new module starts with. A state loaded below replaces them,
        // except for modulators that a state tree does not mention.
        const std::int32_t kinds[kModulators] = {SlotType::Strike, SlotType::Pressure, SlotType::Brightness,
                                                 SlotType::Wobble};
        for (int b = 0; b < kModulators; ++b)
            SetKind(b, kinds[b], true);
    }
    // Outputs take slots 0 to 3 and inputs slots 4 to 19, as 4 * (1 + 4) = 20; the two groups get
    // different control kinds.
    for (int slot = 0; slot < kModulators; ++slot)
        api.SetSlotControlKind(0, slot, 2);
    for (int slot = kModulators; slot < kModulators * (1 + kInputs); ++slot)
        api.SetSlotControlKind(0, slot, 6);
    for (SecretTexture*& t : titleTextures)
        t = api.NewTexture(1);
    for (SecretTexture*& t : labelTextures)
        t = api.NewTexture(1);

    // Loading comes last so that saved values overwrite the defaults. The tree wins when both
    // forms are present.
    if (state.stateTree != nullptr)
        LoadState(state);
    else if (state.rawState != nullptr)
        TidewellModule::LoadBinaryState(state.rawState, state.rawStateSize);
}

void ModulatorsModule::LinkInputs() noexcept
{
    if (editRow == nullptr)
        return;
    for (int b = 0; b < kModulators; ++b)
    {
        ParameterSlot& m = editRow[b];
        // For b = 2 this is slot 4 + 4 * 2 = 12, so its children are slots 12 to 15. The pointers
        // lead into the edit row itself and must be set again whenever the modulator's slot is
        // overwritten.
        ParameterSlot* inputs = &editRow[kModulators + kInputs * b];
        m.modA = &inputs[0];
        m.modB = &inputs[1];
        m.modC = &inputs[2];
        m.modD = &inputs[3];
    }
}

void ModulatorsModule::SetKind(int b, std::int32_t code, bool freeInputs)
{
    if (editRow == nullptr || b < 0 || b >= kModulators)
        return;
    ParameterSlot& m = editRow[b];
    // Assigning a fresh slot clears the child links and the wobble table pointer along with the
    // values, so a kind never inherits them from the one before. The links are restored at the
    // end, also when the inputs are kept.
    m = ParameterSlot{};
    m.type = code;
    WriteFields(m, KindOf(code).defaults);
    if (code == SlotType::Wobble)
        m.wobbleTable = wobbleTable.data();
    if (freeInputs)
    {
        const int host = api.GetHostIndex();
        for (int c = 0; c < kInputs; ++c)
        {
            const int slot = kModulators + kInputs * b + c;
            // A cable is dropped first, so the grid forgets it, then the input is made free.
            if (editRow[slot].type == SlotType::Cable)
                api.DisconnectSlot(host, slot, SlotType::Absent);
            editRow[slot] = FreeInput();
        }
    }
    LinkInputs();
}

// Overlays the saved values on each kind's defaults: a level or time missing from the state keeps
// its default, and a modulator missing altogether keeps its present kind, values and cables.
// Answers false without touching anything when there is no tree or no edit row.
bool ModulatorsModule::LoadState(const LoadData& data)
{
    const NotationNode* tree = data.stateTree;
    if (tree == nullptr || editRow == nullptr)
        return false;
    std::array<ModulatorEntry, kModulators> entries;
    ReadModulatorsState(*tree, entries);
    const int host = api.GetHostIndex();
    for (int b = 0; b < kModulators; ++b)
    {
        const ModulatorEntry& entry = entries[static_cast<std::size_t>(b)];
        if (!entry.present)
            continue;
        // This has to precede the levels and cables, since it resets the values and frees the
        // inputs; called later it would undo both.
        SetKind(b, CodeOfStateName(entry.kind), true);
        ParameterSlot& m = editRow[b];
        for (int c = 0; c < kInputs; ++c)
        {
            const auto input = static_cast<std::size_t>(c);
            if (entry.levels[input])
                *LevelField(m, c) = *entry.levels[input];
            const ModulatorEntry::CableSource& cable = entry.cables[input];
            // Both source indices must be non-negative, so an input without a saved cable stays
            // free. For b = 1 and c = 2 the target is slot 4 + 4 + 2 = 10.
            if (cable.host >= 0 && cable.parameter >= 0)
                api.ConnectSlot(cable.host, cable.parameter, host, kModulators + kInputs * b + c);
        }
        for (int point = 1; point <= 3; ++point)
            if (const auto& time = entry.times[static_cast<std::size_t>(point - 1)])
                *TimeField(m, point) = *time;
    }
    LinkInputs();
    return true;
}

bool ModulatorsModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr || editRow == nullptr)
        return false;
    ByteBuffer& out = *output.buffer;
    for (int b = 0; b < kModulators; ++b)
    {
        ParameterSlot& m = editRow[b];
        char line[64];
        std::snprintf(line, sizeof line, "m%d : Modulator\n", b);
        out.AppendString(line);
        out.AppendString("{\n");
        const std::int32_t code = m.type;
        out.AppendTextLine("kind : ", KindOf(code).stateName);
        // A temporary slot carries the level in its a field, whichever of the four it came from,
        // so one routine can write every level. The cable is looked up on the real input slot, as
        // the temporary has none.
        const auto level = [&](int c) {
            const char key[] = {'y', static_cast<char>('0' + c), 0};
            ParameterSlot shown; // the level as a value field, or the input's cable
            shown.a = *LevelField(m, c);
            SaveSlotEntry(out, key, shown, api.FindCableSource(&editRow[kModulators + kInputs * b + c]));
        };
        const auto time = [&](int point) {
            const char key[] = {'x', static_cast<char>('0' + point), ' ', ':', ' ', 0};
            out.AppendFloatLine(key, *TimeField(m, point));
        };
        // Only the fields a kind uses are written; on loading, the others take that kind's
        // defaults. Ramp alone needs the times and the fourth level, alternating in the order the
        // fields are stored.
        switch (code)
        {
        case SlotType::Strike:
        case SlotType::Pressure:
        case SlotType::Brightness:
        case SlotType::Wobble:
        case SlotType::Mux:
        case SlotType::Sine:
        case SlotType::Saw:
        case SlotType::Square:
        case SlotType::Invert:
            level(0);
            level(1);
            level(2);
            break;
        case SlotType::Ramp:
            level(0);
            time(1);
            level(1);
            time(2);
            level(2);
            time(3);
            level(3);
            break;
        default: level(0); break;
        }
        out.AppendString("}\n");
    }
    return true;
}

void ModulatorsModule::Prepare(int, int rate, int)
{
    // A rate of zero or less is ignored and the earlier one kept. Until a valid rate arrives
    // sampleRate is 0, which its users test before dividing or replace with 44100.
    if (rate > 0)
        sampleRate = rate;
}

TidewellFrame* ModulatorsModule::ProcessAudio(SignalValue*, TidewellFrame* frame) { return frame; }

void ModulatorsModule::ObserveFrame(TidewellFrame* frame)
{
    // Cleared first, so that a null frame or one without notes leaves a default note and zero
    // time, not the previous note.
    loudest = NoteRecord{};
    elapsedMs = 0.0f;
    if (frame == nullptr)
        return;
    const int count = std::clamp(frame->noteCount, 0, TidewellFrame::kMaxNotes);
    int best = -1;
    // The strict comparison keeps the earliest note when pressures are equal.
    for (int k = 0; k < count; ++k)
        if (best < 0 || NewestPressure(frame->notes[k]) > NewestPressure(frame->notes[best]))
            best = k;
    if (best < 0)
        return;
    loudest = frame->notes[best];
    // Age counts blocks of 256 samples starting at 1. Age 11 at 44100 Hz gives 10 * 256 / 44100 *
    // 1000, about 58.05 ms.
    if (sampleRate > 0.0)
        elapsedMs = static_cast<float>((loudest.age - 1) * 256.0 / sampleRate * 1000.0);
}

float ModulatorsModule::ValueForLoudestNote(int b) const noexcept
{
    if (editRow == nullptr || b < 0 || b >= kModulators)
        return 0.0f;
    const float rate = static_cast<float>(sampleRate > 0.0 ? sampleRate : 44100.0);
    // Turns the time back into samples: 58.05 ms at 44100 Hz rounds to 2560, ten blocks of 256.
    // Rounding absorbs the small float error of the trip through milliseconds.
    const int sample = static_cast<int>(std::lround(elapsedMs / 1000.0f * rate));
    float v = 0.0f;
    if (!EvaluateSlot(&editRow[b], &loudest, &v, 1, sample, rate, static_cast<float>(api.GetTransport().beatPosition)))
        return 0.0f;
    return v;
}

PanelStyle ModulatorsModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 3.0f;
    style.colour = 0xff000000;
    return style;
}

ModulatorsProcessor::ModulatorsProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Modulators", "Modulators", hostIndex)
{
    // The base class is constructed first, which the module needs because it is given the base's
    // api. release() gives up the unique_ptr's ownership, so module is left holding the raw
    // pointer.
    module = std::make_unique<ModulatorsModule>(api, state).release();
}

} // namespace ambrin
