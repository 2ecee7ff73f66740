#include "trackers/SpectralRegions.h"

#include "trackers/SpectrumAccess.h"

namespace ambrin {

void FindSpectralPeaks(const float* s, IndexList& regionStarts, IndexList& peaks)
{
    std::int32_t lastValley = 0;
    for (std::int32_t i = 3; i < kSpectrumBins; ++i)
    {
        const float a = s[i - 3];
        const float b = s[i - 2]; // the bin under test
        const float c = s[i - 1];
        if (a >= b && c > b)
            lastValley = i - 1;
        if (b > a && (b > c || (b == c && b > s[i])))
        {
            regionStarts.push_back(lastValley);
            peaks.push_back(i - 2);
        }
    }
}

void FindRegionEnds(const IndexList& regionStarts, IndexList& regionEnds)
{
    if (regionStarts.empty())
        return;
    bool reachedTop = false;
    for (std::size_t k = 1; k < regionStarts.size(); ++k)
    {
        regionEnds.push_back(regionStarts[k]);
        reachedTop = regionStarts[k] == kSpectrumBins;
    }
    if (!reachedTop)
        regionEnds.push_back(kSpectrumBins);
}

} // namespace ambrin
