// The generated sample tables: sizes, one note at its root pitch per region, rising from 0,
// one peak level, seamless loops, the electric piano's own loop blend and its one-time
// preparation.

#include "modules/instruments/SampleTables.h"
#include "engine/core/LoadData.h"
#include "modules/instruments/BuiltInSynths.h"
#include "tests/modules/instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

// One distinct recording of a table: its samples, where its loop jumps back, and its root.
struct Region
{
    int first;
    int loopEnd; // the last sample played before the jump back by loop
    int loop;
    int root;
};

std::vector<Region> EPianoRegions()
{
    std::vector<Region> regions;
    for (int k = 0; k < kEPianoKeygroups; ++k)
    {
        const EPianoKeygroup& g = kEPianoKeygroupTable[k];
        if (k == 0 || g.start != kEPianoKeygroupTable[k - 1].start)
            regions.push_back({g.start, g.end - 1, g.loop, kEPianoKeygroupTable[k - k % 3].root});
    }
    return regions;
}

std::vector<Region> PianoRegions()
{
    std::vector<Region> regions;
    for (const PianoKeygroup& g : kPianoKeygroupTable)
        regions.push_back({g.start, g.end, g.loop, g.root});
    return regions;
}

struct TableCase
{
    const char* name;
    const std::int16_t* table;
    int size;
    double rate;
    std::vector<Region> regions;
};

std::vector<TableCase> Tables()
{
    return {{"electric piano", EPianoSampleTable(), kEPianoSamples, kEPianoSampleRate, EPianoRegions()},
            {"piano", PianoSampleTable(), kPianoSamples, kPianoSampleRate, PianoRegions()}};
}

std::vector<float> Samples(const std::int16_t* table, int from, int to) { return {table + from, table + to}; }

TEST(SampleTablesTest, EveryRegionIsOneNoteAtItsRootRisingFromZeroToOnePeak)
{
    for (const TableCase& t : Tables())
    {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.regions.size(), std::string(t.name) == "piano" ? 15u : 31u);
        for (const Region& r : t.regions)
        {
            SCOPED_TRACE(r.first);
            EXPECT_EQ(t.table[r.first], 0);
            const std::vector<float> x = Samples(t.table, r.first, r.loopEnd + 1);
            const float peak = std::max(*std::max_element(x.begin(), x.end()), -*std::min_element(x.begin(), x.end()));
            EXPECT_GE(peak, 0.95f * kRegionPeak);
            EXPECT_LE(peak, 1.0f * kRegionPeak);

            // Two windows of four periods, as far apart as the samples before the loop allow.
            const double root = NoteFrequency(r.root);
            const int start = static_cast<int>(0.01 * t.rate);
            const double window = 4.0 / root;
            const double span = std::min(0.1, (r.loopEnd - r.loop - r.first - start) / t.rate - window);
            EXPECT_NEAR(Cents(MeasureFrequency(x, t.rate, start, root, span, 4.0), root), 0.0, 0.5);
        }
    }
}

// Playback jumps from the loop's last sample to the sample after its first: that step is no
// larger than the steps inside the loop, and the value read after the last one continues it.
TEST(SampleTablesTest, LoopsContinueTheWaveformAcrossTheJump)
{
    for (const TableCase& t : Tables())
    {
        SCOPED_TRACE(t.name);
        for (const Region& r : t.regions)
        {
            SCOPED_TRACE(r.first);
            const int loopStart = r.loopEnd - r.loop + 1;
            std::vector<float> loop = Samples(t.table, loopStart, r.loopEnd + 1);
            const float inside = LargestStep(loop, 0, static_cast<int>(loop.size()));
            const float jump = std::abs(static_cast<float>(t.table[loopStart]) - t.table[r.loopEnd]);
            EXPECT_LE(jump, inside);
            EXPECT_LE(std::abs(t.table[r.loopEnd + 1] - t.table[loopStart]), 1);
        }
    }
}

TEST(SampleTablesTest, TheTablesHaveTheirSizesAndTheElectricPianoEndsInZeros)
{
    const std::int16_t* e = EPianoSampleTable();
    for (int i = kEPianoSamples - 10; i < kEPianoSamples; ++i)
        EXPECT_EQ(e[i], 0) << i;
    EXPECT_EQ(kEPianoSamples, 422424);
    EXPECT_EQ(kPianoSamples, 586350);
    EXPECT_EQ(kEPianoKeygroupTable[kEPianoKeygroups - 1].end, 422408);
    EXPECT_EQ(kPianoKeygroupTable[kPianoKeygroups - 1].end + 1, 586344);
}

TEST(SampleTablesTest, TheElectricPianosBlendRampsOverTheLast51SamplesOfRecords0To27)
{
    std::vector<std::int16_t> table(kEPianoSamples, 500);
    for (int k = 0; k < kEPianoKeygroups; ++k)
    {
        const EPianoKeygroup& g = kEPianoKeygroupTable[k];
        for (int i = g.end - g.loop - 60; i <= g.end - g.loop; ++i)
            table[static_cast<std::size_t>(i)] = 1000;
    }
    std::vector<std::int16_t> before = table;
    ApplyEPianoLoopBlend(table.data());
    for (int k = 0; k < kEPianoKeygroups; ++k)
    {
        SCOPED_TRACE(k);
        const int end = kEPianoKeygroupTable[k].end;
        if (k > 27)
        {
            for (int j = 0; j < 60 && k != 28; ++j) // record 28 shares record 27's samples
                EXPECT_EQ(table[static_cast<std::size_t>(end - j)], before[static_cast<std::size_t>(end - j)]);
            continue;
        }
        for (int j = 0; j < 50; ++j)
            EXPECT_NEAR(table[static_cast<std::size_t>(end - j)], 1000 - 10 * j, 1) << j;
        for (int j = 51; j < 60; ++j)
            EXPECT_EQ(table[static_cast<std::size_t>(end - j)], 500) << j;
    }
}

TEST(SampleTablesTest, GenerationIsDeterministicAndASecondEngineLeavesTheTableAsTheFirstLeftIt)
{
    LoadData none;
    EPianoSynth first(none);
    const std::vector<std::int16_t> prepared(EPianoSampleTable(), EPianoSampleTable() + kEPianoSamples);
    EPianoSynth second(none);
    EXPECT_TRUE(std::equal(prepared.begin(), prepared.end(), EPianoSampleTable()));
    EXPECT_EQ(second.engine.samples, first.engine.samples);

    std::vector<std::int16_t> again(kEPianoSamples);
    GenerateEPianoSamples(again.data());
    ApplyEPianoLoopBlend(again.data());
    EXPECT_EQ(again, prepared);

    std::vector<std::int16_t> piano(kPianoSamples);
    GeneratePianoSamples(piano.data());
    EXPECT_TRUE(std::equal(piano.begin(), piano.end(), PianoSampleTable()));
}

} // namespace

} // namespace ambrin
