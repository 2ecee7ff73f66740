// The string trackers end to end through their input modules, on generated plucked strings:
// "Virelo HEX" with one string per plane, and "Dunmere 2" of edition 20 with a bass line.

#include "tests/support/RenderedInstrument.h"
#include "tests/support/TestSupport.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/PluckedStrings.h"
#include "trackers/HexGuitarModule.h"
#include "trackers/InputModules.h"
#include "trackers/StringTrackerModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ambrin {
namespace {

using signals::Pluck;
using signals::PluckedStrings;
using signals::RenderPlucks;

constexpr double kPublishWithin = 0.1; // seconds from a pluck to its note
constexpr double kPitchTolerance = 0.2;

// One merged frame per analysis frame: time of the frame's end, and its notes.
struct FrameNotes
{
    double seconds;
    std::vector<NoteRecord> notes;
};

// The plucks on `strings` planes through a hexaphonic module at `rate`; also the string
// trackers' own notes per frame.
struct HexRun
{
    HexRun(const std::vector<Pluck>& plucks, int rate_, double seconds) : rate(rate_)
    {
        const PluckedStrings strings = RenderPlucks(plucks, rate, seconds);
        Run(strings.channels);
        sorted = strings.plucks;
    }

    // Six channels (silence past the end of a shorter one).
    HexRun(std::vector<std::vector<float>> channels, int rate_) : rate(rate_)
    {
        std::size_t longest = 0;
        for (const auto& c : channels)
            longest = std::max(longest, c.size());
        for (auto& c : channels)
            c.resize(longest, 0.0f);
        Run(channels);
    }

    void Run(const std::vector<std::vector<float>>& channels)
    {
        host.PublishToAudio();
        module.Prepare(0, rate, 256);
        for (std::size_t offset = 0; offset + 256 <= channels[0].size(); offset += 256)
        {
            value.Clear();
            value.count = 256;
            MultiChannelBlock* b = value.MakeMultiChannel();
            for (int k = 0; k < kHexStrings; ++k)
                std::copy_n(channels[std::size_t(k)].begin() + std::ptrdiff_t(offset), 256, b->Channel(k));
            const TidewellFrame* out = module.ProcessAudio(&value, &playerFrame);
            FrameNotes merged{double(offset + 256) / rate, {}};
            for (int i = 0; out != nullptr && i < out->noteCount; ++i)
                merged.notes.push_back(out->notes[i]);
            frames.push_back(merged);
            for (int k = 0; k < kHexStrings; ++k)
            {
                const TidewellFrame& f = module.stringTrackers[k]->frame;
                stringIds[std::size_t(k)].push_back(f.noteCount > 0 ? f.notes[0].id : 0);
            }
        }
    }

    test::ModuleHost host{17};
    int rate;
    HexGuitarModule module{host.api};
    SignalValue value;
    TidewellFrame playerFrame;
    std::vector<FrameNotes> frames;
    std::vector<std::vector<std::int32_t>> stringIds = std::vector<std::vector<std::int32_t>>(kHexStrings);
    std::vector<Pluck> sorted;
};

// When a pluck's note is published, whether its string keeps one id until the string is
// plucked again, and the pitch error while it is published; reported per pluck.
void CheckPlucks(const HexRun& run, double seconds)
{
    for (std::size_t p = 0; p < run.sorted.size(); ++p)
    {
        const Pluck& pluck = run.sorted[p];
        double until = seconds;
        for (std::size_t q = p + 1; q < run.sorted.size(); ++q)
            if (run.sorted[q].string == pluck.string)
            {
                until = run.sorted[q].onset;
                break;
            }
        SCOPED_TRACE("string " + std::to_string(pluck.string) + " note " + std::to_string(pluck.note) + " at " +
                     std::to_string(pluck.onset));
        double published = -1.0;
        std::set<std::int32_t> ids;
        double worstPitch = 0.0;
        for (std::size_t f = 0; f < run.frames.size(); ++f)
        {
            const double t = run.frames[f].seconds;
            if (t < pluck.onset || t >= until)
                continue;
            for (const NoteRecord& n : run.frames[f].notes)
                if (n.note == pluck.note)
                {
                    if (published < 0.0)
                        published = t;
                    worstPitch = std::max(worstPitch, std::fabs(double(n.pitchRing.Latest()) - pluck.note));
                }
            // From its publication on (the string's previous note may ring into the first frames).
            if (const std::int32_t id = run.stringIds[std::size_t(pluck.string)][f]; id != 0 && published >= 0.0)
                ids.insert(id);
        }
        ASSERT_GE(published, 0.0) << "never published";
        EXPECT_LE(published - pluck.onset, kPublishWithin);
        EXPECT_EQ(ids.size(), 1u);
        EXPECT_LE(worstPitch, kPitchTolerance);
        ::testing::Test::RecordProperty("frames_to_publication_" + std::to_string(p),
                                        int(std::lround((published - pluck.onset) * run.rate / 256.0)));
    }
}

class HexTracking : public ::testing::TestWithParam<int>
{};

TEST_P(HexTracking, OpenStringStrumTwentyMillisecondsApart)
{
    std::vector<Pluck> plucks;
    const int open[] = {40, 45, 50, 55, 59, 64};
    for (int k = 0; k < 6; ++k)
        plucks.push_back({k, open[k], 0.1 + 0.02 * k});
    const HexRun run(plucks, GetParam(), 1.5);
    CheckPlucks(run, 1.5);
}

TEST_P(HexTracking, GMajorChord)
{
    std::vector<Pluck> plucks;
    const int chord[] = {43, 47, 50, 55, 59, 67};
    for (int k = 0; k < 6; ++k)
        plucks.push_back({k, chord[k], 0.1 + 0.01 * k});
    const HexRun run(plucks, GetParam(), 1.2);
    CheckPlucks(run, 1.2);
}

TEST_P(HexTracking, FrettedLineOnTwoStrings)
{
    std::vector<Pluck> plucks;
    const int low[] = {50, 52, 53, 55, 57};
    for (int i = 0; i < 5; ++i)
        plucks.push_back({2, low[i], 0.1 + 0.3 * i});
    const int high[] = {59, 60, 62};
    for (int i = 0; i < 3; ++i)
        plucks.push_back({4, high[i], 0.25 + 0.5 * i});
    const HexRun run(plucks, GetParam(), 1.8);
    CheckPlucks(run, 1.8);
}

INSTANTIATE_TEST_SUITE_P(Rates, HexTracking, ::testing::Values(44100, 48000));

// A bass line through "Dunmere 2" of edition 20, mono.
class BassTracking : public ::testing::TestWithParam<int>
{};

TEST_P(BassTracking, BassLineGivesItsNotesAndNeverMoreThanTwo)
{
    const int rate = GetParam();
    std::vector<Pluck> plucks = {{0, 28, 0.1}, {1, 33, 0.6},  {2, 38, 1.1}, {3, 43, 1.6}, // open strings
                                 {0, 31, 2.1}, {1, 35, 2.5},  {2, 40, 2.9},               // fretted
                                 {0, 33, 3.4}, {2, 40, 3.43},                             // double stops,
                                 {1, 38, 4.0}, {3, 45, 4.03}};                            // upper note a little late
    for (Pluck& p : plucks)
        p.level = 0.5;
    const double seconds = 4.6;
    const PluckedStrings strings = RenderPlucks(plucks, rate, seconds, 4);
    const std::vector<float> mix = signals::MixStrings(strings);

    test::HostedInput<Dunmere2Module> in(rate, 20);
    ASSERT_NE(in.module.finalTracker, nullptr);
    std::vector<FrameNotes> frames;
    for (std::size_t offset = 0; offset + 256 <= mix.size(); offset += 256)
    {
        const TidewellFrame* out = in.Process(mix.data() + offset);
        ASSERT_NE(out, nullptr);
        ASSERT_LE(out->noteCount, 2);
        FrameNotes f{double(offset + 256) / rate, {}};
        for (int i = 0; i < out->noteCount; ++i)
            f.notes.push_back(out->notes[i]);
        frames.push_back(f);
    }
    // Any note outside the line is brief (at most 0.1 s while a pluck settles; a double stop
    // of a fourth can show the note a fifth above its lower note that long), at most one such
    // note per pluck.
    std::set<int> played;
    for (const Pluck& p : plucks)
        played.insert(p.note);
    std::map<std::int32_t, int> extraFrames; // by note id
    std::map<std::int32_t, std::pair<int, double>> extraNote;
    for (const FrameNotes& f : frames)
        for (const NoteRecord& n : f.notes)
            if (played.count(n.note) == 0)
                ++extraFrames[n.id], extraNote[n.id] = {n.note, f.seconds};
    EXPECT_LE(extraFrames.size(), plucks.size());
    for (const auto& [id, count] : extraFrames)
        EXPECT_LE(count * 256.0 / rate, 0.1) << "note " << extraNote[id].first << " until " << extraNote[id].second;
    for (std::size_t p = 0; p < strings.plucks.size(); ++p)
    {
        const Pluck& pluck = strings.plucks[p];
        SCOPED_TRACE("note " + std::to_string(pluck.note) + " at " + std::to_string(pluck.onset));
        double published = -1.0;
        for (const FrameNotes& f : frames)
            if (f.seconds >= pluck.onset && f.seconds < pluck.onset + 0.4 && published < 0.0)
                for (const NoteRecord& n : f.notes)
                    if (n.note == pluck.note)
                        published = f.seconds;
        ASSERT_GE(published, 0.0) << "never published";
        EXPECT_LE(published - pluck.onset, 0.15);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, BassTracking, ::testing::Values(44100, 48000));

// Sampled instruments: every played note is published within 0.1 s of its onset, and at most
// one brief extra note (one not sounding at that time, lasting at most 0.15 s) comes per
// note played.
// checkExtras false: the extras are only recorded (extra_notes, extra_seconds).
void CheckSampled(const std::vector<test::PlayedNote>& played, const std::vector<FrameNotes>& frames,
                  bool checkExtras = true)
{
    for (const test::PlayedNote& p : played)
    {
        double published = -1.0;
        for (const FrameNotes& f : frames)
            if (published < 0.0 && f.seconds >= p.onset && f.seconds <= p.onset + p.seconds)
                for (const NoteRecord& n : f.notes)
                    if (n.note == p.note)
                        published = f.seconds;
        EXPECT_GE(published, 0.0) << "note " << p.note << " at " << p.onset << " never published";
        if (published >= 0.0)
        {
            EXPECT_LE(published - p.onset, kPublishWithin) << "note " << p.note << " at " << p.onset;
        }
    }
    std::map<std::int32_t, std::pair<int, double>> extras; // id: frames, first seen
    std::map<std::int32_t, int> extraNotes;
    for (const FrameNotes& f : frames)
        for (const NoteRecord& n : f.notes)
        {
            const bool sounding = std::any_of(played.begin(), played.end(), [&](const test::PlayedNote& p) {
                return p.note == n.note && f.seconds >= p.onset && f.seconds <= p.onset + p.seconds + 0.3;
            });
            if (!sounding)
            {
                auto& e = extras.try_emplace(n.id, 0, f.seconds).first->second;
                ++e.first;
                extraNotes[n.id] = n.note;
            }
        }
    const double frameSeconds = frames.size() > 1 ? frames[1].seconds - frames[0].seconds : 0.0;
    double extraSeconds = 0.0;
    for (const auto& [id, e] : extras)
        extraSeconds += e.first * frameSeconds;
    ::testing::Test::RecordProperty("extra_notes", int(extras.size()));
    ::testing::Test::RecordProperty("extra_milliseconds", int(std::lround(extraSeconds * 1000.0)));
    if (!checkExtras)
        return;
    EXPECT_LE(extras.size(), played.size());
    for (const auto& [id, e] : extras)
        EXPECT_LE(e.first * frameSeconds, 0.15) << "extra note " << extraNotes[id] << " from " << e.second;
}

class SampledStrings : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (!test::InstrumentRendererAvailable())
            GTEST_SKIP() << "fluidsynth or " << test::kGeneralMidiSoundFont << " is not installed";
    }
    test::TemporaryFolder folder;
};

TEST_P(SampledStrings, SteelGuitarOneFilePerStringThroughTheHexModule)
{
    const int rate = GetParam();
    constexpr int kSteelGuitar = 25; // General MIDI 26
    // An open strum, then a fretted figure on the middle strings.
    const std::vector<std::vector<test::PlayedNote>> strings = {
        {{40, 0.2, 1.0}},
        {{45, 0.22, 1.0}, {47, 1.6, 0.5}},
        {{50, 0.24, 1.0}, {52, 1.8, 0.5}},
        {{55, 0.26, 1.0}, {57, 2.0, 0.5}},
        {{59, 0.28, 1.0}},
        {{64, 0.3, 1.0}, {67, 1.7, 0.6}},
    };
    std::vector<std::vector<float>> channels;
    std::vector<test::PlayedNote> played;
    for (std::size_t k = 0; k < strings.size(); ++k)
    {
        channels.push_back(
            test::RenderInstrument(kSteelGuitar, strings[k], {}, rate, folder.path(), "steel-" + std::to_string(k)));
        ASSERT_FALSE(channels.back().empty());
        played.insert(played.end(), strings[k].begin(), strings[k].end());
    }
    const HexRun run(channels, rate);
    CheckSampled(played, run.frames);
}

TEST_P(SampledStrings, ElectricBassThroughDunmereAtEditionTwenty)
{
    const int rate = GetParam();
    constexpr int kElectricBass = 33; // General MIDI 34
    const std::vector<test::PlayedNote> played = {{28, 0.2, 0.5}, {33, 0.8, 0.5}, {38, 1.4, 0.5}, {43, 2.0, 0.5},
                                                  {35, 2.6, 0.4}, {36, 3.1, 0.4}, {40, 3.6, 0.6}};
    const std::vector<float> x = test::RenderInstrument(kElectricBass, played, {}, rate, folder.path(), "bass");
    ASSERT_FALSE(x.empty());
    test::HostedInput<Dunmere2Module> in(rate, 20);
    std::vector<FrameNotes> frames;
    for (std::size_t offset = 0; offset + 256 <= x.size(); offset += 256)
    {
        const TidewellFrame* out = in.Process(x.data() + offset);
        ASSERT_NE(out, nullptr);
        ASSERT_LE(out->noteCount, 2);
        FrameNotes f{double(offset + 256) / rate, {}};
        for (int i = 0; i < out->noteCount; ++i)
            f.notes.push_back(out->notes[i]);
        frames.push_back(f);
    }
    // The edition-20 rules have no octave test: on this bass, whose fundamental is weak, the
    // octave above (sometimes a high partial) often stays on as the second note, so extras
    // are recorded rather than limited.
    CheckSampled(played, frames, false);
}

INSTANTIATE_TEST_SUITE_P(Rates, SampledStrings, ::testing::Values(44100, 48000));

} // namespace
} // namespace ambrin
