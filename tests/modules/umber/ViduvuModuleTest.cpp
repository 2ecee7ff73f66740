// The "Viduvu" module built by the program's factory: silence before a note, set-ups by a
// single new note only, the C and R toggles of its panel, the capture grid, the resynthesis
// and its noise, its state, its panel and an audio path that allocates nothing.

#include "render/CurveSprite.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/modules/umber/UmberRig.h"
#include "tests/modules/umber/ViduvuRig.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
using Viduvu::ViduvuModule;

// The size turns the panel's fractions into pixels: (0.07, 0.18) is the pixel (70, 72).
constexpr float kPanelW = 1000.0f;
constexpr float kPanelH = 400.0f;

SpriteEntry Panel()
{
    SpriteEntry area;
    area.w = kPanelW;
    area.h = kPanelH;
    return area;
}

// The list of sprites is emptied first, so afterwards it holds what this one drawing added. The
// default mouse has no button down and changes nothing on the panel.
void DrawPanel(ViduvuRig& rig, InputSnapshot mouse = {})
{
    rig.host->api.GetSprites().clear();
    rig.module->DrawPanel(Panel(), mouse, nullptr);
}

// A press and a release without movement at (x, y) of the panel, as fractions.
void Click(ViduvuRig& rig, float x, float y)
{
    InputSnapshot press;
    press.x = static_cast<int>(x * kPanelW);
    press.y = static_cast<int>(y * kPanelH);
    press.down = press.pressed = 1;
    DrawPanel(rig, press);
    InputSnapshot release;
    release.x = press.x;
    release.y = press.y;
    release.clicked = 1;
    DrawPanel(rig, release);
    DrawPanel(rig); // the pointer moves on
}

// These places lie on the C and R toggles and have to move with them if the panel's layout
// changes.
void ClickC(ViduvuRig& rig) { Click(rig, 0.07f, 0.18f); }
void ClickR(ViduvuRig& rig) { Click(rig, 0.12f, 0.18f); }

// Summed in double, as a long span of small squares would lose digits in float. An empty span
// gives 0: nothing is added and the divisor is held at 1.
double Rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i)
        s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(std::max<std::size_t>(1, to - from)));
}

TEST(ViduvuModule, TheFactoryBuildsItWithItsSlotsAndPanel)
{
    ViduvuRig rig;
    // If the build fails the factory's error is printed, and the test ends before the module is
    // used.
    ASSERT_NE(rig.module, nullptr) << rig.factory.error;
    EXPECT_EQ(rig.processor->GetName(), "Viduvu");
    EXPECT_EQ(rig.module->kind, 1);
    EXPECT_EQ(rig.module->GetPanelStyle().width, 10.0f);
    EXPECT_EQ(rig.module->GetPanelStyle().colour, 0xff000000u);
    // The state a new module starts in: slots 1 and 2 at 1, the others, with the C and R toggles
    // at 3 and 4, at 0.
    const float defaults[5] = {0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_FLOAT_EQ(rig.factory.EditRow()[slot].a, defaults[slot]) << slot;

    // Slot faces: the C and R toggles, slot 7 blank, knobs elsewhere.
    for (const auto& [slot, text] : {std::pair{3, "C"}, std::pair{4, "R"}, std::pair{0, "..."}, std::pair{1, "..."}})
    {
        SecretTexture* t = rig.module->slotTextures[slot];
        ASSERT_NE(t, nullptr);
        // DrawSlot writes into the texture handed to it, so the text is looked for only after the
        // call.
        rig.module->DrawSlot(slot, t, false);
        EXPECT_TRUE(t->HasText(text)) << slot;
    }
    rig.module->DrawNamePlate("Viduvu");
    for (const char* label : {"CHROMATIC", "fft", "resolve", "peaks", "connect", "sort", "block", "synth"})
        EXPECT_TRUE(rig.module->namePlateTexture->HasText(label)) << label;

    auto& selector = rig.module->selector;
    EXPECT_EQ(selector.GetItemCount(), 3);
    EXPECT_EQ(selector.GetItemName(0), "Absolute wave");
    EXPECT_EQ(selector.GetItemName(1), "Align resynth");
    EXPECT_EQ(selector.GetItemName(2), "?");
    selector.Select(1);
    EXPECT_TRUE(rig.module->alignResynth);
    // The third item changes no setting: alignment stays as the item before it left it, until item
    // 0 turns it off.
    selector.Select(2);
    EXPECT_TRUE(rig.module->alignResynth);
    selector.Select(0);
    EXPECT_FALSE(rig.module->alignResynth);
    EXPECT_EQ(selector.GetCurrent(), 0);
}

TEST(ViduvuModule, SilentBeforeAnyNoteAndAChordStartsNoSetUp)
{
    ViduvuRig rig;
    ASSERT_NE(rig.module, nullptr);
    const HarmonicTone tone;
    rig.Play(tone, 10);
    // Two new notes in one frame are a chord, which must leave the analysis without a note, so the
    // output stays silent.
    rig.Notes({{4001, 69.0f, 80.0f}, {4002, 76.0f, 80.0f}}); // a chord of two new notes
    rig.Play(tone, 10);
    EXPECT_EQ(rig.lastKind, SignalKind::Stereo);
    for (std::size_t i = 0; i < rig.left.size(); ++i)
    {
        ASSERT_EQ(rig.left[i], 0.0f) << i;
        ASSERT_EQ(rig.right[i], 0.0f) << i;
    }
    EXPECT_EQ(rig.module->Analysis().Fundamental(), 0.0f);
    EXPECT_FALSE(rig.module->HasNoiseBanks());

    // A single note sounds; a chord after it keeps that note going.
    rig.Notes({{4003, 57.0f, 80.0f}});
    rig.Play({220.0}, 20);
    EXPECT_EQ(rig.module->Analysis().Note(), 57);
    rig.Notes({{4004, 69.0f, 80.0f}, {4005, 64.0f, 80.0f}});
    // Marks where the chord begins, so that the level below is measured on sound made after it and
    // not on what the single note left before.
    const std::size_t chord = rig.left.size();
    rig.Play({220.0}, 20);
    EXPECT_EQ(rig.module->Analysis().Note(), 57);
    EXPECT_NEAR(rig.module->Analysis().Measured(), 220.0, 1.0);
    EXPECT_GT(Rms(rig.left, chord, rig.left.size()), 0.05);
}

TEST(ViduvuModule, EachTrackSoundsAtItsFrequencyWithItsAmplitude)
{
    for (const int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        ViduvuRig rig(rate);
        // Noise would add to the level measured at each partial's frequency and would also make
        // the two channels differ.
        rig.SetSlot(ViduvuModule::kNoiseSlot, 0.0f); // no noise
        rig.Notes({{4010, 69.0f, 70.0f}});
        const HarmonicTone tone{440.0, {0.3, 0.15, 0.08}};
        rig.Play(tone, 40);
        // A copy taken once the sound has settled; the 16 blocks that follow are then measured
        // against these frequencies and levels.
        const Viduvu::PartialTracks tracks = rig.module->Analysis().Tracks();
        const std::size_t from = rig.left.size();
        rig.Play(tone, 16);
        for (int h = 1; h <= 3; ++h)
        {
            SCOPED_TRACE(h);
            const Viduvu::PartialTrack& t = tracks[static_cast<std::size_t>(h)];
            ASSERT_GT(t.amplitude, 0.0f);
            // A position in bins becomes Hz by rate / 8192: bin 75.09 at 48000 Hz is 440 Hz.
            const double f = t.bin / 8192.0 * rate;
            EXPECT_NEAR(f, 440.0 * h, 1.0 * h);
            const double level = AmplitudeAt(rig.left, f, rate, from, rig.left.size());
            // 1 dB either way allows a measured level of 0.89 to 1.12 times the track's amplitude.
            EXPECT_NEAR(Db(level / t.amplitude), 0.0, 1.0);
            EXPECT_EQ(rig.left, rig.right);
        }
    }
}

TEST(ViduvuModule, TheNoiseKnobAddsBandNoiseWithGainFourTimesItsSquare)
{
    // Three modules on the same input: knob 0, 0.5 and 1. The noise of one module is the
    // same in each (its own counter), so y(1) - y(0) = 4 (y(0.5) - y(0)).
    std::vector<std::vector<float>> outputs;
    // Each knob value gets a new rig, so the noise starts from the same count and the runs differ
    // in gain alone.
    for (const float knob : {0.0f, 0.5f, 1.0f})
    {
        ViduvuRig rig;
        rig.SetSlot(ViduvuModule::kNoiseSlot, knob);
        rig.Notes({{4020, 69.0f, 70.0f}});
        rig.Play({440.0, {0.2, 0.1, 0.1}}, 30);
        outputs.push_back(rig.left);
    }
    double noise = 0.0;
    for (std::size_t i = 0; i < outputs[0].size(); ++i)
    {
        // The partials are equal in all runs and cancel in the differences, which leaves the
        // noise. The gain goes as the knob's square, so half the knob gives a quarter of the full
        // noise.
        const double quarter = outputs[1][i] - outputs[0][i];
        const double full = outputs[2][i] - outputs[0][i];
        // The outputs are floats, so their differences carry rounding errors and are compared with
        // a small tolerance.
        ASSERT_NEAR(full, 4.0 * quarter, 1e-5) << i;
        noise += full * full;
    }
    // Without any noise every difference would be 0 and the check above would hold for nothing.
    EXPECT_GT(noise, 0.0);
}

TEST(ViduvuModule, CPassesTheInputAndFreezesAnalysisDisplayAndCaptureUntilTheNextChange)
{
    ViduvuRig rig;
    rig.Notes({{4030, 60.0f, 70.0f}});
    const HarmonicTone tone{261.6};
    rig.Play(tone, 20);
    Viduvu::ViduvuDisplay before;
    ASSERT_TRUE(rig.module->ReadDisplay(before));
    // The cell is found by note and pressure class; pressure 70 falls in class 1. It holds the age
    // last captured, one per block, so 20 blocks give 20.
    const std::int32_t captured = rig.module->Capture().At(60, 1);
    EXPECT_EQ(captured, 20);

    ClickC(rig);
    EXPECT_TRUE(rig.module->IsOff());
    EXPECT_FLOAT_EQ(rig.factory.EditRow()[3].a, 1.0f);
    // Only output from here on was made with C on and must equal the input sample for sample.
    const std::size_t from = rig.left.size();
    rig.Play(tone, 10);
    // With C on the mono input is handed on as it came, while the running module turns it into
    // stereo.
    EXPECT_EQ(rig.lastKind, SignalKind::Mono) << "the value keeps its kind";
    for (std::size_t i = from; i < rig.left.size(); ++i)
        ASSERT_EQ(rig.left[i], static_cast<float>(tone.At(static_cast<long>(i), rig.rate))) << i;
    Viduvu::ViduvuDisplay during;
    ASSERT_TRUE(rig.module->ReadDisplay(during));
    EXPECT_EQ(during.curves, before.curves);
    EXPECT_EQ(during.amplitudes, before.amplitudes);
    EXPECT_EQ(rig.module->Capture().At(60, 1), captured);

    ClickC(rig); // the second change resumes
    EXPECT_FALSE(rig.module->IsOff());
    rig.Play(tone, 2);
    EXPECT_EQ(rig.lastKind, SignalKind::Stereo);
    // The note kept ageing while C was on: 20 blocks before, 10 during and 2 after make age 32.
    // Only the capture had stopped, so it jumps from 20 to 32.
    EXPECT_EQ(rig.module->Capture().At(60, 1), 32);
}

TEST(ViduvuModule, RSilencesThePartialsAndClearsTheGridWhileTheNoiseRunsAtNoteZero)
{
    // Both ends of the noise knob are needed: at 1 the noise must be heard after R, and at 0 the
    // output must be exactly silent.
    for (const float knob : {1.0f, 0.0f})
    {
        SCOPED_TRACE(knob);
        ViduvuRig rig;
        rig.SetSlot(ViduvuModule::kNoiseSlot, knob);
        rig.Notes({{4040, 69.0f, 120.0f}});
        const HarmonicTone tone{440.0, {0.2, 0.1}, 0.1}; // an offset gives S3 a level at bin 0
        rig.Play(tone, 20);
        ASSERT_GT(rig.module->Capture().At(69, 2), 0);
        // Kept by value, as it is compared after the reset with both the spectrum and the level of
        // a noise band.
        const float s3AtZero = rig.module->Analysis().SpectrumAt(3)[0];
        ASSERT_GT(s3AtZero, 0.01f);

        ClickR(rig);
        rig.Play(tone, 2); // the partials fade out within the first block
        // Measured from after the fade, so that what is left of the partials does not count as
        // noise.
        const std::size_t from = rig.left.size();
        rig.Play(tone, 10);
        for (const Viduvu::PartialTrack& t : rig.module->Analysis().Tracks())
            EXPECT_EQ(t.amplitude, 0.0f);
        EXPECT_EQ(rig.module->Capture().At(69, 2), 0);
        EXPECT_EQ(rig.module->Analysis().Fundamental(), 0.0f);
        EXPECT_EQ(rig.module->Analysis().SpectrumAt(3)[0], s3AtZero) << "the spectra keep their last values";
        const Viduvu::BandFilter& first = rig.module->NoiseBank(0).filters[1];
        // With no note the bands are tuned from MIDI note 0, 6.875 * 2^(3/12) = 8.18 Hz, and the
        // coefficient is tan(pi * f / rate).
        EXPECT_DOUBLE_EQ(first.g, std::tan(M_PI * 6.875 * std::pow(2.0, 3.0 / 12.0) / rig.rate));
        EXPECT_FLOAT_EQ(rig.module->NoiseBank(1).levels[0], s3AtZero);
        const double rms = Rms(rig.left, from, rig.left.size());
        if (knob == 0.0f)
        {
            EXPECT_EQ(rms, 0.0) << "the knob at 0 adds no noise";
        }
        else
        {
            EXPECT_GT(rms, 1e-6);
        }
        // The copy made for the panel has to show the cleared grid too, not just the module's own.
        Viduvu::ViduvuDisplay shown;
        ASSERT_TRUE(rig.module->ReadDisplay(shown));
        EXPECT_EQ(shown.capture.At(69, 2), 0);
    }
}

TEST(ViduvuModule, ACellCapturesTheFirstThreeSecondsAndANewNoteRewritesItFromAgeOne)
{
    ViduvuRig rig(48000, 256);
    const double frameMs = 256.0 * 1000.0 / 48000.0;
    // The last age still under 3000 ms: a frame is 5.333 ms, 3000 / 5.333 = 562.5, rounded up 563,
    // less 1 is 562. That age ends at 2997.3 ms; the next would be at 3002.7.
    const int lastAge = static_cast<int>(std::ceil(3000.0 / frameMs)) - 1; // 562
    rig.Notes({{4050, 60.0f, 64.0f}});
    const HarmonicTone quiet{261.6, {0.01}};
    // 40 blocks more than the cell takes, so the check below shows that late ages no longer change
    // it.
    rig.Play(quiet, lastAge + 40);
    EXPECT_EQ(rig.module->Capture().At(60, 1), lastAge);
    EXPECT_EQ(rig.module->Capture().At(60, 0), 0);
    // Pressure 110 is still class 1, like 64, so the new note starts the same cell over at age 1
    // instead of keeping the 562.
    rig.Notes({{4051, 60.0f, 110.0f}}); // the same note and class anew
    rig.Play(quiet, 1);
    EXPECT_EQ(rig.module->Capture().At(60, 1), 1);
    rig.Play(quiet, 4);
    EXPECT_EQ(rig.module->Capture().At(60, 1), 5);
    // Pressure 111 is the first of class 2. It fills a cell of its own, and the class 1 cell keeps
    // its 5.
    rig.Notes({{4052, 60.0f, 111.0f}});
    rig.Play(quiet, 1);
    EXPECT_EQ(rig.module->Capture().At(60, 2), 1);
    EXPECT_EQ(rig.module->Capture().At(60, 1), 5);
}

TEST(ViduvuModule, ThePanelDrawsPartialsCurvesAndTheCaptureGrid)
{
    ViduvuRig rig;
    rig.module->DrawNamePlate("Viduvu");
    // Silence on a note: every curve on the middle line.
    rig.Notes({{4060, 45.0f, 10.0f}});
    // The tone has amplitude 0, so the note is set up and captured while each curve's values stay
    // exactly 0.
    rig.Play({110.0, {0.0}}, 5);
    DrawPanel(rig);
    const std::vector<SpriteEntry>& sprites = rig.host->api.GetSprites();
    int curves = 0;
    for (const SpriteEntry& s : sprites)
        if (s.kind == 1)
        {
            const CurveSpriteData d = ReadCurveSprite(s);
            ASSERT_EQ(d.count, 256);
            // A value v is drawn at the height b + c * v of the panel, so 1 gives 0.5 - 0.5 = 0,
            // the top edge.
            EXPECT_EQ(d.b, 0.5f); // value 0 at the middle, 1 at the top, -1 at the bottom
            EXPECT_EQ(d.c, -0.5f);
            for (int q = 0; q < d.count; ++q)
                ASSERT_EQ(d.values[q], 0.0f);
            ++curves;
        }
    EXPECT_EQ(curves, 3);

    // Notes 45 (class 0) and 100 (class 2) heard.
    rig.Notes({{4061, 100.0f, 127.0f}});
    // 2637 Hz is the pitch of note 100, and pressure 127 puts it in class 2, the third row.
    rig.Play({2637.0, {0.2}}, 5);
    DrawPanel(rig);
    SecretTexture* marker = rig.module->MarkerTexture();
    const float rows[3] = {0.95f, 0.9665f, 0.983f};
    int unheard = 0, heard = 0;
    for (const SpriteEntry& s : rig.host->api.GetSprites())
    {
        // The cells are the marker sprites at the bottom of the panel. The limit lies just above
        // the first row at 0.95, so rounding cannot drop that row.
        if (s.texture != marker || !(s.y >= 0.949f * kPanelH))
            continue;
        // Cells are spaced a 128th of the panel apart, 7.81 pixels, so x gives the note back. They
        // are a 140th wide, 7.14 pixels, which leaves a thin gap between neighbours.
        const int note = static_cast<int>(std::lround(s.x / kPanelW * 128.0));
        int row = -1;
        for (int c = 0; c < 3; ++c)
            if (std::abs(s.y - rows[c] * kPanelH) < 0.01f)
                row = c;
        ASSERT_GE(row, 0) << s.y;
        EXPECT_FLOAT_EQ(s.w, kPanelW / 140.0f);
        EXPECT_FLOAT_EQ(s.h, 0.015f * kPanelH);
        // Dark cells mark what has not been heard yet and appear just for the notes 40 to 63. A
        // heard cell is drawn outside that range too, as note 100 shows.
        if (s.colour == 0xff303030u)
        {
            ++unheard;
            EXPECT_TRUE(note >= 40 && note <= 63) << note;
            EXPECT_FALSE(note == 45 && row == 0);
        }
        else
        {
            EXPECT_EQ(s.colour, 0xff008080u);
            ++heard;
            EXPECT_TRUE((note == 45 && row == 0) || (note == 100 && row == 2)) << note << " " << row;
        }
    }
    // 24 notes in 3 classes are 72 cells, less the one of note 45 already heard: 71.
    EXPECT_EQ(unheard, 24 * 3 - 1);
    EXPECT_EQ(heard, 2);

    // Partial bars rise from the middle line, the fundamental's line spans the panel.
    Viduvu::ViduvuDisplay shown;
    ASSERT_TRUE(rig.module->ReadDisplay(shown));
    int bars = 0;
    bool fundamental = false;
    for (const SpriteEntry& s : rig.host->api.GetSprites())
    {
        // Another element shares the colour and the texture; its width of a tenth of the panel
        // tells it from the bars.
        if (s.texture != marker || s.colour != 0xff00b0bbu || s.w == 0.1f * kPanelW)
            continue;
        // A sprite as high as the panel is the fundamental's line. Its x is the measured frequency
        // in bins over 255, so bin 255 falls on the right edge.
        if (s.h == kPanelH)
            fundamental = std::abs(s.x - shown.measured / shown.rate * 8192.0 / 255.0 * kPanelW) < 0.01;
        else
        {
            EXPECT_NEAR(s.y + s.h, 0.5f * kPanelH, 0.01f);
            ++bars;
        }
    }
    // Every track with a level above 0 must have one bar, and silent tracks none, so the two
    // counts agree.
    int sounding = 0;
    for (float a : shown.amplitudes)
        sounding += a > 0.0f ? 1 : 0;
    EXPECT_EQ(bars, sounding);
    EXPECT_GT(bars, 0);
    EXPECT_TRUE(fundamental);
}

TEST(ViduvuModule, SavesTheKnobAndTheNoiseAndTheFactoryRestoresThem)
{
    ViduvuRig rig;
    rig.SetSlot(0, 0.3f);
    rig.SetSlot(1, 0.7f);
    ByteBuffer buffer;
    StateTextOutput output{&buffer};
    ASSERT_TRUE(rig.host->SaveState(output, nullptr));
    const std::string text = RenderStateText(buffer);
    EXPECT_NE(text.find("knob : 0.30"), std::string::npos) << text;
    EXPECT_NE(text.find("noise : 0.70"), std::string::npos) << text;

    // The knobs are moved away from the saved values, so that finding 0.3 and 0.7 again can only
    // come from the restored state.
    rig.SetSlot(0, 0.9f);
    rig.SetSlot(1, 0.1f);
    // The saved text is put inside a `state` node beside an entry the module did not write, which
    // must not disturb the reading. The tree has to outlive Create, as data holds only a plain
    // pointer to it.
    const std::unique_ptr<NotationNode> tree = ParseNotationText("state : {\n" + text + "other : 3\n}");
    LoadData data;
    data.stateTree = tree.get();
    const std::unique_ptr<Processor2> restored = rig.factory.Create("Viduvu", data);
    ASSERT_NE(restored, nullptr);
    EXPECT_NEAR(rig.factory.EditRow()[0].a, 0.3f, 1e-6f);
    EXPECT_NEAR(rig.factory.EditRow()[1].a, 0.7f, 1e-6f);
    // Without a state tree there is nothing to load, and LoadState says so by returning false.
    EXPECT_FALSE(rig.module->LoadState(LoadData{}));
}

TEST(ViduvuModule, InstancesOnTwoThreadsProduceWhatEachProducesAlone)
{
    // Scratch and noise counter belong to each instance: run side by side on two threads,
    // each gives the same output as a run alone.
    auto make = [] {
        auto rig = std::make_unique<ViduvuRig>();
        rig->Notes({{4070, 64.0f, 70.0f}});
        return rig;
    };
    const auto run = [](ViduvuRig& rig) { rig.Play({329.6, {0.2, 0.1, 0.05}}, 60); };
    // All three rigs are built on this thread before any other starts, so the threads share no
    // set-up and only the playing runs side by side.
    const std::unique_ptr<ViduvuRig> alone = make(), one = make(), other = make();
    run(*alone);
    std::thread first([&] { run(*one); });
    std::thread second([&] { run(*other); });
    // Both threads are joined before their output is read; until then they still write to it.
    first.join();
    second.join();
    const std::vector<float>& a = one->left;
    const std::vector<float>& b = other->left;
    ASSERT_EQ(alone->left.size(), a.size());
    // Compared exactly: any scratch or counter shared between instances would change at least some
    // samples.
    EXPECT_EQ(a, alone->left);
    EXPECT_EQ(b, alone->left);
}

TEST(ViduvuModule, BlocksNoteSetUpsResetsAndTheDisplayAllocateNothing)
{
    ViduvuRig rig;
    const HarmonicTone tone;
    rig.Notes({{4080, 69.0f, 70.0f}});
    rig.left.reserve(256 * 200);
    rig.right.reserve(256 * 200);
    rig.Play(tone, 2); // the first blocks of the API's voices and the grid
    // Declared before the counter, so that whatever its construction allocates is not counted.
    Viduvu::ViduvuDisplay shown;
    AllocationCounter counter;
    // The change of rate is counted as well. From here the blocks go straight to the host and not
    // through Play, which would append to the rig's own vectors.
    rig.host->SetSampleRate(48000, 256);
    for (int n = 0; n < 6; ++n)
    {
        SignalValue value(256);
        MonoBlock* m = value.ToMono();
        for (int i = 0; i < 256; ++i)
            m->samples[i] = static_cast<float>(tone.At(i + 256 * n, 48000));
        // Block 2 carries both a reset and a new note, so the two are also met together.
        if (n == 2)
            rig.module->RequestReset();
        // Blocks 0, 2 and 4 start the notes 60, 62 and 64 at age 1, and the odd blocks continue
        // them at age 2. Set-ups and plain blocks are thus both counted.
        if (n % 2 == 0)
        {
            rig.frame.notes[0].age = 1; // a new note: a set-up
            rig.frame.notes[0].note = 60 + n;
        }
        rig.host->ProcessAudio(&value, &rig.frame);
        ++rig.frame.notes[0].age;
        rig.module->ReadDisplay(shown);
    }
    EXPECT_EQ(counter.count(), 0);
    // Shows that the noise banks were in place, so the count of 0 was not reached by leaving that
    // work out.
    EXPECT_TRUE(rig.module->HasNoiseBanks());
}

} // namespace

} // namespace ambrin
