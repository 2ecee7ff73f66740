#include "modules/instruments/SampleTables.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace ambrin {

const EPianoKeygroup kEPianoKeygroupTable[kEPianoKeygroups] = {
    {36, 39, 0, 8476, 4400},         {0, 0, 8477, 16248, 4903},    {0, 0, 16249, 34565, 6398},
    {43, 45, 34566, 41384, 3938},    {0, 0, 41385, 45760, 1633},   {0, 0, 45761, 65211, 5245},
    {48, 51, 65212, 72897, 2937},    {0, 0, 72898, 78626, 2203},   {0, 0, 78627, 100387, 6368},
    {55, 57, 100388, 116297, 10452}, {0, 0, 116298, 127661, 5217}, {0, 0, 127662, 144113, 3099},
    {60, 63, 144114, 152863, 4284},  {0, 0, 152864, 173107, 3916}, {0, 0, 173108, 192734, 2937},
    {67, 69, 192735, 204598, 4732},  {0, 0, 204599, 218995, 4733}, {0, 0, 218996, 233801, 2285},
    {72, 75, 233802, 248011, 4098},  {0, 0, 248012, 265287, 4099}, {0, 0, 265288, 282255, 3609},
    {79, 81, 282256, 293776, 2446},  {0, 0, 293777, 312566, 6278}, {0, 0, 312567, 330200, 2283},
    {84, 87, 330201, 348889, 2689},  {0, 0, 348890, 365675, 4370}, {0, 0, 365676, 383661, 5225},
    {91, 93, 383662, 393372, 2811},  {0, 0, 383662, 393372, 2811}, {0, 0, 393373, 406045, 4522},
    {96, 999, 406046, 414486, 2306}, {0, 0, 406046, 414486, 2306}, {0, 0, 414487, 422408, 2169},
};

const PianoKeygroup kPianoKeygroupTable[kPianoKeygroups] = {
    {36, 37, 0, 36275, 14774},       {40, 41, 36278, 83135, 16268},   {43, 45, 83137, 146756, 33541},
    {48, 49, 146758, 204997, 21156}, {52, 53, 204999, 244908, 17191}, {55, 57, 244910, 290978, 23286},
    {60, 61, 290980, 342948, 18002}, {64, 65, 342950, 391750, 19746}, {67, 69, 391752, 436915, 22253},
    {72, 73, 436917, 468807, 8852},  {76, 77, 468809, 492772, 9693},  {79, 81, 492774, 532293, 10596},
    {84, 85, 532295, 560192, 6011},  {88, 89, 560194, 574121, 3414},  {93, 999, 574123, 586343, 2399},
};

namespace {

// One recorded note of a table.
struct NoteRegion
{
    int first;        // its first sample
    int loopEnd;      // the last sample before playback jumps back by one loop length
    int last;         // the last sample written: loopEnd, or the values read after it
    int loop;         // loop length
    double frequency; // root pitch in Hz
    double slope;     // harmonic k starts at k^-slope: the smaller, the brighter
};

constexpr int kMaxHarmonics = 24;
constexpr double kHighestHarmonic = 0.4; // of the table's sample rate
constexpr double kBaseDecay = 0.6;       // per second, and more per harmonic
constexpr double kDecayPerHarmonic = 0.08;
constexpr double kShortestAttack = 0.002; // seconds, and at least 1.5 periods
constexpr double kAttackPeriods = 1.5;
constexpr double kLongestFade = 0.010; // seconds

double RootFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Harmonics whose amplitude falls with their number and decays with time; from the loop's
// first sample on the amplitudes hold, so every pass of the loop sounds alike.
void SynthesiseNote(std::vector<double>& x, const NoteRegion& r, double rate)
{
    const int n = static_cast<int>(x.size());
    const int hold = r.loopEnd - r.loop + 1 - r.first;
    const int harmonics = std::clamp(static_cast<int>(kHighestHarmonic * rate / r.frequency), 1, kMaxHarmonics);
    for (int k = 1; k <= harmonics; ++k)
    {
        const double w = 2.0 * std::numbers::pi * k * r.frequency / rate;
        const double c = std::cos(w);
        const double s = std::sin(w);
        const double fall = std::exp(-(kBaseDecay + kDecayPerHarmonic * k) / rate);
        double re = 1.0;
        double im = 0.0;
        double amplitude = std::pow(k, -r.slope);
        for (int i = 0; i < n; ++i)
        {
            x[i] += amplitude * im;
            const double next = re * c - im * s;
            im = re * s + im * c;
            re = next;
            if (i < hold)
                amplitude *= fall;
        }
    }

    const int attack = static_cast<int>(std::max(kShortestAttack, kAttackPeriods / r.frequency) * rate);
    for (int i = 0; i < std::min(attack, n); ++i)
        x[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * i / attack);
}

// The loop tail blended into the samples one loop earlier, so the jump back continues the
// waveform; the values after the loop end repeat the loop's beginning.
void SmoothLoop(std::vector<double>& x, const NoteRegion& r, double rate)
{
    const int end = r.loopEnd - r.first;
    const int fade = std::min(r.loop / 2, static_cast<int>(std::lround(kLongestFade * rate)));
    for (int j = 0; j < fade; ++j)
    {
        const int i = end - j;
        const double w = static_cast<double>(fade - j) / fade;
        x[i] = (1.0 - w) * x[i] + w * x[i - r.loop];
    }
    for (int i = end + 1; i < static_cast<int>(x.size()); ++i)
        x[i] = x[i - r.loop];
}

void WriteRegion(std::int16_t* table, const NoteRegion& r, double rate)
{
    std::vector<double> x(static_cast<std::size_t>(r.last - r.first + 1), 0.0);
    SynthesiseNote(x, r, rate);
    SmoothLoop(x, r, rate);
    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    const double scale = peak > 0.0 ? kRegionPeak / peak : 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        table[r.first + static_cast<int>(i)] = static_cast<std::int16_t>(std::lround(x[i] * scale));
}

// The spectral slope of an electric-piano layer: soft, middle, hard.
constexpr double kLayerSlopes[3] = {2.0, 1.6, 1.2};
constexpr double kPianoSlope = 1.5;

std::int16_t ePianoTable[kEPianoSamples];
std::int16_t pianoTable[kPianoSamples];
std::once_flag ePianoOnce;
std::once_flag pianoOnce;

} // namespace

void GenerateEPianoSamples(std::int16_t* out)
{
    std::fill(out, out + kEPianoSamples, std::int16_t{0});
    for (int k = 0; k < kEPianoKeygroups; ++k)
    {
        const EPianoKeygroup& g = kEPianoKeygroupTable[k];
        if (k > 0 && g.start == kEPianoKeygroupTable[k - 1].start)
            continue; // the layer below's recording
        // The voice plays up to end - 1 and reads end by interpolation.
        const NoteRegion region{g.start,
                                g.end - 1,
                                g.end,
                                g.loop,
                                RootFrequency(kEPianoKeygroupTable[k - k % 3].root),
                                kLayerSlopes[k % 3]};
        WriteRegion(out, region, kEPianoSampleRate);
    }
}

void ApplyEPianoLoopBlend(std::int16_t* table)
{
    for (int k = 0; k <= 27; ++k)
    {
        int p0 = kEPianoKeygroupTable[k].end;
        int p1 = p0 - kEPianoKeygroupTable[k].loop;
        for (float xf = 1.0f; xf > 0.0f; xf -= 0.02f)
        {
            table[p0] = static_cast<std::int16_t>((1.0f - xf) * table[p0] + xf * table[p1]);
            --p0;
            --p1;
        }
    }
}

void GeneratePianoSamples(std::int16_t* out)
{
    for (int k = 0; k < kPianoKeygroups; ++k)
    {
        const PianoKeygroup& g = kPianoKeygroupTable[k];
        // The values between this region and the next continue its loop.
        const int last = k + 1 < kPianoKeygroups ? kPianoKeygroupTable[k + 1].start - 1 : kPianoSamples - 1;
        const NoteRegion region{g.start, g.end, last, g.loop, RootFrequency(g.root), kPianoSlope};
        WriteRegion(out, region, kPianoSampleRate);
    }
}

const std::int16_t* EPianoSampleTable()
{
    std::call_once(ePianoOnce, [] {
        GenerateEPianoSamples(ePianoTable);
        ApplyEPianoLoopBlend(ePianoTable);
    });
    return ePianoTable;
}

const std::int16_t* PianoSampleTable()
{
    std::call_once(pianoOnce, [] { GeneratePianoSamples(pianoTable); });
    return pianoTable;
}

} // namespace ambrin
