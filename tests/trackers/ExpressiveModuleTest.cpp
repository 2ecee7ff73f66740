/*
 * Plays synthesised or sampled guitar audio through the hosted guitar module and checks which
 * notes it publishes, under which ids and with what pitch and level. Play feeds the audio in
 * blocks of 256 samples to a fresh module and flattens every returned frame into one time-ordered
 * list. IdsOf, FirstSeen and LastSeen then query that list, so the tests compare whole histories
 * rather than single frames. The allocation test steps the module itself instead, because it has
 * to seed the tracker's frame between two blocks.
 */
#include "trackers/GuitarInputModule.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/RenderedInstrument.h"
#include "tests/support/TestSupport.h"
#include "tests/trackers/ExpressiveFixtures.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/PluckedStrings.h"
#include "trackers/Pitch.h"
#include "trackers/TrackerNotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace ambrin {
namespace {

using Guitar = test::HostedInput<Virelo2Module>;
constexpr int kGuitarEdition = 10;

// One frame of the module's output as the tests read it.
struct Seen
{
    double time; // end of the frame's audio, seconds
    std::int32_t id, note, string;
    float pitch, pressure;
};

// Sightings stand in block order and, within a block, in the output's note order. FirstSeen and
// the extras bookkeeping depend on times never going backwards.
struct Published
{
    std::vector<Seen> seen;
    int frames = 0;
    int mostNotes = 0;
};

// Samples left over after the last whole block are not played: 2 s at 44100 is 88200 samples, so
// 344 blocks run and the last 136 samples are dropped.
Published Play(const std::vector<float>& audio, int rate)
{
    Guitar g(rate, kGuitarEdition);
    g.SetSlot(Virelo2Module::kModeSlot, 1.0f);
    g.module.Prepare(0, rate, 256);
    Published run;
    for (std::size_t f = 0; f + 256 <= audio.size(); f += 256)
    {
        const TidewellFrame* out = g.Process(audio.data() + f);
        ++run.frames;
        if (out == nullptr)
            continue;
        // The published frame is the tracker's own object, not a copy, which is what lets the
        // allocation test seed notes by writing to it. EXPECT is used because ASSERT cannot return
        // from a function with a result.
        EXPECT_EQ(out, &g.module.highwayTracker->eventFrame);
        run.mostNotes = std::max(run.mostNotes, out->noteCount);
        for (int k = 0; k < out->noteCount; ++k)
        {
            const NoteRecord& n = out->notes[k];
            run.seen.push_back(
                {double(f + 256) / rate, n.id, n.note, n.stringIndex, n.pitchRing.Latest(), n.levelRing.Latest()});
        }
    }
    return run;
}

// The ids under which `note` was published between two times.
std::set<std::int32_t> IdsOf(const Published& run, int note, double from, double to)
{
    // Both ends of the window are inclusive. A note that is dropped and admitted again under a new
    // id gives a set of two, an unpublished one an empty set.
    std::set<std::int32_t> ids;
    for (const Seen& s : run.seen)
        if (s.note == note && s.time >= from && s.time <= to)
            ids.insert(s.id);
    return ids;
}

// A note that never appears yields 1e9, so the callers' latency checks of 0.15 s fail without a
// separate test for absence.
double FirstSeen(const Published& run, int note, double after)
{
    for (const Seen& s : run.seen)
        if (s.note == note && s.time >= after)
            return s.time;
    return 1e9;
}

double LastSeen(const Published& run, std::int32_t id)
{
    double last = -1.0;
    for (const Seen& s : run.seen)
        if (s.id == id)
            last = std::max(last, s.time);
    return last;
}

TEST(ExpressiveModule, PlucksAndTriadsArePublishedAsOneNoteEach)
{
    struct Case
    {
        std::string what;
        std::vector<signals::Pluck> plucks;
    };
    // Each pluck gives string, note, onset and length. The triads leave the length out, so they
    // are checked over one second and not for damping.
    const Case cases[] = {
        {"single plucks", {{3, 57, 0.1, 0.5}, {4, 62, 0.7, 0.5}, {1, 47, 1.3, 0.5}}},
        {"triad 48 52 55", {{1, 48, 0.1}, {2, 52, 0.1}, {3, 55, 0.1}}},
        {"triad 43 47 50", {{0, 43, 0.1}, {1, 47, 0.1}, {2, 50, 0.1}}},
    };
    for (const int rate : {44100, 48000})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what + " at " + std::to_string(rate));
            const double seconds = 2.0;
            const Published run = Play(signals::MixStrings(signals::RenderPlucks(c.plucks, rate, seconds)), rate);
            EXPECT_LE(run.mostNotes, 6);
            for (const signals::Pluck& p : c.plucks)
            {
                SCOPED_TRACE(p.note);
                const double appears = FirstSeen(run, p.note, p.onset);
                EXPECT_LE(appears - p.onset, 0.15);
                // Rings for its length, or until it has fallen some 20 dB.
                const double end = p.onset + (p.seconds > 0.0 ? p.seconds : 1.0);
                const std::set<std::int32_t> ids = IdsOf(run, p.note, appears, end);
                // This has to stop the test, since the id is dereferenced below and an empty set
                // has none.
                ASSERT_EQ(ids.size(), 1u);
                // One id, one note number, from appearance to the end of its ringing.
                for (const Seen& s : run.seen)
                {
                    if (s.id == *ids.begin())
                    {
                        EXPECT_EQ(s.note, p.note);
                    }
                }
                int frames = 0;
                // Counting frames catches a note that flickers while keeping its id. If it appears
                // at 0.15 s and ends at 0.6 s, 0.45 s at 44100 makes 77 whole blocks, of which at
                // least 75 must show it.
                for (const Seen& s : run.seen)
                    frames += s.id == *ids.begin() && s.time >= appears && s.time <= end;
                EXPECT_GE(frames, int((end - appears) * rate / 256) - 2);
                if (p.seconds > 0.0)
                {
                    EXPECT_LE(LastSeen(run, *ids.begin()) - end, 0.1); // damped
                }
            }
        }
}

// The note number has to stay 57 even while the bend stands at 59; only the pitch ring moves. The
// pitch functions take seconds since the onset, so the measured times are shifted to the same
// origin before comparing.
TEST(ExpressiveModule, BendsAndVibratoStayOnOneNoteAndFollowThePitch)
{
    struct Case
    {
        std::string what;
        std::function<double(double)> pitch;
    };
    const Case cases[] = {
        {"whole-tone bend up and back", test::WholeToneBend},
        {"vibrato of 30 cents at 5.5 Hz",
         [](double t) { return 57.0 + 0.3 * std::sin(2.0 * std::numbers::pi * 5.5 * t); }},
    };
    for (const int rate : {44100, 48000})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what + " at " + std::to_string(rate));
            const double onset = 0.1, seconds = 1.4;
            const Published run = Play(test::BentPluck(c.pitch, rate, onset, seconds), rate);
            std::set<std::int32_t> ids;
            double worst = 0.0;
            for (const Seen& s : run.seen)
            {
                ids.insert(s.id);
                EXPECT_EQ(s.note, 57);
                // The ring's latest pitch belongs to the frame's audio, which the long
                // window centres about 46 ms before its end.
                const double t = s.time - onset - 2048.0 / rate;
                // Leaves out the attack and the end of the audio. With these lengths t runs from
                // 0.05 to 1.1 s, which still holds the whole bend between 0.3 and 0.8 s.
                if (t > 0.05 && t < seconds - onset - 0.2)
                    worst = std::max(worst, std::fabs(double(s.pitch) - c.pitch(t)));
            }
            // Also guards the pitch check: with nothing published, worst would stay 0 and pass.
            EXPECT_EQ(ids.size(), 1u);
            EXPECT_LE(worst, 0.25);
            EXPECT_LE(FirstSeen(run, 57, onset) - onset, 0.15);
        }
}

TEST(ExpressiveModule, APluckOfASoundingNoteContinuesIt)
{
    // Plucked again 0.4 s on, when the first pluck rings at about a third of its start: a
    // little stronger than it still rings, and as strong as the first pluck (some three times
    // the ringing level).
    const double again = 0.5;
    for (const double level : {0.05, 0.3})
        for (const int rate : {44100, 48000})
        {
            SCOPED_TRACE(std::to_string(level) + " at " + std::to_string(rate));
            std::vector<float> audio = test::BentPluck([](double) { return 52.0; }, rate, 0.1, 1.6, 0.3);
            // Same total length as the first pluck, with silence up to its own onset, so the two
            // can be added sample by sample.
            const std::vector<float> second = test::BentPluck([](double) { return 52.0; }, rate, again, 1.6, level);
            for (std::size_t i = 0; i < audio.size(); ++i)
                audio[i] += second[i];
            const Published run = Play(audio, rate);
            EXPECT_EQ(IdsOf(run, 52, 0.0, 1.4).size(), 1u);
            float before = 0.0f, after = 0.0f;
            for (const Seen& s : run.seen)
            {
                // Compares the loudest level in the last 50 ms before the second pluck with the
                // loudest from 20 to 150 ms after it. The gap gives the new attack time to reach
                // the analysis.
                if (s.time > again - 0.05 && s.time < again)
                    before = std::max(before, s.pressure);
                if (s.time > again + 0.02 && s.time < again + 0.15)
                    after = std::max(after, s.pressure);
            }
            EXPECT_GT(after, before);
        }
}

TEST(ExpressiveModule, TheFrameStepAllocatesNothingWithSixNotesSounding)
{
    if (!test::AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in this build";
    // The strum's six notes are followed from the first frames on: the output list is seeded
    // with them once, then the guitar module runs as the player runs it.
    const int rate = 48000;
    // Lists the same notes as the plucks rendered below; the two have to change together, or the
    // seeded notes would have no sound behind them.
    const int strum[] = {40, 45, 50, 55, 59, 64};
    const std::vector<float> audio = signals::MixStrings(signals::RenderPlucks(
        {{0, 40, 0.02}, {1, 45, 0.02}, {2, 50, 0.02}, {3, 55, 0.02}, {4, 59, 0.02}, {5, 64, 0.02}}, rate, 1.0));
    Guitar g(rate, kGuitarEdition);
    g.SetSlot(Virelo2Module::kModeSlot, 1.0f);
    g.module.Prepare(0, rate, 256);
    g.module.ServiceRecognisers();
    HighwayTrackerModule& highway = *g.module.highwayTracker;
    int six = 0, evaluations = 0;
    for (std::size_t f = 0; f + 256 <= audio.size(); f += 256)
    {
        // By block 20 about 107 ms have been played, some 87 ms of them after the strum, so the
        // long spectrum already holds the notes. Emptying the frame first makes the count exactly
        // six whatever the tracker had found by itself. Seeding happens before the counter is
        // made, so its own allocations are not counted.
        if (f == 20 * 256)
        {
            highway.eventFrame.noteCount = 0;
            for (const int note : strum)
                AdmitNote(highway.eventFrame, g.module.frontEnd->spectra.longSpectrum, PitchToFrequency(float(note)),
                          4096.0 / rate);
            ASSERT_EQ(highway.eventFrame.noteCount, 6);
        }
        // Read before the step, because the step itself may drop a note; its evaluations still
        // belong to a frame that began with six.
        const bool full = highway.eventFrame.noteCount == 6;
        // A new counter for each block ties a failure to its block number. Every block is checked,
        // not only those with six notes.
        test::AllocationCounter counter;
        g.Process(audio.data() + f);
        EXPECT_EQ(counter.count(), 0) << f / 256;
        six += full;
        evaluations += full ? highway.expressive.evaluations : 0;
    }
    // Without this the next check would hold trivially at 0 >= 0.
    EXPECT_GT(six, 0);
    // One evaluation with all notes kept plus six with one left out makes seven. The sums are
    // compared, so this bounds the average over the full frames, not each one.
    EXPECT_GE(evaluations, 7 * six); // keep and six leave-outs at least
}

// A sampled guitar: every note played is published within 0.15 s, a wheel bend moves the
// pitch ring of one note, and a note brings at most one brief extra with it.
TEST(ExpressiveModule, SampledNylonMelodyWithAWheelBend)
{
    if (!test::InstrumentRendererAvailable())
        GTEST_SKIP() << "fluidsynth or the TimGM6mb sound font is missing";
    test::TemporaryFolder folder;
    struct Case
    {
        std::string what;
        int program;
        std::vector<test::PlayedNote> notes;
        std::vector<test::PitchBend> bends;
        double bendFrom, bendTo; // a bend of +1 semitone on the note sounding between them
    };
    // Eleven steps 20 ms apart rise from 1.5 to 1.7 s and fall from 1.9 to 2.1 s. The top is 8192
    // + 4090 = 12282, and 4090 / 8192 of a two-semitone range is just under one semitone.
    std::vector<test::PitchBend> wheel;
    for (int k = 0; k <= 10; ++k)
        wheel.push_back({1.5 + 0.02 * k, 8192 + 409 * k}); // up a semitone (range 2)
    for (int k = 0; k <= 10; ++k)
        wheel.push_back({1.9 + 0.02 * k, 8192 + 4090 - 409 * k});
    const Case cases[] = {
        {"nylon melody",
         24,
         {{52, 0.2, 0.45}, {55, 0.7, 0.45}, {57, 1.2, 1.2}, {59, 2.6, 0.45}, {55, 3.1, 0.6}},
         wheel,
         1.62,
         1.88},
    };
    for (const int rate : {44100, 48000})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what + " at " + std::to_string(rate));
            const std::vector<float> audio = test::RenderInstrument(c.program, c.notes, c.bends, rate, folder.path(),
                                                                    "program-" + std::to_string(c.program));
            ASSERT_FALSE(audio.empty());
            const Published run = Play(audio, rate);
            EXPECT_LE(run.mostNotes, 6);
            for (const test::PlayedNote& n : c.notes)
            {
                SCOPED_TRACE(n.note);
                EXPECT_LE(FirstSeen(run, n.note, n.onset) - n.onset, 0.15);
            }
            if (c.bendTo > 0.0)
            {
                std::set<std::int32_t> ids;
                float highest = 0.0f;
                // The window lies inside note 57, which sounds from 1.2 to 2.4 s. The number is
                // fixed here, so a case that bends another note needs it changed. The bend peaks
                // near 58, and 57.75 leaves a quarter of a semitone for error.
                for (const Seen& s : run.seen)
                    if (s.time > c.bendFrom && s.time < c.bendTo && s.note == 57)
                    {
                        ids.insert(s.id);
                        highest = std::max(highest, s.pitch);
                    }
                EXPECT_EQ(ids.size(), 1u);
                EXPECT_GT(highest, 57.75f);
            }
            // Extras: ids whose note number was not played at that time.
            std::map<std::int32_t, std::pair<double, double>> extras;
            for (const Seen& s : run.seen)
            {
                bool played = false;
                // A note may ring on for 0.3 s after its end: 55, played at 0.7 s for 0.45 s,
                // counts as played until 1.45 s. A correct note that lasts longer than that
                // becomes an extra from then on.
                for (const test::PlayedNote& n : c.notes)
                    played = played || (s.note == n.note && s.time >= n.onset && s.time <= n.onset + n.seconds + 0.3);
                if (played)
                    continue;
                // The first sighting fixes the start and each later one moves the end, so a gap
                // between sightings counts towards the extra's length.
                auto [it, fresh] = extras.try_emplace(s.id, s.time, s.time);
                it->second.second = s.time;
            }
            EXPECT_LE(extras.size(), c.notes.size());
            for (const auto& [id, span] : extras)
                EXPECT_LE(span.second - span.first, 0.15) << id;
        }
}

} // namespace
} // namespace ambrin
