/*
 * Drives the six-string tracker module with synthetic multi-channel blocks and checks the merged
 * note frame, the panel state and the saved knobs. A shared fixture builds a host, puts the module
 * on its tracker place, prepares it, and then copies 256-sample slices of test planes into one
 * reused signal value for each call. Audio calls leave results in atomics such as the input level
 * and the input-seen flag, and the panel test draws after them to see their effect. Two tests
 * leave audio aside and cover knob and name drawing, and saving and loading of the knob values.
 */
#include "trackers/HexGuitarModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "render/SecretTexture.h"
#include "tests/render/CommandTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/PluckedStrings.h"
#include "trackers/DFTModule.h"
#include "trackers/StringTrackerModules.h"
#include "ui/core/InputSnapshot.h"
#include "ui/core/KeyPress.h"
#include "ui/views/RenderLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ambrin {
namespace {

using test::kTrackerHost;

// A view stack that records the views panels ask for.
class RecordingViews : public RenderLoop
{
public:
    // The comma makes this two statements: a null view adds to requests but not to pushed, so a
    // push of nothing can still be counted.
    void RequestPush(View* view) override { pushed += view == nullptr ? 0 : 1, requests++; }
    View* CreateView(std::int32_t type, std::int32_t index) override
    {
        // The pair is stored before null is returned, so a test can see which page was asked for
        // without a real view being built.
        created.push_back({type, index});
        return nullptr;
    }
    std::vector<std::pair<int, int>> created;
    int pushed = 0;
    int requests = 0;
};

// The module on the tracker place of a host, prepared, fed kind-4 values.
struct Hex
{
    explicit Hex(int rate = 44100)
    {
        host.PublishToAudio();
        module.Prepare(0, rate, 256);
    }

    // Planes 0..7 from `planes` (missing ones silent), samples [offset, offset + 256).
    TidewellFrame* Process(const std::vector<std::vector<float>>& planes, std::size_t offset, int count = 256)
    {
        // The same value is reused for each call, so what the last call left has to go before the
        // new count and block are set.
        value.Clear();
        value.count = count;
        MultiChannelBlock* b = value.MakeMultiChannel();
        // Planes past the eighth are ignored and samples past a plane's end become 0. All 256
        // samples are written whatever count says, so a count of 300 changes only the length the
        // module is told, not the data.
        for (std::size_t p = 0; p < planes.size() && p < 8; ++p)
            for (int i = 0; i < 256; ++i)
                b->Channel(int(p))[i] =
                    offset + std::size_t(i) < planes[p].size() ? planes[p][offset + std::size_t(i)] : 0.0f;
        return module.ProcessAudio(&value, &playerFrame);
    }

    // Members are built in this order and destroyed in reverse. The module is constructed from
    // host.api, so host must stay declared before it.
    test::ModuleHost host{17};
    HexGuitarModule module{host.api};
    SignalValue value;
    TidewellFrame playerFrame;
};

TEST(HexGuitarModule, ConstructionAndPrepare)
{
    Hex h(48000);
    EXPECT_EQ(h.module.kind, 8);
    EXPECT_EQ(h.module.lowestNote.load(), 40);
    EXPECT_EQ(h.module.highestNote.load(), 104);
    EXPECT_EQ(h.module.selectedLowestNote, 40);
    EXPECT_EQ(h.module.rate, 48000);
    EXPECT_EQ(h.host.main.GetNoteRange().low, 40);
    EXPECT_EQ(h.host.main.GetNoteRange().high, 104);
    // Slot 2 is the input gain knob; its default of 0.5 is the middle position, which GainKnobDb
    // turns into 0 dB.
    EXPECT_EQ(ParameterSlot::Evaluate(&h.host.main.grid.GetEditRow(kTrackerHost)[2], 0.0f), 0.5f);
    for (int k = 0; k < kHexStrings; ++k)
    {
        ASSERT_NE(h.module.stringTrackers[k], nullptr);
        // Each tracker must read the front end of its own string, while all six point at the
        // module's single lowestNote, so one change of that value reaches every string.
        EXPECT_EQ(h.module.stringTrackers[k]->dft, h.module.stringFrontEnds[k].get());
        EXPECT_EQ(h.module.stringTrackers[k]->lowestNote, &h.module.lowestNote);
        EXPECT_EQ(h.module.stringTrackers[k]->sampleRate, 48000.0);
        EXPECT_EQ(h.module.stringFrontEnds[k]->rate, 48000.0);
    }
    // Prepare keeps the trackers (reset in place).
    const FinalTracker2Module* first = h.module.stringTrackers[0].get();
    // The second call uses another rate on purpose: even then the tracker object must keep its
    // address, because anything holding a pointer to it would otherwise dangle.
    h.module.Prepare(0, 44100, 256);
    EXPECT_EQ(h.module.stringTrackers[0].get(), first);
}

TEST(HexGuitarModule, OtherInputGivesNullAndTheNotice)
{
    Hex h;
    RecordingViews views;
    SpriteEntry area;
    area.w = 200;
    area.h = 400;
    InputSnapshot mouse;
    KeyPressList keys;
    // The notice is recognised by its texture among the host's sprites. Sprites pile up between
    // draws, so ClearSprites has to run before a panel is drawn for this check.
    const auto noticeShown = [&] {
        for (const SpriteEntry& s : h.host.api.GetSprites())
            if (s.texture == h.module.noticeTexture)
                return true;
        return false;
    };
    // noticeShown compares pointers, so with a null notice texture any sprite without a texture
    // would count as the notice.
    ASSERT_NE(h.module.noticeTexture, nullptr);

    // Multi-channel input first: no notice.
    ASSERT_NE(h.Process({}, 0), nullptr);
    EXPECT_TRUE(h.module.hexInputSeen.load());
    h.host.api.ClearSprites();
    h.module.RenderPanel(area, mouse, keys, &views);
    EXPECT_FALSE(noticeShown());

    // 300 samples: null, nothing changes.
    EXPECT_EQ(h.Process({}, 0, 300), nullptr);
    // A block of the wrong length is refused without touching the flag, unlike the mono and stereo
    // blocks below, which clear it.
    EXPECT_TRUE(h.module.hexInputSeen.load());

    // The mono pass takes the flag from true to false; the stereo pass then must keep it false.
    for (const bool stereo : {false, true})
    {
        h.value.Clear();
        h.value.count = 256;
        if (stereo)
            h.value.ToStereo();
        else
            h.value.ToMono();
        EXPECT_EQ(h.module.ProcessAudio(&h.value, &h.playerFrame), nullptr);
        EXPECT_FALSE(h.module.hexInputSeen.load());
    }
    h.host.api.ClearSprites();
    h.module.RenderPanel(area, mouse, keys, &views);
    EXPECT_TRUE(noticeShown());
    // No click has been set yet, so drawing the notice alone must not ask for a page.
    EXPECT_TRUE(views.created.empty());

    // A click inside the notice (x 20..180, y 96..128) asks for the audio devices page.
    mouse.clicked = 1;
    mouse.x = 100;
    mouse.y = 100;
    h.module.RenderPanel(area, mouse, keys, &views);
    ASSERT_EQ(views.created.size(), 1u);
    // The page is requested as type 5 with the tracker's own host index. The push request still
    // arrives although CreateView returned null, which is why requests is checked and not pushed.
    EXPECT_EQ(views.created[0], (std::pair<int, int>{5, kTrackerHost}));
    EXPECT_EQ(views.requests, 1);
    // clicked is still 1, so only the position differs from the call before: y 140 lies below the
    // notice's lower edge at 128, and the count of created views stays at one.
    mouse.y = 140; // outside
    h.module.RenderPanel(area, mouse, keys, &views);
    EXPECT_EQ(views.created.size(), 1u);
}

TEST(HexGuitarModule, SixPluckedStringsGiveSixMergedNotesInStringOrder)
{
    for (const int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        Hex h(rate);
        // The second number is the note played on each string: 40, 45, 50, 55, 59 and 64 are the
        // open strings of a guitar in standard tuning, E2 to E4.
        const std::vector<signals::Pluck> plucks = {{0, 40, 0.05}, {1, 45, 0.05}, {2, 50, 0.05},
                                                    {3, 55, 0.05}, {4, 59, 0.05}, {5, 64, 0.05}};
        signals::PluckedStrings strings = signals::RenderPlucks(plucks, rate, 1.0);
        // Loud noise on planes 6 and 7 changes nothing.
        strings.channels.resize(8);
        // Both extra planes get the length of plane 0 and a sine of amplitude 0.5 that advances
        // 0.37 radians per sample, about 2597 Hz at 44100. If they reached a tracker or the merge,
        // the count of six would be at risk.
        strings.channels[6] = strings.channels[7] = std::vector<float>(strings.channels[0].size(), 0.0f);
        for (std::size_t i = 0; i < strings.channels[6].size(); ++i)
            strings.channels[6][i] = strings.channels[7][i] = float(0.5 * std::sin(double(i) * 0.37));
        TidewellFrame* out = nullptr;
        // Whole blocks within the first half second are fed: 22050 / 256 gives 86 blocks at 44100,
        // and 24000 / 256 gives 93 at 48000. Only the frame of the last block is kept for the
        // checks.
        for (std::size_t offset = 0; offset + 256 <= std::size_t(0.5 * rate); offset += 256)
            out = h.Process(strings.channels, offset);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->noteCount, 6);
        // Each string's note under its tracker's id (strings confirmed in the same frame
        // enter in string order; low strings take a frame or two longer).
        for (int k = 0; k < 6; ++k)
        {
            const TidewellFrame& string = h.module.stringTrackers[k]->frame;
            ASSERT_EQ(string.noteCount, 1) << k;
            const NoteRecord* merged = nullptr;
            // The lookup goes by id and not by position, since a string confirmed a frame later
            // sits behind strings confirmed earlier.
            for (int i = 0; i < out->noteCount; ++i)
                if (out->notes[i].id == string.notes[0].id)
                    merged = &out->notes[i];
            ASSERT_NE(merged, nullptr) << k;
            EXPECT_EQ(merged->note, plucks[std::size_t(k)].note) << k;
            EXPECT_GE(merged->levelRing.Latest(), 1.0f);
            // The pointer difference is the note's place in the merged frame. The panel pitches
            // follow that place, not the string number k.
            EXPECT_EQ(h.module.panelPitches[merged - out->notes].load(), merged->pitchRing.Latest());
        }
        EXPECT_EQ(h.module.panelNoteCount.load(), 6);
        EXPECT_GT(h.module.inputLevel.load(), 0.0f);
        // One block lasts 256 / 44100 * 1000, about 5.805 ms, or about 5.333 ms at 48000, so the
        // frame time must follow the prepared rate.
        EXPECT_EQ(out->frameMs, float(256.0 / rate * 1000.0));
        EXPECT_EQ(out->sourceFlags, 2);
        EXPECT_EQ(out->lowestNote, 40);
        // The frame carries an upper bound of 88, a separate value from the module's highestNote,
        // which starts at 104.
        EXPECT_EQ(out->highestNote, 88);
    }
}

TEST(HexGuitarModule, NonFiniteSamplesGiveFiniteFrames)
{
    Hex h;
    // 256 * 20 samples are 20 full blocks, about 116 ms at 44100, so bad samples keep arriving
    // while the trackers already hold state from earlier blocks.
    std::vector<std::vector<float>> planes(6, std::vector<float>(256 * 20, 0.0f));
    for (std::size_t i = 0; i < planes[0].size(); ++i)
    {
        planes[0][i] = float(0.3 * std::sin(double(i) * 2.0 * 3.14159265 * 110.0 / 44100.0));
        // Index 0 is divisible by both 7 and 5, so strings 1 and 2 begin with a bad sample in the
        // very first block. String 0 is a plain 110 Hz sine beside them.
        planes[1][i] = i % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.1f;
        planes[2][i] = i % 5 == 0 ? std::numeric_limits<float>::infinity() : -0.1f;
    }
    for (std::size_t offset = 0; offset + 256 <= planes[0].size(); offset += 256)
    {
        const TidewellFrame* out = h.Process(planes, offset);
        ASSERT_NE(out, nullptr);
        // This is checked after every block because a NaN that got into a running sum would stay
        // there, as arithmetic on NaN gives NaN again.
        EXPECT_TRUE(std::isfinite(h.module.inputLevel.load()));
        for (int i = 0; i < out->noteCount; ++i)
        {
            EXPECT_TRUE(std::isfinite(out->notes[i].pitchRing.Latest()));
            EXPECT_TRUE(std::isfinite(out->notes[i].levelRing.Latest()));
        }
    }
}

TEST(HexGuitarModule, KnobTextsWheelAndNamePlate)
{
    for (const auto& [v, db] : std::vector<std::pair<float, int>>{
             {0.25f, -10}, {0.5f, 0}, {1.0f, 20}, {0.2625f, -9}, {0.0f, -20}, {2.0f, 20}})
        EXPECT_EQ(HexGuitarModule::GainKnobDb(v), db) << v;

    Hex h;
    auto& wheel = h.module.lowestNoteSelector;
    // One item per note from 40 to 104 makes 65, so item i stands for note 40 + i. Item 15 is note
    // 55, G3, and from note 56 on the items show a dash.
    EXPECT_EQ(wheel.GetItemCount(), 65);
    EXPECT_EQ(wheel.GetItemName(0), "E2");
    EXPECT_EQ(wheel.GetItemName(15), "G3");
    for (int i = 16; i < 65; ++i)
        EXPECT_EQ(wheel.GetItemName(i), "-") << i;
    // The octave is note / 12 - 1 in whole numbers: 24 gives C1 and 23 gives B0. Note 23 has a
    // name and 22 does not.
    EXPECT_EQ(HexGuitarModule::NoteName(23), "B0");
    EXPECT_EQ(HexGuitarModule::NoteName(24), "C1");
    EXPECT_EQ(HexGuitarModule::NoteName(22), "-");
    wheel.Select(3);
    // Item 3 is note 40 + 3, so the selection has to write 43, not the item index.
    EXPECT_EQ(h.module.selectedLowestNote, 43);
    EXPECT_EQ(wheel.GetCurrent(), 3);

    SecretTexture* face = h.module.slotTextures[2];
    ASSERT_NE(face, nullptr);
    h.host.main.grid.GetEditRow(kTrackerHost)[2].StoreValue(0.25f);
    h.module.DrawSlot(2, face, true); // the value text shows on the highlighted face
    const auto texts = test::TextsOf(*face);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "-10dB"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "INPUT GAIN"), texts.end());
    h.module.DrawSlot(0, h.module.slotTextures[0], false);
    const auto gate = test::TextsOf(*h.module.slotTextures[0]);
    EXPECT_NE(std::find(gate.begin(), gate.end(), "NOISE GATE"), gate.end());

    // Slot 1 is a blank face; the framed styles draw a socket.
    SecretTexture* blank = h.module.slotTextures[1];
    ASSERT_NE(blank, nullptr);
    // Slot 1 has no label or value to draw, so even the highlighted state must leave the texture
    // empty.
    h.module.DrawSlot(1, blank, true);
    EXPECT_TRUE(blank->IsEmpty());
    blank->DrawSlotFace(' ', false, false, ToSkinRecord(HostSettings{}));
    EXPECT_FALSE(blank->IsEmpty());
    // The texture held a socket from the call above and is empty after this one, so drawing a face
    // replaces the earlier drawing instead of adding to it.
    blank->DrawSlotFace('R', false, false, ToSkinRecord(HostSettings{}));
    EXPECT_TRUE(blank->IsEmpty());

    h.module.DrawNamePlate("Virelo HEX");
    const auto plate = test::TextsOf(*h.module.namePlateTexture);
    // The search compares whole strings, so the two spaces in the text matter.
    EXPECT_NE(std::find(plate.begin(), plate.end(), "BY  QUENBY"), plate.end());
}

TEST(HexGuitarModule, KnobsSurviveSaveAndLoad)
{
    Hex h;
    ParameterSlot* row = h.host.main.grid.GetEditRow(kTrackerHost);
    row[0].StoreValue(0.25f);
    row[2].StoreValue(0.75f);
    ByteBuffer buffer;
    StateTextOutput out{&buffer};
    ASSERT_TRUE(h.module.SaveState(out, nullptr));
    const std::string text = RenderStateText(buffer);
    EXPECT_NE(text.find("noise gate : 0.25"), std::string::npos) << text;
    EXPECT_NE(text.find("input gain : 0.75"), std::string::npos) << text;

    struct Case
    {
        std::string entries;
        // Slot values lie in 0..1, so -1 is free to mean the default. Only gate uses it; the gain
        // default is written out as 0.5.
        float gate, gain; // -1: the slot's default
    };
    const std::vector<Case> cases = {
        {"noise gate : 0.25\ninput gain : 0.75", 0.25f, 0.75f},
        {"noise gate : 7\ninput gain : -3", 1.0f, 0.0f},                    // held to 0..1
        {"noise gate : { x : 0.3 }\ninput gain\nother : 0.9", -1.0f, 0.5f}, // malformed: skipped
        {"", -1.0f, 0.5f},                                                  // an old patch: defaults
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entries);
        test::ModuleHost host;
        const auto tree = ParseNotationText("state : {\n" + c.entries + "\n}");
        LoadData state;
        // The state gets a plain pointer, so tree has to outlive the processor's construction.
        // With no entries the pointer is null, which is the case of a patch that saved nothing.
        state.stateTree = c.entries.empty() ? nullptr : tree.get();
        HexGuitarProcessor processor(host.api, kTrackerHost, state);
        EXPECT_EQ(processor.GetName(), "Virelo HEX");
        const ParameterSlot* r = host.main.grid.GetEditRow(kTrackerHost);
        test::ModuleHost fresh;
        // The default gate value is read from a second host on which no processor was built, so
        // this test does not depend on its number.
        const float gateDefault = ParameterSlot::Evaluate(&fresh.main.grid.GetEditRow(kTrackerHost)[0], 0.0f);
        EXPECT_EQ(ParameterSlot::Evaluate(&r[0], 0.0f), c.gate < 0.0f ? gateDefault : c.gate);
        EXPECT_EQ(ParameterSlot::Evaluate(&r[2], 0.0f), c.gain);
    }
}

TEST(HexGuitarModule, ProcessingAllocatesNothing)
{
    Hex h;
    const signals::PluckedStrings strings =
        signals::RenderPlucks({{0, 40, 0.0}, {2, 50, 0.02}, {5, 64, 0.04}}, 44100, 0.5);
    // Ten blocks run before the counter exists, so memory taken on first use is not counted.
    for (std::size_t offset = 0; offset < 256 * 10; offset += 256)
        h.Process(strings.channels, offset);
    // From here on everything counts: 30 blocks of processing, refilling the reused signal value,
    // and a Prepare at a new rate, which therefore has to reset its buffers in place.
    test::AllocationCounter counter;
    for (std::size_t offset = 256 * 10; offset < 256 * 40; offset += 256)
        h.Process(strings.channels, offset);
    h.module.Prepare(0, 48000, 256);
    h.Process(strings.channels, 0);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
