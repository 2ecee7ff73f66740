// A recorder in the engine: a host transport at 120 BPM, a scripted tracker at host 1 and a
// chain of a Looper the program's factory builds and a module that watches the frame after
// it, run block by block through engine and player at 256- and 128-sample blocks. Two bars of
// notes are recorded, the recording stopped, and every later pass plays them back.

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "modules/control/LooperModule.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/modules/control/EngineHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace ambrin {

using namespace ambrin::test;

namespace {

constexpr int kRate = 44100;
constexpr int kHost = 6;

// The scripted phrase: four notes of a beat each over two bars.
struct ScriptNote
{
    std::int32_t id;
    double onset; // beats from the anchor
    float pitch;
};
constexpr ScriptNote kPhrase[] = {{101, 0.5, 60.0f}, {102, 2.5, 62.0f}, {103, 4.5, 64.3f}, {104, 6.5, 65.0f}};

// A note as the watcher saw it first: the beat of the block and its pitch.
struct Seen
{
    double beat;
    float pitch;
};

void RecordAndPlayBack(int block)
{
    PlayerRig rig;
    EngineAPI api(rig.engine);
    auto table = MakeModuleFactoryTable();
    auto tracker = std::make_shared<FakeTracker>(0);
    tracker->keepSamples = false;
    rig.player->moduleTree.children.emplace_back(rig.Place(1, tracker));
    juce::PluginDescription d;
    d.fileOrIdentifier = "Looper";
    juce::String error;
    std::shared_ptr<Processor2> looper = CreateModule(*table, api, rig.engine, d, LoadData{}, kHost, error);
    ASSERT_NE(looper, nullptr) << error;
    std::map<std::int32_t, Seen> seen; // by note id
    auto watcher = std::make_shared<ambrin::test::ScriptedTestProcessor>("Watcher");
    HostHead head;
    watcher->onFrame = [&](TidewellFrame* frame) {
        for (int i = 0; frame != nullptr && i < frame->noteCount; ++i)
            seen.try_emplace(frame->notes[i].id, Seen{head.ppq, frame->notes[i].pitchRing.Latest()});
        return frame;
    };
    rig.AddChain({rig.Place(kHost, looper), rig.Place(kHost + 1, watcher)});
    api.grid.PublishGrid();
    api.grid.CopyPendingGrid();
    rig.engine.Prepare(kRate, block);
    const auto setRecord = [&](float v) {
        api.grid.GetEditRow(kHost)[LiveTracks::LiveTracksModule::kRecordSlot].StoreValue(v);
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
    };

    SignalValue input(block);
    input.ToMono();
    const double beatsPerBlock = block * 2.0 / kRate;
    const auto run = [&](double untilBeat, bool script) {
        while (head.ppq < untilBeat)
        {
            std::vector<Recognised> sounding;
            if (script)
                for (const ScriptNote& n : kPhrase)
                    if (head.ppq >= n.onset && head.ppq < n.onset + 1.0)
                        sounding.push_back({n.id, n.pitch});
            WriteRecognisedFrame(tracker->frame, sounding);
            StereoBlock output{};
            output.count = block;
            input.count = block;
            rig.engine.ProcessBlock(&input, &output, -1, {}, &head, -1);
            head.ppq += beatsPerBlock;
        }
    };
    setRecord(1.0f);
    run(8.0, true); // two bars from the anchor at beat 0
    setRecord(0.0f);
    run(8.0 + 4 * beatsPerBlock, false);
    auto* module = static_cast<LooperModule*>(dynamic_cast<ModuleHostProcessor*>(looper.get())->module);
    ASSERT_EQ(module->TrackCount(), 4);
    const double framesPerBeat = LiveTracks::LiveTracksModule::FramesPerBeat(120.0, kRate);
    EXPECT_EQ(module->length, static_cast<std::int32_t>(std::floor(8 * framesPerBeat + 0.5)));

    // Three more passes, each onset due where the recorded note was first seen, less the 4 frames
    // a track starts before it was heard (the tracker's delay), within one frame: playback steps
    // once a frame, at 128-sample blocks in every other block.
    const double frameBeats = 1.0 / framesPerBeat;
    const double early = 4.0 * frameBeats;
    run(32.0, false);
    std::set<std::int32_t> playedIds;
    for (int pass = 1; pass <= 3; ++pass)
        for (const ScriptNote& n : kPhrase)
        {
            SCOPED_TRACE(testing::Message() << "block " << block << ", pass " << pass << ", note " << n.id);
            ASSERT_EQ(seen.count(n.id), 1u);
            const double due = 8.0 * pass + seen.at(n.id).beat - early;
            const Seen* found = nullptr;
            std::int32_t foundId = 0;
            for (const auto& [id, s] : seen)
                if (std::fabs(s.beat - due) <= frameBeats && std::fabs(s.pitch - n.pitch) <= 0.01f)
                    found = &s, foundId = id;
            ASSERT_NE(found, nullptr);
            EXPECT_NE(foundId, n.id);
            EXPECT_TRUE(playedIds.insert(foundId).second) << "a new id every pass";
        }
}

TEST(RecorderEndToEnd, TwoBarsRecordedInTheEnginePlayBackOnEveryPassAtTheSameBeatsWithNewIds)
{
    for (const int block : {256, 128})
        RecordAndPlayBack(block);
}

} // namespace

} // namespace ambrin
