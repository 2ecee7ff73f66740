#pragma once

#include "modules/instruments/DX10.h"
#include "modules/instruments/EPiano.h"
#include "modules/instruments/Piano.h"
#include "modules/instruments/Synth.h"

#include <vector>

namespace ambrin {

extern template class Synth<DX10>;
extern template class Synth<mdaEPiano>;
extern template class Synth<PianoEngine>;

// The FM synthesiser: plays the frame's notes with their bends (2 semitones) as they start;
// marks the frames it renders.
class DX10Synth : public Synth<DX10>
{
public:
    static constexpr const char* kName = "DX10 FM Synth";

    explicit DX10Synth(const LoadData& state);
    void GetParameterLayout(int rows, std::vector<int>& layout) override;
};

// The electric piano: never bends; a note whose pitch moves to another semitone is struck
// again there.
class EPianoSynth : public Synth<mdaEPiano>
{
public:
    static constexpr const char* kName = "MDA E-Piano";

    explicit EPianoSynth(const LoadData& state);
    void GetParameterLayout(int rows, std::vector<int>& layout) override;
};

// The piano: plays like the electric piano.
class PianoSynth : public Synth<PianoEngine>
{
public:
    static constexpr const char* kName = "MDA Piano";

    explicit PianoSynth(const LoadData& state);
    void GetParameterLayout(int rows, std::vector<int>& layout) override;
};

} // namespace ambrin
