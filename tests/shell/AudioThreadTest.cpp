// What the plug-in's audio thread does while patches are stepped, the block size changes and
// patches reload: every heap call inside the block is counted, through the real plug-in with
// its fixed modules and the edition's small patch. Program and controller changes enter at the
// engine's block, as the player receives them.
#include "engine/core/ControllerChange.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "shell/InterfaceCommands.h"
#include "tests/shell/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ambrin {

using namespace shelltest;

namespace {

class AudioThreadTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        if (!ambrin::test::AllocationCounter::countingEnabled())
            GTEST_SKIP() << "allocation counting is off in this build";
        p = MakeProcessor();
        Prepare(*p, 2, 2, 256);
        ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
        ASSERT_EQ(p->Interface().currentPatch.path, "AMBRIN MINI");
        buffers.emplace_back(2, 128);
        buffers.emplace_back(2, 256);
        for (auto& b : buffers)
            b.clear();
        midi.ensureSize(4096);
        for (int i = 0; i < 20; ++i) // the first blocks set the patch's processors up
            Run(256);
        signal.ToMono();
        output.count = 256;
        RunEngine(-1, {{1, 0}}); // the player's copy of the controller list has its room
        TakeConsole(p->Interface());
    }

    // One block of the size with the messages; returns the heap calls inside processBlock.
    std::int64_t Run(int size, const std::vector<juce::MidiMessage>& messages = {})
    {
        midi.clear();
        for (const juce::MidiMessage& m : messages)
            midi.addEvent(m, 0);
        juce::AudioBuffer<float>& buffer = buffers[size == 128 ? 0 : 1];
        const ambrin::test::AllocationCounter counter;
        p->processBlock(buffer, midi);
        return counter.count();
    }

    // One engine block with the host's program change and controller changes, as the player
    // receives them; returns the heap calls inside.
    std::int64_t RunEngine(int programChange, const ControllerChangeList& changes)
    {
        TidewellEngine& engine = *p->Interface().engine;
        const ambrin::test::AllocationCounter counter;
        engine.ProcessBlock(&signal, &output, programChange, changes, nullptr, -1, -1, -1);
        return counter.count();
    }

    std::vector<std::string> LoadLines()
    {
        std::vector<std::string> loads;
        for (const std::string& line : ConsoleLines(p->Interface()))
            if (line.rfind("Loading Patch: ", 0) == 0)
                loads.push_back(line);
        return loads;
    }

    std::unique_ptr<Vl2AudioProcessor> p;
    std::vector<juce::AudioBuffer<float>> buffers;
    juce::MidiBuffer midi;
    SignalValue signal{256};
    StereoBlock output{};
};

TEST_F(AudioThreadTest, PatchStepsByControllerAndProgramChangeAreQueuedWithoutAllocating)
{
    const ControllerChangeList none, press{{15, 127}}, release{{15, 0}};
    std::int64_t allocations = 0;
    allocations += RunEngine(3, none);
    allocations += RunEngine(-1, none);
    allocations += RunEngine(-1, press); // next patch: pressed
    allocations += RunEngine(-1, none);
    allocations += RunEngine(-1, release); // released: the step
    allocations += RunEngine(0, none);
    allocations += RunEngine(-1, none);
    EXPECT_EQ(allocations, 0);

    // Built and run on the message thread, in the order asked, each once.
    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    EXPECT_EQ(LoadLines(), (std::vector<std::string>{"Loading Patch: 3", "Loading Patch: +1", "Loading Patch: 0"}));
}

TEST_F(AudioThreadTest, BlockSizeChangesAndANewMaximumPrepareNothingOnTheAudioThread)
{
    std::int64_t allocations = 0;
    for (int i = 0; i < 8; ++i)
        allocations += Run(i % 2 == 0 ? 128 : 256);
    p->prepareToPlay(48000.0, 512); // a larger announced maximum: the processors are prepared again
    for (int i = 0; i < 8; ++i)
        allocations += Run(i % 3 == 0 ? 256 : 128);
    EXPECT_EQ(allocations, 0);
}

TEST_F(AudioThreadTest, APatchReloadWhileAudioRunsAllocatesNothingOnTheAudioThread)
{
    // The new patch's tracker runs its first block (and is prepared) on the audio thread.
    VireloInterface& vi = p->Interface();
    vi.Queue(std::make_unique<VireloInterface::LoadPatchCommand>("AMBRIN MINI"));
    std::int64_t allocations = 0;
    int blocks = 0;
    const int serial = vi.currentPatch.serial;
    ASSERT_TRUE(TickUntil(vi, [&] {
        allocations += Run(++blocks % 2 == 0 ? 128 : 256);
        return vi.IsIdle() && vi.currentPatch.serial != serial;
    }));
    for (int i = 0; i < 20; ++i)
        allocations += Run(256);
    EXPECT_EQ(allocations, 0) << "over " << blocks + 20 << " blocks";
}

} // namespace

} // namespace ambrin
