/*
 * Drives a delay effect's processor on a fake main API and checks it from knob to sample: slot
 * values become line settings, these shape an impulse response, and state text or bytes bring the
 * slots back. Tests write slots through Set, which publishes the grid to the audio copy, or
 * through SetParameter on the module. SetSampleRate has to come before the lines are inspected or
 * run, because the units do not exist until then. Preparing again also empties the lines, so
 * several runs in one test start alike.
 */
#include "modules/effects/DelayModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/OffAudioService.h"
#include "engine/core/StateTextOutput.h"
#include "engine/grid/SlotStateText.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/modules/effects/EffectModuleRig.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

// googletest builds a new fixture for each test, so grid and processor start from their defaults
// and no echo carries over between tests.
class DelayModuleTest : public ::testing::Test, public EffectModuleRig<DelayProcessor, ATKDelayModule>
{
protected:
    ATKDelayModule& delay = module;
};

TEST_F(DelayModuleTest, FreshDelayWritesItsDefaultsAndDeclaresDryWet)
{
    EXPECT_EQ(processor.GetName(), "Delay");
    EXPECT_EQ(delay.kind, 1);
    const float defaults[] = {0.5f, 0.25f, 1.0f, 0.0f};
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_FLOAT_EQ(Slot(slot), defaults[slot]) << slot;
    EXPECT_EQ(api.controlKinds[kHost][2], 4);
    // Rate 0 and a null unit mark a delay that has not been prepared; SetSampleRate makes the
    // units, whose size depends on the rate.
    EXPECT_EQ(delay.sampleRate.load(), 0);
    EXPECT_EQ(delay.Unit(ATKUnits::kLeft), nullptr);
}

TEST_F(DelayModuleTest, SlotValuesMapToDelayAndFeedback)
{
    Publish();
    processor.SetSampleRate(44100, 256);
    ATKMonoDelay* left = delay.LeftDelay();
    ATKMonoDelay* right = delay.RightDelay();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // The buffer holds one second plus 100 samples, so the longest delay, 44100, fits. The default
    // 0.5 s gives 0.5 x 44100 = 22050.
    EXPECT_EQ(left->line->LineSize(), 44200);
    EXPECT_EQ(left->line->GetDelay(), 22050);
    EXPECT_FLOAT_EQ(left->line->GetBlend(), 1.0f);

    delay.SetParameter(0, 0.0);
    // 0 is raised to the shortest time, 0.05 s or 2205 samples, and the slot keeps the raised
    // value, not the one passed in.
    EXPECT_EQ(left->line->GetDelay(), 2205);
    EXPECT_EQ(right->line->GetDelay(), 2205);
    EXPECT_FLOAT_EQ(Slot(0), 0.05f);
    delay.SetParameter(0, 1.0);
    EXPECT_EQ(left->line->GetDelay(), 44100);

    delay.SetParameter(1, 1.0);
    // Two limits apply: the slot stops at 0.999 while the line gets 0.9, so the echoes decay.
    EXPECT_FLOAT_EQ(Slot(1), 0.999f);
    EXPECT_FLOAT_EQ(left->line->GetFeedback(), 0.9f);
    EXPECT_FLOAT_EQ(right->line->GetFeedback(), 0.9f);

    // Out-of-range and non-finite values are clamped before they map, so the line never
    // refuses one.
    for (double bad : {-3.0, 7.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        delay.SetParameter(3, bad);
        const float ff = left->line->GetFeedforward();
        // The comparison also fails for a NaN that got through, since NaN equals nothing.
        EXPECT_TRUE(ff == 0.0f || ff == 1.0f) << bad;
        delay.SetParameter(1, bad);
        EXPECT_LT(std::abs(left->line->GetFeedback()), 1.0f);
    }

    // At a rate too low for 0.05 s to reach one sample the delay is one sample.
    processor.SetSampleRate(10, 256);
    delay.SetParameter(0, 0.0);
    EXPECT_EQ(delay.LeftDelay()->line->GetDelay(), 1);
}

TEST_F(DelayModuleTest, ImpulseResponseFollowsTheCombsClosedForm)
{
    // With delay D = 22050, feedback g = 0.25 and slapback s, the comb keeps v[n] = x[n] + g
    // v[n-D] and puts out v[n] + s v[n-D]. An impulse gives 1 at 0, g + s at D and g(g + s) at 2D:
    // for s = 0.5 that is 0.75 and 0.25 x 0.75 = 0.1875.
    struct Case
    {
        float slapback;
        float at0, atD, at2D;
    };
    for (const Case c : {Case{0.0f, 1.0f, 0.25f, 0.0625f}, Case{0.5f, 1.0f, 0.75f, 0.1875f}})
    {
        SCOPED_TRACE(c.slapback);
        Set(3, c.slapback);
        // The second pass keeps the same rate, so this call is what clears the first pass's echoes
        // from the line.
        processor.SetSampleRate(44100, 256);
        const std::vector<float> y = RunMono(processor, Impulse(44100 + 300));
        EXPECT_FLOAT_EQ(y[0], c.at0);
        EXPECT_FLOAT_EQ(y[22050], c.atD);
        EXPECT_FLOAT_EQ(y[44100], c.at2D);
        double rest = 0.0;
        for (std::size_t n = 0; n < y.size(); ++n)
            if (n != 0 && n != 22050 && n != 44100)
                rest += std::abs(y[n]);
        // Exactly zero, because a delay of whole samples must not spread an echo to its
        // neighbours.
        EXPECT_EQ(rest, 0.0);
    }
}

TEST_F(DelayModuleTest, DryWetMixesAndKindsKeepTheirShape)
{
    const std::vector<float> x = Sine(440.0, 48000.0, 4096, 0.5);
    Set(2, 0.0f);
    processor.SetSampleRate(48000, 256);
    EXPECT_EQ(RunMono(processor, x), x);

    // Stereo runs two independent lines: each channel equals that channel run alone as mono.
    Set(2, 0.6f);
    Set(0, 0.05f); // 2400 samples, so the echoes land inside the signal
    const StereoSignal in{x, Sine(1000.0, 48000.0, 4096, 0.3)};
    processor.SetSampleRate(48000, 256);
    const StereoSignal out = RunStereo(processor, in);
    // Without preparing between the runs, the stereo run's echoes would sound in the mono ones.
    processor.SetSampleRate(48000, 256);
    EXPECT_EQ(RunMono(processor, in.left), out.left);
    processor.SetSampleRate(48000, 256);
    EXPECT_EQ(RunMono(processor, in.right), out.right);
    // Rules out a plain pass-through, for which the two comparisons above would hold as well.
    EXPECT_NE(out.left, in.left);

    // A mono value stays mono.
    TidewellFrame frame;
    SignalValue mono(256);
    mono.ToMono();
    processor.ProcessAudio(&mono, &frame);
    EXPECT_EQ(mono.kind, SignalKind::Mono);

    // Kinds 3 to 6 pass unchanged.
    SignalValue quad(256);
    quad.MakeQuadPair()->first[3].lane[2] = 0.4f;
    processor.ProcessAudio(&quad, &frame);
    EXPECT_EQ(quad.kind, SignalKind::QuadPair);
    EXPECT_EQ(quad.AsQuadPair()->first[3].lane[2], 0.4f);
    SignalValue many(256);
    many.MakeMultiChannel()->pairs[2].right[9] = -0.7f;
    processor.ProcessAudio(&many, &frame);
    EXPECT_EQ(many.AsMultiChannel()->pairs[2].right[9], -0.7f);
    SignalValue held(256);
    held.MakeHeldVector();
    processor.ProcessAudio(&held, &frame);
    EXPECT_EQ(held.kind, SignalKind::HeldVector);
    SignalValue partials(256);
    partials.MakePartials()->mono[5] = 0.25f;
    processor.ProcessAudio(&partials, &frame);
    EXPECT_EQ(partials.AsPartials()->mono[5], 0.25f);
}

TEST_F(DelayModuleTest, StateBytesOfVersionOneAndFourValuesAreTaken)
{
    Publish();
    processor.SetSampleRate(44100, 256);
    // Version 1, then the slots in order: delay time 0, feedback 0.5, dry/wet 0.3, slapback 0.25.
    // The delay time is limited as a knob's is, so 0 becomes 0.05 s.
    const float good[] = {1.0f, 0.0f, 0.5f, 0.3f, 0.25f};
    EXPECT_TRUE(delay.LoadBinaryState(good, sizeof good));
    EXPECT_EQ(delay.LeftDelay()->line->GetDelay(), 2205);
    EXPECT_FLOAT_EQ(delay.LeftDelay()->line->GetFeedback(), 0.5f);
    EXPECT_FLOAT_EQ(delay.LeftDelay()->line->GetFeedforward(), 0.25f);
    EXPECT_FLOAT_EQ(Slot(2), 0.3f);

    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The valid values in these rows differ from the good ones, so a load that stored part of a
    // row before refusing it would show below: infValue has a delay time of 0.5 ahead of the
    // infinity and would move the line to 22050.
    const float wrongVersion[] = {2.0f, 1.0f, 0.1f, 0.1f, 0.9f};
    const float nanVersion[] = {kNaN, 1.0f, 0.1f, 0.1f, 0.9f};
    const float nanValue[] = {1.0f, kNaN, 0.1f, 0.1f, 0.9f};
    const float infValue[] = {1.0f, 0.5f, -kInf, 0.1f, 0.9f};
    for (const float* bad : {wrongVersion, nanVersion, nanValue, infValue})
        EXPECT_FALSE(delay.LoadBinaryState(bad, 20));
    // A state takes 5 x 4 = 20 bytes; 16 lacks the last value and 4 holds the version alone.
    EXPECT_FALSE(delay.LoadBinaryState(good, 16));
    EXPECT_FALSE(delay.LoadBinaryState(good, 4));
    EXPECT_FALSE(delay.LoadBinaryState(nullptr, 20));
    EXPECT_EQ(delay.LeftDelay()->line->GetDelay(), 2205);
    EXPECT_FLOAT_EQ(Slot(1), 0.5f);
    EXPECT_FLOAT_EQ(Slot(2), 0.3f);
}

TEST_F(DelayModuleTest, StateTextRoundTripsAndKeepsACabledDryWet)
{
    EXPECT_EQ(Saved(processor), "drywet : 1.00\ndelaytime : 0.50\nfeedback : 0.25\nslapback : 0.00\n");

    // The new processor shares host and grid with the rig's, so Slot reads what this restore
    // wrote.
    auto restored = Restored("state : {\ndrywet : 0.40\ndelaytime : 0.80\nfeedback : 2.5\nslapback : none\n}");
    EXPECT_FLOAT_EQ(Slot(0), 0.8f);
    EXPECT_FLOAT_EQ(Slot(1), 1.0f); // clamped to 0..1
    EXPECT_FLOAT_EQ(Slot(2), 0.4f);
    EXPECT_FLOAT_EQ(Slot(3), 0.0f); // not a number: the default stays
    EXPECT_EQ(Saved(*restored), "drywet : 0.40\ndelaytime : 0.80\nfeedback : 1.00\nslapback : 0.00\n");

    ASSERT_TRUE(api.grid.ConnectSlot(3, 5, kHost, ATKEffect::kDryWetSlot));
    const std::string cabled = Saved(*restored);
    EXPECT_EQ(cabled.rfind("drywet : Cable", 0), 0u) << cabled;
    // Empties the shared slot, so the cable found afterwards can come only from the saved text.
    api.grid.GetEditRow(kHost)[2] = ParameterSlot{};
    auto again = Restored("state : {\n" + cabled + "}");
    const ParameterSlot& dryWet = api.grid.GetEditRow(kHost)[2];
    EXPECT_EQ(dryWet.type, SlotType::Cable);
    EXPECT_EQ(api.FindCableSource(&dryWet).host, 3);
    EXPECT_EQ(api.FindCableSource(&dryWet).parameter, 5);

    // Without a tree the state bytes are read.
    LoadData bytes;
    const float values[] = {1.0f, 1.0f, 0.0f, 0.5f, 0.5f};
    bytes.rawState = reinterpret_cast<const std::uint8_t*>(values);
    bytes.rawStateSize = sizeof values;
    DelayProcessor fromBytes(api, kHost, bytes);
    EXPECT_FLOAT_EQ(Slot(0), 1.0f);
    EXPECT_FLOAT_EQ(Slot(3), 0.5f);
}

TEST_F(DelayModuleTest, KnobsShowTheirLabelsAndDelayTimeText)
{
    struct Case
    {
        float value;
        const char* text;
    };
    SecretTexture* texture = delay.slotTextures[0];
    ASSERT_NE(texture, nullptr);
    for (const Case c : {Case{0.5f, "500MS"}, Case{0.05f, "50MS"}, Case{1.0f, "1.0SEC"}, Case{0.999f, "999MS"}})
    {
        Set(0, c.value);
        // Text left from the previous draw would still satisfy HasText and hide a missing update.
        texture->ClearLayers();
        delay.DrawSlot(0, texture, true);
        EXPECT_TRUE(texture->HasText(c.text)) << c.text;
        EXPECT_TRUE(texture->HasText("DELAY TIME"));
    }
    // 999.6 ms rounds to 1000 and is shown as seconds, while 0.999 above stays at 999MS.
    EXPECT_EQ(DelayTimeText(0.9996f), "1.0SEC");
    const char* labels[] = {"DELAY TIME", "FEEDBACK", "DRY / WET", "SLAPBACK"};
    for (int slot = 1; slot < 4; ++slot)
    {
        SecretTexture* t = delay.slotTextures[slot];
        t->ClearLayers();
        delay.DrawSlot(slot, t, false);
        EXPECT_TRUE(t->HasText(labels[slot])) << slot;
    }
}

TEST_F(DelayModuleTest, PanelPlacesFourKnobsAndRegistersDryWet)
{
    SpriteEntry area;
    area.w = 100.0f;
    area.h = 400.0f;
    InputSnapshot mouse;
    Set(2, 0.7f);
    processor.api.GetSprites().clear();
    delay.DrawPanel(area, mouse, nullptr);
    const auto& sprites = processor.api.GetSprites();
    int knobs = 0;
    for (const SpriteEntry& s : sprites)
        for (int slot = 0; slot < 4; ++slot)
            if (s.texture == delay.slotTextures[slot])
            {
                ++knobs;
                // The sprite parameter carries the value for dry/wet alone; the other knobs give 0
                // although delay time and feedback hold 0.5 and 0.25.
                EXPECT_FLOAT_EQ(s.param, slot == 2 ? 0.7f : 0.0f) << slot;
            }
    EXPECT_EQ(knobs, 4);
}

TEST_F(DelayModuleTest, PrepareAtTheSameRateAndBlocksAllocateNothing)
{
    Set(1, 0.6f);
    processor.SetSampleRate(48000, 256);
    RunMono(processor, Impulse(256));
    SignalValue mono(256);
    mono.ToMono();
    SignalValue stereo(256);
    stereo.ToStereo();
    TidewellFrame frame;
    AllocationCounter counter;
    // The same rate again has to reuse the units, so it belongs inside the counted part.
    processor.SetSampleRate(48000, 256);
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 256; ++i)
        {
            const float v = std::sin(0.03f * static_cast<float>(256 * block + i));
            mono.AsMono()->samples[i] = v;
            stereo.AsStereo()->left[i] = stereo.AsStereo()->right[i] = v;
        }
        processor.ProcessAudio(&mono, &frame);
        processor.ProcessAudio(&stereo, &frame);
    }
    EXPECT_EQ(counter.count(), 0);

    // Prepared again at the rate, the lines start from silence as new ones would.
    processor.SetSampleRate(48000, 256);
    std::vector<float> silence(512, 0.0f);
    for (float v : RunMono(processor, silence))
        ASSERT_EQ(v, 0.0f);
}

// More rate changes than the hand-over's retire ring holds, with no panel ever drawn: the
// audio thread adopts each new pair of units and never frees one itself.
TEST_F(DelayModuleTest, RateChangesHandNewUnitsOverAndTheAudioThreadFreesNone)
{
    SignalValue value(256);
    value.ToStereo();
    TidewellFrame frame;
    ATKMonoUnit* previous = nullptr;
    // Twice the ring's places, so retired units must be freed along the way for the hand-over to
    // keep going.
    for (int change = 0; change < 2 * ObjectHandOver<ATKUnits>::kRetirePlaces; ++change)
    {
        // Alternating keeps a change from repeating the previous rate, which would reuse the
        // units.
        const int rate = change % 2 == 0 ? 44100 : 48000;
        // Off the audio thread; the service's round stands for the 10 ms a host's rate changes
        // are at least apart (a full retire ring keeps the old units playing until it runs).
        std::thread([&] {
            processor.SetSampleRate(rate, 256);
            OffAudioService::RunOnce();
        }).join();
        EXPECT_NE(delay.Unit(ATKUnits::kLeft), previous);
        previous = delay.Unit(ATKUnits::kLeft);
        EXPECT_EQ(delay.LeftDelay()->line->LineSize(), rate + 100);
        // Starts after the thread has ended, so building the units is left out and the count
        // covers the adopting block.
        AllocationCounter counter;
        processor.ProcessAudio(&value, &frame);
        EXPECT_EQ(counter.count(), 0) << "change " << change;
        ASSERT_NE(delay.units.Current(), nullptr);
        EXPECT_EQ(delay.units.Current()->rate, rate) << "the new units run from the next block on";
    }
    EXPECT_LE(delay.units.RetiredCount(), ObjectHandOver<ATKUnits>::kRetirePlaces);
}

} // namespace

} // namespace ambrin
