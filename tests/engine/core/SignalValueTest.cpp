/*
 * Tests a value that holds one block of signal data of varying kind, and the pools those blocks
 * come from. A table of sources builds one value per kind, and most conversion tests run through
 * the whole table, comparing against expectations listed in the same order. A value and its block
 * each carry a count, and much of the checking is about which of the two a method obeys. The
 * remaining tests cover clearing, silencing, moving and odd counts, then exhausted pools, freedom
 * from allocation and use by several threads.
 */
#include "engine/core/SignalValue.h"
#include "engine/core/RealtimeThread.h"
#include "engine/core/SignalBlockPool.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

// The two counts differ from each other and from the 256 samples a block holds, so the place where
// a result stops tells which count was used.
constexpr int kCount = 200;      // the value's count in the tables below
constexpr int kBlockCount = 150; // the own count of the blocks, where a kind has one
constexpr SignalKind kUnknown = static_cast<SignalKind>(42);

// Stands in for a block of a kind nobody knows: nothing may read or release it.
unsigned char g_foreignBlock[64];

// Source values, one per kind, with distinct contents.
SignalValue MakeMono()
{
    // The block's count is set after the conversion, because ToMono gives a new block the value's
    // count. Filling all 256 samples makes reading beyond a count visible.
    SignalValue v(kCount);
    MonoBlock* m = v.ToMono();
    m->count = kBlockCount;
    for (int i = 0; i < 256; ++i)
        m->samples[i] = 0.5f + i;
    return v;
}

SignalValue MakeStereo()
{
    SignalValue v(kCount);
    StereoBlock* s = v.ToStereo();
    s->count = kBlockCount;
    for (int i = 0; i < 256; ++i)
    {
        s->left[i] = static_cast<float>(i);
        s->right[i] = 2.0f * i;
    }
    return v;
}

SignalValue MakeQuad()
{
    // Summed over its lanes, each sample gives 10 + 100 = 110, the number that the conversion
    // tables expect.
    SignalValue v(kCount);
    QuadPairBlock* q = v.MakeQuadPair();
    q->count = kBlockCount;
    for (int i = 0; i < 256; ++i)
        for (int lane = 0; lane < 4; ++lane)
        {
            q->first[i].lane[lane] = static_cast<float>(lane + 1);         // sums to 10
            q->second[i].lane[lane] = static_cast<float>(10 * (lane + 1)); // sums to 100
        }
    return v;
}

// Pair p carries p + 1 on the left and 10 (p + 1) on the right; pair p's own count is
// kBlockCount - 10 p.
SignalValue MakeMulti()
{
    SignalValue v(kCount);
    MultiChannelBlock* m = v.MakeMultiChannel();
    for (int p = 0; p < 4; ++p)
    {
        m->pairs[p].count = kBlockCount - 10 * p;
        for (int i = 0; i < 256; ++i)
        {
            m->pairs[p].left[i] = static_cast<float>(p + 1);
            m->pairs[p].right[i] = 10.0f * (p + 1);
        }
    }
    return v;
}

SignalValue MakeHeld()
{
    SignalValue v(kCount);
    HeldArray& held = v.MakeHeldVector()->held;
    // The array has room for 8 floats, of which begin to end marks 3 as used. The difference lets
    // the silence test tell an emptied array from one that lost its storage.
    held.begin = static_cast<float*>(std::malloc(8 * sizeof(float)));
    held.end = held.begin + 3;
    held.capacity = held.begin + 8;
    return v;
}

SignalValue MakePartials()
{
    SignalValue v(kCount);
    PartialsBlock* p = v.MakePartials();
    // The header gets a recognisable value because silencing must leave it alone. The mono
    // samples, 7 + i, are what a conversion to stereo picks up.
    p->header = 0xabcdef;
    for (int i = 0; i < 256; ++i)
    {
        p->frequency[i] = 100.0f * i;
        p->phase[i] = 0.1f;
        p->amplitude[i] = 1.0f;
        p->mono[i] = 7.0f + i;
    }
    return v;
}

SignalValue MakeUnknown()
{
    SignalValue v(kCount);
    v.kind = kUnknown;
    v.block = g_foreignBlock;
    return v;
}

SignalValue MakeEmpty() { return SignalValue(kCount); }

// Holds a function rather than a finished value, because the tests convert, clear or scale what
// they get and need a fresh one each time.
struct Source
{
    const char* name;
    std::function<SignalValue()> make;
};

const std::vector<Source>& Sources()
{
    // The order is fixed: the conversion tests look up their expectations by position in this
    // list, so a new or moved entry needs the same change in every table.
    static const std::vector<Source> sources = {
        {"empty", MakeEmpty},         {"mono", MakeMono},
        {"stereo", MakeStereo},       {"quad pairs", MakeQuad},
        {"multi-channel", MakeMulti}, {"held vector", MakeHeld},
        {"partials", MakePartials},   {"unknown kind", MakeUnknown},
    };
    return sources;
}

// Expected sample i of a conversion, per source.
using Expectation = std::function<float(int)>;

// Pair p adds 11 (p + 1) to the sum, which makes 110 for all four. With their own counts of 150,
// 140, 130 and 120, sample 125 gets 11 + 22 + 33 = 66 and sample 145 only the 11 of the first
// pair.
float MultiLeftRightSum(int i, bool useOwnCounts)
{
    float sum = 0.0f;
    for (int p = 0; p < 4; ++p)
        if (!useOwnCounts || i < kBlockCount - 10 * p)
            sum += (p + 1) + 10.0f * (p + 1);
    return sum;
}

void ExpectSamples(const float* samples, int n, const Expectation& expected, const std::string& what)
{
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next source.
    // The samples are small numbers that a float holds exactly, which allows an exact comparison.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(samples[i], expected(i)) << what << " sample " << i;
}

TEST(SignalValue, ToMonoByKind)
{
    const auto silence = [](int) { return 0.0f; };
    // For stereo and quad pairs the block's count decides: sample 100 of the stereo source gives
    // 300, while sample 150 is already 0, although the new block has a count of 200.
    const std::vector<Expectation> expected = {
        silence,
        [](int i) { return 0.5f + i; },                          // unchanged
        [](int i) { return i < kBlockCount ? 3.0f * i : 0.0f; }, // left + right
        [](int i) { return i < kBlockCount ? 110.0f : 0.0f; },   // eight lanes
        [](int i) { return MultiLeftRightSum(i, true); },        // each pair's count
        silence,
        silence, // partials are not resynthesised here
        silence,
    };
    for (std::size_t s = 0; s < Sources().size(); ++s)
    {
        SignalValue v = Sources()[s].make();
        // Kind and block have to be noted first, because the conversion replaces both unless the
        // value is mono already.
        const bool wasMono = v.kind == SignalKind::Mono;
        void* old = v.block;
        MonoBlock* m = v.ToMono();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(v.kind, SignalKind::Mono) << Sources()[s].name;
        EXPECT_EQ(v.count, kCount);
        EXPECT_EQ(m->count, wasMono ? kBlockCount : kCount) << Sources()[s].name;
        // A mono value gets its own block back, with samples and count unchanged; the other
        // sources must receive a different one.
        EXPECT_EQ(wasMono, old == m) << Sources()[s].name;
        ExpectSamples(m->samples, 256, expected[s], Sources()[s].name);
    }
}

TEST(SignalValue, ToStereoByKind)
{
    using Pair = std::pair<Expectation, Expectation>;
    const auto silence = [](int) { return 0.0f; };
    const auto upToCount = [](float v) { return [v](int i) { return i < kCount ? v : 0.0f; }; };
    // Mono and partials go to both sides up to the value's count of 200, whereas quad pairs stop
    // at their block's 150. The eight channels add up to 1 + 2 + 3 + 4 = 10 on the left and 100 on
    // the right. Partials pass on their mono samples here, although a conversion to mono gives
    // silence.
    const std::vector<Pair> expected = {
        {silence, silence},
        {[](int i) { return i < kCount ? 0.5f + i : 0.0f; }, [](int i) { return i < kCount ? 0.5f + i : 0.0f; }},
        {[](int i) { return static_cast<float>(i); }, [](int i) { return 2.0f * i; }}, // unchanged
        {[](int i) { return i < kBlockCount ? 110.0f : 0.0f; }, [](int i) { return i < kBlockCount ? 110.0f : 0.0f; }},
        {upToCount(10.0f), upToCount(100.0f)}, // the value's count, not each pair's
        {silence, silence},
        {[](int i) { return i < kCount ? 7.0f + i : 0.0f; }, [](int i) { return i < kCount ? 7.0f + i : 0.0f; }},
        {silence, silence},
    };
    for (std::size_t s = 0; s < Sources().size(); ++s)
    {
        SignalValue v = Sources()[s].make();
        const bool wasStereo = v.kind == SignalKind::Stereo;
        StereoBlock* b = v.ToStereo();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(v.kind, SignalKind::Stereo) << Sources()[s].name;
        // A new block takes over the value's count; one that was stereo before keeps the count it
        // had.
        EXPECT_EQ(b->count, wasStereo ? kBlockCount : kCount) << Sources()[s].name;
        ExpectSamples(b->left, 256, expected[s].first, std::string(Sources()[s].name) + " left");
        ExpectSamples(b->right, 256, expected[s].second, std::string(Sources()[s].name) + " right");
    }
}

TEST(SignalValue, MixToBufferByKindUsesTheValuesCount)
{
    const auto silence = [](int) { return 0.0f; };
    // The blocks' own counts play no part here: the four pairs give 110 up to sample 199, even
    // where a pair's own count has ended.
    const std::vector<Expectation> expected = {
        silence,
        [](int i) { return 0.5f + i; },
        [](int i) { return 3.0f * i; },
        [](int) { return 110.0f; },
        [](int i) { return MultiLeftRightSum(i, false); },
        silence,
        silence,
        silence,
    };
    for (std::size_t s = 0; s < Sources().size(); ++s)
    {
        const SignalValue v = Sources()[s].make();
        const SignalKind kind = v.kind;
        // The -1 must be overwritten with 0 even by sources without sound, and must remain from
        // sample 200 on.
        std::vector<float> out(256, -1.0f);
        v.MixToBuffer(out.data());
        EXPECT_EQ(v.kind, kind);
        ExpectSamples(out.data(), kCount, expected[s], Sources()[s].name);
        EXPECT_EQ(out[kCount], -1.0f) << Sources()[s].name << ": wrote past count";
    }
}

TEST(SignalValue, ApplyGainScalesKindsOneToFourOverTheirOwnCounts)
{
    for (std::size_t s = 0; s < Sources().size(); ++s)
    {
        SignalValue scaled = Sources()[s].make();
        scaled.ApplyGain(2.0f);
        // An unscaled twin is built from the same source as the reference for the comparison.
        SignalValue original = Sources()[s].make();
        std::vector<float> a(256), b(256);
        if (scaled.kind == SignalKind::Mono || scaled.kind == SignalKind::Stereo || scaled.kind == SignalKind::QuadPair)
        {
            // MixToBuffer goes by the value's count, but the gain only reached the block's 150
            // samples. Both counts are lowered so that the comparison stays inside the scaled
            // part.
            scaled.count = original.count = kBlockCount;
            scaled.MixToBuffer(a.data());
            original.MixToBuffer(b.data());
            for (int i = 0; i < kBlockCount; ++i)
                ASSERT_EQ(a[i], 2.0f * b[i]) << Sources()[s].name << " " << i;
            if (scaled.kind == SignalKind::Mono)
            {
                // Sample 150 is the first one past the block's count and must not have been
                // scaled.
                EXPECT_EQ(scaled.AsMono()->samples[kBlockCount], original.AsMono()->samples[kBlockCount]);
            }
        }
        else if (scaled.kind == SignalKind::MultiChannel)
        {
            for (int p = 0; p < 4; ++p)
            {
                const StereoBlock& pair = scaled.AsMultiChannel()->pairs[p];
                // Each pair is scaled up to its own count. For the last pair that is 120: sample
                // 119 on the left goes from 4 to 8, and sample 120 is still 4.
                const int own = kBlockCount - 10 * p;
                EXPECT_EQ(pair.left[own - 1], 2.0f * (p + 1));
                EXPECT_EQ(pair.right[own - 1], 20.0f * (p + 1));
                EXPECT_EQ(pair.left[own], 1.0f * (p + 1)) << "beyond the pair's own count";
            }
        }
        else if (scaled.kind == SignalKind::Partials)
        {
            // Gain does not touch partials, so both blocks must match byte for byte.
            EXPECT_EQ(std::memcmp(scaled.block, original.block, sizeof(PartialsBlock)), 0);
        }
    }
}

TEST(SignalValue, DocumentedEdgeCases)
{
    // Left and right are added, so opposite signals cancel to exactly 0, both in the buffer and in
    // the mono block.
    SignalValue cancel(256);
    StereoBlock* s = cancel.ToStereo();
    std::fill(s->left, s->left + 256, 1.0f);
    std::fill(s->right, s->right + 256, -1.0f);
    std::vector<float> out(256, 5.0f);
    cancel.MixToBuffer(out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
    MonoBlock* m = cancel.ToMono();
    EXPECT_TRUE(std::all_of(m->samples, m->samples + 256, [](float x) { return x == 0.0f; }));

    // Going to stereo copies the samples to both sides, and coming back adds them without halving.
    // A round trip from mono therefore doubles the level, here from 0.25 i to 0.5 i.
    SignalValue twice(256);
    for (int i = 0; i < 256; ++i)
        twice.ToMono()->samples[i] = 0.25f * i;
    twice.ToStereo();
    MonoBlock* doubled = twice.ToMono();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(doubled->samples[i], 0.5f * i);

    // A count of 0 still yields usable blocks, and mixing then writes nothing, so even a null
    // buffer is accepted.
    SignalValue empty(0);
    ASSERT_NE(empty.ToMono(), nullptr);
    EXPECT_EQ(empty.AsMono()->count, 0);
    ASSERT_NE(empty.ToStereo(), nullptr);
    EXPECT_EQ(empty.kind, SignalKind::Stereo);
    empty.MixToBuffer(nullptr);

    // The constructor limits the count to the 256 samples of a block. A count written directly is
    // not corrected at that moment, so the methods limit it when they use it: 100000 acts as 256
    // and -5 as 0.
    SignalValue oversized(100000);
    EXPECT_EQ(oversized.count, 256);
    oversized.count = 100000; // written directly, as module code may
    EXPECT_EQ(oversized.ToStereo()->count, 256);
    oversized.count = -5;
    oversized.MixToBuffer(out.data());
    EXPECT_EQ(oversized.ToMono()->count, 0);
}

// Clearing drops the block but keeps the value's count, so the value can be filled again at the
// same length.
TEST(SignalValue, ClearReleasesAndEmpties)
{
    for (const Source& source : Sources())
    {
        SignalValue v = source.make();
        v.Clear();
        EXPECT_EQ(v.kind, SignalKind::Empty) << source.name;
        EXPECT_EQ(v.block, nullptr) << source.name;
        EXPECT_EQ(v.count, kCount) << source.name;
        v.Clear(); // a second clear releases nothing again
    }
    EXPECT_EQ(g_foreignBlock[0], 0);
}

TEST(SignalValue, SilenceZeroesWholeBlocksInPlace)
{
    for (const Source& source : Sources())
    {
        SignalValue v = source.make();
        const SignalKind kind = v.kind;
        void* block = v.block;
        // Silencing works inside the existing block: kind and address stay the same, so pointers
        // to the block remain usable.
        v.Silence();
        EXPECT_EQ(v.kind, kind);
        EXPECT_EQ(v.block, block);
        switch (kind)
        {
        case SignalKind::Mono:
        {
            const MonoBlock* m = v.AsMono();
            EXPECT_EQ(m->count, kBlockCount);
            EXPECT_TRUE(std::all_of(m->samples, m->samples + 256, [](float x) { return x == 0; }));
            break;
        }
        case SignalKind::QuadPair:
            // The very last lane is checked because zeroing must cover the whole block, not just
            // the samples up to its count.
            EXPECT_EQ(v.AsQuadPair()->second[255].lane[3], 0.0f);
            EXPECT_EQ(v.AsQuadPair()->first[0].lane[0], 0.0f);
            break;
        case SignalKind::MultiChannel:
            for (int c = 0; c < 8; ++c)
                EXPECT_EQ(v.AsMultiChannel()->Channel(c)[255], 0.0f);
            break;
        case SignalKind::HeldVector:
        {
            const HeldArray& held = v.AsHeldVector()->held;
            EXPECT_EQ(held.end, held.begin);
            EXPECT_NE(held.capacity, held.begin); // storage kept
            break;
        }
        case SignalKind::Partials:
            EXPECT_EQ(v.AsPartials()->header, 0xabcdefu);
            EXPECT_EQ(v.AsPartials()->frequency[10], 0.0f);
            EXPECT_EQ(v.AsPartials()->mono[255], 0.0f);
            break;
        // Empty, stereo and the unknown kind end up here and are checked through the mix instead
        // of their block's contents.
        default:
        {
            std::vector<float> out(256, 1.0f);
            v.MixToBuffer(out.data());
            EXPECT_EQ(out[0], 0.0f) << source.name;
        }
        }
    }
}

TEST(SignalValue, HexaphonicChannelsMapToPairs)
{
    SignalValue v(4);
    MultiChannelBlock* m = v.MakeMultiChannel();
    EXPECT_EQ(m->count, 4);
    for (const StereoBlock& pair : m->pairs)
        EXPECT_EQ(pair.count, 4);
    // Each channel gets its own power of two, so the mono sum of 255 is reached only if all eight
    // are counted exactly once. Channel c belongs to pair c / 2, with even channels on the left.
    for (int c = 0; c < 8; ++c)
        m->Channel(c)[0] = static_cast<float>(1 << c);
    // Numbers outside 0 to 7 return null instead of an address beyond the block.
    EXPECT_EQ(m->Channel(8), nullptr);
    EXPECT_EQ(m->Channel(-1), nullptr);
    EXPECT_EQ(m->pairs[1].left[0], 4.0f);  // channel 2
    EXPECT_EQ(m->pairs[1].right[0], 8.0f); // channel 3
    EXPECT_EQ(v.ToMono()->samples[0], 255.0f);
}

TEST(SignalValue, MovingTransfersTheBlock)
{
    SignalValue a = MakeStereo();
    // The address stays the same through both moves, which shows that the block itself changes
    // hands and no samples are copied. The value moved from is left empty.
    void* block = a.block;
    SignalValue b(std::move(a));
    EXPECT_EQ(b.block, block);
    EXPECT_EQ(b.kind, SignalKind::Stereo);
    EXPECT_EQ(a.kind, SignalKind::Empty);
    EXPECT_EQ(a.block, nullptr);

    SignalValue c = MakeMono();
    c = std::move(b);
    EXPECT_EQ(c.block, block);
    EXPECT_EQ(b.block, nullptr);
}

TEST(SignalValue, ExhaustedPoolFallsBackToTheHeap)
{
    using Pool = SignalBlockPool<MonoBlock>;
    // Blocks may already be in use, so the checks are relative to this number. The pool can serve
    // kSlots - before of the requests; with kSlots + 2 requests, before + 2 must come from the
    // heap.
    const std::int32_t before = Pool::InUse();
    std::vector<SignalValue> values;
    values.reserve(Pool::kSlots + 2);
    for (std::uint32_t i = 0; i < Pool::kSlots + 2; ++i)
    {
        values.emplace_back(256);
        values.back().ToMono()->samples[255] = static_cast<float>(i);
    }
    int onHeap = 0;
    for (const SignalValue& v : values)
        onHeap += Pool::InPool(v.AsMono()) ? 0 : 1;
    EXPECT_EQ(onHeap, before + 2);
    EXPECT_EQ(Pool::InUse(), static_cast<std::int32_t>(Pool::kSlots));
    for (std::uint32_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i].AsMono()->samples[255], static_cast<float>(i));

    values.clear();
    // Blocks from the heap do not count as pool blocks in use, so the number falls back to where
    // it started.
    EXPECT_EQ(Pool::InUse(), before);
    SignalValue again(256);
    EXPECT_TRUE(Pool::InPool(again.ToMono()));
    EXPECT_EQ(again.AsMono()->samples[255], 0.0f); // reused blocks come back zeroed
}

TEST(SignalValue, AnExhaustedPoolOnTheAudioThreadHandsOutItsOverflowBlockAndNeverTheHeap)
{
    using Mono = SignalBlockPool<MonoBlock>;
    using Held = SignalBlockPool<HeldVectorBlock>;
    std::vector<SignalValue> values;
    // The room is reserved before counting begins, since growth of the vector would otherwise be
    // counted as an allocation.
    values.reserve(Mono::kSlots + Held::kSlots + 4);
    // The overflow count is not reset between tests, so only its increase is meaningful.
    const std::int64_t before = SignalBlockPools::Overflows();
    const std::int32_t inUse = Mono::InUse();
    {
        // Marks this thread as a realtime thread until the enclosing block ends. While it lasts,
        // an empty pool must not turn to the heap.
        const RealtimeThreadScope realtime;
        ambrin::test::AllocationCounter counter;
        for (std::uint32_t i = 0; i < Mono::kSlots + 2; ++i)
        {
            values.emplace_back(256);
            MonoBlock* m = values.back().ToMono();
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->samples[255], 0.0f) << "every block comes zeroed, the overflow block too";
            // Leaves a mark in the block, so that the next request for the overflow block fails
            // the check above unless the block is zeroed again.
            m->samples[255] = 1.0f;
        }
        for (std::uint32_t i = 0; i < Held::kSlots + 2; ++i)
            values.emplace_back(256).MakeHeldVector();
        EXPECT_EQ(counter.count(), 0);
        // Two requests too many for each of the two pools make at least four overflows, and more
        // if some slots were taken beforehand.
        EXPECT_GE(SignalBlockPools::Overflows() - before, 4);
        EXPECT_TRUE(Mono::IsOverflow(values[Mono::kSlots + 1].AsMono()));
        values.clear(); // the overflow block is released twice over, and never freed
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(Mono::InUse(), inUse);
    SignalValue off(256); // off the audio thread an exhausted pool still takes the heap
    EXPECT_FALSE(Mono::IsOverflow(off.ToMono()));
}

TEST(SignalValue, ConversionsAllocateNothingInSteadyState)
{
    SignalValue input(256);
    SignalValue output(256);
    std::vector<float> mix(256);
    // Takes both values through a chain of kinds, each step giving up one block for another. The
    // next round starts from what the last one left, so blocks must keep returning to their pools.
    auto block = [&] {
        input.MakeMultiChannel()->pairs[2].left[3] = 1.0f;
        input.ToStereo();
        input.ApplyGain(0.5f);
        input.ToMono();
        input.MixToBuffer(mix.data());
        output.MakeQuadPair();
        output.ToStereo();
        output.MakePartials();
        output.ToMono();
        output.Silence();
        output.Clear();
    };
    // One round runs uncounted, so that anything set up on first use is not mistaken for an
    // allocation in steady state.
    block();
    ambrin::test::AllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        block();
    EXPECT_EQ(counter.count(), 0);
}

TEST(SignalValue, PoolsServeSeveralThreadsAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < kRounds; ++round)
            {
                SignalValue a(256), b(256);
                StereoBlock* s = a.ToStereo();
                MonoBlock* m = b.ToMono();
                if (s->left[17] != 0.0f || m->samples[99] != 0.0f)
                    ++failures; // a block handed out twice, or not zeroed
                // The stereo mark differs per thread. If two threads held the same block, one
                // would find the other's mark after yielding, which gives the others time to
                // write.
                s->left[17] = static_cast<float>(t + 1);
                m->samples[99] = static_cast<float>(round);
                std::this_thread::yield();
                if (s->left[17] != t + 1.0f || m->samples[99] != static_cast<float>(round))
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

} // namespace ambrin
