#pragma once

// How loud the noise under a note is, read from the spectrum itself. A microphone's hiss
// and a room's tone fill every bin, and among the hundreds of noise peaks the scan finds
// chains that look like high notes: with the input's default noise floor far below that
// noise, nothing else stops them. The noise of a spectrum is taken per octave band of bins
// as the band's lower quartile (harmonic peaks fill few of a band's bins, noise all of
// them), times the ratio of a noise magnitude's mean to its lower quartile. Tracked from
// frame to frame, a band's noise is the lowest it has been over the last kNoiseFrames
// frames, measured every kMeasureEvery frames (noise changes slowly, and a measure costs as
// much as a fair part of the scan): a bow's attack fills the bands for a few frames without
// being the noise under its note, and noise that grows louder is followed within those
// frames. Audio thread; allocates nothing.

namespace ambrin {

class SpectrumNoise
{
public:
    static constexpr int kBands = 4; // bins 128-255, 256-511, 512-1023, 1024-2047

    static constexpr int kNoiseFrames = 24;
    static constexpr int kMeasureEvery = 4;

    // The band levels of `spectrum` (4096 floats, magnitudes in bins 0..2047).
    void Measure(const float* spectrum) noexcept;

    // One frame: in the first and every kMeasureEvery-th a Measure, each band then the
    // lowest of the measures over the last kNoiseFrames frames (fewer since the first).
    void Track(const float* spectrum) noexcept;

    // The noise magnitude the spectrum holds about bin position x (0 above bin 2047).
    float NoiseAt(double x) const noexcept;

    // The noise that MeasureHarmonics would sum for a note at `frequency`, over the same
    // harmonics (on the same scale: 200 * sqrt of the summed magnitudes).
    float NoteNoise(float frequency, double binsPerHz) const noexcept;

private:
    float bands[kBands] = {};
    static constexpr int kMeasures = kNoiseFrames / kMeasureEvery;

    float measures[kMeasures][kBands] = {}; // the last measures, a ring
    int next = 0;                           // where the next measure goes
    int count = 0;                          // measures held
    int frame = 0;                          // frames since the last measure
};

} // namespace ambrin
