#include "trackers/SpectralRegions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace ambrin {
namespace {

struct RegionCase
{
    const char* name;
    std::map<int, float> bins; // the rest are 0
    IndexList peaks, starts, ends;
};

std::vector<float> spectrumOf(const std::map<int, float>& bins)
{
    std::vector<float> s(4096, 0.0f);
    for (const auto& [bin, value] : bins)
        s[std::size_t(bin)] = value;
    return s;
}

TEST(SpectralRegions, PeaksRegionStartsAndEnds)
{
    const RegionCase cases[] = {
        {"all zero", {}, {}, {}, {}},
        {"single peak at bin 1", {{1, 1.0f}}, {1}, {0}, {2048}},
        {"valley between two peaks", {{1, 2.0f}, {3, 3.0f}}, {1, 3}, {0, 3}, {3, 2048}},
        {"flat top two wide", {{4, 1.0f}, {5, 4.0f}, {6, 4.0f}, {7, 1.0f}}, {5}, {4}, {2048}},
        {"flat top three wide", {{4, 1.0f}, {5, 4.0f}, {6, 4.0f}, {7, 4.0f}}, {}, {}, {}},
        {"flat valley ends where the rise starts",
         {{10, 1.0f}, {11, 2.0f}, {12, 1.0f}, {13, 1.0f}, {14, 3.0f}},
         {11, 14},
         {10, 14},
         {14, 2048}},
        {"edges are never peaks", {{0, 5.0f}, {2046, 1.0f}, {2047, 2.0f}}, {}, {}, {}},
        {"bin 2045 is the last tested", {{2045, 1.0f}}, {2045}, {2045}, {2048}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto s = spectrumOf(c.bins);
        IndexList starts, peaks, ends;
        FindSpectralPeaks(s.data(), starts, peaks);
        FindRegionEnds(starts, ends);
        EXPECT_EQ(peaks, c.peaks);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(ends, c.ends);
    }
}

TEST(SpectralRegions, MonotonicSpectrumHasNoPeak)
{
    std::vector<float> rising(4096, 0.0f);
    for (int k = 0; k < 2048; ++k)
        rising[std::size_t(k)] = float(k);
    IndexList starts, peaks, ends;
    FindSpectralPeaks(rising.data(), starts, peaks);
    FindRegionEnds(starts, ends);
    EXPECT_TRUE(peaks.empty());
    EXPECT_TRUE(ends.empty());
}

// Regions of any spectrum tile the bins from the first start to 2047 without gaps or overlaps.
TEST(SpectralRegions, RegionsTileTheSpectrum)
{
    std::vector<float> s(4096, 0.0f);
    unsigned seed = 12345;
    for (int k = 0; k < 2048; ++k)
    {
        seed = seed * 1103515245u + 12345u;
        s[std::size_t(k)] = float((seed >> 16) % 7); // many ties and flat runs
    }
    IndexList starts, peaks, ends;
    FindSpectralPeaks(s.data(), starts, peaks);
    FindRegionEnds(starts, ends);
    ASSERT_FALSE(peaks.empty());
    ASSERT_EQ(starts.size(), peaks.size());
    ASSERT_EQ(ends.size(), peaks.size());
    for (std::size_t k = 0; k < peaks.size(); ++k)
    {
        EXPECT_LE(starts[k], peaks[k]);
        EXPECT_GT(ends[k], peaks[k]) << k;
        if (k + 1 < peaks.size())
        {
            EXPECT_EQ(ends[k], starts[k + 1]);
        }
    }
    EXPECT_EQ(ends.back(), 2048);
}

// The one-pass region map numbers every bin as the lists do, on spectra with many ties and
// flat runs, on smooth ones and on the fixed cases' edges.
TEST(SpectralRegions, RegionMapMatchesTheLists)
{
    std::vector<std::vector<float>> spectra;
    for (const unsigned levels : {2u, 7u, 1000u})
    {
        std::vector<float> s(4096, 0.0f);
        unsigned seed = 99 + levels;
        for (int k = 0; k < 2048; ++k)
        {
            seed = seed * 1103515245u + 12345u;
            s[std::size_t(k)] = float((seed >> 16) % levels);
        }
        spectra.push_back(s);
    }
    spectra.push_back(spectrumOf({}));
    spectra.push_back(spectrumOf({{1, 1.0f}, {2045, 1.0f}}));
    spectra.push_back(spectrumOf({{10, 1.0f}, {11, 2.0f}, {12, 1.0f}, {13, 1.0f}, {14, 3.0f}}));
    // A slope from bin 500 to a peak at 2040, and one falling from a peak at 600 to a valley
    // at 2040: the region of the lower bins is decided far above them.
    for (const bool rising : {true, false})
    {
        std::vector<float> s(4096, 0.0f);
        s[100] = 5.0f;
        for (int k = 500; k <= 2040; ++k)
            s[std::size_t(k)] = rising || k < 600 ? float(k) : float(3000 - k);
        s[2041] = rising ? 1.0f : 2000.0f;
        spectra.push_back(s);
    }
    for (std::size_t c = 0; c < spectra.size(); ++c)
    {
        SCOPED_TRACE(c);
        IndexList starts, peaks, ends;
        FindSpectralPeaks(spectra[c].data(), starts, peaks);
        FindRegionEnds(starts, ends);
        std::vector<std::int32_t> expected(2048, 0);
        for (std::size_t k = 0; k < starts.size(); ++k)
            for (std::int32_t b = starts[k]; b < ends[k]; ++b)
                expected[std::size_t(b)] = std::int32_t(k);
        std::vector<std::int32_t> mapped(2048, -1);
        MapSpectralRegions(spectra[c].data(), mapped.data());
        EXPECT_EQ(mapped, expected);
        // A map of the lower bins numbers them as the whole map does, whatever lies above, and
        // writes nothing past the next multiple of 32.
        for (const int bins : {1, 32, 33, 256, 931, 2015, 2016, 2017, 2048})
        {
            SCOPED_TRACE(bins);
            std::vector<std::int32_t> lower(2048, -1);
            MapSpectralRegions(spectra[c].data(), lower.data(), bins);
            const int written = std::min((bins + 31) / 32 * 32, 2048);
            EXPECT_TRUE(std::equal(lower.begin(), lower.begin() + written, expected.begin()));
            EXPECT_TRUE(std::all_of(lower.begin() + written, lower.end(), [](std::int32_t r) { return r == -1; }));
        }
    }
}

} // namespace
} // namespace ambrin
