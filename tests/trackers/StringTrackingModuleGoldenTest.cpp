// The string trackers' frames pinned on generated plucked strings. The hexaphonic guitar
// input: strummed chords that change, re-plucks and slides of a semitone on single strings,
// strings left to ring out, and a string buried in noise, at 44.1 and 48 kHz; every frame's
// merged notes and each string tracker's note. The two-note bass tracker of edition 20: a
// bass line with double stops, mono. Notes (ids relative to the run's first, MIDI notes,
// pitches to 1e-4, levels to 1e-3, ages) go into a digest stored in StringTrackingGolden.txt
// with a summary of the notes. Work on the trackers' speed must leave every record as it
// stands; a deliberate change of results rewrites the file with AMBRIN_UPDATE_GOLDENS=1 (and
// says why in its commit).

#include "AmbrinSourceDir.h"
#include "engine/core/SignalBlocks.h"
#include "tests/support/FrameGolden.h"
#include "tests/support/GoldenDigest.h"
#include "tests/trackers/LoopChoice.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/PluckedStrings.h"
#include "trackers/HexGuitarModule.h"
#include "trackers/InputModules.h"
#include "trackers/StringTrackerModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {
namespace {

constexpr const char* kHeader = "# String tracker goldens: case, digest of every frame, (merged) notes as\n"
                                "# note#relative-id@first-last frame. Rewritten by AMBRIN_UPDATE_GOLDENS=1.\n";

std::filesystem::path GoldenPath()
{
    return std::filesystem::path(AMBRIN_SOURCE_DIR) / "tests/trackers/StringTrackingGolden.txt";
}

struct GoldenCase
{
    std::string name;
    int rate;
    double seconds;
    std::vector<signals::Pluck> plucks;
    double noise = 0.0; // amplitude of the noise added to string 3
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

// Chords strummed down the six strings every 0.8 s, each string 12 ms after the one above.
std::vector<signals::Pluck> Strums()
{
    const int chords[][6] = {
        {40, 47, 52, 56, 59, 64}, {45, 52, 57, 61, 64, 69}, {43, 47, 50, 55, 59, 67}, {40, 45, 52, 57, 60, 64}};
    std::vector<signals::Pluck> plucks;
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < 6; ++s)
            plucks.push_back({s, chords[c][s], 0.05 + 0.8 * c + 0.012 * s, 0.0, 0.25 + 0.02 * s});
    return plucks;
}

// Single strings: re-plucks of one note, steps of a semitone, short and quiet notes, a note
// left to ring out.
std::vector<signals::Pluck> Lines()
{
    return {{0, 40, 0.05}, {0, 40, 0.45},          {0, 41, 0.85},      {0, 42, 1.1, 0.3},     {2, 50, 0.2, 0.0, 0.08},
            {2, 51, 0.6},  {2, 50, 0.75},          {4, 59, 0.1, 0.15}, {4, 64, 0.4},          {4, 63, 0.55, 0.1},
            {5, 76, 0.3},  {5, 77, 0.9, 0.0, 0.1}, {3, 55, 1.3},       {1, 45, 1.6, 0.0, 0.5}};
}

std::vector<GoldenCase> Cases()
{
    return {
        {"strums-44100", 44100, 3.4, Strums()},
        {"strums-48000", 48000, 3.4, Strums()},
        {"lines-44100", 44100, 2.4, Lines()},
        {"lines-48000", 48000, 2.4, Lines()},
        {"noisy-string-44100", 44100, 2.0, {{3, 55, 0.1}, {3, 57, 0.9}, {0, 40, 0.5}}, 0.02},
    };
}

// A digest of frame texts and the spans of the notes seen, in order of their ids.
class FrameRecord
{
public:
    explicit FrameRecord(std::int32_t firstId_) : firstId(firstId_) {}

    void Add(const std::string& text, const TidewellFrame& notes)
    {
        digest.Add(text + '\n');
        for (int i = 0; i < notes.noteCount; ++i)
        {
            const NoteRecord& n = notes.notes[i];
            const auto [entry, fresh] = spans.try_emplace(n.id, Span{n.note, frames, frames});
            entry->second.to = frames;
        }
        ++frames;
    }

    std::string Text() const
    {
        std::string record = digest.Hex() + ' ' + std::to_string(frames) + " frames:";
        for (const auto& [id, span] : spans)
            record += ' ' + std::to_string(span.note) + '#' + std::to_string(id - firstId) + '@' +
                      std::to_string(span.from) + '-' + std::to_string(span.to);
        return record;
    }

    int Frames() const { return frames; }

private:
    struct Span
    {
        int note, from, to;
    };
    std::int32_t firstId;
    test::GoldenDigest digest;
    std::map<std::int32_t, Span> spans;
    int frames = 0;
};

std::string Track(const GoldenCase& c)
{
    test::ModuleHost host{17};
    HexGuitarModule module{host.api};
    host.PublishToAudio();
    module.Prepare(0, c.rate, 256);
    const signals::PluckedStrings strings = signals::RenderPlucks(c.plucks, c.rate, c.seconds);
    std::uint32_t noise = 99u;
    SignalValue value;
    TidewellFrame playerFrame;
    const std::int32_t firstId = g_nextNoteId.load();
    FrameRecord record(firstId);
    for (std::size_t at = 0; at + 256 <= strings.channels[0].size(); at += 256)
    {
        value.Clear();
        value.count = 256;
        MultiChannelBlock* block = value.MakeMultiChannel();
        for (int k = 0; k < 6; ++k)
            for (int i = 0; i < 256; ++i)
            {
                float x = strings.channels[std::size_t(k)][at + std::size_t(i)];
                if (k == 3 && c.noise > 0.0)
                {
                    noise = noise * 1664525u + 1013904223u;
                    x += static_cast<float>(c.noise * (double(noise >> 8) / 8388608.0 - 1.0));
                }
                block->Channel(k)[i] = x;
            }
        const TidewellFrame* out = module.ProcessAudio(&value, &playerFrame);
        if (out == nullptr)
            return {};
        std::string text = std::to_string(record.Frames());
        test::AddFrameNotes(" m", *out, firstId, text);
        for (const auto& tracker : module.stringTrackers)
            test::AddFrameNotes(" s", tracker->frame, firstId, text);
        record.Add(text, *out);
    }
    return record.Text();
}

// The bass line of four strings through "Dunmere 2" of edition 20, mono.
std::string TrackBass(int rate)
{
    std::vector<signals::Pluck> plucks = {{0, 28, 0.1},  {1, 33, 0.6}, {2, 38, 1.1}, {3, 43, 1.6},
                                          {0, 31, 2.1},  {1, 35, 2.5}, {2, 40, 2.9}, {0, 33, 3.4},
                                          {2, 40, 3.43}, {1, 38, 4.0}, {3, 45, 4.03}};
    for (signals::Pluck& p : plucks)
        p.level = 0.5;
    const std::vector<float> mix = signals::MixStrings(signals::RenderPlucks(plucks, rate, 4.6, 4));
    test::HostedInput<Dunmere2Module> in(rate, 20);
    const std::int32_t firstId = g_nextNoteId.load();
    FrameRecord record(firstId);
    for (std::size_t at = 0; at + 256 <= mix.size(); at += 256)
    {
        const TidewellFrame* out = in.Process(mix.data() + at);
        if (out == nullptr)
            return {};
        std::string text = std::to_string(record.Frames());
        test::AddFrameNotes(" n", *out, firstId, text);
        record.Add(text, *out);
    }
    return record.Text();
}

// The switch of the wide loops the records are checked without; null where there are none.
bool* WideLoops()
{
#if defined(AMBRIN_AVX_PATHS)
    return &g_wideStringLoops;
#else
    return nullptr;
#endif
}

// Every record is checked twice: with the wide loops where the processor has them, and with
// the portable ones (which store nothing).
void CheckRecord(const std::string& name, bool portable, const std::string& record)
{
    ASSERT_FALSE(record.empty());
    test::GoldenFile golden(GoldenPath());
    if (test::GoldenFile::Updating())
    {
        if (!portable)
            golden.Store(name, record, kHeader);
        return;
    }
    const std::string stored = golden.Stored(name);
    ASSERT_FALSE(stored.empty()) << "no golden for " << name << "; run with AMBRIN_UPDATE_GOLDENS=1";
    EXPECT_EQ(record, stored);
}

std::string LoopsName(bool portable) { return portable ? "_portable" : ""; }

class HexTrackingGolden : public testing::TestWithParam<std::tuple<GoldenCase, bool>>
{};

TEST_P(HexTrackingGolden, EveryFrameIsAsRecorded)
{
    const auto& [c, portable] = GetParam();
    const test::LoopChoice loops(WideLoops(), portable);
    CheckRecord(c.name, portable, Track(c));
}

INSTANTIATE_TEST_SUITE_P(Signals, HexTrackingGolden, testing::Combine(testing::ValuesIn(Cases()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<GoldenCase, bool>>& param) {
                             return test::GoldenTestName(std::get<0>(param.param).name) +
                                    LoopsName(std::get<1>(param.param));
                         });

class BassTrackingGolden : public testing::TestWithParam<std::tuple<int, bool>>
{};

TEST_P(BassTrackingGolden, EveryFrameIsAsRecorded)
{
    const auto& [rate, portable] = GetParam();
    const test::LoopChoice loops(WideLoops(), portable);
    CheckRecord("bass-line-" + std::to_string(rate), portable, TrackBass(rate));
}

INSTANTIATE_TEST_SUITE_P(Rates, BassTrackingGolden, testing::Combine(testing::Values(44100, 48000), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& param) {
                             return std::to_string(std::get<0>(param.param)) + LoopsName(std::get<1>(param.param));
                         });

} // namespace
} // namespace ambrin
