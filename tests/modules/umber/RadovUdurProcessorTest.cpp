/*
 * Checks the processor below the module: its filter sections, the display curve, the parameters
 * and programs, the audio chain and the saved state. Most audio tests follow one path: a parameter
 * is set in its own unit, RunChain first derives gains and filter coefficients from the parameters
 * and then runs the samples, and the output or the exposed state is compared with a formula.
 * Because the deriving comes first, a block of zero samples updates everything but the running
 * states, and several tests rely on that. Sine gains are measured after the chain has settled, and
 * as ratios where a common factor should drop out.
 */
#include "engine/core/SignalBlocks.h"
#include "modules/umber/radovudur/GainProcessor.h"
#include "modules/umber/radovudur/RadovUdurFilters.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/effects/FilterResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::Sine;
using RadovUdur::GainProcessor;
using RadovUdur::LockedBiquad;

// The complex gain of one section at f Hz: its transfer function taken on the unit circle. The
// feedback coefficients stand with a plus sign in the denominator and the leading one is 1, so a
// section storing them with the other sign would give wrong values here.
std::complex<double> Response(const LockedBiquad& s, double f, double fs)
{
    // One sample of delay at f, a turn of -2 pi f / fs.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return (double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) / (1.0 + double(s.a1) * z1 + double(s.a2) * z2);
}

// A processor prepared as the module prepares it.
std::unique_ptr<GainProcessor> Prepared(int rate)
{
    // At a rate the processor doesn't support this still returns an object, with IsPrepared()
    // false and a look-ahead of 0.
    auto p = std::make_unique<GainProcessor>(rate);
    p->setRateAndBufferSizeDetails(rate, 256);
    p->prepareToPlay(rate, 256);
    return p;
}

void SetValue(GainProcessor& p, int index, float quantity)
{
    // The quantity is in the parameter's own unit, dB or a note number, and is stored as 0 .. 1,
    // so reading it back may differ by rounding or by the parameter's step. The filters follow
    // only at the next RunChain or DesignFilters.
    juce::RangedAudioParameter& parameter = p.ParameterAt(index);
    parameter.setValue(parameter.convertTo0to1(quantity));
}

// x through the chain in blocks of 256; the right channel must follow the left.
std::vector<float> RunThrough(GainProcessor& p, const std::vector<float>& x)
{
    std::vector<float> y(x.size());
    StereoBlock block{};
    for (std::size_t start = 0; start < x.size(); start += 256)
    {
        // The last block takes what is left: 600 samples run as 256, 256 and 88.
        const int n = static_cast<int>(std::min<std::size_t>(256, x.size() - start));
        std::copy_n(x.data() + start, n, block.left);
        // A value the chain would not produce by itself, so a right channel left unwritten is
        // caught.
        std::fill_n(block.right, n, 7.0f);
        p.RunChain(block, n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(block.right[i], block.left[i]);
        std::copy_n(block.left, n, y.data() + start);
    }
    return y;
}

double Amplitude(const std::vector<float>& y, double hz, double rate, std::size_t from)
{
    // Fitting begins at sample from, which leaves the settling of gate, follower and filters out
    // of the measure.
    return std::abs(ambrin::test::FitSinusoid(y, 2.0 * std::numbers::pi * hz / rate, from));
}

TEST(RadovUdurFilters, SectionsMeetTheirCornersAndCentres)
{
    struct Case
    {
        int rate, low, mid, high;
    };
    // The first case puts the high corner, 21096 Hz, just under half the rate of 44100, where a
    // design is most delicate. The second has the low corner above the high one, which is allowed,
    // since each section is designed and measured by itself.
    for (const Case c :
         {Case{44100, 14, 64, 136}, Case{48000, 70, 40, 69}, Case{44100, 40, 128, 100}, Case{96000, 30, 90, 120}})
    {
        SCOPED_TRACE(testing::Message() << c.rate << ": " << c.low << " " << c.mid << " " << c.high);
        auto p = Prepared(c.rate);
        SetValue(*p, GainProcessor::kLow, float(c.low));
        SetValue(*p, GainProcessor::kMid, float(c.mid));
        SetValue(*p, GainProcessor::kHigh, float(c.high));
        p->DesignFilters();
        const double fs = c.rate;
        // A corner is where the section has fallen by 3 dB, to sqrt(0.5) = 0.7071 of the
        // amplitude.
        EXPECT_NEAR(std::abs(Response(p->lowCut, RadovUdur::NoteFrequency(c.low), fs)), std::sqrt(0.5), 1e-3);
        EXPECT_NEAR(std::abs(Response(p->highCut, RadovUdur::NoteFrequency(c.high), fs)), std::sqrt(0.5), 1e-3);
        // A 10 Hz corner far below the rate, in single-precision coefficients.
        EXPECT_NEAR(std::abs(Response(p->smoother, 10.0, fs)), std::sqrt(0.5), 5e-3);
        // The band sections have gain 1 at their centre; how much of them is added or taken away
        // is decided by a factor outside the section.
        EXPECT_NEAR(std::abs(Response(p->midBand, RadovUdur::NoteFrequency(c.mid), fs)), 1.0, 1e-3);
        EXPECT_NEAR(std::abs(Response(p->scoop, 800.0, fs)), 1.0, 1e-3);
        for (const LockedBiquad* s : {&p->scoop, &p->lowCut, &p->midBand, &p->smoother, &p->highCut})
            for (float v : {s->b0, s->b1, s->b2, s->a1, s->a2})
                EXPECT_TRUE(std::isfinite(v));
    }
    // Equal temperament with note 69 at 440 Hz: note 14 is 440 x 2^(-55 / 12) = 18.354 Hz.
    EXPECT_NEAR(RadovUdur::NoteFrequency(14), 18.354f, 0.001f);
    EXPECT_NEAR(RadovUdur::NoteFrequency(136), 21096.2f, 0.1f);
}

TEST(RadovUdurFilters, ARedesignKeepsTheSectionStates)
{
    auto p = Prepared(44100);
    // Leaves signal in the sections, so that states cleared by the redesign would differ from the
    // ones noted below.
    RunThrough(*p, Sine(300.0, 44100, 1000, 0.5));
    const float z[5][2] = {{p->scoop.z1, p->scoop.z2},
                           {p->lowCut.z1, p->lowCut.z2},
                           {p->midBand.z1, p->midBand.z2},
                           {p->smoother.z1, p->smoother.z2},
                           {p->highCut.z1, p->highCut.z2}};
    const float before = p->highCut.b0;
    SetValue(*p, GainProcessor::kHigh, 90.0f);
    SetValue(*p, GainProcessor::kLow, 50.0f);
    StereoBlock block{};
    p->RunChain(block, 0); // a zero-sample block: the derived values and the design only
    // Proves that the design really ran; without this the equal states below would say nothing.
    // The states must survive because a knob is turned while sound is running, and clearing them
    // would cut into the signal.
    EXPECT_NE(p->highCut.b0, before);
    const LockedBiquad* sections[5] = {&p->scoop, &p->lowCut, &p->midBand, &p->smoother, &p->highCut};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(sections[i]->z1, z[i][0]) << i;
        EXPECT_EQ(sections[i]->z2, z[i][1]) << i;
    }
}

TEST(RadovUdurFilters, TheDefaultCurveIsFlatButForTheScoop)
{
    RadovUdur::ResponseCurve curve;
    // The last argument is the normalised amount, where 0.5 means 0 dB, so the mid band adds
    // nothing and only the scoop and the two cuts shape the curve.
    RadovUdur::UpdateCurve(curve, 44100, 14, 64, 136, 0.5f);
    // The note whose display frequency lies nearest 800 Hz.
    int nearest = 20;
    for (int n = 20; n <= 135; ++n)
        if (std::abs(RadovUdur::DisplayNoteFrequency(n) - 800.0f) <
            std::abs(RadovUdur::DisplayNoteFrequency(nearest) - 800.0f))
            nearest = n;
    // Values grow downwards as on the screen: 0.5 is unity gain, and the scoop's dip lies below it
    // at 0.72.
    EXPECT_NEAR(curve.values[static_cast<std::size_t>(nearest - 20)], 0.72f, 0.01f);
    // Far below and above the scoop, and away from the corners, unity gain: 0.5.
    for (int n : {32, 36, 40, 118, 122})
        EXPECT_NEAR(curve.values[static_cast<std::size_t>(n - 20)], 0.5f, 0.03f) << n;
    // Notes 20 .. 135 fill the first 116 of the 128 values; the twelve behind them are held at 1.
    for (std::size_t i = 116; i < 128; ++i)
        EXPECT_EQ(curve.values[i], 1.0f) << i;
    // Markers share the curve's scale of 120 notes from note 20: the low one lies at -0.05,
    // outside on the left, and the mid one at 0.367.
    EXPECT_FLOAT_EQ(curve.lowMarker, (14.0f - 20.0f) / 120.0f);
    EXPECT_FLOAT_EQ(curve.midMarker, (64.0f - 20.0f) / 120.0f);
    EXPECT_FLOAT_EQ(curve.midHeight, curve.values[64 - 20]);
    // A mid band at +20 dB rises towards 0 there; at -20 dB it sinks towards 1.
    RadovUdur::UpdateCurve(curve, 44100, 14, 64, 136, 1.0f);
    EXPECT_LT(curve.values[64 - 20], 0.1f);
    RadovUdur::UpdateCurve(curve, 44100, 14, 64, 136, 0.0f);
    EXPECT_GT(curve.values[64 - 20], 0.8f);
}

TEST(RadovUdurProcessor, NameBusesParametersAndDefaults)
{
    GainProcessor p(44100);
    EXPECT_EQ(p.getName(), "Radovudur");
    EXPECT_EQ(p.getTotalNumInputChannels(), 1);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 1);
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(p.getNumPrograms(), 1);
    // Ids and names cross over: the id "gain" belongs to Overdrive, while the parameter named Gain
    // has the id "limiter", and Master has "level". Code that looks a parameter up by id must not
    // go by the shown name.
    const struct
    {
        const char* id;
        const char* name;
        float value;
    } expected[8] = {{"limiter", "Gain", 10},  {"noisegate", "Noisegate", -60}, {"bassCut", "Low", 14},
                     {"midGain", "Amount", 0}, {"midFreq", "Mid", 64},          {"driveTone", "High", 136},
                     {"gain", "Overdrive", 0}, {"level", "Master", -10}};
    ASSERT_EQ(p.getParameters().size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(p.getParameters()[i]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->paramID, expected[i].id);
        EXPECT_EQ(withId->getName(20), expected[i].name);
        EXPECT_FLOAT_EQ(p.Value(i), expected[i].value) << i;
    }
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_TRUE(p.isBusesLayoutSupported(mono));
    juce::AudioProcessor::BusesLayout mixed = mono;
    // Mono in with stereo out is refused, and so are two disabled buses below, although those
    // match each other: both sides have to be mono.
    mixed.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    EXPECT_FALSE(p.isBusesLayoutSupported(mixed));
    juce::AudioProcessor::BusesLayout off;
    off.inputBuses.add(juce::AudioChannelSet::disabled());
    off.outputBuses.add(juce::AudioChannelSet::disabled());
    EXPECT_FALSE(p.isBusesLayoutSupported(off));
}

TEST(RadovUdurProcessor, ProgramsSetTheirRowsAndOtherIndicesOnlyTheIndex)
{
    GainProcessor p(44100);
    // Index 8 is one past the last row. It is remembered as the current program, but the values
    // stay as they were and the name is empty.
    p.setCurrentProgram(8);
    EXPECT_EQ(p.getCurrentProgram(), 8);
    const float defaults[8] = {10, -60, 14, 0, 64, 136, 0, -10};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(p.Value(i), defaults[i]) << i;
    EXPECT_EQ(p.getProgramName(8), "");
    EXPECT_EQ(p.getProgramName(-1), "");
    struct Row
    {
        const char* name;
        float gain, low, amount, mid, high, drive;
    };
    // Rows answer to indices 0 .. 7 although getNumPrograms reports 1.
    const Row rows[8] = {{"Old Fashioned", 24, 46, 6, 92, 104, 0},  {"Almost clean", 20, 45, 0, 80, 136, 12},
                         {"Fusion Lead 1", 30, 70, 15, 74, 99, 30}, {"Fusion Lead 2", 30, 70, 0, 80, 103, 30},
                         {"Rhythm", 15, 40, -10, 81, 120, 0},       {"Spanky Drive", 21, 41, 11, 107, 108, 20},
                         {"Thick Drive", 10, 22, 20, 78, 129, 40},  {"Clean Comp", 20, 40, 0, 80, 136, 0}};
    for (int r = 0; r < 8; ++r)
    {
        SCOPED_TRACE(r);
        // The rows hold no noise gate and no master, so both are moved off their defaults first:
        // choosing a program has to bring them back to -60 and -10 dB.
        SetValue(p, GainProcessor::kNoisegate, -5.0f);
        SetValue(p, GainProcessor::kMaster, -25.0f);
        p.setCurrentProgram(r);
        EXPECT_EQ(p.getCurrentProgram(), r);
        EXPECT_EQ(p.getProgramName(r), rows[r].name);
        const float values[8] = {rows[r].gain, -60,          rows[r].low,   rows[r].amount,
                                 rows[r].mid,  rows[r].high, rows[r].drive, -10};
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(p.Value(i), values[i], 1e-4f) << i;
    }
}

TEST(RadovUdurProcessor, TheLookAheadIsOneMillisecondAndAtLeastOneSample)
{
    struct Case
    {
        int rate, lookAhead;
        bool prepared;
    };
    // One millisecond rounded to samples, but at least one: 400 Hz would give 0.4, hence 0, and is
    // raised to 1. 192000 is the highest rate accepted; one more and the processor stays
    // unprepared with no look-ahead.
    for (const Case c : {Case{44100, 44, true}, Case{48000, 48, true}, Case{192000, 192, true}, Case{400, 1, true},
                         Case{100, 1, true}, Case{192001, 0, false}})
    {
        SCOPED_TRACE(c.rate);
        auto p = Prepared(c.rate);
        EXPECT_EQ(p->IsPrepared(), c.prepared);
        EXPECT_EQ(p->LookAhead(), c.lookAhead);
        if (c.prepared)
        {
            // An impulse arrives exactly L samples late; before it every sample is exactly 0.
            std::vector<float> x(600, 0.0f);
            x[0] = 0.5f;
            const std::vector<float> y = RunThrough(*p, x);
            for (int n = 0; n < c.lookAhead; ++n)
                ASSERT_EQ(y[static_cast<std::size_t>(n)], 0.0f) << n;
            EXPECT_NE(y[static_cast<std::size_t>(c.lookAhead)], 0.0f);
        }
    }
}

TEST(RadovUdurProcessor, OneMillisecondConstantsFollowTheRate)
{
    auto p = Prepared(44100);
    // Each constant is a one-pole step w / (rate + w), with w taken 1, 20 and 200 times. At 44100
    // they come to about 0.00071, 0.0140 and 0.125, and a higher rate makes them smaller, so the
    // times stay the same in seconds.
    const double w = 31.400001049041748;
    EXPECT_FLOAT_EQ(p->State().c5, static_cast<float>(w / (44100.0 + w)));
    EXPECT_FLOAT_EQ(p->State().c100, static_cast<float>(20 * w / (44100.0 + 20 * w)));
    EXPECT_FLOAT_EQ(p->State().c1000, static_cast<float>(200 * w / (44100.0 + 200 * w)));
    // Where a prepared processor starts: gate closed, follower at 1.5, makeup at 1.
    EXPECT_EQ(p->State().gate, 0.0f);
    EXPECT_EQ(p->State().follower, 1.5f);
    EXPECT_EQ(p->State().makeup, 1.0f);
}

TEST(RadovUdurProcessor, TheScoopLeavesMinus10dBAt800Hz)
{
    // The chain's gain for a small sine at hz, with unity input gain and level and the gate open.
    auto gainAt = [](int rate, double hz, std::unique_ptr<GainProcessor>& p) {
        // Handed back through p so that the caller can read the sections that shaped this very
        // run.
        p = Prepared(rate);
        SetValue(*p, GainProcessor::kGain, 0.0f);
        SetValue(*p, GainProcessor::kNoisegate, -120.0f);
        SetValue(*p, GainProcessor::kMaster, 0.0f);
        // One second of sine, measured over its second half. The amplitude of 0.1 is divided out,
        // which leaves the gain.
        const std::vector<float> y = RunThrough(*p, Sine(hz, rate, static_cast<std::size_t>(rate), 0.1));
        return Amplitude(y, hz, rate, static_cast<std::size_t>(rate / 2)) / 0.1;
    };
    for (int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        std::unique_ptr<GainProcessor> p;
        const double at800 = gainAt(rate, 800.0, p);
        const double at200 = gainAt(rate, 200.0, p);
        // Against 200 Hz, where the scoop leaves |1 - 0.68377 S| of the signal; the limiter's
        // gain at rest and the cuts are the same for both but for the cuts' own slopes.
        auto cuts = [&](double f) {
            return std::abs(Response(p->lowCut, f, rate)) * std::abs(Response(p->highCut, f, rate));
        };
        const double scoop200 = std::abs(1.0 - 0.68377 * Response(p->scoop, 200.0, rate));
        // Dividing each gain by its cuts and the two by each other removes everything common to
        // both runs, the limiter's resting gain above all. What remains is the scoop at 800 Hz
        // against the scoop at 200 Hz, and multiplying by the known scoop200 gives the value at
        // 800 itself.
        const double scoop800 = (at800 / cuts(800.0)) / (at200 / cuts(200.0)) * scoop200;
        EXPECT_NEAR(scoop800, 0.31623, 0.002);
        // The same from the coefficients alone: S is 1 at its centre, so 1 - 0.68377 = 0.31623
        // remains, which is 10^(-10 / 20).
        EXPECT_NEAR(std::abs(1.0 - 0.68377 * Response(p->scoop, 800.0, rate)), 0.31623, 1e-4);
    }
}

TEST(RadovUdurProcessor, TheShaperRunsFromPointOneDecibelAndTheMakeupBelowTwenty)
{
    // The gain of the chain for a small sine, as a function of the drive.
    auto gainAt = [](float driveDb) {
        auto p = Prepared(48000);
        SetValue(*p, GainProcessor::kGain, 0.0f);
        SetValue(*p, GainProcessor::kNoisegate, -120.0f);
        SetValue(*p, GainProcessor::kMaster, 0.0f);
        SetValue(*p, GainProcessor::kOverdrive, driveDb);
        // An amplitude of 0.01 keeps the signal in the part of the shaper where it is nearly a
        // straight line, so one gain describes it.
        const std::vector<float> y = RunThrough(*p, Sine(200.0, 48000, 24000, 0.01));
        return Amplitude(y, 200.0, 48000, 12000) / 0.01;
    };
    // The reference with no drive. Dividing by it cancels the filters and the other gains, leaving
    // the shaper and makeup.
    const double clean = gainAt(0.0f);
    EXPECT_NEAR(gainAt(0.09f) / clean, 1.0, 1e-4); // below 0.1 dB: no shaper at all
    // The parameter's step nearest 0.1 dB is the float just below 0.1f: still no shaper.
    {
        GainProcessor p(48000);
        SetValue(p, GainProcessor::kOverdrive, 0.1f);
        // The check runs only if the stored value did land below 0.1f, as the threshold is
        // compared with the stored value and not with the one asked for.
        if (p.Value(GainProcessor::kOverdrive) < 0.1f)
        {
            EXPECT_NEAR(gainAt(0.1f) / clean, 1.0, 1e-4);
        }
    }
    // From 0.1 dB: 1.5 Y M for small signals, Y = 10^((D - 20) / 20), M = 1 / (1 - 0.75 (1 - Y)).
    for (float d : {0.11f, 10.0f, 19.99f})
    {
        // For 10 dB: Y = 0.316, M = 1 / (1 - 0.75 x 0.684) = 2.05, so the gain is 0.97. Just past
        // the threshold, at 0.11 dB, it is 0.47, a step down from the 1 of the unshaped signal.
        const double y = std::pow(10.0, (double(d) - 20.0) / 20.0);
        EXPECT_NEAR(gainAt(d) / clean, 1.5 * y / (1.0 - 0.75 * (1.0 - y)), 0.01) << d;
    }
    // From 20 dB on the makeup is left out: 1.5 Y alone.
    for (float d : {20.0f, 30.0f})
    {
        // At 20 dB Y is 1 and M would be 1 as well, so leaving it out makes no jump. At 30 dB Y is
        // 3.16 and the gain 4.74; with the makeup still applied it would be only about 1.8. The
        // tolerance is 2 % of the expected gain.
        const double y = std::pow(10.0, (double(d) - 20.0) / 20.0);
        EXPECT_NEAR(gainAt(d) / clean, 1.5 * y, 0.02 * 1.5 * y) << d;
    }
}

TEST(RadovUdurProcessor, TheGateOpensTwentyFiveTimesFasterThanItFallsAndStaysAtMostOne)
{
    auto p = Prepared(44100);
    const float c5 = p->State().c5;
    StereoBlock block{};
    // A loud first sample opens the gate from 0 by 25 c5.
    SetValue(*p, GainProcessor::kNoisegate, -120.0f);
    block.left[0] = 1.0f;
    p->RunChain(block, 1);
    // From a closed gate one sample moves 25 c5 of the way to 1, about 0.018 at this rate.
    EXPECT_FLOAT_EQ(p->State().gate, 25.0f * c5);
    // Held open by a loud signal it approaches 1 and never passes it.
    const std::vector<float> loud = Sine(1000.0, 44100, 44100, 0.9);
    for (std::size_t start = 0; start < loud.size(); start += 256)
    {
        std::copy_n(loud.data() + start, std::min<std::size_t>(256, loud.size() - start), block.left);
        p->RunChain(block, 256);
        ASSERT_LE(p->State().gate, 1.0f);
    }
    EXPECT_GT(p->State().gate, 0.999f);
    // Below the threshold (0 dB: nothing reaches it) it falls by c5 of itself per sample.
    SetValue(*p, GainProcessor::kNoisegate, 0.0f);
    for (int i = 0; i < 50; ++i)
    {
        const float before = p->State().gate;
        // Written again each time, because RunChain leaves its output in the same block.
        block.left[0] = 0.0f;
        p->RunChain(block, 1);
        // The fall is a share of the present value, so the gate shrinks by the factor 1 - c5 with
        // each sample and does not drop below 0.
        ASSERT_FLOAT_EQ(p->State().gate, before - c5 * before) << i;
    }
}

TEST(RadovUdurProcessor, AZeroSampleBlockOnlyUpdatesTheDerivedValues)
{
    auto p = Prepared(44100);
    StereoBlock block{};
    // The two channels differ, so copying left to right in an empty block would be noticed.
    std::fill_n(block.left, 256, 0.25f);
    std::fill_n(block.right, 256, 0.5f);
    SetValue(*p, GainProcessor::kMaster, -20.0f);
    SetValue(*p, GainProcessor::kAmount, 6.0f);
    p->RunChain(block, 0);
    EXPECT_NEAR(p->State().level, 0.1f, 1e-6f);
    // The mid factor is the band's gain less one, as the band is added to the signal: 6 dB gives
    // 1.995 - 1 = 0.995, and 0 dB gives 0, no change.
    EXPECT_NEAR(p->State().midFactor, std::pow(10.0f, 0.3f) - 1.0f, 1e-5f);
    // Gain was not touched, so this is its default of 10 dB, a factor of 3.162.
    EXPECT_NEAR(p->State().inputGain, std::pow(10.0f, 0.5f), 1e-5f);
    // Gate and follower move per sample and so keep their starting values.
    EXPECT_EQ(p->State().gate, 0.0f);
    EXPECT_EQ(p->State().follower, 1.5f);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(block.left[i] == 0.25f && block.right[i] == 0.5f) << i;
}

TEST(RadovUdurProcessor, AResetGivesTheStatesOfANewProcessor)
{
    auto used = Prepared(44100);
    RunThrough(*used, Sine(500.0, 44100, 5000, 0.9));
    // A loud run comes first, so that filters, delay line, gate and follower all have something to
    // forget. Exact equality with a new processor then shows any state that the reset misses.
    used->ResetState();
    used->prepareToPlay(44100, 256);
    auto fresh = Prepared(44100);
    std::vector<float> x = Sine(700.0, 44100, 3000, 0.4);
    const std::vector<float> a = RunThrough(*used, x);
    const std::vector<float> b = RunThrough(*fresh, x);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_EQ(a[n], b[n]) << n;
}

// The framework's binary XML form of text, with a stored length of n (the text's own by default).
juce::MemoryBlock XmlBytes(const std::string& text, int n = -1, int magic = GainProcessor::kXmlMagic)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    // The layout is the magic number, the length and the text, with both integers little-endian.
    out.writeInt(magic);
    // The length counts the closing zero byte: a text of 4 characters stores 5. Negative n asks
    // for this true length, while 0 is written as given, to make a damaged state.
    out.writeInt(n < 0 ? static_cast<int>(text.size()) + 1 : n);
    out.write(text.data(), text.size());
    out.writeByte(0);
    return block;
}

TEST(RadovUdurProcessor, TheXmlStateHasItsMagicTagAndAttributesInOrder)
{
    GainProcessor p(44100);
    SetValue(p, GainProcessor::kLow, 30.0f);
    SetValue(p, GainProcessor::kOverdrive, 12.5f);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    // Eight bytes are the magic number and the length alone; the text comes after them.
    ASSERT_GT(state.getSize(), 8u);
    EXPECT_EQ(static_cast<std::uint32_t>(juce::ByteOrder::littleEndianInt(state.getData())), 0x21324356u);
    const std::unique_ptr<juce::XmlElement> xml =
        juce::AudioProcessor::getXmlFromBinary(state.getData(), int(state.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "Radovudur");
    // The attribute names are not quite the parameter ids: the two notes are stored as bassCutInt
    // and driveToneInt, written as whole numbers. Renaming one would make older states read as if
    // the attribute were missing.
    const char* order[] = {"bassCutInt", "midGain", "noisegate", "gain", "driveToneInt", "limiter", "level", "midFreq"};
    ASSERT_EQ(xml->getNumAttributes(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(xml->getAttributeName(i), order[i]);
    EXPECT_EQ(xml->getStringAttribute("bassCutInt"), "30");
    EXPECT_DOUBLE_EQ(xml->getDoubleAttribute("gain"), 12.5);

    // Read back at another rate, as the state holds parameter values and nothing that depends on
    // the rate.
    GainProcessor q(48000);
    q.setStateInformation(state.getData(), int(state.getSize()));
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(q.Value(i), p.Value(i)) << i;
}

TEST(RadovUdurProcessor, MissingAttributesReadAsOneHeldToTheRange)
{
    GainProcessor p(44100);
    const juce::MemoryBlock state =
        XmlBytes("<Radovudur bassCutInt=\"33.9\" midGain=\"3\" noisegate=\"-50\" gain=\"4\" driveToneInt=\"100.7\" "
                 "limiter=\"12\" midFreq=\"77abc\"/>");
    p.setStateInformation(state.getData(), int(state.getSize()));
    EXPECT_EQ(p.Value(GainProcessor::kMaster), 0.0f); // missing "level": 1, held to 0 dB
    EXPECT_EQ(p.Value(GainProcessor::kLow), 33.0f);   // truncated
    EXPECT_EQ(p.Value(GainProcessor::kHigh), 100.0f);
    EXPECT_EQ(p.Value(GainProcessor::kMid), 77.0f); // its leading integer
    // Loading replaces all parameters: the Low of 33 from the state before isn't kept but becomes
    // 1, held to 14.
    const juce::MemoryBlock noMid = XmlBytes("<Radovudur level=\"-5\"/>");
    p.setStateInformation(noMid.getData(), int(noMid.getSize()));
    EXPECT_EQ(p.Value(GainProcessor::kMid), 40.0f); // 1, held to the range
    EXPECT_EQ(p.Value(GainProcessor::kLow), 14.0f);
    EXPECT_NEAR(p.Value(GainProcessor::kMaster), -5.0f, 1e-5f);
}

TEST(RadovUdurProcessor, StatesThatAreNotItsOwnAreIgnored)
{
    // Both values differ from the defaults, -10 and 64, so a state that was read in spite of its
    // damage would show.
    const std::string good = "<Radovudur level=\"-20\" midFreq=\"50\"/>";
    const juce::MemoryBlock cases[] = {
        XmlBytes(good, -1, 0x12345678),     // no magic
        XmlBytes(good, 0),                  // length 0
        XmlBytes("<Other level=\"-20\"/>"), // another tag
        XmlBytes("level -20, not XML"),     // no parse
        XmlBytes(good, 5),                  // cut short: no parse
        XmlBytes(good + "\xF9"),            // not UTF-8
        // Damaged nesting that the framework's own reader never finishes.
        XmlBytes("\t<CVBBD2BBQB::::B>::::BC2\t\t\t\t<?CBB::B>:BBBBBC2:::::B>::;::?>CC\t\t<SCC::::"),
        XmlBytes("<Radovudur level=\"-20\">"),             // never closed
        XmlBytes("<Radovudur level=\"-20\" midFreq=50/>"), // unquoted value
    };
    for (const juce::MemoryBlock& b : cases)
    {
        // A new processor for each case, so that nothing applied by one can hide in the next.
        GainProcessor p(44100);
        p.setStateInformation(b.getData(), int(b.getSize()));
        EXPECT_FLOAT_EQ(p.Value(GainProcessor::kMaster), -10.0f);
        EXPECT_FLOAT_EQ(p.Value(GainProcessor::kMid), 64.0f);
    }
    // An element with content and its end tag, after a declaration, is read.
    {
        GainProcessor withContent(44100);
        const juce::MemoryBlock b =
            XmlBytes("<?xml version=\"1.0\"?>\n<Radovudur level='-20' midFreq=\"50\"><x/></Radovudur>");
        withContent.setStateInformation(b.getData(), int(b.getSize()));
        EXPECT_FLOAT_EQ(withContent.Value(GainProcessor::kMaster), -20.0f);
        EXPECT_FLOAT_EQ(withContent.Value(GainProcessor::kMid), 50.0f);
    }
    // A stored length beyond the bytes reads what there is.
    GainProcessor p(44100);
    // The stored length is held to the bytes actually there, so the reader must not run past the
    // end of the block.
    const juce::MemoryBlock longer = XmlBytes(good, 100000);
    p.setStateInformation(longer.getData(), int(longer.getSize()));
    EXPECT_FLOAT_EQ(p.Value(GainProcessor::kMaster), -20.0f);
    // Eight bytes or fewer, or none at all.
    GainProcessor q(44100);
    // Eight bytes hold the header and no text. The null pointer below comes with a size of 100, so
    // the size alone must not decide whether the data is read.
    q.setStateInformation(longer.getData(), 8);
    q.setStateInformation(nullptr, 100);
    EXPECT_FLOAT_EQ(q.Value(GainProcessor::kMaster), -10.0f);
}

} // namespace

} // namespace ambrin
