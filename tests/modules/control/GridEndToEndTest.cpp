// The step-grid modules in the engine: a host transport at 120 BPM, a scripted tracker at host
// 1 and a chain of a grid module the program's factory builds and a module that watches the
// frame after it, run block by block through engine and player at 256- and 128-sample blocks.

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "modules/control/SequencerModule.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/modules/control/EngineHost.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

constexpr int kRate = 44100;
constexpr int kHost = 6;

// A note as the watcher saw it first: the beats at the start and end of its block, and its note.
struct Seen
{
    double from, to;
    int note;
};

// The grid module named, fed the tracker's notes of `held(beat)`, run for `beats`; what the
// watcher saw after it, by note id, and the module.
struct GridRun
{
    GridRun(const char* name, int block_) : block(block_)
    {
        tracker->keepSamples = false;
        rig.player->moduleTree.children.emplace_back(rig.Place(1, tracker));
        juce::PluginDescription d;
        d.fileOrIdentifier = name;
        juce::String error;
        module = CreateModule(*table, api, rig.engine, d, LoadData{}, kHost, error);
        EXPECT_NE(module, nullptr) << error;
        watcher->onFrame = [this](TidewellFrame* frame) {
            for (int i = 0; frame != nullptr && i < frame->noteCount; ++i)
                seen.try_emplace(frame->notes[i].id, Seen{head.ppq, head.ppq + BeatsPerBlock(), frame->notes[i].note});
            return frame;
        };
        rig.AddChain({rig.Place(kHost, module), rig.Place(kHost + 1, watcher)});
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
        rig.engine.Prepare(kRate, block);
    }
    double BeatsPerBlock() const { return block * 2.0 / kRate; }
    template <class Held>
    void Run(double beats, Held held)
    {
        SignalValue input(block);
        input.ToMono();
        while (head.ppq < beats)
        {
            WriteRecognisedFrame(tracker->frame, held(head.ppq));
            StereoBlock output{};
            output.count = block;
            input.count = block;
            rig.engine.ProcessBlock(&input, &output, -1, {}, &head, -1);
            head.ppq += BeatsPerBlock();
        }
    }
    template <class M>
    M* Module()
    {
        return static_cast<M*>(dynamic_cast<ModuleHostProcessor*>(module.get())->module);
    }

    int block;
    PlayerRig rig;
    EngineAPI api{rig.engine};
    std::shared_ptr<ModuleConstructors> table = MakeModuleFactoryTable();
    std::shared_ptr<FakeTracker> tracker = std::make_shared<FakeTracker>(0);
    std::shared_ptr<ambrin::test::ScriptedTestProcessor> watcher =
        std::make_shared<ambrin::test::ScriptedTestProcessor>("Watcher");
    std::shared_ptr<Processor2> module;
    HostHead head;
    std::map<std::int32_t, Seen> seen;
};

class GridEndToEnd : public ::testing::TestWithParam<int>
{};

TEST_P(GridEndToEnd, SequencerNotesStartInTheBlockThatCrossesTheirSixteenth)
{
    GridRun run("Sequencer", GetParam());
    ASSERT_NE(run.module, nullptr);
    auto* sequencer = run.Module<SequencerModule>();
    ASSERT_NE(sequencer, nullptr);
    const std::vector<int> steps = {0, 3, 6, 9, 13};
    for (int s : steps)
        sequencer->editGrid[0][7][static_cast<std::size_t>(s)] = 1;
    sequencer->playGrid = sequencer->editGrid;
    run.Run(4.0, [](double) { return std::vector<Recognised>{}; });

    std::vector<Seen> notes;
    for (const auto& [id, s] : run.seen)
        notes.push_back(s);
    std::sort(notes.begin(), notes.end(), [](const Seen& a, const Seen& b) { return a.from < b.from; });
    ASSERT_EQ(notes.size(), steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k)
    {
        SCOPED_TRACE(steps[k]);
        const double due = steps[k] / 4.0;
        EXPECT_EQ(notes[k].note, notes[0].note);
        // The block whose start has crossed the sixteenth: the module steps on the position
        // the host reports at a block's start.
        EXPECT_GE(notes[k].from, due - 1e-9);
        EXPECT_LT(notes[k].from - run.BeatsPerBlock(), due);
    }
}

TEST_P(GridEndToEnd, ArpeggiatorFollowsTheHeldNotes)
{
    GridRun run("Arpeggiator", GetParam());
    ASSERT_NE(run.module, nullptr);
    // C and E held for two bars from beat 1, then released.
    run.Run(10.0, [](double beat) {
        return beat >= 1.0 && beat < 9.0 ? std::vector<Recognised>{{501, 60.0f}, {502, 64.0f}}
                                         : std::vector<Recognised>{};
    });
    std::set<int> played;
    for (const auto& [id, s] : run.seen)
    {
        played.insert(s.note);
        EXPECT_GE(s.from, 1.0) << "nothing before the notes are held";
        EXPECT_LT(s.from, 9.0) << "nothing after they are released";
    }
    // The arpeggio of the two held notes over its octaves.
    EXPECT_GE(played.size(), 3u);
    for (int n : played)
        EXPECT_TRUE(n == 60 || n == 64 || n == 72 || n == 76 || n == 84 || n == 88) << n;
}

INSTANTIATE_TEST_SUITE_P(Blocks, GridEndToEnd, ::testing::Values(256, 128),
                         [](const auto& test) { return std::to_string(test.param) + "Samples"; });

} // namespace

} // namespace ambrin
