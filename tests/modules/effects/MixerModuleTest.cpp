/*
 * Drives a MixerProcessor at place 26 with constant-level blocks and checks the stereo it leaves,
 * its gain ramps, meters, scope, panel drawing and saved state. Rebuild constructs the processor
 * from optional state text and publishes the grid; a test then changes slots with Set, sends a
 * block with Run and looks at the result or at the module's own fields. Slot values live in the
 * fake API's grid, and a value written to the edit row needs Publish before a block can hear it.
 * Gains move across one block, so a test of a settled level first runs a block and discards it.
 */
#include "modules/effects/MixerModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/processors/ProcessorTable.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "render/CurveSprite.h"
#include "render/DrawCommandBuffer.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/NoteModuleRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

constexpr double kSide = 0.70710678118654752; // a centred pan's share per side

// A main API whose module places can be named, as the player's records are.
class PlacesAPI : public FakeMainAPI
{
public:
    // An unnamed place answers null just like an index outside 0 to 35, so a test that names
    // nothing presents a player without modules. The range test stands first in the && chain,
    // which keeps a bad index from reaching the array.
    ModuleSlotRecord* GetModuleSlotRecord(int index) override
    {
        return index >= 0 && index < 36 && places[static_cast<std::size_t>(index)].name.isNotEmpty()
                   ? &places[static_cast<std::size_t>(index)]
                   : nullptr;
    }
    // The place is not range-checked, so callers must pass 0 to 35. An empty name makes the place
    // absent again for GetModuleSlotRecord.
    void Name(int place, const char* name, std::uint32_t colour = 0xff000000)
    {
        places[static_cast<std::size_t>(place)].name = name;
        places[static_cast<std::size_t>(place)].panelStyle.colour = colour;
    }
    std::array<ModuleSlotRecord, 36> places;
};

// Four chains' blocks of constant levels (left and right alike) as the output stage fills them.
struct ChainLevels
{
    // A and C are fed at full level too, but their faders default to 0, so a default Run sounds
    // like chain B alone. The fourth level has no fader and starts at 0 to stay out of the sums.
    float a = 1.0f, b = 1.0f, c = 1.0f, d = 0.0f;
};

class MixerTest : public ::testing::Test
{
protected:
    static constexpr int kHost = 26;

    MixerTest() { Rebuild(); }
    void Rebuild(const std::string& stateText = {})
    {
        // The old mixer must go first: the assignment below would otherwise construct the new one
        // on the same host while the old one still exists, and the tree it was built from would be
        // freed under it.
        processor.reset();
        // The text is wrapped in a state block to match the form a patch gives it. Without text
        // the tree is null, which is how a mixer with no saved state starts.
        tree = stateText.empty() ? nullptr : ParseNotationText("state : {\n" + stateText + "\n}");
        LoadData data;
        data.stateTree = tree.get();
        processor = std::make_unique<MixerProcessor>(api, kHost, data);
        processor->SetSampleRate(44100, 256);
        Publish();
    }
    Mixer::MixerModule& mixer() { return *static_cast<Mixer::MixerModule*>(processor->module); }
    ParameterSlot* Edit() { return api.grid.GetEditRow(kHost); }
    // Publishing offers the edit rows and copying takes them over for the audio side. Both steps
    // are needed, or ProcessAudio goes on with the values of the previous publish.
    void Publish()
    {
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
    }
    void Set(int slot, float v)
    {
        Edit()[slot].StoreValue(v);
        Publish();
    }
    // One kind-4 block through the processor; the stereo result.
    StereoBlock Run(ChainLevels levels = {}, int n = 256)
    {
        // A fresh signal is built for each call because ProcessAudio turns the four-pair block
        // into stereo, so the same value could not be sent again as it stands.
        SignalValue value(n);
        MultiChannelBlock* m = value.MakeMultiChannel();
        const float each[] = {levels.a, levels.b, levels.c, levels.d};
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                m->pairs[c].left[i] = m->pairs[c].right[i] = each[c];
        processor->ProcessAudio(&value, &frame);
        // A function that returns a value can't use ASSERT, and EXPECT carries on after a failure.
        // The second null check therefore keeps a wrong kind from being dereferenced.
        EXPECT_NE(value.AsStereo(), nullptr);
        return value.AsStereo() != nullptr ? *value.AsStereo() : StereoBlock{};
    }
    std::string Saved()
    {
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        EXPECT_TRUE(processor->SaveState(output, nullptr));
        return RenderStateText(buffer);
    }
    void Paint(InputSnapshot mouse = {})
    {
        processor->Refresh();
        processor->Paint(area, mouse, {}, nullptr);
    }
    // These come from the processor's own api member, which its Paint draws into, not from the
    // fixture's PlacesAPI of the same name.
    const std::vector<SpriteEntry>& Sprites() { return processor->api.GetSprites(); }

    // Members are destroyed from the bottom up, so the mixer goes before the state tree and the
    // API it was constructed with. Keep it declared after both.
    PlacesAPI api;
    std::unique_ptr<NotationNode> tree;
    std::unique_ptr<MixerProcessor> processor;
    TidewellFrame frame;
    SpriteEntry area{0, 100.0f, 50.0f, 300.0f, 700.0f};
};

// With fader and master at 0.7 both squares are 1, so chain B leaves at the centred share of
// 0.7071 a side, while A and C stay silent although they are fed 1.0.
TEST_F(MixerTest, AtTheDefaultsOnlyChainBSoundsAndAFilledFourthBlockIsSummedUnfaded)
{
    EXPECT_EQ(processor->GetName(), "Mixer");
    EXPECT_EQ(mixer().kind, 1);
    EXPECT_EQ(mixer().GetPanelStyle().width, 3.0f);
    const float defaults[] = {0.0f, 0.7f, 0.0f, 0.7f, 0.5f, 0.5f, 0.5f};
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_FLOAT_EQ(Edit()[slot].a, defaults[slot]) << slot;
    // The pans are kind 3 and the faders kind 4; slots 7 to 19, beyond the mixer's own seven, read
    // 4 as well.
    for (int slot = 0; slot < 20; ++slot)
        EXPECT_EQ(api.controlKinds[kHost][slot], slot >= 4 && slot <= 6 ? 3 : 4) << slot;

    const StereoBlock first = Run();
    EXPECT_EQ(first.left[0], 0.0f) << "a new mixer fades in from silence";
    for (int block = 0; block < 3; ++block)
    {
        const StereoBlock y = Run({1.0f, 1.0f, 1.0f, 0.0f});
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_NEAR(y.left[i], kSide, 1e-6) << i;
            ASSERT_NEAR(y.right[i], kSide, 1e-6) << i;
        }
    }
    // The fourth level jumps from 0 to 0.25 between two blocks and counts in full at sample 17
    // already. A ramp on it would give about 0.017 there instead of 0.25.
    const StereoBlock withFourth = Run({1.0f, 1.0f, 1.0f, 0.25f});
    EXPECT_NEAR(withFourth.left[17], kSide + 0.25, 1e-6);
    EXPECT_NEAR(withFourth.right[200], kSide + 0.25, 1e-6);
}

TEST_F(MixerTest, FadersAndPansSetEachSidesGain)
{
    struct Case
    {
        float fader, pan, master;
        double left, right;
    };
    // Fader 1.0 gives (1 / 0.7) squared, about 2.041, which at the centred share makes 1.443 a
    // side. The master obeys the same square: 0.35 is half of 0.7 and so a quarter of the level.
    const double loud = (1.0 / 0.7) * (1.0 / 0.7);
    for (const Case c : {Case{0.7f, 0.5f, 0.7f, kSide, kSide}, Case{0.7f, 0.0f, 0.7f, 1.0, 0.0},
                         Case{0.7f, 1.0f, 0.7f, 0.0, 1.0}, Case{1.0f, 0.5f, 0.7f, loud * kSide, loud * kSide},
                         Case{0.7f, 0.0f, 0.35f, 0.25, 0.0}, Case{0.0f, 0.5f, 0.7f, 0.0, 0.0}})
    {
        SCOPED_TRACE(testing::Message() << c.fader << " " << c.pan << " " << c.master);
        Set(1, c.fader);
        Set(5, c.pan);
        Set(3, c.master);
        // This block takes the ramp from the previous case's gains; the next one is measured at
        // the new ones.
        Run();
        const StereoBlock y = Run({0.0f, 1.0f, 0.0f, 0.0f});
        EXPECT_NEAR(y.left[100], c.left, 1e-5);
        EXPECT_NEAR(y.right[100], c.right, 1e-5);
        EXPECT_NEAR(y.left[0], y.left[255], 1e-6) << "steady within a block";
    }
}

// The ramp starts at the old gain on sample 0 and adds 1/n of the difference per sample. Over 256
// samples from 0 to 1 it passes 0.5 at sample 128 and ends at 255/256, so the target itself is
// first reached by the next block. The second length shows that the slope follows the block and
// not a fixed 256.
TEST_F(MixerTest, AFaderJumpRampsAcrossOneBlockAndTheNextRunsAtTheTarget)
{
    for (const int n : {256, 128})
    {
        SCOPED_TRACE(n);
        Rebuild();
        Set(4, 0.0f); // chain A hard left: its left gain is the fader's gain
        Set(1, 0.0f);
        // Chain B is turned down and C starts at 0, so after this block the gains of all three
        // chains stand at 0 and the ramp below has a known start.
        Run({1.0f, 1.0f, 1.0f, 0.0f}, n);
        Set(0, 0.7f);
        const StereoBlock ramp = Run({1.0f, 0.0f, 0.0f, 0.0f}, n);
        EXPECT_EQ(ramp.left[0], 0.0f);
        EXPECT_NEAR(ramp.left[n / 2], 0.5, 1e-5);
        EXPECT_NEAR(ramp.left[n - 1], (n - 1.0) / n, 1e-5);
        EXPECT_EQ(ramp.right[n - 1], 0.0f);
        const StereoBlock settled = Run({1.0f, 0.0f, 0.0f, 0.0f}, n);
        EXPECT_NEAR(settled.left[0], 1.0, 1e-6);
        EXPECT_NEAR(settled.left[n - 1], 1.0, 1e-6);
    }
}

// Stereo input must come out bit for bit, and a multichannel block of zero samples must keep its
// kind. Neither may push anything into the scope history, or the drawn curve would jump.
TEST_F(MixerTest, OtherKindsAndEmptyBlocksPassUntouched)
{
    Run();
    Run({0.5f, 0.5f, 0.5f, 0.0f});
    // The copy is taken after the second Run so that it holds real signal; comparing an all-zero
    // history would prove little.
    const std::vector<float> history(std::begin(mixer().histories[1]), std::end(mixer().histories[1]));
    SignalValue stereo(256);
    StereoBlock* s = stereo.ToStereo();
    for (int i = 0; i < 256; ++i)
        s->left[i] = s->right[i] = 0.3f + 0.001f * static_cast<float>(i);
    processor->ProcessAudio(&stereo, &frame);
    ASSERT_NE(stereo.AsStereo(), nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(stereo.AsStereo()->left[i], 0.3f + 0.001f * static_cast<float>(i)) << i;

    SignalValue empty(0);
    empty.MakeMultiChannel();
    processor->ProcessAudio(&empty, &frame);
    EXPECT_NE(empty.AsMultiChannel(), nullptr);
    EXPECT_TRUE(std::equal(history.begin(), history.end(), mixer().histories[1]));
    // The history stores left plus right. The last entry belongs to the second Run, where B was
    // fed 0.5: 0.5 x 0.7071 a side, 0.7071 together.
    EXPECT_NEAR(mixer().histories[1][2047], 2 * 0.5 * kSide, 1e-6);
}

// A fader that follows another fader of the same mixer moves against it, so raising A lowers B.
// The law's result is a fader value that still goes through the usual square: at 0.7 it gives
// about 0.484, and (0.484 / 0.7) squared is 0.479.
TEST_F(MixerTest, AFaderCabledFromThisMixerFollowsTheCrossfadeLaw)
{
    struct Law
    {
        float v;
        double gain;
    };
    for (const Law c : {Law{0.0f, 1.3218}, Law{0.7f, 0.4790}, Law{0.81f, 0.0}, Law{1.0f, 0.0}})
    {
        const double shown = MixerCrossfadeLaw(c.v) / 0.7;
        EXPECT_NEAR(shown * shown, c.gain, 1e-4) << c.v;
    }

    Set(0, 0.7f);
    // The source comes first and the target second: slot 0, chain A's fader, now drives slot 1,
    // chain B's. A is fed 0 in the measured block, so the output is B's alone.
    ASSERT_TRUE(api.grid.ConnectSlot(kHost, 0, kHost, 1));
    Publish();
    Run();
    EXPECT_NEAR(Run({0.0f, 1.0f, 0.0f, 0.0f}).left[10], 0.4790 * kSide, 1e-4);
    EXPECT_NEAR(mixer().FaderValue(Edit(), 1), MixerCrossfadeLaw(0.7f), 1e-6) << "the panel shows the same";

    // From another module's slot the value is taken as read.
    api.grid.GetEditRow(12)[3].StoreValue(0.35f);
    // Connecting slot 1 again replaces the cable from slot 0. The 0.35 skips the crossfade law and
    // gives (0.35 / 0.7) squared, a quarter.
    ASSERT_TRUE(api.grid.ConnectSlot(12, 3, kHost, 1));
    Publish();
    Run();
    EXPECT_NEAR(Run({0.0f, 1.0f, 0.0f, 0.0f}).left[10], 0.25 * kSide, 1e-5);
}

TEST_F(MixerTest, TheScopeLocksToTheFirstNotesPeriod)
{
    Run();
    Run();
    EXPECT_EQ(mixer().scopePhase, 0.0f) << "no notes: the phase stands";

    frame.noteCount = 1;
    frame.notes[0] = NoteRecord::Prefilled(1, 45.0f, 0.5f);
    const double period = 44100.0 / 110.0; // 400.9 samples
    double expected = 0.0;
    for (int block = 0; block < 12; ++block)
    {
        Run();
        expected -= 256.0;
        // The test is on the rounded phase, so a value from -0.5 up to 0 counts as sample 0 and
        // gets no further period.
        while (std::floor(expected + 0.5) < 0.0)
            expected += period;
        ASSERT_NEAR(mixer().scopePhase, expected, 1e-3) << block;
    }

    // A pitch without a finite period, or no rate yet, ends the block instead of looping.
    for (const float pitch : {std::nanf(""), -1.0e6f, 1.0e6f})
    {
        frame.notes[0] = NoteRecord::Prefilled(1, pitch, 0.5f);
        Run();
        EXPECT_GE(mixer().scopePhase, 0.0f);
    }
    Rebuild();
    // The rate is cleared after Rebuild, because Rebuild itself sets 44100. A rate of 0 makes the
    // period 0 even for an ordinary pitch.
    mixer().sampleRate = 0;
    frame.notes[0] = NoteRecord::Prefilled(1, 45.0f, 0.5f);
    Run();
    EXPECT_EQ(mixer().scopePhase, 0.0f);
}

TEST_F(MixerTest, MetersReadTheScopePointsAndTheMasterStaysZero)
{
    Set(0, 0.7f);
    // Ten blocks are 2560 samples, enough to push the fade-in past the 2048 history entries and
    // leave the meters a constant signal.
    for (int block = 0; block < 10; ++block)
        Run({0.5f, 0.25f, 0.0f, 1.0f});
    EXPECT_NEAR(mixer().meters[0].load(), 2 * 0.5 * kSide, 1e-5);
    EXPECT_NEAR(mixer().meters[1].load(), 2 * 0.25 * kSide, 1e-5);
    EXPECT_EQ(mixer().meters[2].load(), 0.0f);
    // The fourth input runs at 1.0 and the output is loud here, yet the master's meter and its 64
    // scope points are expected at exactly 0.
    EXPECT_EQ(mixer().meters[3].load(), 0.0f);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(mixer().scopePoints[3][static_cast<std::size_t>(k)].load(), 0.0f);
}

// The name must match in full: a longer name that starts the same way doesn't count, and the empty
// name makes the API answer null for the place. MASTER, PAN and the scale figures appear in each
// case.
TEST_F(MixerTest, ColumnNamesNeedTheUmberAmpInPlaceThree)
{
    struct Case
    {
        const char* place3;
        bool named;
    };
    for (const Case c : {Case{"Umber AMP", true}, Case{"Umber AMP 2", false}, Case{"", false}})
    {
        SCOPED_TRACE(c.place3);
        api.Name(3, c.place3);
        Rebuild();
        Paint();
        const SecretTexture* plate = mixer().namePlateTexture;
        EXPECT_TRUE(FindText(plate, "MASTER").has_value());
        for (const char* name : {"TRANS.", "UMBER AMP", "SYNTH"})
            EXPECT_EQ(FindText(plate, name).has_value(), c.named) << name;
        EXPECT_TRUE(FindText(mixer().bodyTexture, "PAN").has_value());
        EXPECT_TRUE(FindText(mixer().bodyTexture, "-24").has_value());
    }
}

TEST_F(MixerTest, TheScaleLinesMeetTheFaderTravelAtTheirGains)
{
    // A fader value v sits at F.y + (1 - v) F.h of the panel, and the body texture covers the
    // panel from 0.21 of its height down; a gain G sits at v = 0.7 sqrt(G).
    const auto bodyY = [](double gain) { return (0.13 + (1.0 - 0.7 * std::sqrt(gain)) * 0.4 - 0.21) / 0.79; };
    for (const bool flat : {false, true})
    {
        SCOPED_TRACE(flat);
        api.skin.flatStyle = flat ? 1 : 0;
        Paint();
        std::vector<rendertest::Command> lines;
        for (const rendertest::Command& c : rendertest::Decode(mixer().bodyTexture->GetLayer(kColourLayer)))
            if (c.Is(DrawOp::DrawLineSegment))
                lines.push_back(c);
        ASSERT_EQ(lines.size(), 8u);
        // These are +6, +3, 0, -3, -6, -12 and -24 dB as amplitude factors, then silence at the
        // foot of the travel.
        const double gains[] = {1.9952623, 1.4125375, 1.0, 0.70794578, 0.50118723, 0.25118864, 0.063095734, 0.0};
        for (std::size_t k = 0; k < 8; ++k)
        {
            // Floats 1 and 5 are the start point of the segment, 9 and 13 its end, and 17 its
            // thickness. Equal heights at both ends make the line level.
            EXPECT_NEAR(lines[k].F(5), bodyY(gains[k]), 1e-5) << k;
            EXPECT_EQ(lines[k].F(5), lines[k].F(13));
            EXPECT_EQ(lines[k].F(1), 0.1f);
            EXPECT_EQ(lines[k].F(9), 0.9f);
            EXPECT_EQ(lines[k].F(17), flat ? 0.004f : 0.007f);
        }
    }
}

TEST_F(MixerTest, ThePanelPlacesCapsMetersAndOneScopePerChain)
{
    // Columns take their colours from the places named Chain in rising order: 5 is A, 12 is B and
    // 19 is C. The Mute in place 13 must not be taken for a chain, or C would lose its colour.
    api.Name(5, "Chain", 0xff112233);
    api.Name(12, "Chain", 0xff445566);
    api.Name(13, "Mute");
    api.Name(19, "Chain", 0xff778899);
    Set(0, 0.7f);
    for (int block = 0; block < 10; ++block)
        Run({0.5f, 0.5f, 0.0f, 0.0f});
    Paint();

    const SpriteEntry faders = PlaceSprite(0.1f, 0.13f, 0.8f, 0.4f, 0.0f, area);
    const float cw = faders.w / 4;
    // Slot 1's cap at 0.7: a 1:2 box centred on the column, 0.1 of the area below its top.
    const SpriteEntry* cap = nullptr;
    for (const SpriteEntry& s : Sprites())
        if (s.texture == mixer().slotTextures[1])
            cap = &s;
    ASSERT_NE(cap, nullptr);
    // Limiting the height to two column widths keeps the 1:2 cap no wider than its column.
    const float capH = std::min(0.4f * faders.h, 2.0f * cw);
    EXPECT_NEAR(cap->h, capH, 1e-3);
    EXPECT_NEAR(cap->w, capH / 2, 1e-3);
    EXPECT_NEAR(cap->x + cap->w / 2, faders.x + 1.5f * cw, 1e-3);
    EXPECT_NEAR(cap->y + cap->h / 2, faders.y + 0.3f * faders.h, 1e-3);
    EXPECT_EQ(cap->colour, 0xff445566u);

    // Column 0's meter: 0.7 sqrt(m) of the fader area, standing on its foot.
    const float m = mixer().meters[0].load();
    const SpriteEntry* meter = nullptr;
    // Columns share one meter texture, so the first match in drawing order is taken as column 0's.
    // Its level of 0.7071 gives a bar of 0.589 of the fader area.
    for (const SpriteEntry& s : Sprites())
        if (s.texture == mixer().meterTexture && meter == nullptr)
            meter = &s;
    ASSERT_NE(meter, nullptr);
    EXPECT_NEAR(meter->h, 0.7f * std::sqrt(m) * faders.h, 1e-3);
    EXPECT_NEAR(meter->y + meter->h, faders.y + faders.h, 1e-3);
    EXPECT_NEAR(meter->w, 0.08f * cw, 1e-4);
    EXPECT_EQ(meter->colour, 0xff112233u);

    // Three chains: three curves of 64 points in the chains' colours, thickness v / 10.
    std::vector<CurveSpriteData> curves;
    std::vector<std::uint32_t> colours;
    for (const SpriteEntry& s : Sprites())
        if (s.kind == static_cast<int>(SpriteKind::ValueLine))
        {
            curves.push_back(ReadCurveSprite(s));
            colours.push_back(s.colour);
        }
    ASSERT_EQ(curves.size(), 3u);
    const float stripH = 0.2f * area.h;
    const float faderValues[] = {0.7f, 0.7f, 0.0f};
    for (std::size_t l = 0; l < 3; ++l)
    {
        EXPECT_EQ(curves[l].count, 64);
        // The strip is 0.2 x 700 = 140 high, so a fader at 0.7 gives 0.07 x 140 / 700 = 0.014.
        // Chain C at 0 still gets a curve, with thickness 0.
        EXPECT_NEAR(curves[l].thickness, faderValues[l] / 10.0f * stripH / 700.0f, 1e-6) << l;
        EXPECT_EQ(curves[l].values, mixer().drawing[l]);
    }
    EXPECT_EQ(colours, (std::vector<std::uint32_t>{0xff112233u, 0xff445566u, 0xff778899u}));
    // Silence lies at 0.5 and smaller values are higher up. Chain A's sum of both sides is 0.7071,
    // which puts its points at 0.146.
    EXPECT_NEAR(mixer().drawing[0][5], 0.5f - 0.5f * kSide, 1e-5) << "positive samples rise";
    EXPECT_EQ(mixer().drawing[2][5], 0.5f);

    // Fader caps and pan knobs are registered controls.
    int registered = 0;
    for (const ControlRegion& r : processor->api.GetControlRegions())
        registered += r.host == kHost && r.slot >= 0 && r.slot <= 6 ? 1 : 0;
    EXPECT_EQ(registered, 7);
}

// Block order is checked as well as content. Saving the reloaded mixer must give the same text
// again, so nothing may be lost or rounded further on the second pass.
TEST_F(MixerTest, TheStateBlocksRoundTripWithCables)
{
    Set(0, 0.25f);
    Set(6, 0.75f);
    ASSERT_TRUE(api.grid.ConnectSlot(12, 3, kHost, 2));
    Publish();
    const std::string saved = Saved();
    EXPECT_EQ(saved.find("chainA :"), 0u);
    EXPECT_LT(saved.find("chainA :"), saved.find("chainB :"));
    EXPECT_LT(saved.find("chainB :"), saved.find("chainC :"));
    EXPECT_LT(saved.find("chainC :"), saved.find("output :"));
    EXPECT_NE(saved.find("gain : 0.25"), std::string::npos) << saved;

    // The slots are wiped before the reload, so the values and the cable found afterwards can only
    // have come from the saved text.
    for (int slot = 0; slot < 7; ++slot)
        Edit()[slot] = ParameterSlot{};
    Rebuild(saved);
    EXPECT_FLOAT_EQ(Edit()[0].a, 0.25f);
    EXPECT_FLOAT_EQ(Edit()[1].a, 0.7f);
    EXPECT_FLOAT_EQ(Edit()[6].a, 0.75f);
    EXPECT_EQ(Edit()[2].type, SlotType::Cable);
    EXPECT_EQ(api.grid.FindCableSource(&Edit()[2]).host, 12);
    EXPECT_EQ(api.grid.FindCableSource(&Edit()[2]).parameter, 3);
    EXPECT_EQ(Saved(), saved);
}

// Four kinds of bad input in one state: a block without its gain, a gain that is a word, a chain
// the mixer doesn't have, and a bare number where a block belongs. Only chain B's pan of 0.2 is
// usable; the other slots stay at their defaults.
TEST_F(MixerTest, MissingOrMalformedStateEntriesLeaveTheirSlots)
{
    Rebuild("chainB : { pan : 0.2 }\noutput : { gain : loud }\nchainD : { gain : 0.1 }\nchainA : 0.9");
    const float expected[] = {0.0f, 0.7f, 0.0f, 0.7f, 0.5f, 0.2f, 0.5f};
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_FLOAT_EQ(Edit()[slot].a, expected[slot]) << slot;
}

// The note makes the scope's period search run too, and 40 blocks are 10240 samples, several times
// the history's length. The signal and the frame are made before the counter so their own memory
// isn't counted.
TEST_F(MixerTest, PrepareAndBlocksAllocateNothing)
{
    SignalValue value(256);
    frame.noteCount = 1;
    frame.notes[0] = NoteRecord::Prefilled(1, 57.0f, 0.5f);
    AllocationCounter counter;
    processor->SetSampleRate(48000, 256);
    for (int block = 0; block < 40; ++block)
    {
        // ProcessAudio has left the value as stereo, so it has to be made multichannel again for
        // each block.
        MultiChannelBlock* m = value.MakeMultiChannel();
        m->pairs[1].left[3] = 0.5f;
        processor->ProcessAudio(&value, &frame);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
