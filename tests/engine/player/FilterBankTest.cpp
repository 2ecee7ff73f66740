/*
 * Checks the FilterBank against its formulas, recomputed here in double precision, and by its
 * answers to known signals. Setup turns centre frequencies and a sample rate into coefficients and
 * gains, Update feeds one sample to the states of the bands, and ReadBands combines the three
 * stages of a band into one complex value and a deviation. Setup has to succeed before the other
 * two give anything but zeros. Some tests write the states directly to check the read-out by
 * itself.
 */
#include "engine/player/FilterBank.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace ambrin {

namespace {

constexpr float kRate = 48000.0f;
// Spread over 256 bands this leaves 255 gaps of exactly 10 Hz.
constexpr double kMaxFrequency = 2550.0;

// Runs from 0 to maxFrequency with both ends included. It needs at least two bands, because the
// spacing divides by n - 1.
std::vector<double> EvenCentres(std::size_t n, double maxFrequency)
{
    std::vector<double> c(n);
    for (std::size_t k = 0; k < n; ++k)
        c[k] = static_cast<double>(k) * maxFrequency / static_cast<double>(n - 1);
    return c;
}

// The bank both owners build: 256 bands, order 3.
struct OwnerBank
{
    explicit OwnerBank(std::vector<double> c = EvenCentres(256, kMaxFrequency)) : centres(std::move(c))
    {
        const double* p = centres.data();
        ok = bank.Setup(&p, centres.size(), 3, kRate);
    }
    std::vector<double> centres;
    FilterBank bank;
    // Keeps the result of Setup for the test to assert on, since a fatal gtest assertion cannot be
    // used in a constructor.
    bool ok = false;
};

// Each band has three poles of the same radius, at the centre and w / 16 to either side. For w =
// 10 Hz at 48000 Hz the radius is about 0.99935, the gain about 47.8, and the outer stages lie
// 0.625 Hz off the centre.
void ExpectResonator(const FilterBank& bank, std::size_t k, double centre, double w)
{
    const double r = std::exp(-M_PI * w / kRate);
    EXPECT_FLOAT_EQ(bank.gains[k], static_cast<float>(1.0 / (32.0 * (1.0 - r)))) << "band " << k;
    for (std::size_t s = 0; s < 3; ++s)
    {
        const double f = centre + (static_cast<double>(s) - 1.0) * w / 16.0;
        const double theta = 2.0 * M_PI * f / kRate;
        const std::complex<float> p = bank.Coefficient(k, s);
        EXPECT_NEAR(p.real(), r * std::cos(theta), 1e-6) << "band " << k << " stage " << s;
        EXPECT_NEAR(p.imag(), r * std::sin(theta), 1e-6) << "band " << k << " stage " << s;
    }
}

// Order 1 and zero gains are also what the test of refused set-ups looks for, to tell an untouched
// bank from one that was set up.
TEST(FilterBankTest, CreatedInTheOwnersStartingState)
{
    FilterBank bank;
    EXPECT_EQ(bank.order, 1);
    EXPECT_EQ(bank.bands, 256);
    EXPECT_EQ(bank.capacity, 256);
    ASSERT_EQ(bank.gains.size(), 256u);
    for (float g : bank.gains)
        EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(bank.spareA, 8.0);
    EXPECT_TRUE(bank.spareFlag);
}

TEST(FilterBankTest, EvenlySpacedBandsShareTheSpacingAsWidth)
{
    OwnerBank owner;
    ASSERT_TRUE(owner.ok);
    EXPECT_EQ(owner.bank.order, 3);
    EXPECT_EQ(owner.bank.half, 1);
    const double w = kMaxFrequency / 255.0;
    for (std::size_t k : {0u, 1u, 3u, 4u, 100u, 254u, 255u})
        ExpectResonator(owner.bank, k, owner.centres[k], w);
}

TEST(FilterBankTest, WidthIsTheNextSpacingAndTheLastBandUsesTheOneBeforeIt)
{
    std::vector<double> c(256);
    // Each centre is 1 % above the last, so no two gaps are alike and a width taken from the wrong
    // neighbour would show: the gap is 0.5 Hz at band 0 and about 6.3 Hz at band 255.
    for (std::size_t k = 0; k < c.size(); ++k)
        c[k] = 50.0 * std::pow(1.01, static_cast<double>(k));
    OwnerBank owner(c);
    ASSERT_TRUE(owner.ok);
    ExpectResonator(owner.bank, 0, c[0], c[1] - c[0]);
    ExpectResonator(owner.bank, 77, c[77], c[78] - c[77]);
    ExpectResonator(owner.bank, 255, c[255], c[255] - c[254]);
}

TEST(FilterBankTest, BandwidthListGivesTheRateOverEachEntry)
{
    std::vector<double> c = EvenCentres(256, kMaxFrequency);
    std::vector<double> widths(256);
    for (std::size_t k = 0; k < widths.size(); ++k)
        widths[k] = 100.0 + static_cast<double>(k);
    FilterBank bank;
    // Has to be set before Setup, which then ignores the spacing. The width is the rate divided by
    // the entry: 48000 / 100 = 480 Hz for band 0 and 48000 / 355, about 135 Hz, for band 255.
    bank.bandwidths = widths.data();
    const double* p = c.data();
    ASSERT_TRUE(bank.Setup(&p, 256, 3, kRate));
    for (std::size_t k : {0u, 9u, 255u})
        ExpectResonator(bank, k, c[k], kRate / widths[k]);
}

// Refused are the orders 0, 2, 4 and 5, a single band, which has no neighbour to take a width
// from, and a rate of zero. Each case gets a new bank, so one refusal cannot hide the effect of
// another.
TEST(FilterBankTest, RefusedSetUpsLeaveTheBankUnchanged)
{
    const std::vector<double> c = EvenCentres(256, kMaxFrequency);
    const double* p = c.data();
    struct Case
    {
        std::size_t bands;
        std::size_t order;
        float rate;
    } cases[] = {{256, 2, kRate}, {256, 4, kRate}, {256, 0, kRate}, {256, 5, kRate}, {1, 3, kRate}, {256, 3, 0.0f}};
    for (const Case& k : cases)
    {
        FilterBank bank;
        EXPECT_FALSE(bank.Setup(&p, k.bands, k.order, k.rate)) << k.bands << " " << k.order << " " << k.rate;
        EXPECT_EQ(bank.order, 1);
        EXPECT_EQ(bank.gains[0], 0.0f);
        EXPECT_EQ(bank.Coefficient(1, 1), std::complex<float>());
    }
}

TEST(FilterBankTest, ClearedStatesReadZeroWithZeroDeviations)
{
    OwnerBank owner;
    // Filled with nines so that the zeros must have been written. The deviation is a quotient that
    // would be 0 / 0 here, and the bank has to give 0 for it, not NaN.
    std::vector<std::complex<float>> out(256, {9.0f, 9.0f});
    std::vector<float> deviations(256, 9.0f);
    owner.bank.ReadBands(out.data(), 0, 256, deviations.data());
    for (std::size_t k = 0; k < 256; ++k)
    {
        EXPECT_EQ(out[k], std::complex<float>()) << k;
        EXPECT_EQ(deviations[k], 0.0f) << k;
    }
}

// With input 1 a state follows z = p * z + 1 and settles at 1 / (1 - p), about 1528 for the middle
// stage of band 0. After 200000 samples the transient has shrunk by a factor of about e^-131; the
// 1 % tolerance leaves room for float rounding.
TEST(FilterBankTest, ConstantInputSettlesAtTheResonatorsFixedPoint)
{
    OwnerBank owner;
    for (int i = 0; i < 200000; ++i)
        owner.bank.Update(1.0f);
    for (std::size_t k : {0u, 5u, 200u})
        for (std::size_t s = 0; s < 3; ++s)
        {
            const std::complex<double> p(owner.bank.Coefficient(k, s));
            const std::complex<double> expected = 1.0 / (1.0 - p);
            const std::complex<float> state = owner.bank.State(k, s);
            EXPECT_NEAR(state.real(), expected.real(), 1e-2 * std::abs(expected)) << k << " " << s;
            EXPECT_NEAR(state.imag(), expected.imag(), 1e-2 * std::abs(expected)) << k << " " << s;
        }
}

TEST(FilterBankTest, ReadOutCombinesTheStagesScaledByTheGain)
{
    OwnerBank owner;
    FilterBank& bank = owner.bank;
    const std::complex<float> s0(1.0f, 2.0f), s1(3.0f, -1.0f), s2(0.5f, 0.25f);
    const std::complex<float> values[] = {s0, s1, s2};
    for (std::size_t s = 0; s < 3; ++s)
    {
        bank.states[FilterBank::RealIndex(7, s)] = values[s].real();
        // The imaginary part of a state lies kLanes floats after its real part.
        bank.states[FilterBank::RealIndex(7, s) + FilterBank::kLanes] = values[s].imag();
        // Band 8: three equal states cancel.
        bank.states[FilterBank::RealIndex(8, s)] = 2.0f;
        bank.states[FilterBank::RealIndex(8, s) + FilterBank::kLanes] = -1.0f;
    }
    std::complex<float> out[256];
    float deviations[256];
    bank.ReadBands(out, 0, 256, deviations);
    // The middle stage minus half of each outer one: here 2.25 - 2.125i. The deviation divides s0
    // - s2 by twice this value and keeps the real part, about -0.135.
    const std::complex<float> y = s1 - 0.5f * s0 - 0.5f * s2;
    EXPECT_NEAR(out[7].real(), y.real() * 4.0f / bank.gains[7], 1e-3);
    EXPECT_NEAR(out[7].imag(), y.imag() * 4.0f / bank.gains[7], 1e-3);
    EXPECT_FLOAT_EQ(deviations[7], ((s0 - s2) / (2.0f * s1 - s0 - s2)).real());
    EXPECT_EQ(out[8], std::complex<float>());
}

TEST(FilterBankTest, ASineAtABandCentreIsLoudestThereAndCentred)
{
    OwnerBank owner;
    // Band 100 is at 1000 Hz. One second of signal is long enough for the start-up transient of a
    // 10 Hz wide band to die away.
    const double f = owner.centres[100];
    for (int i = 0; i < 48000; ++i)
        owner.bank.Update(static_cast<float>(std::sin(2.0 * M_PI * f * i / kRate)));
    std::complex<float> out[256];
    float deviations[256];
    owner.bank.ReadBands(out, 0, 256, deviations);
    std::size_t loudest = 0;
    for (std::size_t k = 0; k < 256; ++k)
        if (std::abs(out[k]) > std::abs(out[loudest]))
            loudest = k;
    EXPECT_EQ(loudest, 100u);
    EXPECT_LT(std::fabs(deviations[100]), 0.1f);
}

TEST(FilterBankTest, ReadOutStaysInsideTheCapacityAndUnsetBandsReadZero)
{
    FilterBank bank(8, 8);
    const std::vector<double> c = EvenCentres(8, 800.0);
    const double* p = c.data();
    ASSERT_TRUE(bank.Setup(&p, 4, 3, kRate)); // half the capacity set up
    for (int i = 0; i < 100; ++i)
        bank.Update(1.0f);
    const std::complex<float> sentinel(-7.0f, -7.0f);
    std::vector<std::complex<float>> out(20, sentinel);
    std::vector<float> deviations(20, -7.0f);
    // Asks for 1000 bands where the capacity is 8. Bands 4 to 7 were not set up and read zero, and
    // the entries from 8 on must keep the sentinel.
    bank.ReadBands(out.data(), 0, 1000, deviations.data());
    for (std::size_t k = 4; k < 8; ++k)
        EXPECT_EQ(out[k], std::complex<float>()) << k;
    for (std::size_t k = 8; k < 20; ++k)
    {
        EXPECT_EQ(out[k], sentinel) << k;
        EXPECT_EQ(deviations[k], -7.0f) << k;
    }
}

TEST(FilterBankTest, UpdateAndReadOutAllocateNothing)
{
    OwnerBank owner;
    std::complex<float> out[256];
    float deviations[256];
    // Created after the set-up, so only the 256 updates and the read-out are counted.
    ambrin::test::AllocationCounter counter;
    for (int i = 0; i < 256; ++i)
        owner.bank.Update(0.5f);
    owner.bank.ReadBands(out, 0, 256, deviations);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
