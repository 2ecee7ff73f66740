/*
 * Tests the expressor module with its engine, its per-note voices, its panel and its saved state.
 * Audio tests fill a frame with notes and send blocks through ProcessAudio, which takes mono or
 * stereo input and leaves stereo output; the module starts, restarts and releases voices from the
 * notes it finds in that frame. The engine holds the parameters, and the grid slots mirror them,
 * so a test that sets the engine directly has to mirror it before it saves. Sample rate dependent
 * times are set by SetSampleRate, which therefore comes before the first block. The last test
 * builds the processor through the factory and counts allocations.
 */
#include "modules/umber/expressor/UmberExpressorModule.h"

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/modules/effects/EffectModuleRig.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/modules/umber/PanelDrag.h"
#include "tests/modules/umber/UmberRig.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

// Inherits the rig as well as the gtest fixture, so tests use processor, module, api and Slot
// without a prefix, and each test starts with a newly built module.
class UmberExpressorModuleTest : public ::testing::Test,
                                 public EffectModuleRig<UmberExpressorProcessor, UmberExpressorModule>
{
protected:
    UmberExpressorModule& expressor = module;

    // x through the processor in blocks; the frame's notes age once per block.
    StereoSignal Run(const std::vector<float>& x, int block = 256)
    {
        // Zero-filled to the input's length, so an early return still hands back channels that can
        // be indexed.
        StereoSignal y{std::vector<float>(x.size()), std::vector<float>(x.size())};
        for (std::size_t start = 0; start < x.size(); start += static_cast<std::size_t>(block))
        {
            // The last block is shorter when the input is not a multiple of the block: 480 samples
            // in blocks of 256 run as 256 and 224.
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - start));
            SignalValue value(n);
            std::copy_n(x.data() + start, n, value.ToMono()->samples);
            processor.ProcessAudio(&value, &frame);
            const StereoBlock* out = value.AsStereo();
            // ADD_FAILURE with a return stands in for ASSERT_NE, which can't be used in a function
            // that returns a value.
            if (out == nullptr)
            {
                ADD_FAILURE() << "not stereo";
                return y;
            }
            std::copy(out->left, out->left + n, y.left.begin() + static_cast<std::ptrdiff_t>(start));
            std::copy(out->right, out->right + n, y.right.begin() + static_cast<std::ptrdiff_t>(start));
            // Ageing comes after the block, so the first block sees a note at the age SetNotes
            // gave it and later blocks see it as older.
            for (int k = 0; k < frame.noteCount; ++k)
                ++frame.notes[k].age;
        }
        return y;
    }
    // Replaces the whole list. The initializer list holds copies, so a caller may pass records
    // taken from the frame itself, as the voice test does with frame.notes[2]. The number of
    // records is not checked against the frame's capacity.
    void SetNotes(std::initializer_list<NoteRecord> notes)
    {
        frame.noteCount = 0;
        for (const NoteRecord& r : notes)
            frame.notes[frame.noteCount++] = r;
    }
    // Counts samples at 48000 Hz whatever rate the processor has, so 0.01 gives 480 samples.
    std::vector<float> Silence(double seconds) const
    {
        return std::vector<float>(static_cast<std::size_t>(seconds * 48000));
    }

    // The panel of 400 x 300 pixels drawn with the mouse snapshot.
    void Draw(InputSnapshot mouse)
    {
        SpriteEntry area;
        area.w = 400.0f;
        area.h = 300.0f;
        // Sprites would otherwise pile up over draws, and the counts per texture would include
        // earlier frames.
        processor.api.GetSprites().clear();
        expressor.DrawPanel(area, mouse, nullptr);
    }
    // Every step of the gesture is a full panel draw, since the panel reads the mouse while
    // drawing. A negative dy moves up.
    void Drag(int x, int y, int dy)
    {
        PressAndDrag([this](InputSnapshot m) { Draw(m); }, x, y, dy);
    }
    // Reads the engine through the callback table and not the slot, so comparing it with Slot
    // shows whether the two agree.
    double Parameter(int i) { return expressor.callbacks.get(expressor.callbacks.context, i); }

    // Kept between Run calls, so notes go on ageing until SetNotes replaces them.
    TidewellFrame frame;
};

TEST_F(UmberExpressorModuleTest, ANewModuleMirrorsTheEngineAndItsKnobsShowTheEngineTexts)
{
    EXPECT_EQ(processor.GetName(), "Umber Expressor");
    EXPECT_EQ(expressor.kind, 1);
    EXPECT_EQ(expressor.effectKind, 0);
    EXPECT_EQ(expressor.sampleRate, 64100.0);
    EXPECT_EQ(expressor.fadeInMs.load(), 7);
    EXPECT_EQ(expressor.releaseMs.load(), 100);
    EXPECT_EQ(expressor.bandQ, 10.0);
    ASSERT_EQ(expressor.parameterNames.size(), 15);
    EXPECT_EQ(expressor.parameterNames[4], "Plucktone");
    EXPECT_EQ(expressor.callbacks.last(expressor.callbacks.context), 60);
    EXPECT_EQ(expressor.GetPanelStyle().width, 4.0f);
    EXPECT_EQ(expressor.GetPanelStyle().colour, 0xff000000u);
    // Slots 5 to 12 are the sliders of harmonics 1 to 8, so harmonic h sits in slot h + 4; they
    // start at full level.
    const float init[15] = {0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f, 0.5f};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(Slot(i), init[i]) << i;
    EXPECT_EQ(Slot(15), 0.0f);

    struct Knob
    {
        int slot;
        const char* label;
        const char* text;
    };
    for (const Knob& k : {Knob{0, "SUSTAIN", "0% LONGER"}, Knob{1, "ATTACK", "50% PLUCK"},
                          Knob{2, "DYNAMICS", "0% COMPRESS"}, Knob{3, "EDGE", "0%"}, Knob{4, "PLUCKTONE", "12800HZ"},
                          Knob{13, "SUBS", "-40 DB"}, Knob{14, "NOISEGATE", "-50DB"}})
    {
        SecretTexture* t = expressor.slotTextures[k.slot];
        ASSERT_NE(t, nullptr);
        // Empties the texture first, so the texts found can only come from this draw.
        t->ClearLayers();
        expressor.DrawSlot(k.slot, t, true);
        EXPECT_TRUE(t->HasText(k.label)) << k.slot;
        EXPECT_TRUE(t->HasText(k.text)) << k.slot;
        EXPECT_EQ(expressor.ValueText(k.slot), k.text);
    }
    // The wording changes with the value as well as the number: 0.5 reads as PLUCK and 0.7 as
    // SUSTAIN.
    expressor.callbacks.set(expressor.callbacks.context, 1, 0.7);
    EXPECT_EQ(expressor.ValueText(1), "70% SUSTAIN");
    // Beyond the engine's parameters: the get entry's value with six decimals.
    EXPECT_EQ(expressor.ValueText(16), "0.000000");
}

TEST_F(UmberExpressorModuleTest, TwoModulesEachDriveTheirOwnEngine)
{
    // Shares the api with the fixture's module but takes the next host entry.
    UmberExpressorProcessor other(api, kHost + 1, state);
    UmberExpressorModule& second = ModuleOf(other);
    // Each callback table has to point at the engine inside its own module; a shared context would
    // make one panel turn the other's knobs.
    EXPECT_EQ(second.callbacks.context, &second.engine);
    EXPECT_EQ(expressor.callbacks.context, &expressor.engine);
    second.callbacks.set(second.callbacks.context, ExpressorEngine::kEdge, 0.75);
    EXPECT_EQ(second.engine.GetParameter(ExpressorEngine::kEdge), 0.75);
    EXPECT_EQ(Parameter(ExpressorEngine::kEdge), 0.0);
    // Their voices and filters are apart too: one playing a note leaves the other silent.
    processor.SetSampleRate(48000, 256);
    other.SetSampleRate(48000, 256);
    SetNotes({UmberNote(57.0f, 1.0f, 0.1f)});
    const StereoSignal y = Run(Sine(220.0, 48000, 2048, 0.3));
    SignalValue silence(256);
    silence.ToMono();
    // An empty frame, so a voice appearing in the second module could only have leaked from the
    // first.
    TidewellFrame none;
    other.ProcessAudio(&silence, &none);
    EXPECT_EQ(expressor.Voices().size(), 1u);
    EXPECT_TRUE(second.Voices().empty());
    EXPECT_TRUE(
        std::all_of(silence.AsStereo()->left, silence.AsStereo()->left + 256, [](float v) { return v == 0.0f; }));
    // Shows that the first module did sound, without which the silence of the second would prove
    // nothing.
    EXPECT_GT(*std::max_element(y.left.begin(), y.left.end()), 0.05f);
}

TEST_F(UmberExpressorModuleTest, TheNamePlateCarriesTheHarmonicCaptionsAndTheSlidersFaders)
{
    expressor.DrawNamePlate("Umber Expressor");
    for (const char* caption : {"H1", "H8", "Root", "Fifth", "Third", "b7th", "Oct"})
        EXPECT_TRUE(expressor.namePlateTexture->HasText(caption)) << caption;
    ASSERT_NE(expressor.trackTexture, nullptr);
    EXPECT_GT(expressor.trackTexture->GetLayer(0).length(), 0);
    SecretTexture* fader = expressor.slotTextures[6];
    fader->ClearLayers();
    expressor.DrawSlot(6, fader, false);
    EXPECT_GT(fader->GetLayer(0).length(), 0);
    // Slot 6 is harmonic 2's fader, and its number is not drawn on it; the captions are on the
    // name plate.
    EXPECT_FALSE(fader->HasText("2"));
}

TEST_F(UmberExpressorModuleTest, KnobsAndSlidersOfThePanelSetTheEngine)
{
    Draw(InputSnapshot{});
    int knobs = 0, tracks = 0, handles = 0;
    for (const SpriteEntry& s : processor.api.GetSprites())
    {
        // The eight sliders share one track texture, while each knob and handle has its own, so
        // sprites can be counted by texture pointer.
        if (s.texture == expressor.trackTexture)
            ++tracks;
        for (int slot : {0, 1, 2, 3, 4, 13, 14})
            knobs += s.texture == expressor.slotTextures[slot] ? 1 : 0;
        for (int slot = 5; slot <= 12; ++slot)
            handles += s.texture == expressor.slotTextures[slot] ? 1 : 0;
    }
    EXPECT_EQ(knobs, 7);
    EXPECT_EQ(tracks, 8);
    EXPECT_EQ(handles, 8);

    // The Sustain knob (0, 0.11) .. (0.25, 0.33) of the panel: dragged up it rises.
    Drag(50, 66, -100);
    EXPECT_GT(Parameter(0), 0.7);
    // The engine holds doubles and the slot a float, hence the cast. The slot has to follow the
    // drag, because saving reads the slots.
    EXPECT_FLOAT_EQ(Slot(0), static_cast<float>(Parameter(0)));
    // The Subs knob (0.5, 0.77): dragged down it falls.
    Drag(250, 264, 100);
    EXPECT_LT(Parameter(13), 0.3);

    // Harmonic 2's slider: the area (0.25, 0.27) .. (1.0, 0.66) is 81 .. 198 high, column 1
    // from 100 + 0.05 x 300 + 0.125 x 270 = 148.75, 30 wide. A click near the bottom of the
    // column sets the level near 0 and stays after the next draw; a drag to near its top
    // sets it near 1.
    InputSnapshot click;
    // x = 163 is about the middle of the column from 148.75 to 178.75. y = 192 is 111 pixels below
    // the slider's top at 81, out of a height of 117.
    click.x = 163;
    click.y = 192;
    click.clicked = 1;
    Draw(click);
    EXPECT_NEAR(Parameter(6), 1.0 - 111.0 / 117.0, 1e-6);
    // A draw without a click mirrors the engine into the slots, so the level would jump back here
    // if the click had reached only the slot.
    Draw(InputSnapshot{});
    EXPECT_NEAR(Slot(6), 1.0 - 111.0 / 117.0, 1e-6);
    // The drag ends at 192 - 107 = 85, 4 pixels below the top, so the level is 1 - 4 / 117, about
    // 0.966.
    Drag(163, 192, -107);
    EXPECT_NEAR(Parameter(6), 1.0 - 4.0 / 117.0, 1e-6);
    // The neighbouring slider, harmonic 1, must not move with it.
    EXPECT_EQ(Parameter(5), 1.0);
}

TEST_F(UmberExpressorModuleTest, BinaryStateSetsAsManyParametersAsItHoldsWholeFloatsAndSkipsValuesNotFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        std::vector<float> floats;
        int size;
        std::vector<double> expected; // parameters 0 .. 3 afterwards
    };
    // The size is in bytes and a trailing part of a float is dropped: 15 bytes hold three floats,
    // and 3 bytes hold none yet still load successfully. A value that is not finite leaves its
    // parameter at the initial value, while a finite one out of range is clamped, so 1.7 becomes
    // 1.0 and -2.0 becomes 0.0.
    const Case cases[] = {
        {{0.1f, 0.2f, 0.3f, 0.4f}, 12, {0.1f, 0.2f, 0.3f, 0.0}},
        {{0.1f, 0.2f, 0.3f, 0.4f}, 15, {0.1f, 0.2f, 0.3f, 0.0}},
        {{0.1f, 0.2f, 0.3f, 0.4f}, 3, {0.5, 0.5, 0.5, 0.0}},
        {{nan, 0.2f, -inf, inf}, 16, {0.5, 0.2f, 0.5, 0.0}},
        {{1.7f, -2.0f, 0.3f, 0.4f}, 16, {1.0, 0.0, 0.3f, 0.4f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        // Back to the initial values, since a skipped parameter keeps what it had and would
        // otherwise show the previous case.
        expressor.engine.Init();
        EXPECT_TRUE(expressor.LoadBinaryState(c.floats.data(), c.size));
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(Parameter(i), c.expected[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(Parameter(4), 1.0);
    }
    // 80 bytes hold 20 floats, five more than there are parameters; the surplus is ignored.
    std::vector<float> many(20, 0.25f);
    EXPECT_TRUE(expressor.LoadBinaryState(many.data(), 80));
    EXPECT_EQ(Parameter(14), 0.25);
    EXPECT_FALSE(expressor.LoadBinaryState(nullptr, 8));

    // Through the factory's constructor: raw bytes without a tree.
    const float saved[3] = {0.9f, 0.8f, 0.7f};
    LoadData raw;
    raw.rawState = reinterpret_cast<const std::uint8_t*>(saved);
    raw.rawStateSize = 12;
    UmberExpressorProcessor restored(api, kHost, raw);
    auto& m = ModuleOf(restored);
    // Compared with 0.9f rather than 0.9, because the parameter is the stored float widened to
    // double.
    EXPECT_DOUBLE_EQ(m.engine.GetParameter(0), 0.9f);
    EXPECT_DOUBLE_EQ(m.engine.GetParameter(2), 0.7f);
    EXPECT_EQ(m.engine.GetParameter(3), 0.0);
    // The constructor has already mirrored the loaded engine into the edit row.
    EXPECT_FLOAT_EQ(api.grid.GetEditRow(kHost)[0].a, 0.9f);
}

TEST_F(UmberExpressorModuleTest, TheStateTextHasOneLinePerParameterInOrderAndRoundTripsIntoTheEngine)
{
    // Steps of 0.05 give each parameter its own value, 0.05 to 0.75, and each prints exactly with
    // two decimals.
    for (int i = 0; i < 15; ++i)
        expressor.callbacks.set(expressor.callbacks.context, i, 0.05 * (i + 1));
    // Saved as the slots hold them, which the constructor and every panel draw mirror.
    expressor.MirrorEngine();
    const std::string text = Saved(processor);
    std::size_t at = 0;
    const char* keys[15] = {"Sustain", "Attack", "Dynamics", "Edge", "Plucktone", "1",    "2",        "3",
                            "4",       "5",      "6",        "7",    "8",         "Subs", "Noisegate"};
    for (int i = 0; i < 15; ++i)
    {
        char line[64];
        std::snprintf(line, sizeof line, "%s : %.2f\n", keys[i], 0.05 * (i + 1));
        // Searching on from the previous match is what checks the order; a line that came too
        // early would not be found.
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << text;
        at = found + 1;
    }
    // The added key "other" belongs to no parameter and must not disturb the rest.
    const std::unique_ptr<UmberExpressorProcessor> restored = Restored("state : {\n" + text + "other : 3\n}");
    for (int i = 0; i < 15; ++i)
        EXPECT_NEAR(ModuleOf(*restored).engine.GetParameter(i), 0.05 * (i + 1), 1e-6) << i;
    EXPECT_EQ(Saved(*restored), text);
    // A partial text sets what it names; the rest keeps the initial values.
    const std::unique_ptr<UmberExpressorProcessor> partial = Restored("state : {\nEdge : 0.25\n}");
    EXPECT_NEAR(ModuleOf(*partial).engine.GetParameter(3), 0.25, 1e-6);
    EXPECT_EQ(ModuleOf(*partial).engine.GetParameter(13), 0.5);
    EXPECT_EQ(ModuleOf(*partial).engine.GetParameter(0), 0.5);
    // Load data with neither a tree nor raw bytes is refused.
    EXPECT_FALSE(expressor.LoadState(LoadData{}));
}

TEST_F(UmberExpressorModuleTest, WithoutNotesTheOutputIsThePluckPathOfTheInputOnBothChannels)
{
    processor.SetSampleRate(48000, 256);
    EXPECT_EQ(expressor.fadeInMs.load(), 10);
    EXPECT_EQ(expressor.releaseMs.load(), 50);
    EXPECT_EQ(expressor.sampleRate, 48000.0);
    // 4.605170185988091 is ln 100 and 480 samples are the 10 ms fade at 48000 Hz, so the
    // coefficient decays to 1 % over the fade time.
    EXPECT_NEAR(expressor.attackCoefficient, std::exp(-4.605170185988091 / 480.0), 1e-15);

    // A second engine, run sample by sample, is the reference for what the module puts out with no
    // voices.
    ExpressorEngine alone;
    alone.Init();
    std::atomic<int> fadeIn{0}, release{0};
    alone.Prepare(0, 48000, 8, &fadeIn, &release, nullptr);
    const std::vector<float> x = Sine(1000.0, 48000, 4096, 0.4);
    const StereoSignal y = Run(x, 128);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        // Exact equality: the module may add nothing to the engine's result, and cutting the input
        // into blocks of 128 must not change it.
        ASSERT_EQ(y.left[n], static_cast<float>(alone.ProcessSample(x[n], 0.0))) << n;
        ASSERT_EQ(y.left[n], y.right[n]) << n;
    }
    EXPECT_TRUE(expressor.Voices().empty());
}

TEST_F(UmberExpressorModuleTest, RecordsOfOneNoteShareAVoiceAndAVoiceLivesUntilItsReleaseEnds)
{
    processor.SetSampleRate(48000, 256);
    NoteRecord first = UmberNote(57.0f, 1.0f, 0.1f);
    // A different id and pitch but the same note number, so it joins the first record's voice; the
    // voice ends up with this later record's id.
    NoteRecord second = UmberNote(57.2f, 1.0f, 0.1f);
    second.id = first.id + 1;
    second.note = 57;
    SetNotes({first, second, UmberNote(64.0f, 1.0f, 0.1f)});
    Run(Silence(0.01));
    ASSERT_EQ(expressor.Voices().size(), 2u);
    // Kept to tell a reused voice from a new one after the release and restart.
    ScriptedVoiceRenderer* voice = expressor.Voices()[0];
    EXPECT_EQ(voice->record.note, 57);
    EXPECT_EQ(voice->record.id, second.id);
    EXPECT_EQ(expressor.Voices()[1]->record.note, 64);

    // Note 57 leaves: its voice fades over 112.5 ms and is given back; note 64 stays.
    SetNotes({frame.notes[2]});
    // 0.1 s is shorter than the release of 2.25 * 50 = 112.5 ms, so the voice is still there but
    // fading.
    Run(Silence(0.1));
    ASSERT_EQ(expressor.Voices().size(), 2u);
    EXPECT_GT(voice->ReleasePoint(), 0);
    // Back with a new start before the release has ended: the same voice, restarted.
    NoteRecord again = UmberNote(57.0f, 1.0f, 0.1f);
    // A new id marks a new start of the same note rather than the old one going on.
    again.id = first.id + 10000;
    frame.notes[frame.noteCount++] = again;
    Run(Silence(0.02));
    ASSERT_EQ(expressor.Voices().size(), 2u);
    EXPECT_EQ(expressor.Voices()[0], voice);
    // A release point of 0 means the voice is sounding and not releasing.
    EXPECT_EQ(voice->ReleasePoint(), 0);
    EXPECT_EQ(voice->record.id, again.id);

    SetNotes({});
    // 0.2 s outlasts the 112.5 ms release, so both voices are given back.
    Run(Silence(0.2));
    EXPECT_TRUE(expressor.Voices().empty());
}

TEST_F(UmberExpressorModuleTest, AStartSeenInTwoShortBlocksOfOneFrameStartsTheNoteOnce)
{
    processor.SetSampleRate(48000, 128);
    SetNotes({UmberNote(57.0f, 1.0f, 0.1f)});
    const std::vector<float> x = Sine(220.0, 48000, 128, 0.3);
    // Calls ProcessAudio directly because Run would age the notes between the blocks, and the
    // point is that both blocks see the same frame.
    for (int half = 0; half < 2; ++half)
    {
        SignalValue value(128);
        std::copy_n(x.data(), 128, value.ToMono()->samples);
        processor.ProcessAudio(&value, &frame);
    }
    ASSERT_EQ(expressor.Voices().size(), 1u);
    // Both blocks count towards one start, 2 * 128; a restart at the second block would leave 128.
    EXPECT_EQ(expressor.Voices()[0]->count, 256);
}

TEST_F(UmberExpressorModuleTest, ABlockHoldingNaNLeavesEveryStateFinite)
{
    processor.SetSampleRate(44100, 256);
    SetNotes({UmberNote(45.0f, 1.0f, 0.1f), UmberNote(57.0f, 1.0f, 0.1f), UmberNote(100.0f, 1.0f, 0.1f)});
    expressor.callbacks.set(expressor.callbacks.context, ExpressorEngine::kEdge, 0.6);
    std::vector<float> x = Sine(110.0, 44100, 4096, 0.5);
    // With blocks of 256 the bad samples fall into the second and the fourth block, so finite
    // blocks run between and after them and would spread any state that had been spoilt.
    x[300] = std::numeric_limits<float>::quiet_NaN();
    x[301] = std::numeric_limits<float>::infinity();
    x[1000] = -std::numeric_limits<float>::infinity();
    const StereoSignal y = Run(x);
    EXPECT_TRUE(std::all_of(y.left.begin(), y.left.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_TRUE(expressor.engine.StateIsFinite());
    EXPECT_TRUE(std::isfinite(expressor.level));
    // Checks the filter and level state of each band itself, since a finite output alone would not
    // show a bad value held inside.
    for (const ScriptedVoiceRenderer* v : expressor.Voices())
        for (const ScriptedVoiceRenderer::Band& b : v->bands)
            EXPECT_TRUE(std::isfinite(b.ic1) && std::isfinite(b.ic2) && std::isfinite(b.level));
    for (int i = 98; i <= 107; ++i)
        EXPECT_TRUE(std::isfinite(Parameter(i))) << i;
}

TEST(UmberExpressorFactory, PrepareAndBlocksAllocateNothingWithNotesStartingAndEnding)
{
    RatedFactory factory;
    const std::unique_ptr<Processor2> built = factory.Create("Umber Expressor");
    ASSERT_NE(built, nullptr) << factory.error;
    // The reference cast throws if the factory built another type, which fails the test before the
    // static_cast below relies on it.
    auto& processor = dynamic_cast<UmberExpressorProcessor&>(*built);
    auto& expressor = *static_cast<UmberExpressorModule*>(processor.module);
    TidewellFrame frame;
    SignalValue value(256);
    for (int voices : {1, 6, 16})
    {
        SCOPED_TRACE(voices);
        // Starts before SetSampleRate, so preparing the voices counts towards the limit of zero as
        // well as the blocks.
        AllocationCounter counter;
        processor.SetSampleRate(48000, 256);
        for (int b = 0; b < 40; ++b)
        {
            // A new set of notes every 10 blocks: voices start, release and finish.
            if (b % 10 == 0)
            {
                frame.noteCount = 0;
                // The notes move up by 10 with each set. With 1 or 6 voices all notes change; with
                // 16 the sets overlap, as 30 to 45 is followed by 40 to 55, so some notes restart
                // while others release.
                for (int k = 0; k < voices; ++k)
                    frame.notes[frame.noteCount++] = UmberNote(static_cast<float>(30 + k + b), 1.0f, 0.1f);
            }
            // The same value is used for each block, so its format and count are set again before
            // it is filled.
            StereoBlock* stereo = value.ToStereo();
            value.count = 256;
            for (int t = 0; t < 256; ++t)
                stereo->left[t] = 0.2f * std::sin(0.05f * static_cast<float>(t + 256 * b));
            processor.ProcessAudio(&value, &frame);
            for (int k = 0; k < frame.noteCount; ++k)
                ++frame.notes[k].age;
        }
        EXPECT_EQ(counter.count(), 0);
        // At least, not exactly: the release of 112.5 ms spans about 21 blocks, so voices of the
        // previous set are still fading after the last 10.
        EXPECT_GE(expressor.Voices().size(), static_cast<std::size_t>(voices));
    }
}

} // namespace

} // namespace ambrin
