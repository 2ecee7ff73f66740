#pragma once

#include "engine/core/ObjectHandOver.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "modules/effects/dsp/VALadderFilter.h"
#include "modules/instruments/MPEInstrument.h"
#include "modules/instruments/PadSynthTables.h"

#include <array>
#include <memory>
#include <vector>

namespace ambrin {

struct LoadData;

// The pad tables of the "Test Synth": one looping table per MIDI note 28..91, built at four
// times a sample rate. Made once per rate and shared by every instance at that rate while any
// of them lives (the builder's phases are seeded, so each build is the same); 128 MiB.
class StringNoteTables
{
public:
    static constexpr int kLowestNote = 28;
    static constexpr int kHighestNote = 91;
    static constexpr int kNotes = kHighestNote - kLowestNote + 1;
    static constexpr std::size_t kTableSize = PadSynthBuilder::kTableSize;

    // Builds the tables for the rate on the calling thread (never the audio thread).
    explicit StringNoteTables(double sampleRate);

    // The shared tables for a rate; built when no instance holds them.
    static std::shared_ptr<const StringNoteTables> Acquire(double sampleRate);

    const double* Table(int note) const noexcept;
    double Rate() const noexcept { return rate; }

private:
    double rate;
    std::vector<double> samples; // kNotes tables of kTableSize
};

// "Test Synth": a polyphonic pad that checks an expressive setup. Each note plays the pad table
// of its pitch (notes outside 28..91 the edge tables, transposed), four times oversampled
// through a saturating four-pole ladder per channel whose cutoff follows BRIGHTNESS, its level
// the square of the PRESSURE envelope. The right channel reads the table 100,000 samples after
// the left.
//
// The state text holds "strike", "pressure" and "brightness" while those slots do not follow
// the note, and "glide", "morph", "amp" and "release" always.
//
// The tables follow the rate: Prepare for another rate acquires that rate's tables (off the
// audio thread) and hands them over; the audio thread plays the old ones until its next
// block, and a replaced hold leaves through the hand-over's retire ring.
class StringsModule : public BaseMOD
{
public:
    static constexpr int kOversampling = 4;
    // Each voice saturates near this level: low enough that eight held notes stay below full
    // scale at the output.
    static constexpr float kOutputGain = 0.12f;
    static constexpr double kStartPhase = 1330.0;
    static constexpr int kRightOffset = 100000;

    class PadVoice : public GeneratorVoice
    {
    public:
        explicit PadVoice(StringsModule& module);

        void Start(const NoteRecord& note) override;
        void Update(const NoteRecord& note, int, int, float, float strike, float pressure, float brightness,
                    float glide) override;
        StereoSample GenerateSample(double frequency, float amount) override;
        void Render(const NoteRecord* note, const StereoBlock& input, StereoBlock& output, const float* level,
                    const float* cutoff, int count) override;

        StringsModule& module;
        int tableNote = kLowestNoteDefault;
        double phase = kStartPhase;
        double rate = 1.0;
        VALadderFilter ladders[2];
        float lastFiltered[2] = {};

    private:
        static constexpr int kLowestNoteDefault = StringNoteTables::kLowestNote;
        void SetUpLadder(VALadderFilter& ladder) const noexcept;
        std::array<float, kSignalBlockSize * kOversampling> work[2];
    };

    // One reference to a rate's tables, as the hand-over carries it.
    struct TableHold
    {
        std::shared_ptr<const StringNoteTables> tables;
    };

    StringsModule(ModuleAPI& api, const LoadData& state);

    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawNamePlate(const std::string& title) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    std::unique_ptr<GeneratorVoice> CreateVoice() override;

    // The module's rate, or the tables' until it is prepared.
    double VoiceRate() const noexcept { return sampleRate > 0.0 ? sampleRate : audioTables->Rate(); }

    std::shared_ptr<const StringNoteTables> tables; // the newest (not the audio thread's)
    const StringNoteTables* audioTables = nullptr;  // the ones the audio thread plays

private:
    ObjectHandOver<TableHold> tableHandOver;
};

class StringsProcessor : public ModuleHostProcessor
{
public:
    StringsProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
