// The output of the costliest modules pinned over a few seconds of a fixed input: the Umber
// AMP splitter (64 voices with the Bow MOD tables, 6 without), the Umber Expressor (16 and 6
// voices), the Viduvu (single notes, a chord between them, silence after) and the Tube Amp
// (stereo and mono), each at one of the two rates and block sizes. Notes start, restart, end
// and are taken over while the signal plays. Records live in ModuleOutputGolden.txt
// (AudioGolden.h). Work on the modules' speed must leave the records as they stand: bit for bit
// where the arithmetic is kept, within the tolerance a case states where a loop now rounds
// differently. A deliberate change of the sound rewrites the file with AMBRIN_UPDATE_GOLDENS=1.

#include "AmbrinSourceDir.h"
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/umber/BowModModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/modules/umber/UmberRig.h"
#include "tests/support/AudioGolden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

constexpr const char* kHeader = "# Module output goldens: case, digest of every sample, samples, peaks, then per\n"
                                "# 256-sample block and channel its energy and one sample. Rewritten by\n"
                                "# AMBRIN_UPDATE_GOLDENS=1.\n";

std::filesystem::path GoldenPath()
{
    return std::filesystem::path(AMBRIN_SOURCE_DIR) / "tests/modules/ModuleOutputGolden.txt";
}

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A reproducible noise in -1 .. 1.
struct Noise
{
    std::uint32_t state = 12345u;
    float Next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// One played note of a script: its MIDI note, id and the blocks in which it sounds.
struct ScriptNote
{
    int note;
    int id;
    int first; // block of age 1
    int last;  // last block it is in the frame
};

// The notes of a script as the tracker keeps them: each one's record, renewed every block.
struct ScriptFrames
{
    explicit ScriptFrames(std::vector<ScriptNote> notes) : script(std::move(notes)), records(script.size()) {}

    // The frame of block b: every note sounding then, in script order, its pitch wavering around
    // the note, its level and measured harmonics moving.
    void Write(TidewellFrame& frame, int b, double blockSeconds)
    {
        frame.noteCount = 0;
        const double t = b * blockSeconds;
        for (std::size_t k = 0; k < script.size(); ++k)
        {
            const ScriptNote& s = script[k];
            if (b < s.first || b > s.last || frame.noteCount >= TidewellFrame::kMaxNotes)
                continue;
            NoteRecord& r = records[k];
            const float level = static_cast<float>(70.0 + 30.0 * std::sin(kTwoPi * 0.7 * t + double(k)));
            if (b == s.first)
                r = NoteRecord::Prefilled(s.id, static_cast<float>(s.note), level);
            r.age = b - s.first + 1;
            r.pitchRing.Append(static_cast<float>(s.note + 0.15 * std::sin(kTwoPi * 5.0 * t + double(k))));
            r.levelRing.Append(level);
            for (int h = 0; h < kHarmonicCount; ++h)
            {
                r.harmonics[h].frequency = static_cast<float>(h + 1) * PitchToFrequency(static_cast<float>(s.note));
                r.harmonics[h].measuredLevel =
                    static_cast<float>(0.002 * (1.2 + std::sin(kTwoPi * 1.3 * t + 0.5 * double(h + k))) / (h + 1));
                r.harmonics[h].heldLevel = r.harmonics[h].measuredLevel;
            }
            frame.notes[frame.noteCount++] = r;
        }
    }

    std::vector<ScriptNote> script;
    std::vector<NoteRecord> records;
};

// count notes from `lowest` up in steps of `step`; at 40 % of the run every other one ends and
// four new ones take their places, at 60 % the first restarts as a new note on its number, and
// at 80 % every note ends, so the voices release into the last fifth.
std::vector<ScriptNote> Script(int count, int lowest, int step, int blocks)
{
    std::vector<ScriptNote> script;
    const int change = blocks * 2 / 5;
    const int restart = blocks * 3 / 5;
    const int end = blocks * 4 / 5;
    for (int k = 0; k < count; ++k)
    {
        const bool ends = k % 2 == 1;
        script.push_back({lowest + step * k, 5000 + k, 0, k == 0 ? restart - 1 : ends ? change - 1 : end});
    }
    script.push_back({lowest, 5000 + 10000, restart, end});
    for (int k = 0; k < 4; ++k)
        script.push_back({lowest + step * count + 1 + k, 6000 + k, change, end});
    return script;
}

// The input of block b: the first notes' harmonics at their pitches, some noise.
void FillInput(float* x, int n, long start, int rate, const std::vector<ScriptNote>& script, int b, Noise& noise)
{
    for (int i = 0; i < n; ++i)
    {
        const double t = double(start + i) / rate;
        double v = 0.02 * noise.Next();
        int voices = 0;
        for (const ScriptNote& s : script)
        {
            if (b < s.first || b > s.last || voices >= 6)
                continue;
            ++voices;
            const double f = PitchToFrequency(static_cast<float>(s.note));
            for (int h = 1; h <= 8; ++h)
                v += 0.05 / h * std::sin(kTwoPi * f * h * t + 0.3 * h);
        }
        x[i] = static_cast<float>(v);
    }
}

struct GoldenCase
{
    std::string name;
    AudioTolerance tolerance;
    std::function<AudioRecord()> run;
    UmberLoops loops = UmberLoops::Picked;
    bool stores = true; // AMBRIN_UPDATE_GOLDENS=1 writes its record
};

// blocks of the script through the processor on a stereo value whose left channel carries the
// input (the right a quieter copy); the output of every block is kept.
AudioRecord RunVoices(Processor2& processor, int rate, int block, int blocks, const std::vector<ScriptNote>& script,
                      const std::function<void(TidewellFrame&)>& parameters)
{
    TidewellFrame frame;
    ScriptFrames frames(script);
    std::vector<float> left, right;
    Noise noise;
    SignalValue value(block);
    for (int b = 0; b < blocks; ++b)
    {
        frames.Write(frame, b, double(block) / rate);
        frame.frameMs = static_cast<float>(block * 1000.0 / rate);
        parameters(frame);
        value.count = block;
        StereoBlock* stereo = value.ToStereo();
        FillInput(stereo->left, block, long(b) * block, rate, script, b, noise);
        for (int i = 0; i < block; ++i)
            stereo->right[i] = 0.5f * stereo->left[i];
        processor.ProcessAudio(&value, &frame);
        const StereoBlock* out = value.AsStereo();
        left.insert(left.end(), out->left, out->left + block);
        right.insert(right.end(), out->right, out->right + block);
    }
    return AudioRecord::Of(left, right);
}

AudioRecord UmberAmp(int voices, bool tables, int rate, int block)
{
    RatedFactory factory;
    factory.api.rate = rate;
    std::unique_ptr<Processor2> amp = factory.Create("Umber AMP");
    factory.Publish();
    amp->SetSampleRate(rate, block);
    FakeMainAPI bowApi;
    LoadData none;
    UmberRoamProcessor bow(bowApi, 8, none);
    const int blocks = int(2.5 * rate / block);
    return RunVoices(*amp, rate, block, blocks, Script(voices, 28, 1, blocks), [&](TidewellFrame& frame) {
        frame.engineParameters = EngineParameters{};
        if (tables)
            bow.module->FillEngineParameters(frame.engineParameters);
        frame.engineParameters.sustainLevel = 1.0f;
    });
}

AudioRecord Expressor(int voices, int rate, int block)
{
    RatedFactory factory;
    factory.api.rate = rate;
    std::unique_ptr<Processor2> expressor = factory.Create("Umber Expressor");
    factory.Publish();
    expressor->SetSampleRate(rate, block);
    const int blocks = int(2.5 * rate / block);
    return RunVoices(*expressor, rate, block, blocks, Script(voices, 36, 2, blocks), [](TidewellFrame&) {});
}

// Single notes with a chord between them and silence after: note 45 from the start, a chord
// of 45 and 52 from 1.0 s, note 52 alone and new from 1.3 s, no note from 2.2 s; the input is
// the sounding note's harmonics, its pitch wavering, over some noise.
AudioRecord Viduvu(int rate, int block)
{
    RatedFactory factory;
    factory.api.rate = rate;
    std::unique_ptr<Processor2> viduvu = factory.Create("Viduvu");
    factory.Publish();
    viduvu->SetSampleRate(rate, block);
    const double blockSeconds = double(block) / rate;
    const int blocks = int(2.6 / blockSeconds);
    const int chord = int(1.0 / blockSeconds);
    const int second = int(1.3 / blockSeconds);
    const int silence = int(2.2 / blockSeconds);
    const std::vector<ScriptNote> script = {
        {45, 7000, 0, second - 1}, {52, 7001, chord, second - 1}, {52, 7002, second, silence - 1}};
    TidewellFrame frame;
    ScriptFrames frames(script);
    std::vector<float> left, right;
    Noise noise;
    SignalValue value(block);
    double phase = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        frames.Write(frame, b, blockSeconds);
        frame.frameMs = static_cast<float>(blockSeconds * 1000.0);
        const int note = b < chord ? 45 : b < silence ? 52 : 0;
        MonoBlock* mono = value.ToMono();
        value.count = block;
        for (int i = 0; i < block; ++i)
        {
            const double t = double(long(b) * block + i) / rate;
            const double f =
                note > 0 ? PitchToFrequency(float(note)) * (1.0 + 0.004 * std::sin(kTwoPi * 5.0 * t)) : 0.0;
            phase += f / rate;
            double v = 0.01 * noise.Next();
            for (int h = 1; h <= 30 && note > 0; ++h)
                v += 0.2 / h * std::sin(kTwoPi * h * phase + 0.1 * h);
            mono->samples[i] = static_cast<float>(v);
        }
        viduvu->ProcessAudio(&value, &frame);
        const StereoBlock* out = value.AsStereo();
        left.insert(left.end(), out->left, out->left + block);
        right.insert(right.end(), out->right, out->right + block);
    }
    return AudioRecord::Of(left, right);
}

// Three seconds of a chord with a swell through the pre-amp at a high drive and tone settings
// off their middles; stereo carries different signals left and right, mono the left.
AudioRecord TubeAmp(bool stereo, int rate, int block)
{
    RatedFactory factory;
    factory.api.rate = rate;
    std::unique_ptr<Processor2> amp = factory.Create("Tube Amp");
    const float settings[] = {0.8f, 0.3f, 0.65f, 0.7f};
    for (int slot = 0; slot < 4; ++slot)
        factory.EditRow()[slot].StoreValue(settings[slot]);
    factory.Publish();
    amp->SetSampleRate(rate, block);
    TidewellFrame frame;
    std::vector<float> left, right;
    Noise noise;
    SignalValue value(block);
    const int blocks = 3 * rate / block;
    for (int b = 0; b < blocks; ++b)
    {
        value.count = block;
        float* l = stereo ? value.ToStereo()->left : value.ToMono()->samples;
        float* r = stereo ? value.ToStereo()->right : nullptr;
        for (int i = 0; i < block; ++i)
        {
            const double t = double(long(b) * block + i) / rate;
            const double swell = 0.05 + 0.25 * (1.0 - std::cos(kTwoPi * 0.5 * t));
            const double chord = std::sin(kTwoPi * 110.0 * t) + 0.7 * std::sin(kTwoPi * 164.8 * t) +
                                 0.5 * std::sin(kTwoPi * 220.0 * t + 0.3);
            l[i] = static_cast<float>(swell * chord / 2.2 + 0.003 * noise.Next());
            if (r != nullptr)
                r[i] = static_cast<float>(swell * std::sin(kTwoPi * 329.6 * t) + 0.003 * noise.Next());
        }
        amp->ProcessAudio(&value, &frame);
        if (const StereoBlock* out = value.AsStereo())
        {
            left.insert(left.end(), out->left, out->left + block);
            right.insert(right.end(), out->right, out->right + block);
        }
        else if (const MonoBlock* mono = value.AsMono())
        {
            left.insert(left.end(), mono->samples, mono->samples + block);
            right.insert(right.end(), mono->samples, mono->samples + block);
        }
    }
    return AudioRecord::Of(left, right);
}

const AudioTolerance kExact{};
// The raw voices' sines come from a polynomial within 1e-15 of the library's.
const AudioTolerance kSines{false, 1e-6, 1e-6};
// The splitter's fused loops (where the processor has FMA) round differently: fused
// multiply-adds, sums in a tree and partials by recurrence.
const AudioTolerance kFused{false, 5e-6, 2e-5};

std::vector<GoldenCase> Cases()
{
    std::vector<GoldenCase> cases = {
        {"umber-amp-64-tables-48000-256", kFused, [] { return UmberAmp(64, true, 48000, 256); }},
        {"umber-amp-6-44100-128", kFused, [] { return UmberAmp(6, false, 44100, 128); }},
        {"umber-amp-6-tables-48000-128", kFused, [] { return UmberAmp(6, true, 48000, 128); }},
        {"expressor-16-48000-256", kExact, [] { return Expressor(16, 48000, 256); }},
        {"expressor-6-44100-128", kExact, [] { return Expressor(6, 44100, 128); }},
        {"viduvu-48000-128", kSines, [] { return Viduvu(48000, 128); }},
        {"viduvu-44100-256", kSines, [] { return Viduvu(44100, 256); }},
        {"tube-amp-stereo-48000-256", kExact, [] { return TubeAmp(true, 48000, 256); }},
        {"tube-amp-mono-44100-128", kExact, [] { return TubeAmp(false, 44100, 128); }},
    };
#if defined(AMBRIN_AVX_PATHS)
    // Where the processor has AVX the cases run its loops; the unfused AVX loops and the
    // portable ones must meet the records bit for bit.
    for (std::size_t i = 0, n = cases.size(); i < n && ambrin::kProcessorHasAvx; ++i)
        if (cases[i].name.rfind("umber-amp", 0) == 0)
        {
            // The records come from the portable loops.
            cases[i].stores = false;
            for (const UmberLoops loops : {UmberLoops::Unfused, UmberLoops::Portable})
            {
                if (!HasUmberLoops(loops))
                    continue;
                GoldenCase other = cases[i];
                other.tolerance = kExact;
                other.loops = loops;
                other.stores = loops == UmberLoops::Portable;
                cases.push_back(other);
            }
        }
#endif
    return cases;
}

// The case's run, with the loops it asks for.
AudioRecord RunCase(const GoldenCase& c)
{
    const UmberLoopsChoice choice(c.loops);
    return c.run();
}

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name << UmberLoopsSuffix(c.loops); }

class ModuleOutputGolden : public ::testing::TestWithParam<GoldenCase>
{};

TEST_P(ModuleOutputGolden, OutputMatchesItsRecord)
{
    const GoldenCase& c = GetParam();
    const AudioRecord now = RunCase(c);
    ASSERT_GT(now.peak[0] + now.peak[1], 0.0f) << "the case makes no sound";
    GoldenFile file(GoldenPath());
    if (GoldenFile::Updating() && c.stores)
    {
        file.Store(c.name, now.Line(), kHeader);
        GTEST_SKIP() << "stored " << c.name;
    }
    AudioRecord stored;
    ASSERT_TRUE(AudioRecord::Parse(file.Stored(c.name), stored)) << "no record for " << c.name;
    EXPECT_EQ(CompareAudio(stored, now, c.tolerance), "");
    if (!c.tolerance.exact)
    {
        const AudioDeparture d = DepartureOf(stored, now);
        char text[64];
        std::snprintf(text, sizeof text, "%.3g", d.sample);
        RecordProperty("largest_sample_departure", text);
        std::snprintf(text, sizeof text, "%.3g", d.energy);
        RecordProperty("largest_energy_departure", text);
        RecordProperty("bit_for_bit", now.digest == stored.digest ? "yes" : "no");
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleOutputGolden, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) {
                             return GoldenTestName(param.param.name + UmberLoopsSuffix(param.param.loops));
                         });

} // namespace

} // namespace ambrin
