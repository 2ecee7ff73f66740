/*
 * Checks the harmonics and whammy controls from three sides: the gains and the pitch ratio they
 * write into EngineParameters, the state text they save and load, and the control regions their
 * panels register. Each test builds its own rig with a processor and its module, so no slot value
 * carries over from one test to the next. A value goes in through Set and comes out through
 * FillEngineParameters, HandleTop or Saved. Regions are read after DrawPanel, and labels after
 * DrawNamePlate.
 */
#include "modules/umber/UmberControls.h"

#include "engine/core/EngineParameters.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/modules/effects/EffectModuleRig.h"
#include "tests/modules/umber/UmberRig.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ambrin {

namespace {

using namespace ambrin::test;

using HarmonicsRig = EffectModuleRig<UmberHarmonicsProcessor, UmberHarmonicsModule>;
using WhammyRig = EffectModuleRig<UmberWhammyProcessor, UmberWhammyModule>;

TEST(UmberHarmonicsTest, SlidersSetTheGainsOfHarmonicsOneToEightAndLeaveTheRest)
{
    HarmonicsRig rig;
    EXPECT_EQ(rig.processor.GetName(), "Harmonics");
    EXPECT_TRUE(rig.processor.UsesEngineParameters());
    for (int s = 0; s < 10; ++s)
        EXPECT_EQ(rig.Slot(s), 0.5f) << s;
    rig.Publish();
    EngineParameters p;
    ASSERT_TRUE(rig.processor.FillEngineParameters(p));
    // The start value 0.5 is not unity: (2 * (0.5 + 0.1) / 1.1)^2 = 1.19008.
    for (int h = 1; h <= 8; ++h)
        EXPECT_NEAR(p.harmonicGains[h], 1.19008, 1e-5) << h;
    EXPECT_EQ(p.harmonicGains[0], 1.0f);
    for (int h = 9; h <= 11; ++h)
        EXPECT_EQ(p.harmonicGains[h], 1.0f) << h;

    struct Case
    {
        float x;
        float gain;
    };
    // The points lie on (2 * (x + 0.1) / 1.1)^2: 0.45 gives 1, 1.0 gives 4 and 0.0 gives 0.033058,
    // so a slider at the bottom still lets a little through. The curve reaches 0 at -0.1 and has
    // to be held there, since squaring would turn -0.6 into about 0.83.
    for (const Case c : {Case{0.45f, 1.0f}, Case{1.0f, 4.0f}, Case{0.0f, 0.033058f}})
    {
        rig.Set(3, c.x);
        ASSERT_TRUE(rig.processor.FillEngineParameters(p));
        EXPECT_NEAR(p.harmonicGains[3], c.gain, 1e-5) << c.x;
    }
    // Modulation can take a value below the slider's range; non-finite values give 0.
    for (const Case c : {Case{-0.1f, 0.0f}, Case{-0.6f, 0.0f}, Case{NAN, 0.0f}, Case{INFINITY, 0.0f}})
        EXPECT_EQ(HarmonicGain(c.x), c.gain) << c.x;
}

TEST(UmberHarmonicsTest, WithoutNotesTheHandlesSitAtEightTenthsAndTheLabelsNameTheIntervals)
{
    HarmonicsRig rig;
    TidewellFrame frame;
    rig.module.ObserveFrame(&frame);
    EXPECT_EQ(rig.module.loudest.age, 0);
    for (int s = 1; s <= 8; ++s)
        EXPECT_EQ(rig.module.HandleTop(s), 0.8f) << s;

    // The loudest note (ties to the earlier) moves the handles to the slider's value.
    frame.noteCount = 3;
    frame.notes[0] = UmberNote(50.0f, 3.0f, 0.1f, 4);
    frame.notes[1] = UmberNote(55.0f, 9.0f, 0.1f, 4);
    frame.notes[2] = UmberNote(60.0f, 9.0f, 0.1f, 4);
    rig.module.ObserveFrame(&frame);
    EXPECT_EQ(rig.module.loudest.note, 55);
    // The handle's top is then 0.8 less the slider value: 0.8 - 0.7 = 0.1.
    rig.Set(2, 0.7f);
    EXPECT_NEAR(rig.module.HandleTop(2), 0.1f, 1e-6);

    rig.module.DrawNamePlate("Harmonics");
    ASSERT_NE(rig.module.labelTexture, nullptr);
    for (const char* text : {"H1", "Root", "H2", "Oct", "Fifth", "Third", "b7th", "H8"})
        EXPECT_TRUE(rig.module.labelTexture->HasText(text)) << text;
    // The plate carries this fixed text, not the name passed to DrawNamePlate.
    EXPECT_TRUE(rig.module.namePlateTexture->HasText("UMBER AMP"));
}

TEST(UmberWhammyTest, TheKnobSetsThePitchRatioFromAnOctaveDownToUnison)
{
    WhammyRig rig;
    EXPECT_EQ(rig.processor.GetName(), "Whammy");
    EXPECT_EQ(rig.Slot(1), 1.0f);
    EXPECT_EQ(rig.Slot(2), 0.5f);
    EXPECT_EQ(rig.api.controlKinds[WhammyRig::kHost][1], 3);
    struct Case
    {
        float x;
        float ratio;
    };
    // The ratio is 2^(x - 1), so the middle of the knob is half an octave down: 2^-0.5 = 0.70711.
    for (const Case c : {Case{1.0f, 1.0f}, Case{0.5f, 0.70711f}, Case{0.0f, 0.5f}})
    {
        rig.Set(1, c.x);
        // Fresh parameters for each case, so a ratio left from the case before can't satisfy the
        // check.
        EngineParameters p;
        ASSERT_TRUE(rig.processor.FillEngineParameters(p));
        EXPECT_NEAR(p.pitchRatio, c.ratio, 1e-5) << c.x;
        EXPECT_EQ(p.harmonicGains[1], 1.0f);
    }
    // Both non-finite inputs fall back to unison; the bare power would turn minus infinity into a
    // ratio of 0.
    EXPECT_EQ(WhammyRatio(NAN), 1.0f);
    EXPECT_EQ(WhammyRatio(-INFINITY), 1.0f);
}

TEST(UmberControlStateTest, HarmonicsAndWhammySaveTheirSlotsAndReadThemBack)
{
    HarmonicsRig harmonics;
    // Eight different values, 0.1 to 0.8, so two swapped keys would show up after the reload.
    for (int s = 1; s <= 8; ++s)
        harmonics.Set(s, 0.1f * s);
    const std::string text = HarmonicsRig::Saved(harmonics.processor);
    for (const char* key : {"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"})
        EXPECT_NE(text.find(std::string(key) + " : "), std::string::npos) << key << "\n" << text;
    // Overwrites the slots first, so the values found below can only come from the loaded text.
    for (int s = 1; s <= 8; ++s)
        harmonics.Set(s, 0.5f);
    // The restored processor writes its slots into the same grid row the first one uses, which is
    // why the loop reads harmonics.api.
    auto restored = harmonics.Restored("state : {\n" + text + "}");
    for (int s = 1; s <= 8; ++s)
        EXPECT_NEAR(harmonics.api.grid.GetEditRow(HarmonicsRig::kHost)[s].a, 0.1f * s, 1e-6) << s;
    EXPECT_EQ(HarmonicsRig::Saved(*restored), text);

    WhammyRig whammy;
    whammy.Set(1, 0.25f);
    const std::string w = WhammyRig::Saved(whammy.processor);
    EXPECT_NE(w.find("whammy : "), std::string::npos) << w;
    whammy.Set(1, 0.9f);
    auto back = whammy.Restored("state : {\n" + w + "}");
    EXPECT_EQ(whammy.Slot(1), 0.25f);
}

// The panels' slider handles and knob, as the rack sees their control regions.
TEST(UmberControlPanelTest, PanelsRegisterTheirSliderHandlesAndKnob)
{
    // An origin away from (0, 0) catches a layout that forgets to add the area's position.
    SpriteEntry area;
    area.x = 10.0f;
    area.y = 20.0f;
    area.w = 300.0f;
    area.h = 200.0f;
    InputSnapshot mouse{};

    HarmonicsRig harmonics;
    EXPECT_EQ(harmonics.module.GetPanelStyle().width, 3.0f);
    harmonics.module.DrawPanel(area, mouse, nullptr);
    const auto& regions = harmonics.processor.api.GetControlRegions();
    // Has to stop the test on failure, because the loop and the comparison with k - 1 rely on the
    // entries being there.
    ASSERT_EQ(regions.size(), 8u);
    // 0.44 * 200 = 88 pixels, which puts the expected handle centre at 20 + 70 + 1.0 * 88 = 178.
    const float sliderH = 0.44f * area.h;
    for (std::size_t k = 0; k < regions.size(); ++k)
    {
        const SpriteEntry& r = regions[k].rectangle;
        EXPECT_EQ(regions[k].slot, static_cast<int>(k) + 1);
        EXPECT_NEAR(r.h, 2.0f * r.w, 1e-3f) << k;
        // No note: the handle's top at 0.8 of the sliders' area, centred on its 0.4-high box.
        EXPECT_NEAR(r.y + 0.5f * r.h, area.y + 0.35f * area.h + (0.8f + 0.2f) * sliderH, 1e-3f) << k;
        if (k > 0)
        {
            EXPECT_GT(r.x, regions[k - 1].rectangle.x);
        }
    }
    // No expectation follows; the call only has to run through with a slot texture the module
    // already holds.
    harmonics.module.DrawSlot(3, harmonics.module.slotTextures[3], false);

    WhammyRig whammy;
    EXPECT_EQ(whammy.module.GetPanelStyle().width, 1.5f);
    whammy.module.DrawPanel(area, mouse, nullptr);
    const auto& knob = whammy.processor.api.GetControlRegions();
    ASSERT_EQ(knob.size(), 1u);
    EXPECT_EQ(knob[0].slot, 1);
    EXPECT_EQ(knob[0].kind, 3);
    // The knob starts 0.4 of the way down the area: 20 + 0.4 * 200 = 100.
    EXPECT_NEAR(knob[0].rectangle.y, area.y + 0.4f * area.h, 1e-3f);
}

} // namespace

} // namespace ambrin
