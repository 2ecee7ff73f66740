/*
 * Drives the guitar input module through a hosted fixture: a test writes a mode value into the
 * parameter slot, usually calls Prepare, then feeds blocks of 256 samples and checks the returned
 * frame, which can be null, along with the module's own state. The slot value selects a mode and
 * the mode selects a kind of recogniser set, so 0.2 leads to kind 1, 0.5 to kind 2 and 1.0 to kind
 * 3. Spare sets are filled off the audio path, so the tests that count allocations run
 * ServiceRecognisers or OffAudioService::RunOnce before each change of kind. Other tests cover the
 * wheels, panel drawing, clicks, and saving and loading the mode.
 */
#include "trackers/GuitarInputModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/OffAudioService.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "render/SecretTexture.h"
#include "tests/engine/RecordingViews.h"
#include "tests/render/RasterTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/PluckedStrings.h"
#include "ui/core/InputSnapshot.h"
#include "ui/pages/WarningViews.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {
namespace {

using Guitar = test::HostedInput<Virelo2Module>;

std::vector<float> Melody(int rate)
{
    // Three notes on string 0, starting at 0.05, 0.5 and 1.0 s in 1.5 s of audio. At 44100 Hz that
    // is 66150 samples, or 258 whole blocks with 102 samples left over.
    return signals::MixStrings(signals::RenderPlucks({{0, 52, 0.05}, {0, 55, 0.5}, {0, 59, 1.0}}, rate, 1.5, 1));
}

// Every frame of the audio through the module; returns the number of non-null results.
int RunFrames(Guitar& g, const std::vector<float>& audio, int frames = -1)
{
    int results = 0;
    // A negative count means all whole blocks, the partial one at the end being dropped. An
    // explicit count is not checked against the audio, so the caller must supply at least count *
    // 256 samples.
    const int total = frames >= 0 ? frames : int(audio.size()) / 256;
    for (int f = 0; f < total; ++f)
        results += g.Process(audio.data() + std::size_t(f) * 256) != nullptr ? 1 : 0;
    return results;
}

TEST(GuitarInput, ModesBuildTheirRecognisersAndShapeTheResult)
{
    struct Case
    {
        float mode;
        int kind;
        bool secondary;
    };
    // 0.74 sits just under the 0.75 bound of the expressive mode and so must still give kind 2.
    // Kind 1 is the only one here without a secondary recogniser.
    for (const Case c : {Case{1.0f, 3, true}, Case{0.74f, 2, true}, Case{0.5f, 2, true}, Case{0.2f, 1, false}})
    {
        SCOPED_TRACE(c.mode);
        Guitar g;
        // The slot is set before Prepare because the kind is checked right after it, before any
        // audio has been processed.
        g.SetSlot(Virelo2Module::kModeSlot, c.mode);
        g.module.Prepare(0, 44100, 256);
        EXPECT_EQ(g.module.recogniserKind.load(), c.kind);
        EXPECT_NE(g.module.MainRecogniser(), nullptr);
        EXPECT_EQ(g.module.SecondaryRecogniser() != nullptr, c.secondary);

        const std::vector<float> audio = Melody(44100);
        bool sawNotes = false;
        for (std::size_t f = 0; f + 256 <= audio.size(); f += 256)
        {
            TidewellFrame* out = g.Process(audio.data() + f);
            if (out == nullptr)
                continue;
            // Kind 3 hands out the expressive tracker's own frame instead of outputFrame, so the
            // comparison with recognisedFrame below does not apply to it.
            if (c.kind == 3)
            {
                EXPECT_EQ(out, &g.module.highwayTracker->eventFrame);
                continue;
            }
            ASSERT_EQ(out, &g.module.outputFrame);
            EXPECT_EQ(out->noteCount, g.module.recognisedFrame.noteCount);
            for (int i = 0; i < out->noteCount; ++i)
                for (int h = 0; h < kHarmonicCount; ++h)
                {
                    const float r = g.module.recognisedFrame.notes[i].harmonics[h].heldLevel;
                    // Kind 1 squares the held level and kind 2 passes it on unchanged: a
                    // recognised 0.5 comes out as 0.25 in the first case and 0.5 in the second.
                    EXPECT_FLOAT_EQ(out->notes[i].harmonics[h].heldLevel, c.kind == 1 ? r * r : r);
                }
            sawNotes = sawNotes || out->noteCount > 0;
        }
        if (c.kind != 3)
        {
            // Without this, a run that recognised no notes would pass, since the loops over notes
            // above would have nothing to compare.
            EXPECT_TRUE(sawNotes);
            for (float hint : g.module.frontEnd->noteHints)
                EXPECT_EQ(hint, 0.0f);
        }
        EXPECT_FLOAT_EQ(float(g.module.frontEnd->noiseFloorDb), -70.0f);
        EXPECT_EQ(g.host.main.skin.lowNote, 38);
        EXPECT_EQ(g.host.main.skin.highNote, 102);
    }
}

TEST(GuitarInput, ModeValuesOutsideTheWheelCountAsExpressive)
{
    // The lower bound of each mode is inclusive: 0.25 already belongs to mode 1 and 0.75 to mode
    // 2.
    EXPECT_EQ(Virelo2Module::ModeOf(0.24f), 0);
    EXPECT_EQ(Virelo2Module::ModeOf(0.25f), 1);
    EXPECT_EQ(Virelo2Module::ModeOf(0.75f), 2);
    // NaN and values far outside 0 to 1 fall to mode 2. That includes -1, which does not count as
    // a low value and so does not give mode 0.
    EXPECT_EQ(Virelo2Module::ModeOf(std::numeric_limits<float>::quiet_NaN()), 2);
    EXPECT_EQ(Virelo2Module::ModeOf(-1.0f), 2);
    EXPECT_EQ(Virelo2Module::ModeOf(3.0e38f), 2);
    EXPECT_EQ(Virelo2Module::KindOfMode(2), 3);
}

TEST(GuitarInput, OnlyAChangeOfKindSwapsRecognisersAndTheSwapAllocatesNothing)
{
    Guitar g;
    g.SetSlot(Virelo2Module::kModeSlot, 0.5f);
    g.module.Prepare(0, 44100, 256);
    g.module.ServiceRecognisers();
    const std::vector<float> silence(256, 0.0f);
    g.Process(silence.data());
    // The baseline is taken after the first block, so sets built by Prepare or that block do not
    // count as swaps.
    const int swaps = g.module.rebuildCount.load();
    // This shared pointer keeps the first recogniser alive after it is retired. Its address
    // therefore cannot be reused by a later one, which makes the pointer comparison at the end of
    // the test reliable.
    const auto main = g.module.MainRecogniser();

    // 0.5 and 0.6 both lie in mode 1, so the value changes but the kind stays 2 and nothing may be
    // rebuilt.
    g.SetSlot(Virelo2Module::kModeSlot, 0.6f);
    g.Process(silence.data());
    EXPECT_EQ(g.module.rebuildCount.load(), swaps);
    EXPECT_EQ(g.module.MainRecogniser(), main);

    g.SetSlot(Virelo2Module::kModeSlot, 0.2f);
    {
        // The counter starts after SetSlot, so it covers the block that performs the swap and not
        // the preparation for it.
        test::AllocationCounter counter;
        g.Process(silence.data());
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(g.module.recogniserKind.load(), 1);
    EXPECT_EQ(g.module.SecondaryRecogniser(), nullptr);
    const std::weak_ptr<RecognitionProcessor> replaced = main;
    g.module.ServiceRecognisers(); // refills the spare and frees the retired set
    // 0.3 returns to kind 2, the kind the test began with, yet the main recogniser must be a new
    // one and not the retired one.
    g.SetSlot(Virelo2Module::kModeSlot, 0.3f);
    {
        test::AllocationCounter counter;
        g.Process(silence.data());
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(g.module.recogniserKind.load(), 2);
    EXPECT_NE(g.module.MainRecogniser(), main); // both rebuilt
    EXPECT_NE(g.module.SecondaryRecogniser(), nullptr);
}

// With no panel ever drawn, the off-audio service alone refills the spare sets: at 48 kHz
// the modes switch 3, 1, 2 in turn, each switch on the audio thread without heap or lock.
TEST(GuitarInput, ModesSwitchAtFortyEightKilohertzWithNoPanelDrawn)
{
    Guitar g;
    g.SetSlot(Virelo2Module::kModeSlot, 1.0f);
    g.module.Prepare(0, 48000, 256);
    const std::vector<float> silence(256, 0.0f);
    g.Process(silence.data());
    EXPECT_EQ(g.module.recogniserKind.load(), 3);
    // The run starts at kind 3 and each entry differs from the one before, so every block below
    // performs a real swap. The last entry returns to kind 1, which needs its spare to have been
    // refilled after the first use.
    const struct
    {
        float value;
        int kind;
    } switches[] = {{0.0f, 1}, {0.5f, 2}, {1.0f, 3}, {0.0f, 1}};
    for (const auto& s : switches)
    {
        SCOPED_TRACE(s.kind);
        OffAudioService::RunOnce(); // the service's turn, as every few milliseconds
        g.SetSlot(Virelo2Module::kModeSlot, s.value);
        // Both counters start after the service's turn, which may use heap and locks; only the
        // audio call has to do without them.
        const test::AllocationCounter allocations;
        const test::BlockingLockCounter locks;
        g.Process(silence.data());
        EXPECT_EQ(allocations.count(), 0);
        EXPECT_EQ(locks.count(), 0);
        EXPECT_EQ(g.module.recogniserKind.load(), s.kind);
        EXPECT_NE(g.module.MainRecogniser(), nullptr);
        EXPECT_EQ(g.module.RecogniserRate(), 48000);
    }
}

TEST(GuitarInput, ShortBlocksAndUnsupportedRatesGiveNull)
{
    Guitar g;
    const std::vector<float> audio = Melody(44100);
    RunFrames(g, audio, 60);
    // 3 is a marker: a block of 128 samples, half the usual size, must return null before anything
    // overwrites the strip count.
    g.module.stripCount.store(3);
    EXPECT_EQ(g.Process(audio.data(), 128), nullptr);
    EXPECT_EQ(g.module.stripCount.load(), 3);

    Guitar low(22050);
    const std::vector<float> lowAudio = Melody(22050);
    // At 22050 Hz the melody fills 129 whole blocks, and each of them must give null.
    EXPECT_EQ(RunFrames(low, lowAudio), 0);
}

TEST(GuitarInput, NonFiniteSamplesLeaveFramesFinite)
{
    Guitar g;
    g.SetSlot(Virelo2Module::kModeSlot, 0.5f);
    g.module.Prepare(0, 44100, 256);
    std::vector<float> audio = Melody(44100);
    // Since 97 is odd, the bad samples alternate: NaN at 0, infinity at 97, NaN at 194. A block of
    // 256 spans at least two of them, so every block holds both sorts.
    for (std::size_t i = 0; i < audio.size(); i += 97)
        audio[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    for (std::size_t f = 0; f + 256 <= audio.size(); f += 256)
        if (TidewellFrame* out = g.Process(audio.data() + f))
            for (int i = 0; i < out->noteCount; ++i)
            {
                ASSERT_TRUE(std::isfinite(out->notes[i].pitchRing.Latest()));
                ASSERT_TRUE(std::isfinite(out->notes[i].levelRing.Latest()));
            }
    EXPECT_TRUE(std::isfinite(g.module.inputLevel.load()));
}

TEST(GuitarInput, WheelsListTheModesAndTheSingleLowestNote)
{
    Guitar g;
    auto& modes = g.module.polyphonySelector;
    ASSERT_EQ(modes.GetItemCount(), 3);
    EXPECT_EQ(modes.GetItemName(0), "MONOPHONIC");
    EXPECT_EQ(modes.GetItemName(1), "POLYPHONIC NO BENDS");
    EXPECT_EQ(modes.GetItemName(2), "POLYPHONIC EXPRESSIVE");
    // An index past the last item gives a dash instead of reading beyond the list.
    EXPECT_EQ(modes.GetItemName(3), "-");
    ParameterSlot* row = g.host.main.grid.GetEditRow(test::kTrackerHost);
    modes.Select(1);
    EXPECT_FLOAT_EQ(row[Virelo2Module::kModeSlot].GetValueField(), 0.5f);
    modes.Select(2);
    EXPECT_FLOAT_EQ(row[Virelo2Module::kModeSlot].GetValueField(), 1.0f);
    // Reading back follows the same bounds as ModeOf, so a slot value that Select would not have
    // written still shows a mode: 0.74 item 1, 0.75 item 2.
    row[Virelo2Module::kModeSlot].StoreValue(0.74f);
    EXPECT_EQ(modes.GetCurrent(), 1);
    row[Virelo2Module::kModeSlot].StoreValue(0.75f);
    EXPECT_EQ(modes.GetCurrent(), 2);

    auto& lowest = g.module.lowestNoteSelector;
    ASSERT_EQ(lowest.GetItemCount(), 1);
    EXPECT_EQ(lowest.GetItemName(0), "E2");
    lowest.Select(0);
    EXPECT_EQ(lowest.GetCurrent(), 0);
}

// The lowest-note wheel has its own background: a filled box a little lighter than the panel,
// with rounded corners, in place of the plain wheel face.
TEST(GuitarInput, TheLowestNoteWheelDrawsItsOwnBackgroundLighterThanThePanel)
{
    Guitar g;
    SecretTexture* texture = g.host.api.NewTexture(SecretTexture::kDrawnTexture);
    ASSERT_NE(texture, nullptr);
    texture->GetLayer(kColourLayer).SetColour(0xFFFF0000u); // cleared first
    texture->GetLayer(kColourLayer).FillRect(0, 0, 1, 1, 0);
    HostSettings skin;
    skin.styleLevels[2] = 0.2f;
    g.module.lowestNoteSelector.DrawWheel(texture, &skin);
    const juce::Image face = rendertest::RasteriseAlone(texture->GetLayer(kColourLayer), 100, 40, false);
    const juce::Colour centre = face.getPixelAt(50, 20);
    EXPECT_EQ(centre.getAlpha(), 255);
    // 0.25 * 255 is 63.75, hence 64; with the level at 0.4 further down, 0.45 * 255 is 114.75,
    // hence 115.
    EXPECT_NEAR(centre.getRed(), 64, 2) << "the panel's grey 0.2 + 0.05";
    EXPECT_EQ(centre.getRed(), centre.getGreen());
    EXPECT_EQ(centre.getRed(), centre.getBlue());
    EXPECT_LT(face.getPixelAt(0, 0).getAlpha(), 128) << "a rounded corner";

    // The panel's level follows the skin.
    skin.styleLevels[2] = 0.4f;
    g.module.lowestNoteSelector.DrawWheel(texture, &skin);
    EXPECT_NEAR(rendertest::RasteriseAlone(texture->GetLayer(kColourLayer), 100, 40, false).getPixelAt(50, 20).getRed(),
                115, 2);
}

// A click on the lowest-note wheel explains that no lower notes are offered: one notice per
// click, the click left for others; a click beside the wheel shows none.
TEST(GuitarInput, AClickOnTheLowestNoteWheelShowsANoticeAndStaysUnconsumed)
{
    Guitar g;
    test::RecordingViews views;
    // The origin is not zero, so the hit test must work relative to the panel's area: the click at
    // (0.7, 0.64) lands near pixel (240, 306).
    const SpriteEntry area{0, 100.0f, 50.0f, 200.0f, 400.0f};
    const auto click = [&](float fx, float fy) {
        // Each call makes a fresh snapshot, so two calls are two separate clicks and handled
        // starts anew.
        InputSnapshot mouse;
        mouse.x = static_cast<int>(area.x + fx * area.w);
        mouse.y = static_cast<int>(area.y + fy * area.h);
        mouse.clicked = 1;
        g.module.DrawPanel(area, mouse, &views);
        return mouse.handled;
    };
    EXPECT_EQ(click(0.7f, 0.64f), 0);
    EXPECT_EQ(click(0.7f, 0.64f), 0);
    ASSERT_EQ(views.pushed.size(), 2u);
    for (View* v : views.pushed)
    {
        auto* warning = dynamic_cast<WarningView*>(v);
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->FirstText(), "Sorry, this BETA version doesn't go any lower. Check back later!");
    }
    // One click misses the wheel to the right and one below it, so the count must stay at two.
    click(0.95f, 0.64f);
    click(0.7f, 0.7f);
    EXPECT_EQ(views.pushed.size(), 2u);
}

// An input above -6 dB turns the gain knob (and what follows it) red; -8 dB leaves the colour.
TEST(GuitarInput, ALoudInputTurnsTheGainKnobRed)
{
    const auto redSprites = [](float level) {
        Guitar g;
        test::RecordingViews views;
        g.module.inputLevel.store(level);
        InputSnapshot mouse;
        // Sprites already in the list are dropped so that the count covers this one DrawPanel
        // call.
        g.module.api.ClearSprites();
        g.module.DrawPanel(SpriteEntry{0, 0.0f, 0.0f, 200.0f, 400.0f}, mouse, &views);
        int red = 0;
        for (const SpriteEntry& s : g.module.api.GetSprites())
            red += s.colour == 0xff4040d0u ? 1 : 0;
        return red;
    };
    // As amplitudes, 0.6 is about -4.4 dB and 0.4 about -8 dB, one on each side of the -6 dB
    // limit, which is near 0.5.
    EXPECT_GT(redSprites(0.6f), 0);
    EXPECT_EQ(redSprites(0.4f), 0);
}

TEST(GuitarInput, TheModeSurvivesSaveAndLoad)
{
    Guitar g;
    g.host.main.grid.GetEditRow(test::kTrackerHost)[Virelo2Module::kModeSlot].StoreValue(0.5f);
    ByteBuffer buffer;
    StateTextOutput out{&buffer};
    ASSERT_TRUE(g.module.SaveState(out, nullptr));
    const std::string text = RenderStateText(buffer);
    EXPECT_NE(text.find("mode : 0.50"), std::string::npos) << text;

    struct Case
    {
        std::string entries;
        float mode;
    };
    // Numbers out of range are clamped on loading, so 7 becomes 1 and -2 becomes 0. A loaded -2
    // thus ends up monophonic, although ModeOf would treat a raw negative value as expressive. In
    // the malformed case neither the nested 0.3 nor the 0.2 of the other entry may be taken for
    // the mode.
    const std::vector<Case> cases = {
        {"mode : 0.50", 0.5f},
        {"mode : 7", 1.0f},
        {"mode : -2", 0.0f},
        {"mode : { x : 0.3 }\nother : 0.2", 1.0f}, // malformed: skipped
        {"", 1.0f},                                // an old patch: EXPRESSIVE
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entries);
        test::ModuleHost host;
        const auto tree = ParseNotationText("state : {\n" + c.entries + "\n}");
        LoadData state;
        // The state holds a plain pointer into the parsed tree, so tree has to stay in scope while
        // the processor is constructed. The empty case passes null, as for a patch with no saved
        // state.
        state.stateTree = c.entries.empty() ? nullptr : tree.get();
        Virelo2Processor processor(host.api, test::kTrackerHost, state);
        EXPECT_EQ(processor.GetName(), "Virelo 3");
        const ParameterSlot* r = host.main.grid.GetEditRow(test::kTrackerHost);
        EXPECT_EQ(ParameterSlot::Evaluate(&r[Virelo2Module::kModeSlot], 0.0f), c.mode);
    }
}

} // namespace
} // namespace ambrin
