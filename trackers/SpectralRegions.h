#pragma once

// Division of a magnitude spectrum's bins 0..2047 into peak regions: every local maximum
// owns the bins from just after the valley before it up to the next peak's region.

#include <cstdint>
#include <vector>

namespace ambrin {

// Bin indices. Callers reserve room up front (a spectrum has at most 1023 peaks), so the
// appends below allocate nothing in steady state.
using IndexList = std::vector<std::int32_t>;

// Appends, for every peak of bins 1..2045 in ascending order, its bin to `peaks` and its
// region start (one past the last valley seen before it, 0 if none) to `regionStarts`. A peak
// is strictly above its left neighbour and either strictly above its right one, or equal to
// it with the bin after lower (a flat top two bins wide). A valley is not above its left
// neighbour and strictly below its right one.
void FindSpectralPeaks(const float* spectrum, IndexList& regionStarts, IndexList& peaks);

// The region of every bin 0..2047 as FindSpectralPeaks and FindRegionEnds define them,
// without the lists: bins of region k (peaks in ascending order) get k, bins below the
// first region 0, and every bin 0 when there is no peak.
void MapSpectralRegions(const float* spectrum, std::int32_t* regionOf) noexcept;

// The same regions for the bins below `bins` (and some above, up to the next multiple of 32),
// for callers that read no higher: a region's number depends only on the bins below it, and
// where the region of the top mapped bin starts on the bins just above. Bins past those
// written keep what they held.
void MapSpectralRegions(const float* spectrum, std::int32_t* regionOf, int bins) noexcept;

// Appends the exclusive region ends that belong to `regionStarts`: each peak's region ends
// where the next one starts, the last at 2048. Nothing for an empty list.
void FindRegionEnds(const IndexList& regionStarts, IndexList& regionEnds);

inline constexpr int kRegionPeakSlots = 400; // regions past this index are not weighed

// regionPeak[k] (kRegionPeakSlots floats, cleared first) = the strongest of bins 0..255 of
// region k of a medium spectrum's map. A region narrower than 6 bins that ends below bin 256
// counts 0; the run still open at bin 255 keeps its maximum whatever its width.
void MapLowRegionPeaks(const float* spectrum, const std::int32_t* regionOf, float* regionPeak) noexcept;

enum class RootPrecision
{
    Double,
    Single
};

// The peak energy a note set can explain: the sum, in double, of the square roots of the
// kRegionPeakSlots region peaks (taken in the given precision), at least 1e-5.
double ExplainableLevel(const float* regionPeak, RootPrecision precision) noexcept;

} // namespace ambrin
