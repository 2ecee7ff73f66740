#pragma once

// First stage of the string trackers' frame step: interpolated peak lists of the three
// spectra, the peak-region map of the medium spectrum, the energy a note set can explain
// (`explainable`) and three short candidate lists for the harmonic-chain search.
// Everything is rebuilt every frame into storage reserved once, so a frame allocates nothing.
//
// Two rule sets share this machine: the single-string tracker of the hexaphonic guitar and
// the two-note tracker of edition 20 (other list limits and cross-checks between spectra).

#include "engine/core/SimdSupport.h"
#include "trackers/BowedCandidates.h"
#include "trackers/SpectralRegions.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ambrin {

struct DFTSpectra;

enum class StringRules
{
    SingleString, // one note per string
    Edition20     // the bass edition's two-note tracker
};

// The 44.1 kHz bin scale that the edition-20 rules use for their cross-checks and chain
// midpoints, whatever the rate.
inline constexpr double kFixedBinsPerHz = 4096.0 / 44100.0;

inline constexpr SpectralPeak kRootEntry{0.0f, 100.0f};

#if defined(AMBRIN_AVX_PATHS)
// Whether the string trackers' peak and chain searches run on AVX vectors: where the
// processor has AVX. The wide loops make the same comparisons on the same values as the
// portable ones, so both give the same lists and chains; a test turns them off to check that.
// Set only before audio runs.
inline bool g_wideStringLoops = kProcessorHasAvx;
#endif

// dBAbove for one floor, with the floor's linear threshold worked out once: the same values.
class FloorScale
{
public:
    explicit FloorScale(double floorDb) noexcept;

    double operator()(double x) const noexcept
    {
        return x > threshold ? (20.0 * std::log10(x) - floorDb) / -floorDb : 0.0;
    }

    // Heights at or below this read 0 (so none of them lies above the floor).
    double Threshold() const noexcept { return threshold; }

private:
    double floorDb;
    double threshold;
};

// Appends one peak per strict local maximum of bins 3..2046 (no threshold) at the vertex of
// the parabola through it and its neighbours, then sorts `out` by height, highest first.
void InterpolateSpectralPeaks(const float* spectrum, PeakList& out, double hzPerBin);

struct StringCandidateStage
{
    static constexpr std::size_t kMediumLimit = 50;
    static constexpr std::size_t kShortLimit = 30;
    static constexpr std::size_t kLongLimitSingleString = 10;
    static constexpr std::size_t kLongLimitEdition20 = 50;
    static constexpr std::size_t kListCapacity = 51; // the largest limit plus the root entry

    StringCandidateStage();

    // The interpolated peaks: those above the floor first, highest first, then the rest in no
    // particular order. Maxima whose bins lie too far below the floor to reach it are left
    // out, but for the long list under the edition-20 rules, which holds every peak.
    PeakList shortPeaks, mediumPeaks, longPeaks;
    PeakList mediumCandidates, longCandidates, shortCandidates; // ascending frequency, root first
    // dBAbove of every candidate's height, in list order, for the chain searches.
    std::vector<double> mediumLevels, longLevels, shortLevels;
    // Both maps reach as far as note sets read them (MapNoteSetRegions). The short
    // spectrum's is left to whoever reads it: only the confirmation of a high note under the
    // single-string rules does.
    std::array<std::int32_t, 2048> shortRegionOf{};
    std::array<std::int32_t, 2048> mediumRegionOf{};
    std::array<float, kRegionPeakSlots> regionPeak{};
    double explainable = 0.00001;
};

// How high a note-set evaluation (EvaluateNoteSet) reads a region map: its note's harmonics
// reach 3000 Hz plus half the fundamental, and a note above 6000 Hz has none.
inline constexpr double kNoteSetReachHz = 6000.0;

// The region map of `spectrum` (MapSpectralRegions) as far as a note-set evaluation reads it
// at `sampleRate`, a bin over for rounding, in whole words of 32 and at least the 256 bins
// MapLowRegionPeaks reads. The bins above hold kRegionPeakSlots, a region past the weighed
// ones, so a reading there would stop at once.
void MapNoteSetRegions(const float* spectrum, double sampleRate, std::array<std::int32_t, 2048>& regionOf) noexcept;

// The whole stage on the current spectra (bins 0..2047 of 4096-float arrays). Under the
// edition-20 rules the long list is built only for edition code 20 (else it stays empty,
// without a root entry).
void BuildStringCandidates(const DFTSpectra& spectra, double noiseFloorDb, double sampleRate, StringRules rules,
                           int editionCode, StringCandidateStage& stage);

} // namespace ambrin
