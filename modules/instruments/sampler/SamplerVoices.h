#pragma once

// What the two samplers share: loading a region's samples from an audio file, converting them
// to the engine's rate, the fixed pool of voices ordered by note id, and the per-block voice
// life cycle with the rendering of one region into the stereo output.
//
// Real time: every allocation happens at construction (the pool, each voice's region list,
// the id lists) or when a group is loaded; a block allocates nothing, takes no lock and never
// releases sample data (voices refer to regions that their module keeps alive).

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/instruments/banks/SampleBank.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace juce {
class AudioFormatReader;
class AudioFormatManager;
} // namespace juce

namespace ambrin {

struct ParameterSlot;

inline constexpr std::int32_t kLongestRegionSpan = 2000000;
inline constexpr std::int32_t kShortestReadSpan = 101;
inline constexpr std::int32_t kLongestReadSpan = 1919999;
inline constexpr std::int32_t kRegionPadding = 300;
inline constexpr std::int32_t kLongestLoopEnd = 1920000;
inline constexpr double kReleaseFactor = 0.9996;
inline constexpr double kSilentLevel = 1e-6;

// One sounding note.
struct SamplerVoice
{
    std::int32_t id = 0;
    std::int32_t note = 0;
    float pitch = 0.0f;
    double level = 0.0;
    double pressure = 0.0;
    double brightness = 0.0;
    double pitchOffset = 0.0;
    double previousPressure = 0.0;
    double previousBrightness = 0.0;
    std::uint8_t noteFlag = 0;
    bool released = false;
    // The regions it plays, owned by the module's loaded groups; capacity fixed by the pool.
    std::vector<const SampleRegion*> regions;
    float position = 0.0f;
    double filterLeft = 0.0;
    double filterRight = 0.0;
    // Which loaded group the regions belong to (0: none); the module uses it to know when an
    // exchanged group is no longer played.
    std::uint64_t groupGeneration = 0;
};

// Reads the region's samples from reader and rebases its positions onto the read data. False
// only when the span is above 2,000,000 samples or negative (nothing changed then).
bool LoadRegionSamples(SampleRegion& region, juce::AudioFormatReader& reader);

// Opens path (read-only, without waiting, a regular file only) and loads the region from it
// with the first of the formats that reads it. False when the file cannot be opened, no format
// reads it or LoadRegionSamples answers false, with why (when given) saying which: "no such
// file", "not a regular file", "cannot be read: ...", "no audio format reads it", "longer than
// 2000000 samples" or "its offset lies past its end".
bool LoadRegionSamplesFromFile(SampleRegion& region, const std::string& path, juce::AudioFormatManager& formats,
                               std::string* why = nullptr);

// Converts the sample data of every region to engineRate in place.
void ResampleRegions(std::vector<SampleRegion>& regions, double engineRate);

// The conversion of one channel in ResampleRegions: InterpolateChannel, then LowPassChannel at
// max(0.5 s, 0.001) when s < 0.9. available samples are read; past them the input is 0.
std::vector<float> ResampleChannel(const float* samples, std::int32_t available, double step, std::int32_t outputs);
// outputs samples at step s (input rate / output rate) by fourth-order Lagrange interpolation,
// output j at input position j s (the interpolator's delay of two input samples removed).
std::vector<float> InterpolateChannel(const float* samples, std::int32_t available, double step, std::int32_t outputs);
// Second-order Butterworth low-pass in place at the normalised cutoff (cycles per sample),
// from zero state; outputs within 1e-8 of zero are stored as 0.
void LowPassChannel(std::vector<float>& samples, double cutoff) noexcept;

// Adds one region of a voice into n samples of block and returns the voice's position after
// the block.
float RenderRegion(const SampleRegion& region, StereoBlock& block, SamplerVoice& voice, double engineRate,
                   double outputGain, int n);

// The voices of a module: a fixed pool of 64, kept in ascending id order. A note arriving
// when the pool is full takes the quietest released voice, else gets none.
class SamplerVoiceTable
{
public:
    static constexpr int kVoices = 64;

    explicit SamplerVoiceTable(int regionsPerVoice);

    SamplerVoice* Find(std::int32_t id) noexcept;
    // A fresh voice under id (regions emptied, fields reset), or null when none is free.
    SamplerVoice* Start(std::int32_t id) noexcept;
    void Remove(std::int32_t id) noexcept;
    void Clear() noexcept;
    int Count() const noexcept { return count; }
    int RegionCapacity() const noexcept { return regionCapacity; }
    // The i-th voice in id order.
    SamplerVoice& At(int i) noexcept { return pool[order[static_cast<std::size_t>(i)]]; }
    const SamplerVoice& At(int i) const noexcept { return pool[order[static_cast<std::size_t>(i)]]; }

private:
    // Position in order of the first voice whose id is not below id.
    int LowerBound(std::int32_t id) const noexcept;

    std::array<SamplerVoice, kVoices> pool;
    std::array<std::uint8_t, kVoices> order{}; // pool indices of the live voices, by id
    std::array<bool, kVoices> used{};
    int count = 0;
    int regionCapacity;
};

// How a module runs the shared per-block steps.
struct SamplerBlockOptions
{
    double outputGain = 1.0;
    // Slots 3 to 5 evaluated for a new voice at once; otherwise 0.5, 0.5 and 0 until the next
    // block.
    bool evaluateNewVoices = true;
    // A block with a sample above 10 in magnitude is zeroed whole.
    bool safetyClamp = false;
};

// The per-block voice life cycle shared by the samplers: ended notes release their voices,
// present notes start or update them, every voice renders its regions, released voices decay
// and silent ones go.
class SamplerVoiceEngine
{
public:
    static constexpr int kPressureSlot = 3;
    static constexpr int kBrightnessSlot = 4;
    static constexpr int kGlideSlot = 5;

    explicit SamplerVoiceEngine(int regionsPerVoice);

    // Runs one block on value (made stereo and replaced by the voices' sum). choose(voice)
    // fills a new voice's regions. row is the module's audio row (may be null).
    template <class Choose>
    void Process(SignalValue* value, const TidewellFrame& frame, const ParameterSlot* row, double sampleRate,
                 double beat, const SamplerBlockOptions& options, Choose&& choose);

    SamplerVoiceTable voices;
    TidewellFrame previous;

private:
    // Steps 2 to 5 before the region choice, and the rendering and decay after it; split so
    // that the template holds only the calls of choose.
    StereoBlock* BeginBlock(SignalValue* value, const TidewellFrame& frame);
    // The voice for a note of the frame: updated when it exists (nullptr returned), else
    // started and returned for the region choice (nullptr when the pool is full).
    SamplerVoice* UpdateOrStart(const NoteRecord& note, const ParameterSlot* row, double sampleRate, double beat,
                                bool evaluateNewVoices);
    void EndBlock(StereoBlock& block, const TidewellFrame& frame, int n, double sampleRate,
                  const SamplerBlockOptions& options);

    std::vector<std::int32_t> missing;
    std::vector<std::int32_t> removals;
};

template <class Choose>
void SamplerVoiceEngine::Process(SignalValue* value, const TidewellFrame& frame, const ParameterSlot* row,
                                 double sampleRate, double beat, const SamplerBlockOptions& options, Choose&& choose)
{
    StereoBlock* block = BeginBlock(value, frame);
    if (block == nullptr)
        return;
    const int notes = std::min(frame.noteCount, TidewellFrame::kMaxNotes);
    for (int i = 0; i < notes; ++i)
        if (SamplerVoice* started = UpdateOrStart(frame.notes[i], row, sampleRate, beat, options.evaluateNewVoices))
            choose(*started);
    EndBlock(*block, frame, value->count, sampleRate, options);
}

} // namespace ambrin
