// Vibrato through the default patch: a sampled violin, viola and cello note (rendered dry by
// fluidsynth from the Debian sound font at test time) bent by the wheel at the fastest and
// widest vibrato a player makes is one note, struck once, and its pitch bends follow: they
// stay inside the bend range the output announces and never step further than the vibrato
// moves in the time between two of them.

#include "tests/support/RenderedInstrument.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"
#include "trackers/BaseTrackerModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <tuple>

namespace ambrin {

namespace {

using namespace ambrin::test;

struct VibratoCase
{
    const char* name;
    int program; // program-change value (General MIDI number - 1)
    int wheelItem;
    int note;
    double hz;
    double cents; // peak deviation
};

// The renderer's bend range: General MIDI's default of two semitones.
constexpr double kRenderedRange = 200.0; // cents
constexpr double kOnset = 0.2, kSeconds = 3.0, kVibratoFrom = 0.5;

std::vector<PitchBend> VibratoBends(const VibratoCase& c)
{
    std::vector<PitchBend> bends;
    for (double t = kVibratoFrom; t < kOnset + kSeconds; t += 0.004)
    {
        const double grown = std::min(1.0, (t - kVibratoFrom) / 0.2);
        const double cents = c.cents * grown * std::sin(2.0 * std::numbers::pi * c.hz * (t - kVibratoFrom));
        bends.push_back({t, int(std::lround(8192.0 + cents / kRenderedRange * 8192.0))});
    }
    bends.push_back({kOnset + kSeconds + 0.5, 8192});
    return bends;
}

class BowedVibrato : public testing::TestWithParam<std::tuple<VibratoCase, int>>
{};

TEST_P(BowedVibrato, IsOneNoteWhoseBendsFollowWithinTheRange)
{
    if (!InstrumentRendererAvailable())
        GTEST_SKIP() << "fluidsynth or " << kGeneralMidiSoundFont << " is not installed";
    const auto& [c, rate] = GetParam();
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    const std::vector<float> x =
        RenderInstrument(c.program, {{c.note, kOnset, kSeconds}}, VibratoBends(c), rate, home.path(), c.name);
    ASSERT_FALSE(x.empty());

    SystemRig system;
    ASSERT_TRUE(system.LoadMiniPatch());
    BaseTrackerModule* input = system.InputModule();
    ASSERT_NE(input, nullptr);
    input->lowestNoteSelector.Select(c.wheelItem);
    system.Prepare(rate, 128);
    system.Run(x);

    // The member channels' bend range the output announces (RPN 0), and every note-on.
    double range = 0.0; // cents
    std::map<int, std::pair<int, int>> rpn;
    int struck = 0, channel = 0;
    std::int64_t on = 0, off = -1;
    std::string list;
    for (const auto& [at, m] : system.midi)
    {
        if (m.isController())
        {
            auto& [msb, lsb] = rpn[m.getChannel()];
            if (m.getControllerNumber() == 101)
                msb = m.getControllerValue();
            else if (m.getControllerNumber() == 100)
                lsb = m.getControllerValue();
            else if (m.getControllerNumber() == 6 && msb == 0 && lsb == 0 && m.getChannel() > 1)
                range = 100.0 * m.getControllerValue();
        }
        if (m.isNoteOn())
        {
            list += std::to_string(m.getNoteNumber()) + "@" + std::to_string(double(at) / rate) + " ";
            // A brief note of another pitch in the first frames of the stroke is the sample's.
            if (m.getNoteNumber() == c.note || double(at) / rate > kOnset + 0.15)
            {
                ++struck;
                channel = m.getChannel();
                on = at;
            }
        }
        if (m.isNoteOff() && m.getChannel() == channel && m.getNoteNumber() == c.note && off < 0)
            off = at;
    }
    ASSERT_GT(range, 0.0) << "no bend range announced";
    ASSERT_EQ(struck, 1) << list;

    // The fastest the vibrato moves: 2 pi f A cents a second; a little more for the tracker's
    // own wobble between two estimates.
    const double slope = 2.0 * std::numbers::pi * c.hz * c.cents;
    const double frame = 256.0 / rate;
    constexpr double kWobble = 4.0; // cents
    double lowest = 0.0, highest = 0.0, lastCents = 0.0;
    std::int64_t lastAt = -1;
    int bends = 0;
    // The sample's own tuning lies a few cents off the note.
    constexpr double kTuning = 15.0; // cents
    for (const auto& [at, m] : system.midi)
    {
        // While the note sounds; the channel's bend goes back to the centre with its note-off.
        if (!m.isPitchWheel() || m.getChannel() != channel || at < on || (off >= 0 && at >= off))
            continue;
        const int value = m.getPitchWheelValue();
        EXPECT_GT(value, 0);
        EXPECT_LT(value, 16383);
        const double cents = (value - 8192) / 8192.0 * range;
        EXPECT_LT(std::fabs(cents), c.cents + kTuning) << "at " << double(at) / rate << " s";
        if (lastAt >= 0)
        {
            const double seconds = std::max(double(at - lastAt) / rate, frame);
            EXPECT_LE(std::fabs(cents - lastCents), slope * seconds + kWobble)
                << "from " << lastCents << " to " << cents << " cents at " << double(at) / rate << " s";
        }
        lowest = std::min(lowest, cents);
        highest = std::max(highest, cents);
        lastCents = cents;
        lastAt = at;
        ++bends;
    }
    EXPECT_GT(bends, 100);
    // The bends carry the vibrato: most of its width.
    EXPECT_GT(highest - lowest, 1.4 * c.cents);
    RecordProperty("bendWidthCents", int(highest - lowest));
}

INSTANTIATE_TEST_SUITE_P(Instruments, BowedVibrato,
                         testing::Combine(testing::Values(VibratoCase{"violin", 40, 27, 64, 6.5, 40.0},
                                                          VibratoCase{"viola", 41, 20, 57, 4.5, 40.0},
                                                          VibratoCase{"cello", 42, 8, 45, 6.5, 40.0}),
                                          testing::Values(44100, 48000)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_" +
                                    std::to_string(std::get<1>(test.param));
                         });

} // namespace

} // namespace ambrin
