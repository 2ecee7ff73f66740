/*
 * Turns a seed into a stereo impulse response in two layers that are added together.
 * ReverbShapeForSeed reads the sizes from the top bytes. A spline through random knots then gives
 * the envelope for filtered noise, and a second envelope of decaying bursts shapes the early
 * reflections. One SeedRandom supplies every random value, so the order and number of draws are
 * part of the result: an added, dropped or moved draw changes everything after it.
 */
#include "modules/effects/dsp/ReverbImpulseResponse.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

// juce::Random's 48-bit generator, spelled out so the sequence is pinned here.
class SeedRandom
{
public:
    // The first step masks the state to 48 bits, so the seed's top two bytes set length and
    // exponent but do not alter the sequence.
    explicit SeedRandom(std::uint64_t seed) : state(seed) {}
    // Advances the state, then scales its upper 32 bits by 2^-32, giving a value from 0 up to but
    // not including 1.
    double next() noexcept
    {
        state = (state * 0x5DEECE66DULL + 11) & ((1ULL << 48) - 1);
        return static_cast<double>(static_cast<std::uint32_t>(state >> 16)) / 4294967296.0;
    }

private:
    std::uint64_t state;
};

// Trapezoidal state-variable filter coefficients with damping 1.
struct SvfCoefficients
{
    double a1, a2, a3;
    explicit SvfCoefficients(double g) : a1(1.0 / (1.0 + g * (g + 1.0))), a2(g * a1), a3(g * a2) {}
};

} // namespace

void NaturalCubicSpline::SetPoints(const std::vector<double>& x, const std::vector<double>& y)
{
    xs = x;
    ys = y;
    const std::size_t m = x.size();
    a.assign(m, 0.0);
    b.assign(m, 0.0);
    c.assign(m, 0.0);
    // With fewer than three points the coefficients stay zero and Evaluate returns plain knot
    // values. The return also keeps m - 2 below from wrapping.
    if (m < 3)
        return;
    // The widths are divisors below, so x must ascend strictly; two equal knots would divide by
    // zero.
    std::vector<double> h(m - 1);
    for (std::size_t i = 0; i + 1 < m; ++i)
        h[i] = x[i + 1] - x[i];
    // Tridiagonal solve (Thomas) for b with b_0 = b_(m-1) = 0.
    std::vector<double> lower(m, 0.0), diag(m, 2.0), upper(m, 0.0), rhs(m, 0.0);
    // Only the inner rows are filled. The end rows keep diagonal 2 and zeros elsewhere, which
    // forces b to 0 at both ends.
    for (std::size_t i = 1; i + 1 < m; ++i)
    {
        lower[i] = h[i - 1] / 3.0;
        diag[i] = 2.0 * (h[i - 1] + h[i]) / 3.0;
        upper[i] = h[i] / 3.0;
        rhs[i] = (y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1];
    }
    for (std::size_t i = 1; i < m; ++i)
    {
        const double f = lower[i] / diag[i - 1];
        diag[i] -= f * upper[i - 1];
        rhs[i] -= f * rhs[i - 1];
    }
    b[m - 1] = rhs[m - 1] / diag[m - 1];
    // Counts down from m - 2 to 0; the test before the decrement keeps the unsigned index from
    // wrapping.
    for (std::size_t i = m - 1; i-- > 0;)
        b[i] = (rhs[i] - upper[i] * b[i + 1]) / diag[i];
    for (std::size_t i = 0; i + 1 < m; ++i)
    {
        // With b known, a makes the curvature run linearly from one knot to the next, and c makes
        // the piece arrive exactly at y[i + 1].
        a[i] = (b[i + 1] - b[i]) / (3.0 * h[i]);
        c[i] = (y[i + 1] - y[i]) / h[i] - (2.0 * b[i] + b[i + 1]) * h[i] / 3.0;
    }
    const std::size_t l = m - 2;
    a[m - 1] = 0.0;
    // The slope of the last piece at its right end, which Evaluate uses to carry on beyond the
    // last knot.
    c[m - 1] = 3.0 * a[l] * h[l] * h[l] + 2.0 * b[l] * h[l] + c[l];
}

double NaturalCubicSpline::Evaluate(double t) const
{
    const std::size_t m = xs.size();
    if (m == 0)
        return 0.0;
    // Outside the knots b is 0 at the end used, so the curve goes on as a straight line with the
    // end slope.
    if (t < xs[0])
    {
        const double h = t - xs[0];
        return ys[0] + (b[0] * h + c[0]) * h;
    }
    if (t > xs[m - 1])
    {
        const double h = t - xs[m - 1];
        return (b[m - 1] * h + c[m - 1]) * h + ys[m - 1];
    }
    // Finds the first knot not below t and steps back one. A t exactly on an inner knot is thus
    // evaluated at the right end of the piece before it.
    const auto first = std::lower_bound(xs.begin(), xs.end(), t);
    std::size_t i = static_cast<std::size_t>(first - xs.begin());
    i = i > 0 ? i - 1 : 0;
    const double h = t - xs[i];
    return ((a[i] * h + b[i]) * h + c[i]) * h + ys[i];
}

ReverbShape ReverbShapeForSeed(std::uint64_t seed)
{
    const int l = static_cast<int>(seed >> 56);
    const int d = static_cast<int>((seed >> 48) & 0xFF);
    const int r = static_cast<int>((seed >> 40) & 0xFF);
    ReverbShape shape;
    // A top byte of 128 gives 65536 samples and int(2 * sqrt(129)) = 22 knots; a byte of 0 still
    // gives 512 samples and 2 knots.
    shape.length = std::max(1, l) * 512;
    shape.knots = static_cast<int>(2.0f * std::sqrt(static_cast<float>(l + 1)));
    shape.exponent = static_cast<float>(d) / 30.0f;
    const float q = static_cast<float>(r) / 20.0f;
    // Rounds q squared and adds one, so there is at least one burst: r = 100 gives q = 5 and 26
    // bursts.
    shape.bursts = static_cast<int>(std::floor(q * q + 0.5f)) + 1;
    return shape;
}

void GenerateReverbImpulseResponse(std::uint64_t seed, juce::AudioBuffer<float>& buffer)
{
    const ReverbShape shape = ReverbShapeForSeed(seed);
    const int n = shape.length;
    buffer.setSize(2, n, false, true, false);
    buffer.clear();
    std::vector<float> scratch(static_cast<std::size_t>(n), 0.0f);
    SeedRandom random(seed);

    // Envelope knots: random positions at least `spacing` apart, falling values.
    const int w = shape.knots;
    // An earlier knot blocks at most 2 / (5w) of the range, together less than 0.4 of the 0.9
    // available, so the retry loop below can find room.
    const double spacing = (1.0 / w) / 5.0;
    const int half = w / 2;
    const float early = shape.exponent + 0.1f;
    const float late = shape.exponent + 0.5f;
    std::vector<double> xs, ys;
    for (int i = 0; i < w; ++i)
    {
        double x = 0.0;
        for (;;)
        {
            x = random.next() * static_cast<double>(0.9f);
            const bool clash =
                std::any_of(xs.begin(), xs.end(), [&](double other) { return std::abs(other - x) < spacing; });
            if (!clash)
                break;
        }
        xs.push_back(x);
        // Values fall in drawing order while positions are random. Sorting xs alone afterwards
        // therefore pairs the highest value with the earliest knot.
        float y = static_cast<float>(1.0 - static_cast<double>(i) / w);
        y = std::pow(y, i > half ? late : early);
        ys.push_back(static_cast<double>(y));
    }
    // Drawn knots lie below 0.9, so this one sorts last and brings the envelope to zero at the
    // end. With w at least 2, the spline gets the three points it needs.
    xs.push_back(1.0);
    ys.push_back(0.0);
    std::sort(xs.begin(), xs.end());

    NaturalCubicSpline spline;
    spline.SetPoints(xs, ys);
    for (int i = 0; i < n; ++i)
        scratch[static_cast<std::size_t>(i)] = static_cast<float>(spline.Evaluate(static_cast<double>(i) / n));

    // Noise through a falling low-pass and a fixed low shelf; states run on into the right channel.
    const double A = std::pow(10.0, 0.3);
    // With A about 1.995, the shelf's gain at DC is 1 + m2 = A * A, about 3.98 or 12 dB.
    const SvfCoefficients shelf(0.37205885622910267 / std::sqrt(A));
    const double m1 = A - 1.0;
    const double m2 = A * A - 1.0;
    double ic1 = 0, ic2 = 0, jc1 = 0, jc2 = 0;
    for (int channel = 0; channel < 2; ++channel)
    {
        float* out = buffer.getWritePointer(channel);
        int lastStep = -1;
        SvfCoefficients lowpass(0.0);
        for (int i = 0; i < n; ++i)
        {
            const int step = static_cast<int>((1000LL * i) / n);
            // The cutoff starts at 6000 Hz and shrinks by 0.1 % per step, to about 3638 Hz at step
            // 500. Starting lastStep at -1 makes the first sample replace the placeholder
            // coefficients.
            if (step != lastStep)
            {
                lowpass = SvfCoefficients(
                    std::tan(std::pow(0.999, step) * 6000.0 * juce::MathConstants<double>::pi / 44100.0));
                lastStep = step;
            }
            const double x = scratch[static_cast<std::size_t>(i)] * (2.0 * random.next() - 1.0);
            const double p3 = x - ic2;
            const double bp = lowpass.a1 * ic1 + lowpass.a2 * p3;
            const double lp = ic2 + lowpass.a2 * ic1 + lowpass.a3 * p3;
            // Trapezoidal update: the new state is twice the output minus the old state, so the
            // outputs must be computed first.
            ic1 = 2.0 * bp - ic1;
            ic2 = 2.0 * lp - ic2;
            const double q3 = lp - jc2;
            const double sb = shelf.a1 * jc1 + shelf.a2 * q3;
            const double sl = jc2 + shelf.a2 * jc1 + shelf.a3 * q3;
            jc1 = 2.0 * sb - jc1;
            jc2 = 2.0 * sl - jc2;
            out[i] = static_cast<float>((lp + m1 * sb + m2 * sl) / 50.0);
        }
    }

    // Early reflections: decaying noise bursts at random early positions.
    const int count = shape.bursts - 1;
    std::vector<double> positions, amplitudes;
    for (int i = 0; i <= count; ++i)
    {
        // The tenth power crowds bursts towards the start: a draw of 0.5 lands at about 0.0052 of
        // the length, one of 0.9 at about 0.092.
        positions.push_back(std::pow(random.next(), 10.0) * 0.25 + static_cast<double>(0.005f));
        // The first amplitude is fixed at 1 because log(1) = 0 would be the divisor. Later ones
        // are bounded by 1 / log(i + 1), about 1.44 for i = 1.
        if (i >= 1)
            amplitudes.push_back(static_cast<double>(std::sqrt(static_cast<float>(random.next())) /
                                                     std::log(static_cast<float>(i) + 1.0f)));
        else
            amplitudes.push_back(1.0);
    }
    std::sort(positions.begin(), positions.end());
    std::fill(scratch.begin(), scratch.end(), 0.0f);
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
        const auto at = static_cast<std::size_t>(std::floor(positions[i] * n + 0.5));
        // Bursts that round to the same sample do not add up; the later one replaces the earlier.
        if (at < scratch.size())
            scratch[at] = static_cast<float>(amplitudes[i]);
    }
    double e = 0.0;
    for (auto& s : scratch)
    {
        // A peak follower that halves in about 99 samples. A burst weaker than the remaining tail
        // of an earlier one leaves no trace.
        e = std::max(0.993 * e, static_cast<double>(s));
        s = static_cast<float>(e);
    }
    // Each channel draws its own noise under the shared burst envelope, so the reflections differ
    // between left and right.
    for (int channel = 0; channel < 2; ++channel)
    {
        float* out = buffer.getWritePointer(channel);
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(out[i] + scratch[static_cast<std::size_t>(i)] * (2.0 * random.next() - 1.0));
    }
}

} // namespace ambrin
