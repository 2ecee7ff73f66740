#pragma once

// The spectral evidence the expressive tracker gathers at the start of every frame step:
// peak-region maps, confirmed peak lists with a harmonic-ratio record per peak, the spectral
// change of the last frames, the medium-spectrum history and the frequencies of the notes
// the recogniser has just started. Everything but the histories and the similarity ring is
// recomputed each frame. All storage is reserved up front: gathering allocates nothing.

#include "engine/core/NoteFrame.h"
#include "engine/core/SimdSupport.h"
#include "trackers/BowedCandidates.h"
#include "trackers/SpectrumAccess.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace ambrin {

struct DFTSpectra;

// Bin -> index of the peak region that contains it (0 outside every region).
using PeakRegionMap = std::array<std::int32_t, kSpectrumBins>;

// Entry D (1..5): the smallest ratio (>= 1) between another peak of the list and the nearest
// of harmonics 1..7 of (this peak's frequency / D); 99999 when none lies near one. Entries 0
// and 6..11 stay 99999.
struct HarmonicRatioRecord
{
    static constexpr float kNone = 99999.0f;
    float entry[12];
};
using HarmonicRatioList = std::vector<HarmonicRatioRecord>;

// Resolution index of the evidence arrays: short, medium, long.
enum Resolution : int
{
    kShort = 0,
    kMedium = 1,
    kLong = 2
};

// The vertex of the parabola through the logarithms of bins i - 1, i, i + 1, when bin i is a
// strict local maximum: position in fractional bins, magnitude linear.
bool InterpolateLogPeak(const float* spectrum, int bin, float& position, float& magnitude) noexcept;

inline bool PeakAmplitudeGreater(const SpectralPeak& a, const SpectralPeak& b) noexcept { return a.value > b.value; }

#if defined(AMBRIN_AVX_PATHS)
// Whether the ratio records are worked out on AVX vectors: where the processor has AVX. The
// wide loop makes the same divisions and comparisons as the portable one, so both give the
// same records; a test turns it off to check that. Set only before audio runs.
inline bool g_wideExpressiveLoops = kProcessorHasAvx;
#endif

// Appends one record per peak, in the list's order.
void BuildHarmonicRatioRecords(const PeakList& peaks, HarmonicRatioList& out);

// Whether `other` (another spectrum on the same grid) confirms a peak: below 20000 Hz and,
// interpolated linearly at the peak, strictly between half and twice its magnitude.
bool IsPeakConfirmed(const SpectralPeak& peak, const float* other, double binsPerHz) noexcept;

struct ExpressiveEvidence
{
    static constexpr int kHistoryFrames = 12;
    static constexpr int kContourFrames = 9;
    static constexpr int kContourBins = 256;
    static constexpr int kSimilarityRing = 100;
    static constexpr int kSimilarityWindow = 20;
    static constexpr int kConfirmedPeaks = 50; // long and medium peaks examined
    static constexpr int kShortPeaks = 10;
    static constexpr int kMaxYoungCandidates = 8;
    static constexpr int kYoungAge = 9;

    ExpressiveEvidence();

    // Gathers this frame's evidence from the three spectra (each 4096 floats) and the
    // recognised frame (may be null). binsPerHz = 4096 / rate.
    void Gather(const float* longSpectrum, const float* mediumSpectrum, const float* shortSpectrum, double noiseFloorDb,
                double sampleRate, const TidewellFrame* recognised) noexcept;

    // Products of the frame, indexed by Resolution.
    PeakRegionMap regionMaps[3] = {};
    PeakList peaks[3];
    HarmonicRatioList ratios[3];
    float youngCandidates[kMaxYoungCandidates] = {};
    int youngCount = 0;

    // Carried from frame to frame: row 0 is the oldest frame, row count - 1 the newest. The
    // rows are rings, so a frame overwrites its oldest row instead of moving the others.
    float* MediumHistory(int row) noexcept { return mediumRows[(mediumNewest + 1 + row) % kHistoryFrames]; }
    const float* MediumHistory(int row) const noexcept { return mediumRows[(mediumNewest + 1 + row) % kHistoryFrames]; }
    float* ContourHistory(int row) noexcept { return contourRows[(contourNewest + 1 + row) % kContourFrames]; }
    const float* ContourHistory(int row) const noexcept
    {
        return contourRows[(contourNewest + 1 + row) % kContourFrames];
    }
    float similarityRing[kSimilarityRing] = {};
    std::int32_t similarityIndex = 0;
    std::atomic<float> minSimilarity{0.0f}; // read by a panel

private:
    void UpdateSpectralChange(const float* shortSpectrum, double noiseFloorDb) noexcept;
    void CollectReliablePeaks(const float* spectrum, const float* confirming, int limit, double floorAmp,
                              double noiseFloorDb, double binHz, double binsPerHz, PeakList& out) noexcept;

    PeakList collected; // every interpolated peak of one spectrum, before the selection
    float mediumRows[kHistoryFrames][kSpectrumBins] = {};
    float contourRows[kContourFrames][kContourBins] = {};
    int mediumNewest = kHistoryFrames - 1;
    int contourNewest = kContourFrames - 1;
};

} // namespace ambrin
