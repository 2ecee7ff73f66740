// The bowed-string input module's frames pinned on a set of signals: the generated phrase at
// 44.1 and 48 kHz, bowed and plucked tone models, a chord, noise, and a sampled violin
// rendered by fluidsynth at both rates. Every frame's candidate and published notes (ids
// relative to the run's first, MIDI notes, pitches to 1e-4, levels to 1e-3, ages) go into a
// digest stored in BowedTrackingGolden.txt with a summary of the published notes. Work on
// the tracker's speed must leave every record as it stands; a deliberate change of results
// rewrites the file with AMBRIN_UPDATE_GOLDENS=1 (and says why in its commit).

#include "AmbrinSourceDir.h"
#include "tests/support/FrameGolden.h"
#include "tests/support/GoldenDigest.h"
#include "tests/support/RenderedViolin.h"
#include "tests/support/TestSupport.h"
#include "tests/trackers/TrackerFixtures.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/BowedPhrase.h"
#include "trackers/FinalTracker3Module.h"
#include "trackers/InputModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace ambrin {
namespace {

// Each case holds a function that renders its samples, so a signal is made when its test runs.
// Track feeds those samples to a new module in blocks of 256 and boils the frames down to one line
// of text: a digest that notices a change in any frame, and a readable list of note spans that
// helps locate it. The parameterised test then either stores that line under the case's name or
// compares it with the stored one. The comparison is exact, so the samples themselves must come
// out the same on every run.
constexpr const char* kHeader = "# Bowed-string tracker goldens: case, digest of every frame, published notes as\n"
                                "# note#relative-id@first-last frame. Rewritten by AMBRIN_UPDATE_GOLDENS=1.\n";

std::filesystem::path GoldenPath()
{
    return std::filesystem::path(AMBRIN_SOURCE_DIR) / "tests/trackers/BowedTrackingGolden.txt";
}

// Plucked-string model: harmonics at 1/h, each decaying faster than the one below it.
std::vector<float> PluckedNotes(const std::vector<double>& pitches, double seconds, int rate)
{
    std::vector<float> x;
    // The fixed seed makes the noise repeatable. One generator serves all the notes in turn, so
    // changing the order, number or length of the notes also changes the noise of those that
    // follow, and with it the digest.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (const double pitch : pitches)
    {
        const double f = PitchToFrequency(float(pitch));
        for (std::size_t i = 0; i < std::size_t(seconds * rate); ++i)
        {
            const double t = double(i) / rate;
            // Time restarts at zero for each note, which cuts the previous one off where it
            // stands. Harmonic h decays at 2.0 + 0.6h per second: over 0.6 s the first falls to
            // exp(-1.56), about 0.21, and the 14th to exp(-6.24), about 0.002. Harmonics at or
            // above half the sample rate are left out because they would alias.
            double v = 0.0;
            for (int h = 1; h <= 14 && f * h < rate / 2.0; ++h)
                v += std::sin(2.0 * std::numbers::pi * f * h * t) / h * std::exp(-t * (2.0 + 0.6 * h));
            x.push_back(float(0.25 * v + 0.001 * noise(random)));
        }
    }
    return x;
}

std::vector<float> Concatenated(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> x;
    for (const auto& p : parts)
        x.insert(x.end(), p.begin(), p.end());
    return x;
}

std::vector<float> FromSource(test::ToneSource source, int frames)
{
    std::vector<float> x;
    for (const auto& frame : source.Frames(frames))
        x.insert(x.end(), frame.begin(), frame.end());
    return x;
}

struct GoldenCase
{
    // Also the key of the stored record, so renaming a case leaves it without a golden. A name
    // starting with "violin" marks a case that needs the external renderer.
    std::string name;
    int rate;
    // Must render at the rate given above: the lambdas repeat that number themselves, and nothing
    // compares the two. The folder is used by the violin cases alone.
    std::function<std::vector<float>(const std::filesystem::path& folder)> signal;
};

std::vector<GoldenCase> Cases()
{
    using test::ToneSource;
    return {
        {"phrase-44100", 44100, [](auto&) { return signals::RenderBowedPhrase(signals::DemoPhrase(), 44100); }},
        {"phrase-48000", 48000, [](auto&) { return signals::RenderBowedPhrase(signals::DemoPhrase(), 48000); }},
        {"bowed-model", 44100,
         [](auto&) {
             return Concatenated({test::BowedTone(43.0, 15.0, 5.5, 1.5, 44100, nullptr),
                                  test::BowedTone(62.0, 25.0, 6.0, 1.5, 44100, nullptr),
                                  test::BowedTone(76.0, 10.0, 5.0, 1.0, 44100, nullptr)});
         }},
        {"plucked-model", 44100,
         [](auto&) {
             return PluckedNotes({40.0, 45.0, 52.0, 59.0, 64.0}, 0.6, 44100);
         }},
        {"chord", 44100,
         [](auto&) {
             ToneSource chord;
             chord.AddNote(48.0, test::SawAmplitudes(12)).AddNote(55.0, test::SawAmplitudes(12, 0.2));
             chord.AddNote(64.0, test::SawAmplitudes(10, 0.15));
             return FromSource(std::move(chord), 300);
         }},
        {"noise", 44100,
         [](auto&) {
             ToneSource noise;
             noise.AddNoise(0.3);
             return FromSource(std::move(noise), 300);
         }},
        {"violin-44100", 44100,
         [](const auto& folder) { return test::RenderViolin(test::ViolinLine(), 44100, folder); }},
        {"violin-48000", 48000,
         [](const auto& folder) { return test::RenderViolin(test::ViolinLine(), 48000, folder); }},
    };
}

struct Outcome
{
    // Stays empty when the module returned no frame, which the test reports as a failure.
    std::string record;
    int frames = 0;
};

Outcome Track(const std::vector<float>& x, int rate)
{
    test::HostedInput<Sorrel1Module> input(rate);
    // Read before the first block, so that subtracting it gives the same ids whichever tests ran
    // earlier in the process.
    const std::int32_t firstId = g_nextNoteId.load();
    test::GoldenDigest digest;
    struct Span
    {
        int note, from, to;
    };
    // Ordered by id, so the summary lists notes in a fixed order.
    std::map<std::int32_t, Span> published;
    Outcome outcome;
    // A last partial block is dropped: the plucked model's 5 x 26460 = 132300 samples give 516
    // frames and leave 204 samples unused.
    for (std::size_t at = 0; at + 256 <= x.size(); at += 256, ++outcome.frames)
    {
        const TidewellFrame* out = input.Process(x.data() + at);
        if (out == nullptr)
            return {};
        // The frame number is part of the digested text, so the same notes arriving one frame
        // later change the digest.
        std::string text = std::to_string(outcome.frames);
        test::AddFrameNotes(" c", input.module.finalTracker3->candidates, firstId, text);
        test::AddFrameNotes(" o", *out, firstId, text);
        digest.Add(text + '\n');
        for (int i = 0; i < out->noteCount; ++i)
        {
            const NoteRecord& n = out->notes[i];
            // try_emplace leaves an existing entry alone, so the note and first frame stay as
            // first published while the last frame moves on. A gap does not show: an id published
            // in frames 3, 4 and 9 reads @3-9.
            const auto [entry, fresh] = published.try_emplace(n.id, Span{n.note, outcome.frames, outcome.frames});
            entry->second.to = outcome.frames;
        }
    }
    outcome.record = digest.Hex() + ' ' + std::to_string(outcome.frames) + " frames:";
    for (const auto& [id, span] : published)
        outcome.record += ' ' + std::to_string(span.note) + '#' + std::to_string(id - firstId) + '@' +
                          std::to_string(span.from) + '-' + std::to_string(span.to);
    return outcome;
}

class BowedTrackingGolden : public testing::TestWithParam<GoldenCase>
{};

TEST_P(BowedTrackingGolden, EveryFrameIsAsRecorded)
{
    const GoldenCase& c = GetParam();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    const bool violin = c.name.rfind("violin", 0) == 0;
    if (violin && !test::ViolinRendererAvailable())
        GTEST_SKIP() << "fluidsynth or " << test::kViolinSoundFont << " is not installed";
    test::TemporaryFolder folder;
    const std::vector<float> x = c.signal(folder.path());
    ASSERT_GT(x.size(), std::size_t(c.rate)) << "no signal";
    const Outcome outcome = Track(x, c.rate);
    ASSERT_FALSE(outcome.record.empty());

    test::GoldenFile golden(GoldenPath());
    if (test::GoldenFile::Updating())
    {
        // Reached only after the checks above, so a run without a signal or a record cannot
        // overwrite a golden.
        golden.Store(c.name, outcome.record, kHeader);
        return;
    }
    const std::string stored = golden.Stored(c.name);
    ASSERT_FALSE(stored.empty()) << "no golden for " << c.name << "; run with AMBRIN_UPDATE_GOLDENS=1";
    EXPECT_EQ(outcome.record, stored);
}

INSTANTIATE_TEST_SUITE_P(Signals, BowedTrackingGolden, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<GoldenCase>& test) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, and the case names contain hyphens.
                             return test::GoldenTestName(test.param.name);
                         });

} // namespace
} // namespace ambrin
