/*
 * Checks that each input processor hosts the right tracker module and passes its settings and
 * audio on to it. Construction fixes the name, note range and grid defaults; SetSampleRate then
 * prepares the module's front end and final tracker and publishes a note range. After that,
 * ProcessAudio takes 256-sample blocks and returns a frame of notes.
 */
#include "trackers/InputModules.h"

#include "tests/trackers/TrackerFixtures.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "trackers/DFTModule.h"
#include "trackers/FinalTracker3Module.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ambrin {
namespace {

using test::kTrackerHost;

TEST(InputModules, ProcessorsHostTheirModuleWithItsRangeAndTrackerCode)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<ModuleHostProcessor>(ModuleAPI&, int)> make;
        // The note range right after construction, and the code the final tracker is prepared with
        // once the sample rate is set.
        int lowest, highest, code;
    };
    const Case cases[] = {
        {"Dunmere 2", [](ModuleAPI& p, int h) { return std::make_unique<Dunmere2Processor>(p, h); }, 28, 76, 20},
        {"Ambrin", [](ModuleAPI& p, int h) { return std::make_unique<Sorrel1Processor>(p, h); }, 36, 100, 30},
        {"Halvard", [](ModuleAPI& p, int h) { return std::make_unique<HalvardProcessor>(p, h); }, 36, 100, 30},
    };
    for (const Case& c : cases)
    {
        test::FakeMainAPI main;
        const auto processor = c.make(main, kTrackerHost);
        EXPECT_EQ(processor->GetName(), juce::String(c.name));
        EXPECT_EQ(processor->GetModuleKind(), 8) << c.name;
        EXPECT_EQ(processor->api.GetHostIndex(), kTrackerHost);
        auto* module = dynamic_cast<BaseTrackerModule*>(processor->module);
        ASSERT_NE(module, nullptr) << c.name;
        // Compared by address: module and processor must share one API object, not hold equal
        // copies.
        EXPECT_EQ(&module->api, &processor->api);
        EXPECT_EQ(module->lowestNote.load(), c.lowest) << c.name;
        EXPECT_EQ(module->highestNote.load(), c.highest) << c.name;
        // The slot defaults land in the processor's row of the grid.
        EXPECT_EQ(main.grid.GetEditRow(kTrackerHost)[8].a, 0.5f);

        main.skin.lowNote = main.skin.highNote = 0;
        processor->SetSampleRate(48000, 256);
        // The published range is 38 to 102 for each processor, although the modules' own ranges
        // differ.
        EXPECT_EQ(main.GetNoteRange().low, 38) << c.name;
        EXPECT_EQ(main.GetNoteRange().high, 102);
        EXPECT_EQ(module->finalTracker3->preparedCode, c.code) << c.name;
        EXPECT_EQ(module->finalTracker3->sampleRate, 48000.0);
        EXPECT_EQ(module->frontEnd->rate, 48000.0);
    }
}

TEST(InputModules, WheelOfAnAmbrinModuleWidensItsRange)
{
    test::FakeMainAPI main;
    Sorrel1Processor processor(main, kTrackerHost);
    auto& module = dynamic_cast<BaseTrackerModule&>(*processor.module);
    // Moves the range from 36-100 to 28-83, so the upper end comes down along with the lower one.
    module.lowestNoteSelector.Select(0); // "E1 BASS"
    EXPECT_EQ(module.lowestNote.load(), 28);
    EXPECT_EQ(module.highestNote.load(), 83);
}

TEST(InputModules, ProcessorRunsTheModuleOnEachFrame)
{
    test::FakeMainAPI main;
    Sorrel1Processor processor(main, kTrackerHost);
    main.grid.PublishGrid();
    main.grid.CopyPendingGrid();
    processor.SetSampleRate(44100, 256);
    // 0.1 s at 44100 Hz is 4410 samples, enough for the eight blocks of 256 (2048 samples) read
    // below.
    const auto tone = test::Sawtooth(440.0, 0.1, 44100, -12.0);
    SignalValue value;
    TidewellFrame playerFrame;
    TidewellFrame* out = nullptr;
    for (int f = 0; f < 8; ++f)
    {
        test::FillMono(value, tone.data() + 256 * f);
        out = processor.ProcessAudio(&value, &playerFrame);
        ASSERT_NE(out, nullptr);
    }
    ASSERT_EQ(out->noteCount, 1);
    EXPECT_EQ(out->notes[0].note, 69);
    // Half a block: the processor returns null instead of a frame, even though it was tracking a
    // note just before.
    test::FillMono(value, tone.data(), 128);
    EXPECT_EQ(processor.ProcessAudio(&value, &playerFrame), nullptr);
}

} // namespace
} // namespace ambrin
