/*
 * Binds three engines to the Synth template with a name and a playing style, and lists the order
 * in which their parameters appear as knobs for a given number of rows. The numbers in the layouts
 * are engine parameter indices, so they must follow any reordering in the engine.
 */
#include "modules/instruments/BuiltInSynths.h"

#include <initializer_list>

namespace ambrin {

namespace {

// -1 divides knob groups within a row, -2 ends a row.
constexpr int G = -1;
constexpr int R = -2;

constexpr SynthPlaying kBending{2, false, true};
constexpr SynthPlaying kStriking{0, true, false};

void Append(std::vector<int>& layout, std::initializer_list<int> entries) { layout.insert(layout.end(), entries); }

} // namespace

DX10Synth::DX10Synth(const LoadData& state) : Synth(kName, "DX10 FM Synth", kBending, state) {}

void DX10Synth::GetParameterLayout(int rows, std::vector<int>& layout)
{
    // Each of the three layouts holds all 16 parameters once; a row count other than 2 or 3 gets
    // four rows.
    if (rows == 2)
        Append(layout, {0, 1, 2, G, 3, 4, G, 13, 10, 15, R, 14, G, 5, 6, 7, 8, 9, G, 11, 12});
    else if (rows == 3)
        Append(layout, {0, 1, 2, G, 3, 4, R, 5, 6, 7, 8, 9, G, 14, R, 13, 10, 15, G, 11, 12});
    else
        Append(layout, {0, 1, 2, G, 3, 4, R, 5, 6, 7, 8, 9, R, 14, G, 13, 10, 15, R, 11, 12});
}

EPianoSynth::EPianoSynth(const LoadData& state) : Synth(kName, "E-Piano/Rhodes", kStriking, state) {}

void EPianoSynth::GetParameterLayout(int rows, std::vector<int>& layout)
{
    // The two-row layout leaves out parameter 8, which the three-row one shows last.
    if (rows == 2)
        Append(layout, {0, 1, G, 2, 3, G, 4, G, 5, R, 6, G, 7, G, 9, 10, G, 11});
    else
        Append(layout, {0, 1, G, 6, 7, R, 2, 3, G, 4, 5, R, 9, 10, G, 11, G, 8});
}

PianoSynth::PianoSynth(const LoadData& state) : Synth(kName, "Piano", kStriking, state) {}

void PianoSynth::GetParameterLayout(int rows, std::vector<int>& layout)
{
    if (rows == 2)
        Append(layout, {0, 1, G, 2, 3, G, 4, 5, R, 6, G, 7, G, 9, 10, 11});
    else if (rows == 3)
        Append(layout, {0, 1, G, 2, 3, R, 4, 5, G, 6, 7, R, 8, G, 9, 10, 11});
    else
        Synth::GetParameterLayout(rows, layout);
}

} // namespace ambrin
