#include "trackers/CandidateFrameUpdate.h"

#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerFixtures.h"
#include "trackers/BowedNoteSetSearch.h"
#include "trackers/Pitch.h"
#include "trackers/SpectrumNoise.h"
#include "trackers/TrackerNotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace ambrin {
namespace {

using test::CraftedSpectrum;
using test::kTestRate;

// One frame's spectra (the same crafted spectrum as medium and short) and the tracker's
// candidate frame and remembered sets.
struct UpdateFixture
{
    // Pitches sounding at `height` on harmonics 1..6.
    void Sound(std::initializer_list<std::pair<float, float>> notes)
    {
        spectrum = CraftedSpectrum();
        for (const auto& [pitch, height] : notes)
            spectrum.AddHarmonics(pitch, {1, 2, 3, 4, 5, 6}, height);
    }

    void Update(const NoteSet& chosen)
    {
        const CandidateSpectra spectra{kTestRate,    -80.0, spectrum.bins.data(), spectrum.bins.data(),
                                       chainLengths, noise};
        UpdateCandidateFrame(spectra, chosen, history, faded, frame, held, lowered, dropped);
    }

    const NoteRecord& Note(int i) const { return frame.notes[i]; }

    CraftedSpectrum spectrum;
    NoteSetHistory history;
    FadedNotes faded;
    const float* chainLengths = nullptr;  // the scan's averages, when a test gives them
    HeldNotes* held = nullptr;            // the hold over gaps in the choice, when a test gives it
    LoweredNotes* lowered = nullptr;      // the octave correction on low strings, when a test gives it
    DroppedNotes* dropped = nullptr;      // notes the choice left, when a test gives them
    const SpectrumNoise* noise = nullptr; // the spectrum's noise, when a test gives it
    TidewellFrame frame;
};

TEST(CandidateFrameUpdate, SteadyNoteKeepsItsIdAndFollowsTheChosenPitch)
{
    UpdateFixture u;
    u.Sound({{50.0f, 0.05f}});
    u.Update({50.0f});
    ASSERT_EQ(u.frame.noteCount, 1);
    const std::int32_t id = u.Note(0).id;
    EXPECT_EQ(u.Note(0).note, 50);
    EXPECT_EQ(u.Note(0).age, 1);

    // A bend of a quarter tone either way stays the same note; the rings carry it.
    const float bends[] = {50.1f, 50.25f, 49.8f, 50.0f};
    for (const float pitch : bends)
    {
        u.Sound({{pitch, 0.05f}});
        u.Update({pitch});
        ASSERT_EQ(u.frame.noteCount, 1);
        EXPECT_EQ(u.Note(0).id, id);
        EXPECT_EQ(u.Note(0).note, 50);
        EXPECT_EQ(u.Note(0).pitchRing.Latest(), pitch);
    }
    EXPECT_EQ(u.Note(0).age, 5);

    // The pressure ring carries the medium spectrum's strike at the chosen pitch; the
    // harmonic block is this frame's measurement.
    HarmonicMeasurement m{};
    const float level = MeasureHarmonics(u.spectrum.bins.data(), &m, PitchToFrequency(50.0f), 4096.0 / kTestRate);
    EXPECT_EQ(u.Note(0).levelRing.Latest(), level);
    EXPECT_EQ(u.Note(0).harmonics[2].measuredLevel, m[2].measuredLevel);
    EXPECT_EQ(u.Note(0).brightnessRing.Latest(), HarmonicBrightness(m.entries));
}

TEST(CandidateFrameUpdate, NeighbouringSemitoneRestartsWithinFourPercentAndAdmitsBeyond)
{
    // 50.3 -> 50.9 is 3.5 % apart and crosses from note 50 to 51: struck again, id + 10000.
    UpdateFixture u;
    u.Sound({{50.3f, 0.05f}});
    u.Update({50.3f});
    ASSERT_EQ(u.frame.noteCount, 1);
    const std::int32_t id = u.Note(0).id;
    u.Sound({{50.9f, 0.05f}});
    u.Update({50.9f});
    ASSERT_EQ(u.frame.noteCount, 1);
    EXPECT_EQ(u.Note(0).id, id + 10000);
    EXPECT_EQ(u.Note(0).note, 51);
    EXPECT_EQ(u.Note(0).age, 1);
    EXPECT_EQ(u.Note(0).pitchRing.Latest(), 50.9f);

    // 50.0 -> 51.0 is 5.9 % apart: nothing matches, the old note ends and a new one starts.
    UpdateFixture v;
    v.Sound({{50.0f, 0.05f}});
    v.Update({50.0f});
    const std::int32_t oldId = v.Note(0).id;
    v.Sound({{51.0f, 0.05f}});
    v.Update({51.0f});
    ASSERT_EQ(v.frame.noteCount, 1);
    EXPECT_GT(v.Note(0).id, oldId);
    EXPECT_LT(v.Note(0).id, oldId + 10000);
    EXPECT_EQ(v.Note(0).note, 51);
}

TEST(CandidateFrameUpdate, PitchWaveringBackOntoItsOwnNoteIsNotStruckAgain)
{
    // Admitted as 69, the pitch sags to 68.49 (under 3 % from 69.0, so only a bend) and comes
    // back to 69.02: 3.1 % up and across the rounding from 68 to 69, but back on the note's own
    // number, so it stays the same note.
    UpdateFixture u;
    u.Sound({{69.0f, 0.05f}});
    u.Update({69.0f});
    ASSERT_EQ(u.frame.noteCount, 1);
    const std::int32_t id = u.Note(0).id;
    for (const float p : {68.49f, 69.02f})
    {
        u.Sound({{p, 0.05f}});
        u.Update({p});
        ASSERT_EQ(u.frame.noteCount, 1) << p;
        EXPECT_EQ(u.Note(0).id, id) << p;
        EXPECT_EQ(u.Note(0).note, 69) << p;
        EXPECT_EQ(u.Note(0).pitchRing.Latest(), p);
    }
}

TEST(CandidateFrameUpdate, VibratoSwingAcrossTheHalfSemitoneOfAHeldNoteIsNotStruckAgain)
{
    // A note 62 followed at 62.04 for a while, then a chosen pitch 3.3 % below it, across the
    // rounding to 61. A held note with vibrato swings that far from its number and stays the
    // same note; a young one (a trill's) has no vibrato yet and a pitch further than a swing
    // is another note: both are struck again.
    struct Case
    {
        const char* what;
        int frames; // frames followed at 62.04
        float next;
        bool struckAgain;
    };
    const Case cases[] = {
        {"vibrato of a held note", 40, 61.47f, false},
        {"young note", 12, 61.47f, true},
        {"further than a swing", 40, 61.38f, true},
    };
    for (const Case& c : cases)
    {
        UpdateFixture u;
        u.Sound({{62.04f, 0.05f}});
        for (int f = 0; f < c.frames; ++f)
            u.Update({62.04f});
        ASSERT_EQ(u.frame.noteCount, 1) << c.what;
        const std::int32_t id = u.Note(0).id;
        u.Sound({{c.next, 0.05f}});
        u.Update({c.next});
        ASSERT_EQ(u.frame.noteCount, 1) << c.what;
        EXPECT_EQ(u.Note(0).id, c.struckAgain ? id + 10000 : id) << c.what;
        EXPECT_EQ(u.Note(0).note, c.struckAgain ? 61 : 62) << c.what;
        EXPECT_EQ(u.Note(0).pitchRing.Latest(), c.next) << c.what;
    }
}

TEST(CandidateFrameUpdate, NewStrokeAtTheSamePitchStrikesTheNoteAgain)
{
    // A note held long enough to fill its pressure ring, then let die away slowly (never
    // half its level of eight frames before, so it does not fade out) and bowed again: the
    // rise from the dip strikes it again on its own number. A note whose level only wavers
    // keeps its id.
    UpdateFixture u;
    const float pitch = 57.0f;
    float height = 0.05f;
    const auto frame = [&](float h) {
        height = h;
        u.Sound({{pitch, height}});
        u.Update({pitch});
        EXPECT_EQ(u.frame.noteCount, 1);
    };
    frame(0.05f);
    ASSERT_EQ(u.frame.noteCount, 1);
    const std::int32_t id = u.Note(0).id;
    for (int f = 0; f < 30; ++f)
        frame(f % 2 == 0 ? 0.045f : 0.05f);
    EXPECT_EQ(u.Note(0).id, id) << "a wavering level strikes nothing";

    const float peak = u.Note(0).levelRing.Latest();
    for (int f = 0; f < 60 && u.Note(0).levelRing.Latest() > 0.55f * peak; ++f)
        frame(height * 0.9f);
    ASSERT_EQ(u.Note(0).id, id) << "dying away strikes nothing";
    int rising = 0;
    while (u.Note(0).id == id && rising < 20)
    {
        frame(height * 1.15f);
        ++rising;
    }
    EXPECT_EQ(u.Note(0).id, id + 10000);
    EXPECT_EQ(u.Note(0).note, 57);
    EXPECT_LE(rising, 8);
}

TEST(CandidateFrameUpdate, NoteSwellingUnderTheBowIsNotStruckAgain)
{
    // A sampled string often sinks a little after its attack and then swells to half as loud
    // again: a rise with no fall before it from a louder stroke. Struck again, the same note
    // would be sent twice while it sounds.
    UpdateFixture u;
    const float pitch = 67.0f;
    float lowest = 1e9f;
    const auto frame = [&](float h) {
        u.Sound({{pitch, h}});
        u.Update({pitch});
        ASSERT_EQ(u.frame.noteCount, 1);
        lowest = std::min(lowest, u.Note(0).levelRing.Latest());
    };
    frame(0.05f);
    const std::int32_t id = u.Note(0).id;
    const float attack = u.Note(0).levelRing.Latest();
    float height = 0.05f;
    for (int f = 0; f < 24 && u.Note(0).levelRing.Latest() > 0.8f * attack; ++f)
        frame(height *= 0.98f); // a slow sag after the attack, never below 0.65 of it
    for (int f = 0; f < 12 && u.Note(0).levelRing.Latest() < 1.7f * lowest; ++f)
        frame(height *= 1.15f); // then the swell
    EXPECT_GE(u.Note(0).levelRing.Latest(), 1.7f * lowest) << "the swell rises as far as a new stroke";
    EXPECT_EQ(u.Note(0).id, id);
}

TEST(CandidateFrameUpdate, DoubleStopNoteBeatingAgainstItsPartnerIsNotStruckAgain)
{
    // Two notes a sixth apart; the upper one's level sinks to about 0.6 of its high and comes
    // back, as it does where its partials beat with the lower note's. A lone note doing that
    // is taken for a new stroke; beside its partner it keeps its id. A deeper fall, as in
    // the gap between two strokes, still strikes it again.
    for (const bool deep : {false, true})
    {
        UpdateFixture u;
        float upper = 0.05f;
        const auto frame = [&](float h) {
            upper = h;
            u.Sound({{64.0f, 0.05f}, {72.0f, upper}});
            u.Update({64.0f, 72.0f});
            ASSERT_EQ(u.frame.noteCount, 2);
        };
        for (int f = 0; f < 30; ++f)
            frame(0.05f);
        const int j = u.Note(0).note == 72 ? 0 : 1;
        const std::int32_t id = u.Note(j).id;
        const float high = u.Note(j).levelRing.Latest();
        const float floor = deep ? 0.4f : 0.6f;
        for (int f = 0; f < 60 && u.Note(j).levelRing.Latest() > floor * high; ++f)
            frame(upper * 0.9f);
        const float low = u.Note(j).levelRing.Latest();
        ASSERT_EQ(u.Note(j).id, id);
        ASSERT_GT(low, (deep ? 0.3f : 0.52f) * high);
        for (int f = 0; f < 8 && u.Note(j).id == id && u.Note(j).levelRing.Latest() < 1.4f * low; ++f)
            frame(upper * 1.15f);
        EXPECT_EQ(u.Note(j).id, deep ? id + 10000 : id) << (deep ? "deep fall" : "beating");
    }
}

TEST(CandidateFrameUpdate, NoteThatSlidesOntoTheNextSemitoneDuringItsOnsetIsStruckThere)
{
    // A note starts at 50.3 and stays there for some frames, then slides in steps too small
    // to restart it (under 3 % from frame to frame). Young, it is struck again on the
    // semitone it settles on; once past its onset the pitch ring carries the slide as a bend.
    struct Case
    {
        const char* what;
        int framesBefore; // frames at 50.3 before the slide
        float settlesAt;
        bool struckAgain;
    };
    for (const Case c : {Case{"young, onto 51", 2, 50.6f, true}, Case{"young, still on 50", 2, 50.45f, false},
                         Case{"past its onset", 10, 50.6f, false}})
    {
        UpdateFixture u;
        u.Sound({{50.3f, 0.05f}});
        for (int f = 0; f < c.framesBefore; ++f)
            u.Update({50.3f});
        ASSERT_EQ(u.frame.noteCount, 1) << c.what;
        const std::int32_t id = u.Note(0).id;
        u.Sound({{c.settlesAt, 0.05f}});
        u.Update({c.settlesAt});
        ASSERT_EQ(u.frame.noteCount, 1) << c.what;
        EXPECT_EQ(u.Note(0).id, c.struckAgain ? id + 10000 : id) << c.what;
        EXPECT_EQ(u.Note(0).note, RoundedNote(c.struckAgain ? c.settlesAt : 50.3f)) << c.what;
        EXPECT_EQ(u.Note(0).pitchRing.Latest(), c.settlesAt) << c.what;
    }
}

TEST(CandidateFrameUpdate, PitchesAboveThreeKilohertzAreIgnored)
{
    struct Case
    {
        double hz;
        int notes;
    };
    for (const Case c : {Case{2999.0, 1}, Case{3001.0, 0}})
    {
        const float pitch = PitchOfFrequency(c.hz);
        UpdateFixture u;
        u.Sound({{pitch, 0.05f}});
        const std::int32_t before = NoteIdCounter.load();
        u.Update({pitch});
        EXPECT_EQ(u.frame.noteCount, c.notes) << c.hz;
        EXPECT_EQ(NoteIdCounter.load() - before, c.notes) << "no id is taken for an ignored pitch";
    }
}

TEST(CandidateFrameUpdate, AdmissionNeedsAStrikeAboveOne)
{
    // Harmonic 1 alone: a strike of 200 * sqrt(height), just below and above 1.
    struct Case
    {
        float height;
        int notes;
    };
    for (const Case c : {Case{0.8f / 40000.0f, 0}, Case{1.25f / 40000.0f, 1}})
    {
        UpdateFixture u;
        u.spectrum.AddHarmonics(50.0, {1}, c.height);
        const std::int32_t before = NoteIdCounter.load();
        u.Update({50.0f});
        EXPECT_EQ(u.frame.noteCount, c.notes) << c.height;
        EXPECT_EQ(NoteIdCounter.load() - before, c.notes);
    }
}

TEST(CandidateFrameUpdate, FadingNoteEndsAndItsRememberedSetsAreForgotten)
{
    UpdateFixture u;
    u.Sound({{50.0f, 0.05f}});
    u.Update({50.0f});
    for (int f = 0; f < 9; ++f)
        u.Update({50.0f});
    ASSERT_EQ(u.frame.noteCount, 1);
    u.history.setHistory0.Assign({50.2f}, 1.0f);
    u.history.setHistory0.Assign({49.6f, 62.0f}, 1.0f);
    u.history.setHistory0.Assign({}, 1.0f);
    u.history.setHistory0.Assign({51.0f}, 1.0f);

    // A tenth of the amplitude is a third of the strike: below half of eight frames ago.
    u.Sound({{50.0f, 0.005f}});
    u.Update({50.0f});
    EXPECT_EQ(u.frame.noteCount, 0);
    ASSERT_EQ(u.history.setHistory0.size(), 2u);
    EXPECT_TRUE(u.history.setHistory0.Contains({}));
    EXPECT_TRUE(u.history.setHistory0.Contains({51.0f}));

    // A matched note with nothing 1 dB above the floor ends too, and no new note starts
    // from the pitch it consumed.
    UpdateFixture w;
    w.Sound({{50.0f, 0.05f}});
    w.Update({50.0f});
    w.Sound({});
    w.Update({50.0f});
    EXPECT_EQ(w.frame.noteCount, 0);
}

TEST(CandidateFrameUpdate, FadedNoteRestartsOnlyOnceItStopsFading)
{
    // Ten steady frames, then the level falls and the search keeps choosing the pitch. The
    // heights are per frame from the fall on; the note fades in the frame marked, and the
    // case says in which frame a new note starts (-1: none).
    struct Case
    {
        const char* what;
        std::vector<float> heights;
        int fadesAt;
        int restartsAt;
    };
    std::vector<float> tail;
    for (float h = 0.035f; tail.size() < 16; h *= 0.7f)
        tail.push_back(h);
    const std::vector<float> sustain(14, 0.005f);
    const std::vector<float> stroke{0.005f, 0.005f, 0.05f, 0.05f};
    for (const Case& c : {Case{"dying tail", tail, 3, -1}, Case{"steady after a drop", sustain, 0, 8},
                          Case{"new stroke", stroke, 0, 2}})
    {
        UpdateFixture u;
        u.Sound({{50.0f, 0.05f}});
        for (int f = 0; f < 10; ++f)
            u.Update({50.0f});
        ASSERT_EQ(u.frame.noteCount, 1);
        const std::int32_t id = u.Note(0).id;
        int fadedAt = -1, restartedAt = -1;
        for (int f = 0; f < int(c.heights.size()); ++f)
        {
            u.Sound({{50.0f, c.heights[std::size_t(f)]}});
            u.Update({50.0f});
            if (u.frame.noteCount == 0 && fadedAt < 0)
                fadedAt = f;
            if (u.frame.noteCount == 1 && u.Note(0).id != id && restartedAt < 0)
                restartedAt = f;
        }
        EXPECT_EQ(fadedAt, c.fadesAt) << c.what;
        EXPECT_EQ(restartedAt, c.restartsAt) << c.what;
    }

    // The faded pitch stays followed while the search lets it go for a few frames: its tail,
    // chosen again, does not start a note; a new stroke does. Let go for longer, the note
    // may start afresh.
    struct Gap
    {
        int frames;  // frames in which the search chooses silence
        float level; // the height when the pitch is chosen again
        bool starts;
    };
    for (const Gap g :
         {Gap{1, 0.005f, false}, Gap{3, 0.005f, false}, Gap{2, 0.05f, true}, Gap{kFadeGraceFrames + 1, 0.005f, true}})
    {
        UpdateFixture u;
        u.Sound({{50.0f, 0.05f}});
        for (int f = 0; f < 10; ++f)
            u.Update({50.0f});
        u.Sound({{50.0f, 0.005f}});
        u.Update({50.0f});
        ASSERT_EQ(u.frame.noteCount, 0);
        for (int f = 0; f < g.frames; ++f)
            u.Update({});
        u.Sound({{50.0f, g.level}});
        u.Update({50.0f});
        EXPECT_EQ(u.frame.noteCount, g.starts ? 1 : 0) << g.frames << " frames, height " << g.level;
    }
}

TEST(CandidateFrameUpdate, NewNoteNeedsTwoPeaksOfEvidence)
{
    // Chain-length averages of the scan: one peak in its first frame is 1.0, one peak in two
    // frames running 1.5. Without averages every admissible pitch starts a note.
    struct Case
    {
        bool given;
        float average;
        int notes;
    };
    for (const Case c : {Case{true, 1.0f, 0}, Case{true, 1.5f, 1}, Case{true, 4.0f, 1}, Case{false, 0.0f, 1}})
    {
        std::array<float, 128> averages{};
        averages[50] = c.average;
        UpdateFixture u;
        u.chainLengths = c.given ? averages.data() : nullptr;
        u.Sound({{50.0f, 0.05f}});
        const std::int32_t before = NoteIdCounter.load();
        u.Update({50.0f});
        EXPECT_EQ(u.frame.noteCount, c.notes) << c.average;
        EXPECT_EQ(NoteIdCounter.load() - before, c.notes) << "no id is taken for an unconfirmed pitch";
    }
}

// A chosen pitch starts a note only when its harmonics stand well above the noise that the
// spectrum holds under them: in hiss the scan finds chains of noise peaks that look like notes.
TEST(CandidateFrameUpdate, NewNoteMustStandAboveTheSpectrumsNoise)
{
    struct Case
    {
        const char* what;
        float height; // of harmonics 1..6
        float sigma;  // of the noise in every bin
        bool starts;
    };
    for (const Case& c :
         {Case{"weak in noise", 0.02f, 0.002f, false}, Case{"strong in noise", 0.1f, 0.002f, true},
          Case{"weak without noise", 0.02f, 0.0f, true}, Case{"weak in faint noise", 0.02f, 0.0002f, true}})
    {
        UpdateFixture u;
        u.Sound({{69.0f, c.height}});
        u.spectrum.AddNoise(0, 2048, c.sigma);
        SpectrumNoise noise;
        noise.Measure(u.spectrum.bins.data());
        u.noise = &noise;
        u.Update({69.0f});
        EXPECT_EQ(u.frame.noteCount, c.starts ? 1 : 0) << c.what;
    }
}

TEST(CandidateFrameUpdate, ANoteTheChoiceLeftStartsAgainBesideTheNextOnlyWhenBowedAgain)
{
    // 62 is held, then the choice moves on to 64 while 62 rings on (`ring` of its height);
    // some frames later the choice takes 62 up again.
    struct Case
    {
        const char* what;
        bool given; // the update keeps DroppedNotes
        float ring;
        int later; // frames of 64 alone before
        NoteSet chosen;
        bool starts;
    };
    for (const Case& c : {Case{"ringing beside the next", true, 0.3f, 3, {64.0f, 62.0f}, false},
                          Case{"bowed again beside the next", true, 1.0f, 3, {64.0f, 62.0f}, true},
                          Case{"ringing at the end", true, 0.3f, kDroppedFrames, {64.0f, 62.0f}, false},
                          Case{"alone", true, 0.3f, 3, {62.0f}, true},
                          Case{"long after", true, 0.3f, kDroppedFrames + 1, {64.0f, 62.0f}, true},
                          Case{"without the rule", false, 0.3f, 3, {64.0f, 62.0f}, true}})
    {
        DroppedNotes dropped;
        UpdateFixture u;
        u.dropped = c.given ? &dropped : nullptr;
        u.Sound({{62.0f, 0.05f}});
        for (int f = 0; f < NoteValueRing::kSize; ++f)
            u.Update({62.0f});
        u.Sound({{62.0f, 0.05f * c.ring}, {64.0f, 0.05f}});
        for (int f = 0; f < c.later; ++f)
            u.Update({64.0f});
        ASSERT_EQ(u.frame.noteCount, 1) << c.what;
        ASSERT_EQ(u.Note(0).note, 64) << c.what;
        u.Update(c.chosen);
        const bool started = std::any_of(u.frame.notes, u.frame.notes + u.frame.noteCount,
                                         [](const NoteRecord& n) { return n.note == 62; });
        EXPECT_EQ(started, c.starts) << c.what;
    }
}

TEST(CandidateFrameUpdate, NotesWithoutAChosenPitchEnd)
{
    UpdateFixture u;
    u.Sound({{45.0f, 0.05f}, {57.0f, 0.05f}});
    u.Update({45.0f, 57.0f});
    ASSERT_EQ(u.frame.noteCount, 2);
    const std::int32_t upper = u.Note(1).id;
    u.Update({57.0f});
    ASSERT_EQ(u.frame.noteCount, 1);
    EXPECT_EQ(u.Note(0).id, upper);
    u.Update({});
    EXPECT_EQ(u.frame.noteCount, 0);
}

TEST(CandidateFrameUpdate, ANoteTheChoiceDropsBrieflyIsHeldWhileItSounds)
{
    // Two notes sound; the choice keeps only the upper one for a few frames.
    const auto pairFor = [](int frames, HeldNotes& held) {
        auto u = std::make_unique<UpdateFixture>();
        u->held = &held;
        u->Sound({{45.0f, 0.05f}, {57.0f, 0.05f}});
        for (int f = 0; f < frames; ++f)
            u->Update({45.0f, 57.0f});
        return u;
    };
    {
        HeldNotes held;
        auto u = pairFor(kHoldMinimumAge, held);
        ASSERT_EQ(u->frame.noteCount, 2);
        const std::int32_t lower = u->Note(0).id;
        for (int f = 0; f < kHoldFrames; ++f)
        {
            u->Update({57.0f});
            ASSERT_EQ(u->frame.noteCount, 2) << f;
            EXPECT_EQ(u->Note(0).id, lower);
            EXPECT_EQ(u->Note(0).pitchRing.Latest(), 45.0f);
        }
        u->Update({57.0f}); // held long enough
        ASSERT_EQ(u->frame.noteCount, 1);
        EXPECT_EQ(u->Note(0).note, 57);
    }
    {
        // Chosen again within the hold, the note goes on with its id, and a later gap is held anew.
        HeldNotes held;
        auto u = pairFor(kHoldMinimumAge, held);
        const std::int32_t lower = u->Note(0).id;
        for (int round = 0; round < 2; ++round)
        {
            for (int f = 0; f < kHoldFrames; ++f)
                u->Update({57.0f});
            u->Update({45.0f, 57.0f});
            ASSERT_EQ(u->frame.noteCount, 2);
            EXPECT_EQ(u->Note(0).id, lower);
        }
    }
    // No hold for a young note, beside a new pitch, or for a note that stopped sounding.
    struct Case
    {
        const char* what;
        int age;
        NoteSet chosen;
        bool lowerStops;
    };
    for (const Case& c :
         {Case{"young", kHoldMinimumAge - 1, {57.0f}, false}, Case{"new pitch", kHoldMinimumAge, {57.0f, 64.0f}, false},
          Case{"stopped", kHoldMinimumAge, {57.0f}, true}, Case{"stopped, silence chosen", kHoldMinimumAge, {}, true}})
    {
        HeldNotes held;
        auto u = pairFor(c.age, held);
        const std::int32_t lower = u->Note(0).id;
        if (c.lowerStops)
            u->Sound({{57.0f, 0.05f}});
        else
            u->Sound({{45.0f, 0.05f}, {57.0f, 0.05f}, {64.0f, 0.05f}});
        u->Update(c.chosen);
        for (int i = 0; i < u->frame.noteCount; ++i)
            EXPECT_NE(u->Note(i).id, lower) << c.what;
    }
    // The choice falling to silence for a few frames while both notes sound (another voice's
    // attack broke the chains, and the search found no set to link): both are held, and
    // chosen again they go on with their ids rather than being struck again.
    {
        HeldNotes held;
        auto u = pairFor(kHoldMinimumAge, held);
        const std::int32_t lower = u->Note(0).id, upper = u->Note(1).id;
        for (int f = 0; f < kHoldFrames; ++f)
        {
            u->Update({});
            ASSERT_EQ(u->frame.noteCount, 2) << f;
        }
        u->Update({45.0f, 57.0f});
        ASSERT_EQ(u->frame.noteCount, 2);
        EXPECT_EQ(u->Note(0).id, lower);
        EXPECT_EQ(u->Note(1).id, upper);
        for (int f = 0; f <= kHoldFrames; ++f)
            u->Update({});
        EXPECT_EQ(u->frame.noteCount, 0) << "held no longer than over any other gap";
    }
    // The choice flipping from one note of a double stop to the other: the note it leaves is
    // held beside the new pitch while the remembered sets pair the two, and ends beside a new
    // pitch that no remembered pair holds with it.
    for (const bool remembered : {true, false})
    {
        HeldNotes held;
        UpdateFixture u;
        u.held = &held;
        u.Sound({{57.0f, 0.05f}});
        for (int f = 0; f < kHoldMinimumAge; ++f)
            u.Update({57.0f});
        ASSERT_EQ(u.frame.noteCount, 1);
        const std::int32_t upper = u.Note(0).id;
        if (remembered)
            u.history.setHistory0.Assign(NoteSet{45.0f, 57.0f}, 20.0f);
        u.Sound({{45.0f, 0.05f}, {57.0f, 0.05f}});
        u.Update({45.0f});
        bool kept = false;
        for (int i = 0; i < u.frame.noteCount; ++i)
            kept = kept || u.Note(i).id == upper;
        EXPECT_EQ(kept, remembered) << (remembered ? "flip within a remembered pair" : "new pitch");
        EXPECT_EQ(u.frame.noteCount, remembered ? 2 : 1);
    }
    // Without the hold (the update on its own) a dropped note ends at once.
    UpdateFixture plain;
    plain.Sound({{45.0f, 0.05f}, {57.0f, 0.05f}});
    for (int f = 0; f < kHoldMinimumAge; ++f)
        plain.Update({45.0f, 57.0f});
    plain.Update({57.0f});
    EXPECT_EQ(plain.frame.noteCount, 1);
}

// A drone under a moving voice: when the choice keeps only the voice for a while, a note held
// for kLongHoldAge frames beside a partner held as long goes on for up to kLongHoldFrames
// frames while it sounds; beside a young partner (an arpeggio's next note) only kHoldFrames.
TEST(CandidateFrameUpdate, ALongNoteBesideALongPartnerIsHeldLonger)
{
    for (const bool longPartner : {true, false})
    {
        HeldNotes held;
        UpdateFixture u;
        u.held = &held;
        u.Sound({{45.0f, 0.05f}});
        const int alone = longPartner ? 0 : kLongHoldAge;
        for (int f = 0; f < alone; ++f)
            u.Update({45.0f});
        u.Sound({{45.0f, 0.05f}, {52.0f, 0.05f}});
        for (int f = 0; f < (longPartner ? kLongHoldAge : kHoldMinimumAge); ++f)
            u.Update({45.0f, 52.0f});
        ASSERT_EQ(u.frame.noteCount, 2);
        const std::int32_t drone = u.Note(0).id;
        ASSERT_EQ(u.Note(0).note, 45);
        const int limit = longPartner ? kLongHoldFrames : kHoldFrames;
        for (int f = 0; f < limit; ++f)
        {
            u.Update({52.0f});
            ASSERT_EQ(u.frame.noteCount, 2) << (longPartner ? "long partner, frame " : "young partner, frame ") << f;
            EXPECT_EQ(u.Note(0).id, drone);
        }
        u.Update({52.0f});
        ASSERT_EQ(u.frame.noteCount, 1) << (longPartner ? "long partner" : "young partner");
        EXPECT_EQ(u.Note(0).note, 52);
    }
}

TEST(CandidateFrameUpdate, TwoNotesFollowingOnePitchGoOnAsOne)
{
    // A note that slid onto the semitone of another note of the frame (64.0, and 64.3 beside
    // it, both followed for a while): one chosen pitch matches both. Only the older goes on,
    // and the hold does not keep the other beside it.
    HeldNotes held;
    UpdateFixture u;
    u.held = &held;
    u.Sound({{64.0f, 0.05f}});
    const double binsPerHz = 4096.0 / kTestRate;
    for (const float pitch : {64.3f, 64.0f})
        ASSERT_NE(AdmitNote(u.frame, u.spectrum.bins.data(), PitchToFrequency(pitch), binsPerHz), nullptr);
    u.frame.notes[0].age = kHoldMinimumAge + 2;
    u.frame.notes[1].age = kHoldMinimumAge + 4;
    const std::int32_t older = u.Note(1).id;
    for (int f = 0; f < kHoldFrames + 1; ++f)
    {
        u.Update({64.1f});
        ASSERT_EQ(u.frame.noteCount, 1) << f;
        EXPECT_EQ(u.Note(0).id, older);
    }
}

TEST(CandidateFrameUpdate, LowStringNoteChosenAnOctaveHighIsStruckAtTheOctaveBelow)
{
    // A bass's low note (E at 28, harmonics 1..12) that the search takes for its octave: the
    // scan's chain of the octave below outgrows the chosen note's own.
    struct Case
    {
        const char* what;
        float chosen;        // the note the search chooses in every frame
        float ownChain;      // chain-length average of the chosen note
        float belowChain;    // and of the octave below
        int ageBeforeChains; // frames followed before the averages show the octave below
        bool second;         // a second pitch chosen beside it
        bool given;          // the update keeps LoweredNotes
        int expectedNote;
        int lowest = 28;            // the tracked range's lowest note
        bool belowJustLeft = false; // the octave below is a note the choice just moved on from
        bool belowSilent = false;   // the octave below's fundamental does not sound (a chord)
    };
    for (const Case& c : {Case{"lowered", 40.0f, 10.0f, 16.0f, 1, false, true, 28},
                          Case{"highest lowered", 46.0f, 10.0f, 16.0f, 1, false, true, 34},
                          Case{"short chain below", 40.0f, 10.0f, 12.0f, 1, false, true, 40},
                          Case{"own chain longer", 40.0f, 17.0f, 16.0f, 1, false, true, 40},
                          Case{"twelfth below in range", 47.0f, 10.0f, 16.0f, 1, false, true, 47},
                          Case{"old note", 40.0f, 10.0f, 16.0f, kOctaveCheckFrames, false, true, 40},
                          Case{"pair", 40.0f, 10.0f, 16.0f, 1, true, true, 40},
                          Case{"without the correction", 40.0f, 10.0f, 16.0f, 1, false, false, 40},
                          Case{"cello's lowest string", 53.0f, 10.0f, 16.0f, 1, false, true, 41, 36},
                          Case{"cello, twelfth below in range", 55.0f, 10.0f, 16.0f, 1, false, true, 55, 36},
                          Case{"octave below just left", 40.0f, 10.0f, 16.0f, 1, false, true, 40, 28, true},
                          Case{"cello, octave below just left", 53.0f, 10.0f, 16.0f, 1, false, true, 53, 36, true},
                          Case{"cello, no fundamental below", 53.0f, 10.0f, 16.0f, 1, false, true, 53, 36, false, true},
                          Case{"bass, no fundamental below", 40.0f, 10.0f, 16.0f, 1, false, true, 28, 28, false, true}})
    {
        std::array<float, 128> averages{};
        const int k = int(c.chosen);
        averages[std::size_t(k)] = c.ownChain;
        averages[57] = 10.0f;
        LoweredNotes lowered;
        UpdateFixture u;
        StampCandidateFrame(u.frame, c.lowest, kTestRate);
        u.chainLengths = averages.data();
        u.lowered = c.given ? &lowered : nullptr;
        // A note just left still rings in the scan's chains; lowered onto it, the new note
        // would send the old one again.
        DroppedNotes dropped;
        u.dropped = &dropped;
        u.spectrum = CraftedSpectrum();
        if (c.belowSilent)
            u.spectrum.AddHarmonics(c.chosen - 12.0f, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0.05f);
        else
            u.spectrum.AddHarmonics(c.chosen - 12.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0.05f);
        if (c.second)
            u.spectrum.AddHarmonics(57.0f, {1, 2, 3, 4, 5, 6}, 0.05f);
        const NoteSet chosen = c.second ? NoteSet{c.chosen, 57.0f} : NoteSet{c.chosen};
        for (int f = 0; f < c.ageBeforeChains; ++f)
            u.Update(chosen);
        ASSERT_GE(u.frame.noteCount, 1) << c.what;
        const std::int32_t first = u.Note(0).id;
        if (c.belowJustLeft) // left at a level far above what sounds of it now
            dropped.entries[0] = {true, c.chosen - 12.0f, 1000.0f, 0};
        averages[std::size_t(k - 12)] = c.belowChain;
        u.Update(chosen);
        ASSERT_GE(u.frame.noteCount, 1) << c.what;
        EXPECT_EQ(u.Note(0).note, c.expectedNote) << c.what;
        if (c.expectedNote == k)
        {
            EXPECT_EQ(u.Note(0).id, first) << c.what;
            continue;
        }
        // Struck again (a new id) at the octave below, which the chosen pitch then continues
        // whatever the chains show.
        EXPECT_NE(u.Note(0).id, first) << c.what;
        EXPECT_FLOAT_EQ(u.Note(0).pitchRing.Latest(), c.chosen - 12.0f) << c.what;
        const std::int32_t lowered_id = u.Note(0).id;
        averages[std::size_t(k - 12)] = 0.0f;
        for (int f = 0; f < 5; ++f)
        {
            u.Update(chosen);
            ASSERT_EQ(u.frame.noteCount, 1) << c.what;
            EXPECT_EQ(u.Note(0).id, lowered_id) << c.what;
            EXPECT_EQ(u.Note(0).note, c.expectedNote) << c.what;
        }
        // The next note chosen ends it.
        averages[45] = 10.0f;
        u.spectrum.AddHarmonics(45.0f, {1, 2, 3, 4, 5, 6}, 0.05f);
        u.Update({45.0f});
        ASSERT_EQ(u.frame.noteCount, 1) << c.what;
        EXPECT_EQ(u.Note(0).note, 45) << c.what;
    }
}

TEST(CandidateFrameUpdate, AtMostTheTwoStrongestNotesStay)
{
    UpdateFixture u;
    u.Sound({{45.0f, 0.02f}, {52.0f, 0.08f}, {59.0f, 0.04f}});
    u.Update({45.0f, 52.0f, 59.0f});
    ASSERT_EQ(u.frame.noteCount, 2);
    EXPECT_EQ(u.Note(0).note, 52);
    EXPECT_EQ(u.Note(1).note, 59);

    test::AllocationCounter counter;
    for (int f = 0; f < 20; ++f)
        u.Update({45.0f, 52.0f, 59.0f});
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(u.frame.noteCount, 2);
}

TEST(CandidateFrameUpdate, StampGivesTheRangeAndOneFramesDuration)
{
    TidewellFrame frame;
    StampCandidateFrame(frame, 36, 44100.0);
    EXPECT_EQ(frame.lowestNote, 36);
    EXPECT_EQ(frame.highestNote, 84);
    EXPECT_EQ(frame.sourceFlags, 2);
    EXPECT_EQ(frame.frameMs, float(256.0 / 44100.0 * 1000.0));
    EXPECT_NEAR(frame.frameMs, 5.805f, 0.001f);
}

} // namespace
} // namespace ambrin
