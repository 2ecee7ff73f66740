#include "modules/umber/UmberAmpModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/umber/BowModModule.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/umber/UmberRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

// The splitter on a fake API: signals run block by block with a frame of notes that ages as
// the tracker's does.
class UmberAmpModuleTest : public ::testing::Test
{
protected:
    static constexpr int kHost = 6;

    void Prepare(int rate_, int block)
    {
        rate = rate_;
        processor.SetSampleRate(rate_, block);
    }
    // x through in blocks; every block's frame holds notes (aged once per block).
    StereoSignal Run(const std::vector<float>& x, int block)
    {
        StereoSignal y{std::vector<float>(x.size()), std::vector<float>(x.size())};
        for (std::size_t start = 0; start < x.size(); start += static_cast<std::size_t>(block))
        {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - start));
            Block(x.data() + start, n, y.left.data() + start, y.right.data() + start);
        }
        return y;
    }
    void Block(const float* in, int n, float* left, float* right)
    {
        SignalValue value(n);
        StereoBlock* stereo = value.ToStereo();
        std::copy_n(in, n, stereo->left);
        std::fill_n(stereo->right, n, 0.5f);
        processor.ProcessAudio(&value, &frame);
        std::copy_n(stereo->left, n, left);
        std::copy_n(stereo->right, n, right);
        for (int k = 0; k < frame.noteCount; ++k)
            ++frame.notes[k].age;
    }
    void SetNotes(std::initializer_list<NoteRecord> notes)
    {
        frame.noteCount = 0;
        for (const NoteRecord& r : notes)
            frame.notes[frame.noteCount++] = r;
    }
    std::vector<float> Sine(double f, double amplitude, double seconds) const
    {
        std::vector<float> x(static_cast<std::size_t>(seconds * rate));
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * f * static_cast<double>(n) / rate));
        return x;
    }
    // One block of silence through the splitter; the voices afterwards.
    std::vector<SplitterVoiceRenderer*> Step(int n = 256)
    {
        std::vector<float> in(static_cast<std::size_t>(n)), l(in.size()), r(in.size());
        Block(in.data(), n, l.data(), r.data());
        return amp.Voices();
    }

    FakeMainAPI api;
    UmberAmpProcessor processor{api, kHost};
    UmberAmp2Module& amp = *static_cast<UmberAmp2Module*>(processor.module);
    TidewellFrame frame;
    int rate = 48000;
};

TEST_F(UmberAmpModuleTest, WithoutNotesOrVoicesTheLeftIsTheInputBitForBitAndTheRightIsSilent)
{
    EXPECT_EQ(processor.GetName(), "Umber AMP");
    EXPECT_EQ(amp.kind, 0);
    EXPECT_EQ(amp.analyser->GetName(), "DFTAnalyzer");
    amp.DrawNamePlate("Umber AMP");
    ASSERT_NE(amp.labelTexture, nullptr);
    EXPECT_TRUE(amp.labelTexture->HasText("NOT WORKING YET!"));
    Prepare(44100, 256);
    EXPECT_NEAR(amp.blockMs, 5.80499, 1e-4);
    EXPECT_EQ(amp.settings.fadeInMs, 7);
    EXPECT_EQ(amp.settings.releaseMs, 100);
    EXPECT_EQ(amp.analyser->sampleRate, 44100);
    for (int block : {256, 128, 100, 1})
    {
        std::vector<float> x = Sine(441.0, 0.7, 0.05);
        x[3] = 1e-30f; // a denormal stays what it is
        const StereoSignal y = Run(x, block);
        EXPECT_TRUE(std::equal(x.begin(), x.end(), y.left.begin())) << block;
        EXPECT_TRUE(std::all_of(y.right.begin(), y.right.end(), [](float v) { return v == 0.0f; })) << block;
    }
    // A mono value passes untouched.
    SignalValue mono(256);
    std::fill_n(mono.ToMono()->samples, 256, 0.25f);
    processor.ProcessAudio(&mono, &frame);
    EXPECT_EQ(mono.AsMono()->samples[17], 0.25f);
}

TEST_F(UmberAmpModuleTest, AHarmonicOfTheNoteLeavesOnTheRightAtItsGainAndIsTakenOutOfTheLeft)
{
    struct Case
    {
        int harmonic;
        float gain;
        int rate;
    };
    // Every band at the case's gain: up to harmonic 5 the neighbouring bands' skirts stay
    // within the tolerance (the bands have a constant Q of 20; from harmonic 6 on they overlap
    // more and add 0.6 to 1.5 dB).
    for (const Case c : {Case{1, 1.0f, 48000}, Case{2, 0.5f, 48000}, Case{3, 4.0f, 48000}, Case{5, 0.033f, 44100},
                         Case{4, 1.19f, 44100}})
    {
        SCOPED_TRACE(c.harmonic);
        Prepare(c.rate, 256);
        SetNotes({UmberNote(57.0f, 1.0f, 0.2f)});
        std::fill(std::begin(frame.engineParameters.harmonicGains) + 1, std::end(frame.engineParameters.harmonicGains),
                  c.gain);
        const double f = 220.0 * c.harmonic;
        const std::vector<float> x = Sine(f, 0.3, 1.0);
        const StereoSignal y = Run(x, 256);
        const std::size_t from = x.size() / 2;
        const double right = AmplitudeAt(y.right, f, rate, from, x.size());
        const double left = AmplitudeAt(y.left, f, rate, from, x.size());
        EXPECT_NEAR(Db(right / (c.gain * 0.3)), 0.0, 0.5);
        EXPECT_LT(Db(left / 0.3), -30.0);
        frame.engineParameters = EngineParameters{};
        SetNotes({});
        while (!Step().empty())
        {
        }
    }
}

TEST_F(UmberAmpModuleTest, VoicesAreMatchedByNoteNumberReusedWhenReleasedAndFreshForNotesFoundMidway)
{
    Prepare(48000, 256);
    SetNotes({UmberNote(57.0f, 1.0f, 0.1f)});
    const auto first = Step();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->ReleasePoint(), 0);

    // The same note number keeps its voice, and a new start of it restarts the voice.
    frame.notes[0].age = 1;
    frame.notes[0].id += 10000;
    const auto again = Step();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], first[0]);
    EXPECT_EQ(again[0]->sampleCount, 256);

    // The note ends: its voice releases and keeps sounding.
    SetNotes({});
    Step();
    ASSERT_EQ(amp.Voices().size(), 1u);
    EXPECT_GT(amp.Voices()[0]->ReleasePoint(), 0);

    // A new note takes the released voice over.
    SetNotes({UmberNote(64.0f, 1.0f, 0.1f)});
    const auto taken = Step();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], first[0]);
    EXPECT_EQ(taken[0]->record.note, 64);
    EXPECT_EQ(taken[0]->ReleasePoint(), 0);

    // A note first seen at an age above 1 gets a voice of its own that plays.
    SetNotes({UmberNote(64.0f, 1.0f, 0.1f, 5), UmberNote(69.0f, 1.0f, 0.1f, 12)});
    const auto two = Step();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1]->record.note, 69);
    EXPECT_EQ(two[1]->ReleasePoint(), 0);
    Step();
    EXPECT_EQ(amp.Voices()[1]->ReleasePoint(), 0);

    // Released voices finish after their release and go back to the pool.
    SetNotes({});
    int blocks = 0;
    while (!Step().empty() && blocks < 1000)
        ++blocks;
    EXPECT_NEAR(blocks * 256 / 48000.0, 0.1 * 2.25, 0.02);
}

TEST_F(UmberAmpModuleTest, WhenAllVoicesAreInUseANewNoteTakesTheFirstReleasedVoice)
{
    Prepare(48000, 256);
    auto notesFrom = [&](int first) {
        frame.noteCount = 0;
        for (int k = 0; k < 64; ++k)
            frame.notes[frame.noteCount++] = UmberNote(static_cast<float>(first + k), 1.0f, 0.1f, 3);
    };
    notesFrom(0);
    Step();
    notesFrom(200);
    Step();
    const auto all = amp.Voices();
    ASSERT_EQ(all.size(), 128u);
    SetNotes({UmberNote(500.0f, 1.0f, 0.1f, 3)});
    const auto after = Step();
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(after[0], all[0]);
    EXPECT_EQ(after[0]->record.note, 500);
    EXPECT_EQ(after[0]->ReleasePoint(), 0);
}

TEST_F(UmberAmpModuleTest, HalfSizeBlocksGiveTheSameLevelsAndTheSameVoiceTiming)
{
    struct Result
    {
        double right;
        double left;
        int finishedAt;
        int releasePoint;
    };
    auto run = [&](int block) {
        UmberAmpProcessor p{api, kHost};
        auto& m = *static_cast<UmberAmp2Module*>(p.module);
        p.SetSampleRate(48000, 256);
        TidewellFrame f;
        f.noteCount = 1;
        f.notes[0] = UmberNote(57.0f, 1.0f, 0.2f);
        const std::vector<float> x = Sine(440.0, 0.3, 1.0);
        std::vector<float> right(x.size()), left(x.size());
        int finishedAt = -1;
        int releasePoint = -1;
        int elapsed = 0;
        SplitterVoiceRenderer* voice = nullptr;
        for (std::size_t start = 0; start < x.size() + 48000; start += static_cast<std::size_t>(block))
        {
            SignalValue v(block);
            StereoBlock* s = v.ToStereo();
            for (int t = 0; t < block; ++t)
                s->left[t] = start + t < x.size() ? x[start + static_cast<std::size_t>(t)] : 0.0f;
            if (start >= x.size() / 2)
                f.noteCount = 0;
            p.ProcessAudio(&v, &f);
            for (int t = 0; t < block && start + t < x.size(); ++t)
            {
                left[start + static_cast<std::size_t>(t)] = s->left[t];
                right[start + static_cast<std::size_t>(t)] = s->right[t];
            }
            elapsed += block;
            if (!m.Voices().empty())
            {
                voice = m.Voices()[0];
                releasePoint = voice->ReleasePoint();
            }
            if (finishedAt < 0 && voice != nullptr && voice->IsFinished())
                finishedAt = elapsed;
            // The tracker's frame ages once per 256 samples.
            if (elapsed % 256 == 0)
                ++f.notes[0].age;
        }
        return Result{AmplitudeAt(right, 440.0, 48000, 12000, 24000), AmplitudeAt(left, 440.0, 48000, 12000, 24000),
                      finishedAt, releasePoint};
    };
    const Result whole = run(256);
    const Result halves = run(128);
    EXPECT_NEAR(Db(halves.right / whole.right), 0.0, 0.1);
    EXPECT_LT(Db(halves.left / 0.3), -30.0);
    EXPECT_GT(whole.finishedAt, 0);
    EXPECT_EQ(halves.releasePoint, whole.releasePoint);
    // Both finish in the same 256-sample frame.
    EXPECT_EQ((halves.finishedAt + 255) / 256, (whole.finishedAt + 255) / 256);
}

TEST_F(UmberAmpModuleTest, PrepareAndBlocksAllocateNothingAtOneSixAndSixtyFourVoices)
{
    const auto tables = FlatTables({40, 57, 70}, 240);
    for (int voices : {1, 6, 64})
    {
        SCOPED_TRACE(voices);
        frame.noteCount = 0;
        for (int k = 0; k < voices; ++k)
            frame.notes[frame.noteCount++] = UmberNote(static_cast<float>(30 + k), 100.0f, 0.01f);
        frame.engineParameters.wavetables = tables.get();
        SignalValue value(256);
        StereoBlock* stereo = value.ToStereo();
        AllocationCounter counter;
        processor.SetSampleRate(48000, 256);
        for (int b = 0; b < 8; ++b)
        {
            std::fill_n(stereo->left, 256, 0.1f);
            processor.ProcessAudio(&value, &frame);
            for (int k = 0; k < frame.noteCount; ++k)
                ++frame.notes[k].age;
        }
        EXPECT_EQ(counter.count(), 0);
        EXPECT_EQ(amp.Voices().size(), static_cast<std::size_t>(voices));
    }
}

} // namespace

namespace {

using namespace ambrin::test;

// One second of a chord of eight notes with the Bow MOD tables at 48 kHz in 256-sample blocks
// (rounded up to whole blocks) on the chosen loops: the left (chain) and right (tonal) outputs.
StereoSignal PlayChord(UmberLoops loops)
{
    const UmberLoopsChoice choice(loops);
    FakeMainAPI api;
    UmberAmpProcessor processor{api, 6};
    LoadData none;
    UmberRoamProcessor bow(api, 7, none);
    processor.SetSampleRate(48000, 256);
    TidewellFrame frame;
    bow.FillEngineParameters(frame.engineParameters);
    frame.engineParameters.sustainLevel = 1.0f;
    for (int k = 0; k < 8; ++k)
        frame.notes[frame.noteCount++] = UmberNote(36.0f + 5.0f * k, 90.0f, 0.002f);
    StereoSignal y;
    SignalValue value(256);
    for (int b = 0; b < (48000 + 255) / 256; ++b)
    {
        StereoBlock* stereo = value.ToStereo();
        for (int i = 0; i < 256; ++i)
        {
            const double t = (b * 256 + i) / 48000.0;
            double x = 0.0;
            for (int k = 0; k < 8; ++k)
                x += 0.05 * std::sin(2.0 * M_PI * PitchToFrequency(36.0f + 5.0f * k) * t);
            stereo->left[i] = static_cast<float>(x);
            stereo->right[i] = 0.0f;
        }
        processor.ProcessAudio(&value, &frame);
        y.left.insert(y.left.end(), stereo->left, stereo->left + 256);
        y.right.insert(y.right.end(), stereo->right, stereo->right + 256);
        for (int k = 0; k < frame.noteCount; ++k)
            ++frame.notes[k].age;
    }
    return y;
}

// The fused loops round apart from the portable ones, but the music is the same: every sample
// of both outputs within a few millionths of its peak, and on the tonal output (right) every
// note's fundamental and third harmonic at the same level to a thousandth of a decibel.
TEST(UmberAmpLoops, TheFusedLoopsPlayTheSameMusicAsThePortableOnes)
{
    if (!HasUmberLoops(UmberLoops::Unfused))
        GTEST_SKIP() << "the processor has no fused loops";
    const StereoSignal fused = PlayChord(UmberLoops::Picked);
    const StereoSignal portable = PlayChord(UmberLoops::Portable);
    double departed = 0.0;
    for (const auto& [a, b] : {std::pair{&fused.left, &portable.left}, std::pair{&fused.right, &portable.right}})
    {
        double peak = 0.0, largest = 0.0;
        for (std::size_t n = 0; n < a->size(); ++n)
        {
            peak = std::max(peak, std::fabs(double((*b)[n])));
            largest = std::max(largest, std::fabs(double((*a)[n]) - double((*b)[n])));
        }
        EXPECT_GT(peak, 0.01);
        EXPECT_LE(largest, 5e-6 * peak);
        departed = std::max(departed, largest);
    }
    EXPECT_GT(departed, 0.0) << "the loops were not fused";
    for (int k = 0; k < 8; ++k)
        for (const int h : {1, 3})
        {
            const double f = h * PitchToFrequency(36.0f + 5.0f * k);
            const double withFused = AmplitudeAt(fused.right, f, 48000.0, 24000, 48000);
            const double withPortable = AmplitudeAt(portable.right, f, 48000.0, 24000, 48000);
            ASSERT_GT(withPortable, 1e-4) << "note " << k << " harmonic " << h;
            EXPECT_NEAR(Db(withFused / withPortable), 0.0, 0.001) << "note " << k << " harmonic " << h;
        }
}

// Blocks of 64 B .. 32 KiB filled with pattern and freed, so that what is made next is likely
// to start on the pattern rather than on zeros.
void LitterHeap(unsigned char pattern)
{
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    blocks.reserve(2048);
    for (int i = 0; i < 2048; ++i)
    {
        const std::size_t size = std::size_t{64} << (i % 10);
        blocks.emplace_back(new unsigned char[size]);
        std::memset(blocks.back().get(), pattern, size);
    }
}

// A voice or module that reads state before writing it sounds different over a heap left
// full of zeros and one left full of not-a-numbers; on every loop the two runs are the same
// bit for bit.
TEST(UmberAmpLoops, TheOutputDoesNotDependOnWhatTheHeapHeldBefore)
{
    for (const UmberLoops loops : {UmberLoops::Portable, UmberLoops::Unfused, UmberLoops::Picked})
    {
        if (!HasUmberLoops(loops))
            continue;
        SCOPED_TRACE(UmberLoopsSuffix(loops));
        LitterHeap(0x00);
        const StereoSignal overZeros = PlayChord(loops);
        LitterHeap(0xff);
        const StereoSignal overNans = PlayChord(loops);
        ASSERT_EQ(overZeros.right.size(), overNans.right.size());
        EXPECT_EQ(std::memcmp(overZeros.left.data(), overNans.left.data(), overZeros.left.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(overZeros.right.data(), overNans.right.data(), overZeros.right.size() * sizeof(float)),
                  0);
    }
}

// A span that ends past the signal is a failure and reads nothing past the end: the vector's
// spare capacity holds ones from before it shrank, the signal itself is silent.
TEST(UmberRig, ASpanPastTheSignalsEndFailsAndIsNotRead)
{
    static std::vector<float> x;
    static double level = -1.0;
    x.assign(4096, 1.0f);
    x.resize(1024);
    std::fill(x.begin(), x.end(), 0.0f);
    EXPECT_NONFATAL_FAILURE(level = AmplitudeAt(x, 440.0, 48000.0, 512, 4096), "past the signal");
    EXPECT_EQ(level, 0.0);
    EXPECT_EQ(AmplitudeAt(x, 440.0, 48000.0, 0, 1024), 0.0);
}

} // namespace

} // namespace ambrin
