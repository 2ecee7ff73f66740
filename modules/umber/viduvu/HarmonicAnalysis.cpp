#include "modules/umber/viduvu/HarmonicAnalysis.h"

#include "modules/umber/WideLoops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ambrin {

namespace Viduvu {

namespace {

constexpr int kPeriods[kWindows] = {4, 2, 3, 8};
constexpr int kLastBin = kSpectrumBins - 1;
constexpr int kHighestHarmonic = kTracks - 1;

// The magnitude at bin i; 0 outside the spectrum (positions near its top may round past it).
float At(const Spectrum& s, int i) noexcept { return i >= 0 && i <= kLastBin ? s[static_cast<std::size_t>(i)] : 0.0f; }

bool IsHarmonic(int h) noexcept { return h >= 0 && h <= kHighestHarmonic; }

} // namespace

int RoundBin(double x) noexcept
{
    const double r = std::floor(x + 0.5);
    // Far outside every table: any value that fails the callers' range checks will do.
    if (!(r > -1.0e9 && r < 1.0e9))
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

double WindowGain(int kind) noexcept
{
    switch (kind)
    {
    case 0: return 1.5151515151515151;
    case 1: return 0.9;
    case 3: return 1.5;
    default: return 1.0;
    }
}

float NominalFundamental(int note) noexcept { return static_cast<float>(6.875 * std::pow(2.0, (note + 3.0) / 12.0)); }

int WindowLength(double rate, int periods, float f0) noexcept
{
    const double samples = std::floor(rate * periods / f0 + 0.5);
    if (!(samples >= 1.0))
        return 1;
    long long n = static_cast<long long>(std::min(samples, 1.0e15));
    while (n > kFftSize)
        n /= 2;
    return static_cast<int>(n);
}

void FillWindow(SpectrumWindow& window, int kind, int length) noexcept
{
    window.kind = kind;
    window.length = std::clamp(length, 1, kFftSize);
    const int n = window.length;
    const double centre = 0.5 * n;
    const double sigma = (kind == 0 ? 0.15 : kind == 1 ? 0.225 : 0.2) * n;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    for (int i = 0; i < n; ++i)
    {
        double w;
        if (kind == 3)
        {
            const double a = kTwoPi * i / n;
            w = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2.0 * a) - 0.01168 * std::cos(3.0 * a);
        }
        else
        {
            const double u = (i - centre) / sigma;
            w = std::exp(-0.5 * u * u);
        }
        window.weights[static_cast<std::size_t>(i)] = w;
    }
}

#if defined(AMBRIN_AVX_PATHS)
// |X| scale of bins 0 .. count - 1, four at a time, with the scalar loop's operations (the
// sum of the squares is the same sum in either order); the bins done.
__attribute__((target("avx"))) int MagnitudesAvx(const std::complex<double>* x, double scale, float* out,
                                                 int count) noexcept
{
    const auto* v = reinterpret_cast<const double*>(x);
    const __m256d factor = _mm256_set1_pd(scale);
    int b = 0;
    for (; b + 4 <= count; b += 4)
    {
        const __m256d low = _mm256_loadu_pd(v + 2 * b); // re, im of bins b, b + 1
        const __m256d high = _mm256_loadu_pd(v + 2 * b + 4);
        // Bins b, b + 2, b + 1, b + 3, put back in order once narrowed.
        const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(low, low), _mm256_mul_pd(high, high));
        const __m128 m = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sqrt_pd(sums), factor));
        _mm_storeu_ps(out + b, _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    return b;
}
#endif

namespace {

constexpr float kSpreadFall = 0.993f;
constexpr float kSpreadFloor = 0.0001f;

bool WideLoops() noexcept
{
#if defined(AMBRIN_AVX_PATHS)
    return ambrin::g_wideUmberLoops;
#else
    return false;
#endif
}

// One spread of the masking curve M from bin j towards `end` (Step +1 or -1, end included):
// the level v written while it lies above M, falling by kSpreadFall a bin, until it is below
// kSpreadFloor; only the first bin where covered.
template <int Step>
void SpreadBins(float* M, int j, int end, float v, bool covered) noexcept
{
    for (; M[j] < v; j += Step)
    {
        M[j] = v;
        v *= kSpreadFall;
        if (covered || v < kSpreadFloor || j == end)
            break;
    }
}

#if defined(AMBRIN_AVX_PATHS)
// SpreadBins eight bins at a time: the levels of the next eight bins in the same serial
// products, compared with M at once and written up to the first bin that stops the spread.
template <int Step>
__attribute__((target("avx"))) void SpreadBinsAvx(float* M, int j, int end, float v) noexcept
{
    for (;;)
    {
        const int room = Step > 0 ? end - j + 1 : j - end + 1;
        if (room < 8)
        {
            SpreadBins<Step>(M, j, end, v, false);
            return;
        }
        // The levels of the next eight bins and of the one after them, in the serial products.
        alignas(32) float levels[16];
        for (int k = 0; k < 8; ++k)
        {
            levels[k] = v;
            v *= kSpreadFall;
        }
        levels[8] = v;
        const __m256 ahead = _mm256_load_ps(levels);
        const int fading =
            _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(levels + 1), _mm256_set1_ps(kSpreadFloor), _CMP_LT_OQ));
        // The bins written before the level falls below the floor (9: not in these).
        const int faded = fading == 0 ? 9 : __builtin_ctz(static_cast<unsigned>(fading)) + 1;
        float* at = Step > 0 ? M + j : M + j - 7;
        __m256 held = _mm256_loadu_ps(at);
        if (Step < 0) // bins j, j - 1, .. in lane order
            held = _mm256_permute2f128_ps(_mm256_permute_ps(held, 0x1b), _mm256_permute_ps(held, 0x1b), 0x01);
        const int below = _mm256_movemask_ps(_mm256_cmp_ps(held, ahead, _CMP_LT_OQ));
        const int blocked = below == 0xff ? 8 : __builtin_ctz(static_cast<unsigned>(~below));
        const int written = std::min(blocked, faded);
        if (written < 8)
        {
            for (int k = 0; k < written; ++k)
                M[j + Step * k] = levels[k];
            return;
        }
        if (Step > 0)
            _mm256_storeu_ps(at, ahead);
        else
            _mm256_storeu_ps(
                at, _mm256_permute2f128_ps(_mm256_permute_ps(ahead, 0x1b), _mm256_permute_ps(ahead, 0x1b), 0x01));
        if (faded == 8 || room == 8) // faded, or the last of these bins was the end
            return;
        j += 8 * Step;
    }
}
#endif

template <int Step>
void Spread(float* M, int j, int end, float v, bool covered, bool wide) noexcept
{
#if defined(AMBRIN_AVX_PATHS)
    // Most spreads stop at once: those are not worth a vector.
    if (wide && !covered && M[j] < v)
    {
        SpreadBinsAvx<Step>(M, j, end, v);
        return;
    }
#endif
    (void)wide;
    SpreadBins<Step>(M, j, end, v, covered);
}

#if defined(AMBRIN_AVX_PATHS)
// The strict maxima among bins from .. from + 7 as bits, lowest bin first.
__attribute__((target("avx"))) unsigned MaximaAvx(const float* m, int from) noexcept
{
    const __m256 centre = _mm256_loadu_ps(m + from);
    const __m256 rises = _mm256_cmp_ps(_mm256_loadu_ps(m + from - 1), centre, _CMP_LT_OQ);
    const __m256 falls = _mm256_cmp_ps(centre, _mm256_loadu_ps(m + from + 1), _CMP_GT_OQ);
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_and_ps(rises, falls)));
}
#endif

// The parabolic peak at the strict maximum b, appended where its vertex lies in 3 .. 4094.
void AppendPeak(const Spectrum& m, int b, PeakList& peaks) noexcept
{
    const float left = m[static_cast<std::size_t>(b) - 1];
    const float centre = m[static_cast<std::size_t>(b)];
    const float right = m[static_cast<std::size_t>(b) + 1];
    const double alpha = std::log(static_cast<double>(left));
    const double beta = std::log(static_cast<double>(centre));
    const double gamma = std::log(static_cast<double>(right));
    const double p = b + 0.5 * (alpha - gamma) / (alpha - 2.0 * beta + gamma);
    // Also turns away the undefined vertex beside a bin of exactly 0.
    if (p >= 3.0 && p < 4094.0)
        peaks.Append(static_cast<float>(p), centre);
}

} // namespace

void PickPeaks(const Spectrum& m, PeakList& peaks) noexcept
{
    peaks.Clear();
    int b = 3;
#if defined(AMBRIN_AVX_PATHS)
    if (WideLoops())
        for (; b + 7 <= 4093; b += 8)
            for (unsigned bits = MaximaAvx(m.data(), b); bits != 0; bits &= bits - 1)
                AppendPeak(m, b + __builtin_ctz(bits), peaks);
#endif
    for (; b <= 4093; ++b)
    {
        const float left = m[static_cast<std::size_t>(b) - 1];
        const float centre = m[static_cast<std::size_t>(b)];
        const float right = m[static_cast<std::size_t>(b) + 1];
        if (left < centre && centre > right)
            AppendPeak(m, b, peaks);
    }
}

void ResolvePartials(const Spectrum& s, PartialTracks& tracks, double J) noexcept
{
    if (!(J > 0.0))
        return;
    // Every track's place in fundamentals, renewed as a track moves (later tracks of the pass
    // see it moved), and how far any sounding track lies from its own number: a neighbour
    // within half a fundamental of c - 1 or c + 1 can then only be a track numbered within
    // that distance of them, and only those are searched (in rising order, as all would be).
    std::array<double, kTracks> r{};
    double spread = 0.0;
    for (int j = 0; j < kTracks; ++j)
    {
        r[static_cast<std::size_t>(j)] = tracks[static_cast<std::size_t>(j)].bin / J;
        if (tracks[static_cast<std::size_t>(j)].amplitude != 0.0f)
            spread = std::max(spread, std::abs(r[static_cast<std::size_t>(j)] - j));
    }
    for (int i = 0; i < kTracks; ++i)
    {
        PartialTrack& t = tracks[static_cast<std::size_t>(i)];
        if (t.amplitude == 0.0f)
            continue;
        const double c = r[static_cast<std::size_t>(i)];
        int from = 0;
        int to = kTracks - 1;
        if (const double reach = 1.5 + spread + 1.0; std::isfinite(c) && std::isfinite(reach))
        {
            from = static_cast<int>(std::clamp(std::floor(c - reach), 0.0, double(kTracks - 1)));
            to = static_cast<int>(std::clamp(std::ceil(c + reach), 0.0, double(kTracks - 1)));
        }
        int lower = -1;
        int upper = -1;
        double lowerDistance = 0.5;
        double upperDistance = 0.5;
        for (int j = from; j <= to; ++j)
        {
            if (j == i || tracks[static_cast<std::size_t>(j)].amplitude == 0.0f)
                continue;
            const double rj = r[static_cast<std::size_t>(j)];
            if (const double d = std::abs(rj + 1.0 - c); d < lowerDistance)
            {
                lowerDistance = d;
                lower = j;
            }
            if (const double d = std::abs(rj - 1.0 - c); d < upperDistance)
            {
                upperDistance = d;
                upper = j;
            }
        }
        const PartialTrack* below = lower >= 0 ? &tracks[static_cast<std::size_t>(lower)] : nullptr;
        const PartialTrack* above = upper >= 0 ? &tracks[static_cast<std::size_t>(upper)] : nullptr;
        if (RoundBin(c) == 1 && above != nullptr && above->amplitude > t.amplitude)
        {
            t.bin = above->bin * 0.5f;
            t.amplitude = At(s, RoundBin(above->bin * 0.5));
        }
        else if (below != nullptr && above != nullptr && below->amplitude > t.amplitude &&
                 above->amplitude > t.amplitude)
        {
            t.bin = (below->bin + above->bin) * 0.5f;
            t.amplitude = At(s, RoundBin(t.bin));
        }
        r[static_cast<std::size_t>(i)] = t.bin / J;
        spread = std::max(spread, std::abs(r[static_cast<std::size_t>(i)] - i));
    }
}

HarmonicAnalysis::HarmonicAnalysis()
{
    for (int k = 0; k < kWindows; ++k)
        windows[static_cast<std::size_t>(k)].kind = k;
}

double HarmonicAnalysis::FundamentalBins() const noexcept
{
    if (!(sampleRate > 0.0))
        return 0.0;
    return static_cast<double>(f0) / sampleRate * kFftSize;
}

void HarmonicAnalysis::SetUpNote(int note_, float pressure) noexcept
{
    note = note_;
    // Pressures below 1 (and values that are not numbers) count as 1.
    level = pressure >= 1.0f ? static_cast<int>(std::min(pressure, 1.0e9f)) : 1;
    f0 = NominalFundamental(note);
    for (int k = 0; k < kWindows; ++k)
        FillWindow(windows[static_cast<std::size_t>(k)], k, WindowLength(sampleRate, kPeriods[k], f0));
    std::fill(history.begin(), history.end(), 0.0f);
    tracks.fill(PartialTrack{});
}

void HarmonicAnalysis::Reset() noexcept
{
    note = 0;
    level = 0;
    f0 = 0.0f;
    measured = 0.0;
}

void HarmonicAnalysis::AnalyseWindow(const SpectrumWindow& window, const float* samples, int n,
                                     Spectrum& magnitudes) noexcept
{
    if (samples == nullptr || n != window.length || n < 1 || n > kFftSize)
    {
        magnitudes.fill(0.0f);
        return;
    }
    for (int i = 0; i < n; ++i)
        fftIn[static_cast<std::size_t>(i)] = samples[i] * window.weights[static_cast<std::size_t>(i)];
    // Past n the input is zero; the transform leaves its input as it is, so only what a longer
    // window wrote before needs clearing.
    if (written > n)
        std::fill(fftIn.begin() + n, fftIn.begin() + written, 0.0);
    written = n;
    fft.forward(fftIn.data(), fftOut.data());
    const double scale = WindowGain(window.kind) / n * 5.0;
    int b = 0;
#if defined(AMBRIN_AVX_PATHS)
    if (ambrin::g_wideUmberLoops)
        b = MagnitudesAvx(fftOut.data(), scale, magnitudes.data(), kLastBin);
#endif
    for (; b < kLastBin; ++b)
    {
        // |X| without hypot's care for overflow, which sums of 8192 samples never need.
        const std::complex<double> x = fftOut[static_cast<std::size_t>(b)];
        magnitudes[static_cast<std::size_t>(b)] =
            static_cast<float>(std::sqrt(x.real() * x.real() + x.imag() * x.imag()) * scale);
    }
    magnitudes[kLastBin] = 0.0f;
}

void HarmonicAnalysis::UpdateHistory(const float* left, int count) noexcept
{
    count = std::clamp(count, 0, kHistoryLength);
    if (left == nullptr || count == 0)
        return;
    std::copy(history.begin() + count, history.end(), history.begin());
    float* tail = history.data() + (kHistoryLength - count);
    // A sample that is not a number would stay in every spectrum for 8192 samples.
    for (int i = 0; i < count; ++i)
        tail[i] = std::isfinite(left[i]) ? left[i] : 0.0f;
}

void HarmonicAnalysis::ComputeSpectra() noexcept
{
    for (int k = 0; k < kWindows; ++k)
    {
        const SpectrumWindow& w = windows[static_cast<std::size_t>(k)];
        AnalyseWindow(w, history.data() + (kHistoryLength - w.length), w.length, spectra[static_cast<std::size_t>(k)]);
    }
}

void HarmonicAnalysis::SearchCandidates(double ageMs) noexcept
{
    candidates.Clear();
    const double J = FundamentalBins();
    if (!(J > 1.0))
        return;
    const Spectrum& s0 = spectra[0];
    const Spectrum& s1 = spectra[1];
    const Spectrum& s2 = spectra[2];
    claimed.fill(false);
    candidates.Append(1.0f, s1[0]);

    // A note younger than four periods: every harmonic at its nominal place.
    if (ageMs < 4000.0 / f0)
        for (int h = 1; h <= kHighestHarmonic; ++h)
        {
            const double x = h * J;
            if (x >= 4095.0)
                break;
            candidates.Append(static_cast<float>(x), At(s1, RoundBin(x)));
            claimed[static_cast<std::size_t>(h)] = true;
        }

    // Peaks of S2 spread a masking curve that falls by 0.993 a bin from a fifth of their level.
    PickPeaks(s2, peaks);
    std::fill(masking.begin(), masking.end(), 0.0f);
    std::fill(peakLevels.begin(), peakLevels.end(), 0.0f);
    float* M = masking.data();
    float* L = peakLevels.data();
    for (const Candidate& p : peaks)
    {
        const int i = RoundBin(p.bin);
        if (i < 0 || i > kLastBin)
            continue;
        const float v = std::max(p.amplitude, L[i]);
        if (i > 0)
            L[i - 1] = v;
        L[i] = v;
        if (i < kLastBin)
            L[i + 1] = v;
    }
    // A spread that the next one (the bin above going up, below going down) starts one bin
    // further from at least as high a level lies under that one everywhere past its first bin,
    // and that one overwrites it there: it stops after its first bin, with the same curve.
    const bool wide = WideLoops();
    for (int u = 0; u <= kLastBin - 2; ++u)
        if (L[u] > 0.0f)
        {
            const bool covered = u + 1 <= kLastBin - 2 && L[u + 1] >= L[u];
            Spread<1>(M, u + 2, kLastBin, 0.2f * L[u], covered, wide);
        }
    for (int u = kLastBin; u >= 2; --u)
        if (L[u] > 0.0f)
        {
            const bool covered = u - 1 >= 2 && L[u - 1] >= L[u];
            Spread<-1>(M, u - 2, 0, 0.2f * L[u], covered, wide);
        }
    for (const Candidate& p : peaks)
    {
        const int h = RoundBin(p.bin / J);
        const int i = RoundBin(p.bin);
        if (IsHarmonic(h) && i >= 0 && i <= kLastBin && p.amplitude > M[i])
        {
            claimed[static_cast<std::size_t>(h)] = true;
            candidates.Append(p.bin, p.amplitude);
        }
    }

    // S0's peaks fill the harmonics nothing claimed, at their nominal places.
    PickPeaks(s0, nearest);
    for (const Candidate& p : nearest)
    {
        const int h = RoundBin(p.bin / J);
        const int i = RoundBin(p.bin);
        if (IsHarmonic(h) && i >= 0 && i <= kLastBin && !claimed[static_cast<std::size_t>(h)])
            candidates.Append(static_cast<float>(h * J), p.amplitude);
    }

    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.amplitude > b.amplitude; });

    // Claimed harmonics: at their nominal places while the note is young, then on the S0
    // peak nearest to them.
    const bool young = ageMs <= 4000.0 / f0 + 30.0;
    for (Candidate& c : candidates)
    {
        const int h = RoundBin(c.bin / J);
        if (!IsHarmonic(h) || !claimed[static_cast<std::size_t>(h)])
            continue;
        if (young)
        {
            const double x = h * J;
            c.bin = static_cast<float>(x);
            if (h >= 2)
                c.amplitude = std::min(c.amplitude, At(s1, RoundBin(x)));
            continue;
        }
        // The peaks rise strictly, so the nearest is one of the two around c; of two as near,
        // the lower (the first of an ascending search).
        const Candidate* best = nullptr;
        double distance = 0.0;
        const Candidate* above = std::lower_bound(nearest.begin(), nearest.end(), c.bin,
                                                  [](const Candidate& q, float x) { return q.bin < x; });
        for (const Candidate* q :
             {above != nearest.begin() ? above - 1 : nullptr, above != nearest.end() ? above : nullptr})
        {
            if (q == nullptr)
                continue;
            const double d = std::abs(static_cast<double>(q->bin) - c.bin);
            if (best == nullptr || d < distance)
            {
                best = q;
                distance = d;
            }
        }
        if (best != nullptr && distance < J / 3.0)
        {
            c.bin = best->bin;
            if (h >= 2)
                c.amplitude = std::min(c.amplitude, At(s1, RoundBin(best->bin)));
        }
    }
}

void HarmonicAnalysis::UpdateTracks() noexcept
{
    for (PartialTrack& t : tracks)
    {
        t.bin = 0.0f;
        t.amplitude = 0.0f;
        if (t.frames < std::numeric_limits<std::int32_t>::max())
            ++t.frames;
    }
    filled.fill(false);
    const float J = static_cast<float>(FundamentalBins());
    for (const Candidate& c : candidates)
    {
        if (c.bin + 1.0f >= static_cast<float>(kSpectrumBins))
            continue;
        const float r = std::floor(c.bin / J + 0.5f);
        if (!(r >= 0.0f && r <= static_cast<float>(kHighestHarmonic)))
            continue;
        const auto h = static_cast<std::size_t>(r);
        if (filled[h])
            continue;
        tracks[h].bin = c.bin;
        tracks[h].amplitude = c.amplitude;
        filled[h] = true;
    }
    for (int pass = 0; pass < 3; ++pass)
        ResolvePartials(spectra[0], tracks, FundamentalBins());
}

void HarmonicAnalysis::MeasureFundamental() noexcept
{
    const double J = FundamentalBins();
    double sum = 0.0;
    double weight = 0.0;
    if (J > 0.0)
        for (const PartialTrack& t : tracks)
        {
            const double r = t.bin / J;
            if (r >= 0.8)
            {
                sum += t.bin / RoundBin(r) * t.amplitude;
                weight += t.amplitude;
            }
        }
    measured = weight > 0.0 ? static_cast<double>(static_cast<float>(sum / weight / kFftSize * sampleRate)) : 0.0;
    tracks[0].bin = sampleRate > 0.0 ? static_cast<float>(20.0 / sampleRate * kFftSize) : 0.0f;
    tracks[0].amplitude = 0.0f;
}

void HarmonicAnalysis::AnalyseBlock(const float* left, int count, float frameMs, int age) noexcept
{
    if (f0 > 0.0f)
    {
        UpdateHistory(left, count);
        ComputeSpectra();
    }
    SearchCandidates(static_cast<double>(age) * frameMs);
    UpdateTracks();
    MeasureFundamental();
}

} // namespace Viduvu

} // namespace ambrin
