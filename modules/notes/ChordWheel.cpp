/*
 * Holds two independent parts. The processor keeps a root and a mode as whole steps, exposes them
 * as parameters from 0 to 1 and stores them as floats in its state chunk; SetParameter turns both
 * host values and restored ones back into steps. Its audio operation compares the frame with the
 * previous one to find ended notes, then returns its own output frame. The second part builds a
 * constant table of guitar chord shapes at program start, from chord intervals and string tuning,
 * with some shapes replaced by written-out ones.
 */
#include "modules/notes/ChordWheel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

namespace ambrin {

namespace {

constexpr int kRoots = 12;
// Entry i lies i fifths above C, pitch class 7 i mod 12: entry 7 is 49 mod 12 = 1, C#. The stored
// root is this index, not a pitch class.
constexpr const char* kRootNames[kRoots] = {"C", "G", "D", "A", "E", "B", "F#", "C#", "G#", "D#", "A#", "F"};
constexpr const char* kModeNames[] = {"Major", "Minor"};

// floor(v * steps + 0.5) within 0..steps; a NaN gives 0.
std::int32_t Step(double v, int steps) noexcept
{
    // With 11 steps, 0.5 gives floor(6.0) = 6, F#; with 1 step it gives 1. The limit is applied
    // before the cast because converting a double beyond the int32 range is undefined.
    const double r = std::floor(v * steps + 0.5);
    return r >= 0.0 ? static_cast<std::int32_t>(std::min(r, static_cast<double>(steps))) : 0;
}

} // namespace

ChordWheelProcessor::ChordWheelProcessor()
{
    typeCode = kTypeCode;
    endedIds.reserve(TidewellFrame::kMaxNotes);
}

juce::String ChordWheelProcessor::GetParameterName(int index)
{
    return index == kRoot ? "Root" : index == kMode ? "Mode" : "";
}

double ChordWheelProcessor::GetParameter(int index)
{
    if (index == kRoot)
        return root / 11.0;
    return index == kMode ? static_cast<double>(mode) : 0.0;
}

void ChordWheelProcessor::SetParameter(int index, double value)
{
    if (index == kRoot)
        root = Step(value, kRoots - 1);
    else if (index == kMode)
        mode = Step(value, 1);
}

void ChordWheelProcessor::GetParameterRange(int index, double& min, double& max, double& step, bool& discrete)
{
    min = 0.0;
    max = 1.0;
    step = index == kRoot ? 1.0 / 11.0 : 1.0;
    discrete = true;
}

bool ChordWheelProcessor::GetNamedValues(int index, std::vector<NamedValue>& values)
{
    if (index == kRoot)
    {
        // The same quotient as in GetParameter, so a listed value equals what the parameter
        // reports for that root.
        for (int i = 0; i < kRoots; ++i)
            values.push_back({kRootNames[i], i / 11.0});
        return true;
    }
    if (index == kMode)
    {
        values.push_back({kModeNames[0], 0.0});
        values.push_back({kModeNames[1], 1.0});
        return true;
    }
    return false;
}

void ChordWheelProcessor::SetStateChunk(const void* data, int size)
{
    const int count = GetNumParameters();
    if (data == nullptr || size != count * static_cast<int>(sizeof(float)))
        return;
    for (int i = 0; i < count; ++i)
    {
        float v;
        // Copied bytewise because data need not be aligned for a float.
        std::memcpy(&v, static_cast<const char*>(data) + i * sizeof(float), sizeof v);
        SetParameter(i, v);
    }
}

void ChordWheelProcessor::GetStateChunk(juce::MemoryBlock& chunk)
{
    for (int i = 0; i < GetNumParameters(); ++i)
    {
        // The loss of precision does no harm: root 7 is stored as about 0.63636, and Step rounds
        // 11 times that back to 7.
        const float v = static_cast<float>(GetParameter(i));
        chunk.append(&v, sizeof v);
    }
}

void ChordWheelProcessor::FillDescription(juce::PluginDescription& d)
{
    d.name = "Chord Wheel";
    d.descriptiveName = "Chord Wheel";
    d.pluginFormatName = "Pellmark";
    d.category = "Pellmark";
    d.manufacturerName = "Quenby";
    d.version = "1.0";
    d.fileOrIdentifier = "Chord Wheel";
    // 1 February 2015, 01:01:00 local time (months count from 0).
    d.lastFileModTime = juce::Time(2015, 1, 1, 1, 1, 0, 0, true);
    d.isInstrument = false;
    d.numInputChannels = 0;
    d.numOutputChannels = 0;
}

TidewellFrame* ChordWheelProcessor::ProcessAudio(SignalValue*, TidewellFrame* frame)
{
    if (frame == nullptr)
        return nullptr;
    endedIds.clear();
    // Must run before previousFrame is overwritten, or the frame would be compared with itself and
    // no note would appear to have ended.
    CollectMissingNoteIds(*frame, previousFrame, endedIds);
    previousFrame = *frame;
    outputFrame.CarryOver(*frame);
    TransformFrame(*frame, endedIds);
    return &outputFrame;
}

// The chord-shape table.
namespace {

constexpr const char* kShapeRoots[kRoots] = {"G#", "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G"};
// Pitch classes of kShapeRoots, entry by entry; the two arrays must be kept in the same order.
constexpr int kShapeRootPitch[kRoots] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

struct ChordType
{
    const char* suffix;
    std::array<int, 5> intervals;
    int count;
};

// Intervals are semitones above the root, compared modulo 12, so the ninth is written as 2 instead
// of 14. Entries past count are zero filler and are not read.
constexpr ChordType kTypes[] = {
    {"", {0, 4, 7}, 3},
    {"m", {0, 3, 7}, 3},
    {"dim", {0, 3, 6}, 3},
    {"aug", {0, 4, 8}, 3},
    {"5", {0, 7}, 2},
    {"7", {0, 4, 7, 10}, 4},
    {"m7", {0, 3, 7, 10}, 4},
    {"maj7", {0, 4, 7, 11}, 4},
    {"dim7", {0, 3, 6, 9}, 4},
    {"aug7", {0, 4, 8, 10}, 4},
    {"9", {0, 4, 7, 10, 2}, 5},
    {"m9", {0, 3, 7, 10, 2}, 5},
    {"maj9", {0, 4, 7, 11, 2}, 5},
    {"sus2", {0, 2, 7}, 3},
    {"sus4", {0, 5, 7}, 3},
    {"add2", {0, 2, 4, 7}, 4},
};
// Indices into kTypes, to be changed along with any reordering of that table.
constexpr int kPowerType = 4;
constexpr int kSeventhType = 5;
constexpr int kOpenString[6] = {40, 45, 50, 55, 59, 64}; // E2 A2 D3 G3 B3 E4

using Frets = std::array<std::int8_t, 6>;

struct ExactShape
{
    // Must be spelled exactly as the table builds it, a kShapeRoots name plus a suffix, or the
    // shape is not applied.
    const char* name;
    int index;
    Frets frets;
};

// Shapes written out exactly; the others are worked out from the chord's notes.
constexpr ExactShape kExactShapes[] = {
    {"C", 0, {-1, 3, 2, 0, 1, 0}},        {"C", 1, {-1, 3, 5, 5, 5, 3}},      {"C", 2, {8, 10, 10, 9, 8, 8}},
    {"G#", 0, {4, 6, 6, 5, 4, 4}},        {"G#", 1, {-1, -1, 6, 8, 9, 8}},    {"G#", 2, {-1, 11, 13, 13, 13, 11}},
    {"C5", 0, {-1, 3, 5, -1, -1, -1}},    {"C5", 1, {-1, 3, 5, 5, -1, -1}},   {"C5", 2, {-1, -1, 10, 12, 13, -1}},
    {"C5", 3, {8, 10, 10, -1, -1, -1}},   {"Cadd2", 0, {-1, 3, 0, 0, 1, 0}},  {"Cadd2", 1, {8, 7, 10, 7, 8, -1}},
    {"Cadd2", 2, {-1, -1, 10, 9, 8, 10}}, {"Gadd2", 2, {-1, 10, 7, 7, 8, 7}},
};

// The remainder of a negative number is negative in C++, hence the added 12. C on the A string: (0
// - 45) % 12 = -9, plus 12 gives fret 3.
int FretOf(int pitchClass, int string) noexcept { return ((pitchClass - kOpenString[string]) % 12 + 12) % 12; }

// From the root on rootString at rootFret, the lowest fret of each higher string within
// low..high of the root fret whose note belongs to the chord; strings below the root and
// strings without such a fret are not played.
Frets Voicing(const ChordType& type, int rootPitch, int rootString, int rootFret, int below, int above)
{
    Frets frets;
    frets.fill(-1);
    frets[static_cast<std::size_t>(rootString)] = static_cast<std::int8_t>(rootFret);
    // D major from fret 5 of the A string with 3 below and 2 above searches frets 2 to 7 and finds
    // 4, 2, 3 and 2, giving {-1, 5, 4, 2, 3, 2}.
    for (int s = rootString + 1; s < 6; ++s)
        for (int f = std::max(0, rootFret - below); f <= rootFret + above; ++f)
        {
            const int pc = (kOpenString[s] + f) % 12;
            const bool inChord = std::any_of(type.intervals.begin(), type.intervals.begin() + type.count,
                                             [&](int i) { return (rootPitch + i) % 12 == pc; });
            if (inChord)
            {
                frets[static_cast<std::size_t>(s)] = static_cast<std::int8_t>(f);
                break;
            }
        }
    return frets;
}

Frets PowerShape(int rootPitch, int index)
{
    const int a = FretOf(rootPitch, 1);
    // Low positions move up an octave: Eb is at fret 1 of the D string and becomes 13, so index 2
    // gives 13, 15 and 16. The low E string does the same below fret 3.
    const int d = FretOf(rootPitch, 2) < 5 ? FretOf(rootPitch, 2) + 12 : FretOf(rootPitch, 2);
    const int e = FretOf(rootPitch, 0) < 3 ? FretOf(rootPitch, 0) + 12 : FretOf(rootPitch, 0);
    const auto f = [](int v) { return static_cast<std::int8_t>(v); };
    switch (index)
    {
    // Two frets up on the next string is a fifth, as these strings lie 5 semitones apart (5 + 2 =
    // 7). The third note in the other cases is the root an octave higher.
    case 0: return {-1, f(a), f(a + 2), -1, -1, -1};
    case 1: return {-1, f(a), f(a + 2), f(a + 2), -1, -1};
    case 2: return {-1, -1, f(d), f(d + 2), f(d + 3), -1};
    default: return {f(e), f(e + 2), f(e + 2), -1, -1, -1};
    }
}

Frets ChordShapeFrets(const ChordType& type, int rootPitch, int index)
{
    switch (index)
    {
    case 0: // open position, root on the A string
        return Voicing(type, rootPitch, 1, FretOf(rootPitch, 1), 3, 2);
    case 1: // barre, root on the A string
        // A root below fret 2 moves up an octave: Bb goes from fret 1 to 13 and is searched over
        // 13 to 15, while B stays at 2.
        return Voicing(type, rootPitch, 1, FretOf(rootPitch, 1) < 2 ? FretOf(rootPitch, 1) + 12 : FretOf(rootPitch, 1),
                       0, 2);
    default: // barre, root on the low E string
        return Voicing(type, rootPitch, 0, FretOf(rootPitch, 0) < 3 ? FretOf(rootPitch, 0) + 12 : FretOf(rootPitch, 0),
                       0, 2);
    }
}

struct ChordTable
{
    // Owns the text that the shapes' name pointers refer to. Each string is set before its pointer
    // is taken and must not change or move afterwards; a copied table would still point into the
    // original.
    std::array<std::string, kRoots * std::size(kTypes)> names;
    std::vector<ChordShape> shapes;

    ChordTable()
    {
        std::size_t n = 0;
        for (int r = 0; r < kRoots; ++r)
        {
            const std::string rootName = kShapeRoots[r];
            // Bb, Db and Eb list the seventh chord before the power chord.
            const bool seventhFirst = rootName == "Bb" || rootName == "Db" || rootName == "Eb";
            for (int t = 0; t < static_cast<int>(std::size(kTypes)); ++t)
            {
                int type = t;
                if (seventhFirst && t == kPowerType)
                    type = kSeventhType;
                else if (seventhFirst && t == kSeventhType)
                    type = kPowerType;
                const ChordType& chord = kTypes[type];
                names[n] = rootName + chord.suffix;
                const char* name = names[n++].c_str();
                // Follows the swapped type, not the position t, so the power chord gets its four
                // shapes wherever it is listed.
                const int count = type == kPowerType ? 4 : 3;
                for (int i = 0; i < count; ++i)
                {
                    Frets frets = type == kPowerType ? PowerShape(kShapeRootPitch[r], i)
                                                     : ChordShapeFrets(chord, kShapeRootPitch[r], i);
                    for (const ExactShape& exact : kExactShapes)
                        if (exact.index == i && std::strcmp(exact.name, name) == 0)
                            frets = exact.frets;
                    ChordShape shape{name, {}, "", 0};
                    std::copy(frets.begin(), frets.end(), shape.frets);
                    shapes.push_back(shape);
                }
            }
        }
        // Each root gives 15 x 3 + 4 = 49 shapes, so twelve give 588 and this record is the 589th.
        // The span includes it, so a loop over the span must stop at the null name.
        shapes.push_back(ChordShape{nullptr, {}, "", 0});
    }
};

// Built during static initialisation, whose order between source files is not fixed, so
// ChordShapes must not be called from another file's static initialisers.
const ChordTable chordTable;

} // namespace

std::span<const ChordShape> ChordShapes() noexcept { return chordTable.shapes; }

} // namespace ambrin
