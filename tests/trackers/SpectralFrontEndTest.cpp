/*
 * Checks the spectral front end by feeding it blocks of 256 samples and reading back three spectra
 * and a level in dB. Prepare must run before blocks count, and ProcessAudio then updates the
 * spectra that the tests read through pointers. Expected spectra come by two routes: a direct DFT
 * in double, compared within a tolerance, and a scalar path over the FFT kit, compared bit for
 * bit. Both need the newest samples, so the tests keep their own copy of what was fed, with
 * non-finite values taken as zero.
 */
#include "trackers/SpectralFrontEnd.h"

#include "kits/fft/FourierTransform.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace ambrin {
namespace {

constexpr int kRate = 44100;
// Transform size and longest window. Shorter windows are zero-padded to it, so all three spectra
// share one bin width, 44100 / 4096 or about 10.77 Hz, and only bins 0..2047 carry values.
constexpr int kN = 4096;

// The signal fed so far, to rebuild the front end's frames independently.
struct Feeder
{
    // Keeps a reference, so the front end must outlive the feeder.
    explicit Feeder(SpectralFrontEnd& dft_) : dft(dft_) {}

    // Only a pointer is passed on, so `samples` must hold the full 256 that Prepare was told to
    // expect. The raw values are stored; newest() replaces the non-finite ones.
    void frame(const std::vector<float>& samples)
    {
        dft.ProcessAudio(samples.data());
        fed.insert(fed.end(), samples.begin(), samples.end());
    }

    // The newest `length` samples, with zeros for history never filled.
    std::vector<double> newest(int length) const
    {
        std::vector<double> out(std::size_t(length), 0.0);
        for (int n = 0; n < length; ++n)
        {
            // Negative while the history is shorter than the window. After 3 frames, 768 samples
            // are fed; for length 1019, n = 0 gives -251, so the first 251 entries stay zero and
            // out[251] is the first sample fed.
            const long source = long(fed.size()) - length + n;
            if (source >= 0)
                out[std::size_t(n)] = std::isfinite(fed[std::size_t(source)]) ? fed[std::size_t(source)] : 0.0;
        }
        return out;
    }

    SpectralFrontEnd& dft;
    std::vector<float> fed;
};

// One block of a sine with `bin` cycles per 4096 samples; fractional bins are allowed.
std::vector<float> sineFrame(int frameIndex, double bin, double amplitude)
{
    std::vector<float> x(256);
    for (int i = 0; i < 256; ++i)
    {
        // Counts from the start of the stream, so consecutive frame indices join without a phase
        // jump: frame 1 starts at n = 256.
        const double n = double(frameIndex * 256 + i);
        x[std::size_t(i)] = float(amplitude * std::sin(2.0 * std::numbers::pi * bin * n / kN));
    }
    return x;
}

// The front end's spectrum of one window, from a direct DFT in double: 2|X_k| / L, and
// 2 sqrt(X_0^2 + X_2048^2) / L in bin 0.
std::vector<double> directSpectrum(const std::vector<double>& segment, std::span<const double> window)
{
    // `segment` must hold at least as many samples as the window. The rest of the frame stays
    // zero, so the sums below can stop at `length`.
    const int length = int(window.size());
    std::vector<double> frame(kN, 0.0);
    for (int n = 0; n < length; ++n)
        frame[std::size_t(n)] = double(float(segment[std::size_t(n)] * window[std::size_t(n)]));
    // One full period is enough, because the phase index k * n is reduced modulo 4096 below: k =
    // 3, n = 2000 gives 6000, which reads entry 1904.
    std::vector<double> cosTable(kN), sinTable(kN);
    for (int m = 0; m < kN; ++m)
    {
        cosTable[std::size_t(m)] = std::cos(2.0 * std::numbers::pi * m / kN);
        sinTable[std::size_t(m)] = std::sin(2.0 * std::numbers::pi * m / kN);
    }
    std::vector<double> out(kN / 2);
    // At bin 2048 the cosine is +1 and -1 in turn and the sine is zero, so this alternating sum is
    // the whole term.
    double nyquist = 0.0;
    for (int n = 0; n < length; ++n)
        nyquist += (n % 2 == 0 ? 1.0 : -1.0) * frame[std::size_t(n)];
    for (int k = 0; k < kN / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int n = 0; n < length; ++n)
        {
            const std::size_t m = std::size_t((long(k) * n) % kN);
            re += frame[std::size_t(n)] * cosTable[m];
            im -= frame[std::size_t(n)] * sinTable[m];
        }
        // The sine sum is zero at k = 0, so replacing it with the Nyquist term there loses
        // nothing.
        out[std::size_t(k)] = (k == 0 ? 2.0 * std::hypot(re, nyquist) : 2.0 * std::hypot(re, im)) / length;
    }
    return out;
}

// 0 is short, 1 medium, anything else long. This must stay the order of Window(w), since callers
// pair the two by the same index.
const float* spectrumOf(const SpectralFrontEnd& dft, int which)
{
    return which == 0 ? dft.spectra.shortSpectrum : which == 1 ? dft.spectra.mediumSpectrum : dft.spectra.longSpectrum;
}

TEST(SpectralFrontEnd, WindowLadderAndKaiserWindows)
{
    // Neighbouring lengths differ by a factor of about 1.19, so four steps roughly double the
    // length. The three windows checked below are the entries at indices 2, 6 and 10.
    const std::array<int, 11> ladder{719, 856, 1019, 1212, 1442, 1716, 2043, 2431, 2892, 3442, 4096};
    EXPECT_EQ(SpectralFrontEnd::WindowLengthLadder(), ladder);

    SpectralFrontEnd dft;
    EXPECT_TRUE(dft.Window(0).empty());
    dft.Prepare(0, kRate, 256);
    const double i0Beta = std::cyl_bessel_i(0.0, 4.0);
    const int lengths[3] = {1019, 2043, 4096};
    for (int w = 0; w < 3; ++w)
    {
        SCOPED_TRACE(lengths[w]);
        const auto window = dft.Window(w);
        ASSERT_EQ(int(window.size()), lengths[w]);
        // At the edge x is -1 and the Bessel argument is 0, so the value is 1 / I0(4).
        EXPECT_NEAR(window[0], 0.0884805, 1e-7);
        EXPECT_NEAR(window.back(), window[0], 1e-12);
        for (std::size_t n = 0; n < window.size(); n += 97)
        {
            // Maps the window onto -1..1. For length 1019, n = 509 gives 2 * 509 / 1018 - 1 = 0,
            // the peak.
            const double x = 2.0 * double(n) / double(window.size() - 1) - 1.0;
            EXPECT_NEAR(window[n], std::cyl_bessel_i(0.0, 4.0 * std::sqrt(1.0 - x * x)) / i0Beta, 2e-6) << n;
        }
    }
    EXPECT_DOUBLE_EQ(dft.Window(0)[509], 1.0); // centre of the odd-length window
}

TEST(SpectralFrontEnd, SpectraMatchDirectTransformWhileHistoryFillsAndWhenFull)
{
    SpectralFrontEnd dft;
    dft.Prepare(0, kRate, 256);
    Feeder feeder(dft);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // 3 frames are 768 samples, fewer than the shortest window's 1019; 17 are 4352, more than the
    // longest window's 4096.
    const int checkAfter[] = {3, 17}; // leading zeros in every window, then a full history
    int framesFed = 0;
    for (const int frames : checkAfter)
    {
        // The count carries over between rounds, so the second check feeds 14 more frames to the
        // same front end.
        for (; framesFed < frames; ++framesFed)
        {
            std::vector<float> x(256);
            for (auto& v : x)
                v = noise(random);
            feeder.frame(x);
        }
        for (int w = 0; w < 3; ++w)
        {
            SCOPED_TRACE(testing::Message() << "frames " << frames << " window " << w);
            const auto window = dft.Window(w);
            const auto expected = directSpectrum(feeder.newest(int(window.size())), window);
            const float* actual = spectrumOf(dft, w);
            for (int k = 0; k < kN / 2; ++k)
                ASSERT_NEAR(actual[k], expected[std::size_t(k)], 1e-4) << "bin " << k;
            // The upper half must be exact zeros, hence no tolerance.
            for (int k = kN / 2; k < kN; ++k)
                ASSERT_EQ(actual[k], 0.0f) << "bin " << k;
        }
    }
}

TEST(SpectralFrontEnd, SineOnBinGivesWindowSumOverLengthInEverySpectrum)
{
    SpectralFrontEnd dft;
    dft.Prepare(0, kRate, 256);
    // 20 frames are 5120 samples, enough to fill the long window.
    for (int f = 0; f < 20; ++f)
        dft.ProcessAudio(sineFrame(f, 100.0, 0.5).data());
    for (int w = 0; w < 3; ++w)
    {
        SCOPED_TRACE(w);
        const auto window = dft.Window(w);
        double sum = 0.0;
        for (const double c : window)
            sum += c;
        // A sine of amplitude A on a bin centre transforms to A * sum(w) / 2, and the front end's
        // factor 2 / L turns that into A * sum(w) / L. The window's sum sets the height, so it
        // differs slightly between windows.
        const double expected = 0.5 * sum / double(window.size());
        const float* spectrum = spectrumOf(dft, w);
        EXPECT_NEAR(spectrum[100], expected, 0.01 * expected);
        EXPECT_EQ(std::max_element(spectrum, spectrum + kN) - spectrum, 100);
    }
    // The level is the medium spectrum's largest bin in its range, in dB.
    EXPECT_NEAR(dft.levelDb.load(), 20.0 * std::log10(dft.spectra.mediumSpectrum[100]), 1e-4);
}

TEST(SpectralFrontEnd, LevelLooksFromSeventyHertzToBin511)
{
    struct Case
    {
        double bin;
        bool counted;
    };
    // At 44100 Hz the level reads bins 7..511 of the medium spectrum.
    const Case cases[] = {{2.0, false}, {20.0, true}, {500.0, true}, {700.0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bin);
        // A new front end per case keeps the previous sine out of the history.
        SpectralFrontEnd dft;
        dft.Prepare(0, kRate, 256);
        for (int f = 0; f < 20; ++f)
            dft.ProcessAudio(sineFrame(f, c.bin, 0.5).data());
        if (c.counted)
            EXPECT_GT(dft.levelDb.load(), -12.0f); // 0.5 * sum(w) / L is about -10.4 dB
        else
            EXPECT_LT(dft.levelDb.load(), -30.0f); // only window leakage is in range
    }
}

TEST(SpectralFrontEnd, SilenceAndStartState)
{
    SpectralFrontEnd dft;
    // The start level differs from the -100 that a processed silent block gives, so the later
    // check also shows that the block was processed.
    EXPECT_EQ(dft.levelDb.load(), -90.0f);
    EXPECT_EQ(dft.noiseFloorDb, -80.0);
    EXPECT_EQ(dft.rate, 0.0);
    dft.ProcessAudio(std::vector<float>(256, 0.5f).data()); // before Prepare: ignored
    EXPECT_EQ(dft.spectra.mediumSpectrum, nullptr);

    dft.Prepare(0, kRate, 256);
    EXPECT_EQ(dft.rate, double(kRate));
    dft.ProcessAudio(std::vector<float>(256, 0.0f).data());
    EXPECT_EQ(dft.levelDb.load(), -100.0f);
    for (int w = 0; w < 3; ++w)
        for (int k = 0; k < kN; ++k)
            ASSERT_EQ(spectrumOf(dft, w)[k], 0.0f);
}

// The transform path spelled out in scalar code: the windowed frame, the unscaled FFT, twice
// the magnitudes over the window length, the DC and Nyquist terms folded into bin 0.
std::vector<float> transformPath(const std::vector<float>& newest, std::span<const double> window)
{
    // `newest` may be longer than the window; its last `length` samples are used, so one history
    // serves all three windows.
    const std::size_t length = window.size();
    // Only the first `length` entries are written below; the zero padding relies on the buffer
    // starting out as zeros.
    fft::AlignedBuffer<float> frame(kN);
    for (std::size_t n = 0; n < length; ++n)
        frame[n] = float(double(newest[newest.size() - length + n]) * window[n]);
    fft::RealFFT<float> transform(kN);
    fft::AlignedBuffer<std::complex<float>> bins(kN / 2 + 1);
    transform.forward(frame.data(), bins.data());
    // The results are compared bit for bit, so the form of the arithmetic matters: double
    // precision, a plain square root instead of hypot, and a multiplication by the reciprocal
    // length instead of a division can each change the last bit.
    const auto magnitude = [](double re, double im) { return 2.0 * std::sqrt(re * re + im * im); };
    const double scale = 1.0 / double(length);
    std::vector<float> out(kN, 0.0f);
    out[0] = float(magnitude(bins[0].real(), bins[kN / 2].real()) * scale);
    for (int k = 1; k < kN / 2; ++k)
        out[std::size_t(k)] = float(magnitude(bins[std::size_t(k)].real(), bins[std::size_t(k)].imag()) * scale);
    return out;
}

// Digital silence skips the transforms; every spectrum is still what the transform gives, bit
// for bit (a signed zero's magnitude is +0), as the silence reaches each window, while it lasts
// and when sound comes back. A negative zero and a non-number count as silence.
// Every spectrum of `dft` is what the transform path makes of the newest samples fed (not
// numbers as zeros), bit for bit and sign for sign; the long one zeros where it was not asked for.
void expectTransformsOf(const SpectralFrontEnd& dft, const std::vector<float>& fed, int frame)
{
    // Needs at least 4096 samples, which is why callers start `fed` with that many zeros to stand
    // for an empty history.
    std::vector<float> newest(fed.end() - kN, fed.end());
    for (float& v : newest)
        v = std::isfinite(v) ? v : 0.0f;
    for (int w = 0; w < 3; ++w)
    {
        SCOPED_TRACE(testing::Message() << "frame " << frame << " window " << w);
        const std::vector<float> expected =
            w == 2 && !dft.analyseLong ? std::vector<float>(kN, 0.0f) : transformPath(newest, dft.Window(w));
        const float* spectrum = spectrumOf(dft, w);
        for (int k = 0; k < kN; ++k)
        {
            ASSERT_EQ(spectrum[k], expected[std::size_t(k)]) << k;
            // ASSERT_EQ takes +0 and -0 as equal, so the sign needs its own check.
            ASSERT_EQ(std::signbit(spectrum[k]), std::signbit(expected[std::size_t(k)])) << k;
        }
    }
}

TEST(SpectralFrontEnd, DigitalSilenceGivesTheTransformOfZeros)
{
    SpectralFrontEnd dft;
    dft.Prepare(0, kRate, 256);
    std::vector<float> fed(kN, 0.0f);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (int f = 0; f < 60; ++f)
    {
        std::vector<float> x = sineFrame(f, 37.3, 0.4);
        // Silence lasts 20 frames, longer than any window. It fills the short window after 4
        // frames (1024 samples), the medium after 8 and the long after 16, so partly and wholly
        // silent windows are both compared.
        const bool silence = f >= 20 && f < 40;
        for (float& v : x)
            v = silence ? 0.0f : v + noise(random);
        if (silence)
        {
            x[5] = -0.0f;
            x[9] = std::numeric_limits<float>::quiet_NaN();
        }
        // Only the last 56 samples sound, so silence must be judged on the whole block, not on its
        // beginning.
        if (f == 40)
            std::fill(x.begin(), x.begin() + 200, 0.0f); // sound again only at the frame's end
        dft.ProcessAudio(x.data());
        // Cleaned only after the front end has had the raw block. A negative zero is finite and
        // keeps its sign.
        for (float& v : x)
            v = std::isfinite(v) ? v : 0.0f;
        fed.insert(fed.end(), x.begin(), x.end());
        expectTransformsOf(dft, fed, f);
    }
}

// Without the long spectrum asked for, the long window holds zeros and says so, the other two
// are untouched, and the first frame that asks again has the transform of the whole history.
TEST(SpectralFrontEnd, ALongSpectrumNotAskedForHoldsZerosAndReturnsWhole)
{
    SpectralFrontEnd dft;
    dft.Prepare(0, kRate, 256);
    std::vector<float> fed(kN, 0.0f);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (int f = 0; f < 40; ++f)
    {
        std::vector<float> x = sineFrame(f, 61.7, 0.3);
        for (float& v : x)
            v += noise(random);
        // Set before the block it applies to. At frame 20 the long window spans frames 5..20, 15
        // of them fed while the spectrum was off, so the history has to keep filling meanwhile.
        dft.analyseLong = f < 5 || (f >= 20 && f < 22) || f >= 30;
        dft.ProcessAudio(x.data());
        fed.insert(fed.end(), x.begin(), x.end());
        EXPECT_EQ(dft.spectra.longSilent, !dft.analyseLong) << f;
        expectTransformsOf(dft, fed, f);
    }
}

TEST(SpectralFrontEnd, PrepareClearsTheHistory)
{
    SpectralFrontEnd dft;
    dft.Prepare(0, kRate, 256);
    for (int f = 0; f < 20; ++f)
        dft.ProcessAudio(sineFrame(f, 100.0, 0.5).data());
    dft.Prepare(0, 48000, 256);
    EXPECT_EQ(dft.rate, 48000.0);
    // One block replaces only 256 samples, so any old sine left in the history would still show in
    // the long spectrum.
    dft.ProcessAudio(std::vector<float>(256, 0.0f).data());
    EXPECT_EQ(dft.levelDb.load(), -100.0f);
    EXPECT_EQ(dft.spectra.longSpectrum[100], 0.0f);
}

TEST(SpectralFrontEnd, NonFiniteSamplesCountAsSilence)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SpectralFrontEnd clean, dirty;
    clean.Prepare(0, kRate, 256);
    dirty.Prepare(0, kRate, 256);
    for (int f = 0; f < 20; ++f)
    {
        auto x = sineFrame(f, 37.0, 0.5);
        auto y = x;
        // The starting offset moves with the frame, so the replaced samples are not at the same
        // places in each block.
        for (int i = f % 5; i < 256; i += 5)
        {
            x[std::size_t(i)] = 0.0f;
            // Steps of 5 run through all remainders of 3: from i = 0 the values are NaN,
            // -infinity, +infinity. `x` has zeros at the same places, so the two front ends must
            // agree exactly.
            y[std::size_t(i)] = (i % 3 == 0) ? nan : (i % 3 == 1 ? inf : -inf);
        }
        clean.ProcessAudio(x.data());
        dirty.ProcessAudio(y.data());
    }
    for (int w = 0; w < 3; ++w)
        for (int k = 0; k < kN; ++k)
            ASSERT_EQ(spectrumOf(dirty, w)[k], spectrumOf(clean, w)[k]) << w << " " << k;
    EXPECT_EQ(dirty.levelDb.load(), clean.levelDb.load());

    // Finite input can overflow too: the windowed sum of such a block runs to hundreds of times
    // the largest float, yet the spectra must stay finite.
    SpectralFrontEnd huge;
    huge.Prepare(0, kRate, 256);
    for (int f = 0; f < 20; ++f)
        huge.ProcessAudio(std::vector<float>(256, std::numeric_limits<float>::max()).data());
    for (int w = 0; w < 3; ++w)
        for (int k = 0; k < kN; ++k)
            ASSERT_TRUE(std::isfinite(spectrumOf(huge, w)[k]));
}

TEST(SpectralFrontEnd, FramesAllocateNothing)
{
    SpectralFrontEnd dft;
    dft.Prepare(0, kRate, 256);
    const auto x = sineFrame(0, 50.0, 0.3);
    // The input is built and one block processed before counting starts, so allocations made once
    // on the first block are not counted.
    dft.ProcessAudio(x.data());
    test::AllocationCounter counter;
    for (int f = 0; f < 50; ++f)
        dft.ProcessAudio(x.data());
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
