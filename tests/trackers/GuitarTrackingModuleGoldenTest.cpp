// The guitar input module's frames pinned bit for bit on generated plucked strings mixed to
// one channel: in the expressive mode strummed chords that change, single-string lines and a
// quiet chord under noise, in the monophonic mode the lines, at 44.1 and 48 kHz. Each
// frame's notes (ids relative to the run's first, MIDI notes, strings, ages, and the bits of
// the latest pitch, level and brightness and of every harmonic's levels) go into a digest
// stored in GuitarTrackingGolden.txt with the notes' spans. Work on the speed of the
// recognisers, the front end or the expressive tracker must leave every record as it stands;
// a deliberate change of results rewrites the file with AMBRIN_UPDATE_GOLDENS=1 (and says
// why in its commit).

#include "AmbrinSourceDir.h"
#include "tests/support/GoldenDigest.h"
#include "tests/trackers/LoopChoice.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/PluckedStrings.h"
#include "trackers/ExpressiveEvidence.h"
#include "trackers/GuitarInputModule.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {
namespace {

constexpr const char* kHeader = "# Guitar tracker goldens: case, digest of every frame, notes as\n"
                                "# note#relative-id@first-last frame. Rewritten by AMBRIN_UPDATE_GOLDENS=1.\n";

struct GuitarCase
{
    std::string name;
    int rate;
    double seconds;
    std::vector<signals::Pluck> plucks;
    float noise = 0.0f; // amplitude of white noise added to the mix
    float mode = 1.0f;  // the mode slot: 1 expressive, 0 monophonic
};

void PrintTo(const GuitarCase& c, std::ostream* out) { *out << c.name; }

// Chords strummed down the six strings every 0.75 s, 15 ms apart, the last chord upwards.
std::vector<signals::Pluck> Strums()
{
    const int chords[][6] = {
        {43, 47, 50, 55, 59, 67}, {40, 47, 52, 56, 59, 64}, {38, 45, 50, 57, 62, 66}, {45, 52, 57, 60, 64, 69}};
    std::vector<signals::Pluck> plucks;
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < 6; ++s)
        {
            const int order = c == 3 ? 5 - s : s;
            plucks.push_back({s, chords[c][s], 0.05 + 0.75 * c + 0.015 * order});
        }
    return plucks;
}

// Single strings: re-plucks, steps of a semitone, a slide, short and quiet notes.
std::vector<signals::Pluck> Lines()
{
    return {{0, 40, 0.05}, {0, 40, 0.45}, {0, 41, 0.85}, {0, 42, 1.1, 0.3}, {2, 50, 0.2, 0.0, 0.08},
            {2, 51, 0.6},  {4, 59, 0.1},  {4, 64, 0.4},  {5, 76, 0.3},      {3, 55, 1.3}};
}

std::vector<GuitarCase> Cases()
{
    return {
        {"strums-44100", 44100, 3.4, Strums()},
        {"strums-48000", 48000, 3.4, Strums()},
        {"lines-48000", 48000, 2.0, Lines()},
        {"noisy-chord-44100",
         44100,
         1.6,
         {{0, 45, 0.1, 0.0, 0.2}, {2, 52, 0.1, 0.0, 0.2}, {4, 61, 0.1, 0.0, 0.2}},
         0.02f},
        {"mono-lines-44100", 44100, 2.0, Lines(), 0.0f, 0.0f},
        {"mono-lines-48000", 48000, 2.0, Lines(), 0.0f, 0.0f},
    };
}

std::string Bits(float x) { return std::to_string(std::bit_cast<std::uint32_t>(x)); }

std::string Track(const GuitarCase& c)
{
    test::HostedInput<Virelo2Module> g(c.rate, 10);
    g.SetSlot(Virelo2Module::kModeSlot, c.mode);
    g.module.Prepare(0, c.rate, 256);
    g.module.ServiceRecognisers();
    std::vector<float> mix = signals::MixStrings(signals::RenderPlucks(c.plucks, c.rate, c.seconds));
    std::uint32_t noise = 7u;
    for (float& x : mix)
    {
        noise = noise * 1664525u + 1013904223u;
        x += c.noise * (float(noise >> 8) / 8388608.0f - 1.0f);
    }

    const std::int32_t firstId = g_nextNoteId.load();
    test::GoldenDigest digest;
    struct Span
    {
        int note, from, to;
    };
    std::map<std::int32_t, Span> spans;
    int frames = 0;
    for (std::size_t at = 0; at + 256 <= mix.size(); at += 256, ++frames)
    {
        const TidewellFrame* out = g.Process(mix.data() + at);
        std::string text = std::to_string(frames);
        const int count = out != nullptr ? out->noteCount : -1;
        for (int i = 0; i < count; ++i)
        {
            const NoteRecord& n = out->notes[i];
            text += ' ' + std::to_string(n.id - firstId) + ':' + std::to_string(n.note) + ':' +
                    std::to_string(n.stringIndex) + ':' + std::to_string(n.age) + ':' + Bits(n.pitchRing.Latest()) +
                    ':' + Bits(n.levelRing.Latest()) + ':' + Bits(n.brightnessRing.Latest());
            for (const HarmonicEntry& h : n.harmonics)
                text += ',' + Bits(h.heldLevel) + '/' + Bits(h.measuredLevel);
            const auto [entry, fresh] = spans.try_emplace(n.id, Span{n.note, frames, frames});
            entry->second.to = frames;
        }
        digest.Add(text + '\n');
    }
    std::string record = digest.Hex() + ' ' + std::to_string(frames) + " frames:";
    for (const auto& [id, span] : spans)
        record += ' ' + std::to_string(span.note) + '#' + std::to_string(id - firstId) + '@' +
                  std::to_string(span.from) + '-' + std::to_string(span.to);
    return record;
}

// The switch of the wide loops the records are checked without; null where there are none.
bool* WideLoops()
{
#if defined(AMBRIN_AVX_PATHS)
    return &g_wideExpressiveLoops;
#else
    return nullptr;
#endif
}

class GuitarTrackingGolden : public testing::TestWithParam<std::tuple<GuitarCase, bool>>
{};

TEST_P(GuitarTrackingGolden, EveryFrameIsAsRecorded)
{
    const auto& [c, portable] = GetParam();
    const test::LoopChoice loops(WideLoops(), portable);
    const std::string record = Track(c);
    test::GoldenFile golden(std::filesystem::path(AMBRIN_SOURCE_DIR) / "tests/trackers/GuitarTrackingGolden.txt");
    if (test::GoldenFile::Updating())
    {
        if (!portable)
            golden.Store(c.name, record, kHeader);
        return;
    }
    const std::string stored = golden.Stored(c.name);
    ASSERT_FALSE(stored.empty()) << "no golden for " << c.name << "; run with AMBRIN_UPDATE_GOLDENS=1";
    EXPECT_EQ(record, stored);
}

INSTANTIATE_TEST_SUITE_P(Signals, GuitarTrackingGolden, testing::Combine(testing::ValuesIn(Cases()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<GuitarCase, bool>>& param) {
                             return test::GoldenTestName(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) ? "_portable" : "");
                         });

} // namespace
} // namespace ambrin
