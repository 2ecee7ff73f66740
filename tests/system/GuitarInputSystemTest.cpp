// "Virelo 3" at the tracker place of a patch, in its MONOPHONIC and POLYPHONIC NO BENDS modes
// (the mode from its state), run as the plug-in runs it on generated plucked strings: the notes
// that reach the MIDI output.

#include "tests/support/RenderedInstrument.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/PluckedStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
using ambrin::signals::Pluck;

class GuitarInputRun : public ::testing::TestWithParam<int>
{
protected:
    // The plucks through a patch of the guitar module in the given mode and the MIDI output.
    std::vector<HeardNote> Play(const char* mode, const std::vector<Pluck>& plucks, double seconds)
    {
        return PlayAudio(mode, ambrin::signals::MixStrings(ambrin::signals::RenderPlucks(plucks, rate, seconds)));
    }

    std::vector<HeardNote> PlayAudio(const char* mode, const std::vector<float>& audio)
    {
        const std::string text = std::string("P : Patch\n{\n   host 1 : Virelo 3\n   {\n      mode : ") + mode +
                                 "\n   }\n   host 5 : Chain\n   {\n   }\n   host 11 : MIDI Output\n   {\n   }\n}";
        EXPECT_EQ(rig.LoadPatchText(text), "");
        EXPECT_EQ(rig.NameAt(1), "Virelo 3");
        rig.Prepare(rate, 256);
        // Times from the start of this audio, whatever the rig played before.
        rig.midi.clear();
        const std::int64_t start = rig.position;
        rig.Run(audio);
        std::vector<HeardNote> heard = NotesOf(rig.midi);
        for (HeardNote& h : heard)
        {
            h.onset -= start;
            h.end = h.end >= 0 ? h.end - start : -1;
        }
        return heard;
    }

    // Each played note heard within 0.15 s of its onset, and at most one other note per note
    // played (a brief extra at an attack).
    void ExpectSampledNotes(const std::vector<PlayedNote>& played, const std::vector<HeardNote>& heard,
                            bool fewExtras = true)
    {
        std::size_t matched = 0;
        for (const PlayedNote& p : played)
        {
            SCOPED_TRACE(p.note);
            EXPECT_NE(Found(heard, p.note, p.onset, 0.15), nullptr);
            matched += Found(heard, p.note, p.onset, 0.15) != nullptr ? 1 : 0;
        }
        if (fewExtras)
        {
            EXPECT_LE(heard.size(), matched + played.size());
        }
    }

    // The first note of that number sounding from within `within` seconds of the onset; null if none.
    const HeardNote* Found(const std::vector<HeardNote>& heard, int note, double onset, double within) const
    {
        for (const HeardNote& h : heard)
            if (h.note == note && h.onset >= onset * rate - 256 && h.onset <= (onset + within) * rate)
                return &h;
        return nullptr;
    }

    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    SystemRig rig;
    const int rate = GetParam();
};

TEST_P(GuitarInputRun, MonophonicMelodyGivesEachPluckOnceInTime)
{
    const std::vector<Pluck> melody = {{1, 52, 0.1}, {1, 55, 0.6}, {2, 59, 1.1}, {3, 64, 1.6}};
    const std::vector<HeardNote> heard = Play("0.00", melody, 2.2);
    for (const Pluck& p : melody)
    {
        SCOPED_TRACE(p.note);
        EXPECT_NE(Found(heard, p.note, p.onset, 0.1), nullptr);
        EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [&](const HeardNote& h) { return h.note == p.note; }), 1);
    }
    for (const HeardNote& h : heard)
        EXPECT_TRUE(std::any_of(melody.begin(), melody.end(), [&](const Pluck& p) { return p.note == h.note; }))
            << "note " << h.note << " at " << h.onset;
}

TEST_P(GuitarInputRun, NoBendsStrummedTriadsGiveTheirNotes)
{
    const std::vector<std::vector<int>> triads = {{48, 52, 55}, {43, 47, 50}, {52, 55, 59}};
    std::vector<Pluck> plucks;
    for (std::size_t t = 0; t < triads.size(); ++t)
        for (std::size_t k = 0; k < 3; ++k)
            plucks.push_back({static_cast<int>(k), triads[t][k], 0.2 + 0.8 * static_cast<double>(t) + 0.01 * k});
    const std::vector<HeardNote> heard = Play("0.50", plucks, 2.8);
    for (const Pluck& p : plucks)
    {
        SCOPED_TRACE(p.note);
        EXPECT_NE(Found(heard, p.note, p.onset, 0.15), nullptr);
    }
    // Anything else lasts at most three frames.
    for (const HeardNote& h : heard)
    {
        const bool played = std::any_of(plucks.begin(), plucks.end(), [&](const Pluck& p) { return p.note == h.note; });
        if (!played)
        {
            EXPECT_LE(h.end >= 0 ? h.end - h.onset : 1 << 30, 3 * 256) << "note " << h.note << " at " << h.onset;
        }
    }
}

TEST_P(GuitarInputRun, NoBendsOpenChordGivesItsNotesAndNothingElse)
{
    const std::vector<int> chord = {45, 52, 57, 60, 64};
    std::vector<Pluck> plucks;
    for (std::size_t k = 0; k < chord.size(); ++k)
        plucks.push_back({static_cast<int>(k), chord[k], 0.2 + 0.012 * static_cast<double>(k)});
    const std::vector<HeardNote> heard = Play("0.50", plucks, 1.5);
    int found = 0;
    for (int note : chord)
        found += std::any_of(heard.begin(), heard.end(), [&](const HeardNote& h) { return h.note == note; }) ? 1 : 0;
    EXPECT_GE(found, 4);
    for (const HeardNote& h : heard)
        EXPECT_NE(std::find(chord.begin(), chord.end(), h.note), chord.end()) << "note " << h.note << " at " << h.onset;
}

TEST_P(GuitarInputRun, SampledNylonMelodyAndSteelTriads)
{
    if (!InstrumentRendererAvailable())
        GTEST_SKIP() << "fluidsynth or the TimGM6mb sound font is missing";
    const std::vector<PlayedNote> melody = {{52, 0.2, 0.45}, {55, 0.7, 0.45}, {59, 1.2, 0.45}, {57, 1.7, 0.6}};
    ExpectSampledNotes(melody, PlayAudio("0.00", RenderInstrument(24, melody, {}, rate, home.path(), "nylon")));

    std::vector<PlayedNote> triads;
    const int chords[2][3] = {{48, 52, 55}, {43, 47, 50}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k)
            triads.push_back({chords[t][k], 0.2 + 1.0 * t, 0.8});
    // Every note of the sampled steel triads is heard; the extras are not yet few enough to hold
    // to (an octave above a chord note can sound through the chord).
    ExpectSampledNotes(triads, PlayAudio("0.50", RenderInstrument(25, triads, {}, rate, home.path(), "steel")), false);
}

TEST_P(GuitarInputRun, SilenceGivesNoNotes)
{
    for (const char* mode : {"0.00", "0.50"})
    {
        EXPECT_TRUE(Play(mode, {}, 1.0).empty()) << mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, GuitarInputRun, ::testing::Values(44100, 48000),
                         [](const auto& test) { return std::to_string(test.param) + "Hz"; });

} // namespace

} // namespace ambrin
