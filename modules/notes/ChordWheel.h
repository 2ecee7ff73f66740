#pragma once

#include "engine/processors/FrameStateProcessor.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ambrin {

// Chooses a key on the circle of fifths and a major or minor mode, kept as its two parameters
// and its state chunk so that a patch holds the choice. It changes no notes: its frame
// operation passes the frame on; its audio operation notes which notes ended, hands the frame
// to its (empty) note callbacks and returns a frame of its own with the input's controllers
// and no notes. A processor alone, without module, host index or state text.
class ChordWheelProcessor : public MidiProcessor
{
public:
    static constexpr int kRoot = 0;
    static constexpr int kMode = 1;
    static constexpr std::int32_t kTypeCode = 13;

    ChordWheelProcessor();

    juce::String GetName() override { return "Chord Wheel"; }
    int GetNumParameters() override { return 2; }
    juce::String GetParameterName(int index) override;
    double GetParameter(int index) override;
    // Root: round(11 v), 0..11; mode: round(v), 0..1. Other indices do nothing.
    void SetParameter(int index, double value) override;
    void GetParameterRange(int index, double& min, double& max, double& step, bool& discrete) override;
    // The value names of the root ("C", "G", ... "F") or the mode ("Major", "Minor").
    bool GetNamedValues(int index, std::vector<NamedValue>& values) override;
    // Exactly one float32 per parameter, else ignored.
    void SetStateChunk(const void* data, int size) override;
    void GetStateChunk(juce::MemoryBlock& chunk) override;
    int GetNumInputs() override { return 0; }
    int GetNumOutputs() override { return 0; }
    int GetNumPages(int perPage) override { return perPage; }
    void FillDescription(juce::PluginDescription& description) override;
    // Allocates nothing.
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    std::int32_t root = 0; // steps on the circle of fifths from C
    std::int32_t mode = 0; // 0 major, 1 minor

private:
    std::vector<std::int32_t> endedIds; // reserved for a whole frame
};

// One guitar chord shape: its name (null in the record that ends the table), the fret of each
// string from the lowest to the highest (-1 not played, 0 open), and two fields nothing fills.
struct ChordShape
{
    const char* name;
    std::int8_t frets[6];
    const char* text;
    std::int32_t value;
};

// The chord-shape table, built when the program is loaded: twelve roots from G# to G, sixteen
// chord types each, three shapes per chord and four per power chord, then the end record.
std::span<const ChordShape> ChordShapes() noexcept;

} // namespace ambrin
