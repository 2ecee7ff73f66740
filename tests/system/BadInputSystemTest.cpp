// Input nobody plays, through the default patch: silence, a DC offset, white noise up to full
// scale, NaN, infinities and huge samples (each followed by silence) leave every frame the
// tracker writes finite and the audio out finite, start no note that stays on, and leave
// nothing sounding once the input has been silent for a while.

#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"
#include "trackers/BaseTrackerModule.h"
#include "trackers/FinalTracker3Module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

// Feeds each signal in one table through a complete rig and judges both what the tracker stores
// and what leaves the rig. For every table entry the test builds a new rig, fills a five-second
// buffer and runs it block by block. After each block it looks at three of the tracker's frames
// and at the stereo output. The MIDI collected over the whole run is turned into notes and checked
// only at the end.
bool FrameIsFinite(const TidewellFrame& frame)
{
    // The count comes from the frame under test, so it is clamped before it bounds an index into
    // notes.
    for (int i = 0; i < std::clamp(frame.noteCount, 0, TidewellFrame::kMaxNotes); ++i)
    {
        const NoteRecord& n = frame.notes[i];
        // The whole ring is read whatever the note's age, so one bad value fails the frame for as
        // long as it stays in the ring.
        for (int k = 0; k < NoteValueRing::kSize; ++k)
            if (!std::isfinite(n.pitchRing.Back(k)) || !std::isfinite(n.levelRing.Back(k)) ||
                !std::isfinite(n.brightnessRing.Back(k)))
                return false;
        if (!std::isfinite(n.startLevel))
            return false;
    }
    return true;
}

struct BadInput
{
    const char* name;
    // Takes the sample index, for patterns that depend on position, and the run's generator by
    // reference, so successive calls draw successive numbers.
    std::function<float(std::size_t, std::mt19937&)> sample;
    bool noteAllowed; // a brief note may come and go (noise); never one that stays
};

const std::vector<BadInput>& BadInputs()
{
    static const std::vector<BadInput> inputs = {
        {"silence", [](std::size_t, std::mt19937&) { return 0.0f; }, false},
        {"DC offset", [](std::size_t, std::mt19937&) { return 0.5f; }, false},
        {"full-scale DC", [](std::size_t, std::mt19937&) { return 1.0f; }, false},
        {"full-scale white noise",
         [](std::size_t, std::mt19937& random) { return std::uniform_real_distribution<float>(-1.0f, 1.0f)(random); },
         true},
        {"white noise at -30 dBFS",
         [](std::size_t, std::mt19937& random) {
             // Uniform noise has an RMS of its peak over the square root of 3: 0.0548 / 1.732 =
             // 0.0316, which is -30 dBFS.
             return 0.0548f * std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
         },
         true},
        {"NaN", [](std::size_t, std::mt19937&) { return std::numeric_limits<float>::quiet_NaN(); }, false},
        {"infinities",
         [](std::size_t i, std::mt19937&) {
             // The sign flips every sample, so a sum of two neighbours is already NaN.
             return i % 2 == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
         },
         false},
        {"huge samples", [](std::size_t i, std::mt19937&) { return i % 2 == 0 ? 1e30f : -1e30f; }, false},
        {"a NaN now and then in noise",
         [](std::size_t i, std::mt19937& random) {
             // Index 0 is a NaN too. 997 is prime, so the NaNs fall at shifting positions within
             // blocks of 128 or 256.
             return i % 997 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                 : 0.1f * std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
         },
         true},
    };
    return inputs;
}

class BadInputRun : public testing::TestWithParam<std::tuple<int, int>>
{};

TEST_P(BadInputRun, GivesFiniteFramesAndNoNoteThatStaysOn)
{
    const auto [rate, block] = GetParam();
    for (const BadInput& input : BadInputs())
    {
        SCOPED_TRACE(input.name);
        TemporaryFolder home;
        ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
        // Built anew for each input, so a NaN held in one run's state cannot reach the next; the
        // data folder is set first because it must outlive the rig.
        SystemRig system;
        ASSERT_TRUE(system.LoadMiniPatch());
        BaseTrackerModule* tracker = system.InputModule();
        ASSERT_NE(tracker, nullptr);
        ASSERT_NE(tracker->finalTracker3, nullptr);
        system.Prepare(rate, block);

        // Three seconds of the input, then two of silence.
        std::mt19937 random(5);
        // Zero-filled, so the two seconds the next loop leaves alone are the silence.
        std::vector<float> x(std::size_t(rate) * 5, 0.0f);
        for (std::size_t i = 0; i < std::size_t(rate) * 3; ++i)
            x[i] = input.sample(i, random);
        bool finite = true, audioFinite = true;
        // At 44100 Hz and 256 the last block starts at 220416 with 84 samples left, so RunBlock
        // must cope with running past the end of x.
        for (std::size_t start = 0; start < x.size(); start += std::size_t(block))
        {
            system.RunBlock(x, start);
            const FinalTracker3Module& t = *tracker->finalTracker3;
            // Once false the flag stays false, giving one failure per input instead of one per
            // block.
            finite = finite && FrameIsFinite(t.candidates) && FrameIsFinite(t.published) && FrameIsFinite(t.output);
            for (int i = 0; i < block; ++i)
                audioFinite =
                    audioFinite && std::isfinite(system.output.left[i]) && std::isfinite(system.output.right[i]);
        }
        EXPECT_TRUE(finite);
        EXPECT_TRUE(audioFinite);

        std::string heard;
        for (const HeardNote& n : NotesOf(system.midi))
        {
            heard += std::to_string(n.note) + "@" + std::to_string(double(n.onset) / rate) + " ";
            // Every note ends, and within half a second.
            EXPECT_GE(n.end, 0) << "note " << n.note << " still sounding";
            // A negative end means no note-off came, so there is no length to measure.
            if (n.end >= 0)
            {
                EXPECT_LE(double(n.end - n.onset) / rate, 0.5) << "note " << n.note;
            }
            EXPECT_TRUE(input.noteAllowed) << "note " << n.note << " at " << double(n.onset) / rate << " s";
        }
        RecordProperty(std::string(input.name) + " notes", heard);
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, BadInputRun,
                         testing::Values(std::make_tuple(44100, 256), std::make_tuple(48000, 128)),
                         [](const auto& test) {
                             return std::to_string(std::get<0>(test.param)) + "Hz_" +
                                    std::to_string(std::get<1>(test.param));
                         });

} // namespace

} // namespace ambrin
