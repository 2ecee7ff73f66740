/*
 * Checks FiniteOrZero and Clamp01, alone and chained, in float and double, against one table of
 * inputs. Clamping alone sends infinity to 1 and lets NaN through; applying FiniteOrZero first
 * turns both into 0, so the order of the two calls matters.
 */
#include "engine/core/FiniteValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace ambrin {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct FiniteCase
{
    float in;
    float finite; // FiniteOrZero(in)
    float unit;   // Clamp01(in); NaN where it stays NaN
    float both;   // Clamp01(FiniteOrZero(in))
};

constexpr FiniteCase kCases[] = {
    {0.25f, 0.25f, 0.25f, 0.25f}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f},  {-0.5f, -0.5f, 0.0f, 0.0f},
    {1.5f, 1.5f, 1.0f, 1.0f},     {kInf, 0.0f, 1.0f, 0.0f}, {-kInf, 0.0f, 0.0f, 0.0f}, {kNaN, 0.0f, kNaN, 0.0f},
};

// NaN compares unequal even to itself, so an expected NaN needs its own test.
void ExpectSame(double actual, float expected, float in)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << in;
    else
        EXPECT_EQ(actual, static_cast<double>(expected)) << in;
}

TEST(FiniteValues, WhatIsNotFiniteReadsZeroAndTheUnitRangeClamps)
{
    for (const FiniteCase& c : kCases)
    {
        ExpectSame(FiniteOrZero(c.in), c.finite, c.in);
        ExpectSame(Clamp01(c.in), c.unit, c.in);
        ExpectSame(Clamp01(FiniteOrZero(c.in)), c.both, c.in);
        // Each float converts to double exactly, so the same table serves both precisions.
        const double in = c.in;
        ExpectSame(FiniteOrZero(in), c.finite, c.in);
        ExpectSame(Clamp01(in), c.unit, c.in);
        ExpectSame(Clamp01(FiniteOrZero(in)), c.both, c.in);
    }
}

TEST(FiniteValues, EachPrecisionKeepsItsOwnType)
{
    static_assert(std::is_same_v<decltype(Clamp01(0.5f)), float>);
    static_assert(std::is_same_v<decltype(Clamp01(0.5)), double>);
    static_assert(std::is_same_v<decltype(FiniteOrZero(0.5f)), float>);
    static_assert(std::is_same_v<decltype(FiniteOrZero(0.5)), double>);
    // A double just above 1 clamps in double, not after a rounding to float.
    EXPECT_EQ(Clamp01(1.0 + 1e-12), 1.0);
    // A tiny value inside the range must come back unchanged, not flushed to zero.
    EXPECT_EQ(Clamp01(1e-12), 1e-12);
}

} // namespace

} // namespace ambrin
