/*
 * Tests two functions: one that decides from a 64-bit note mask whether the notes can be held
 * together on the strings, and one that takes the median of a float array. The mask cases sit
 * around the limits: lowest string, one note per string, fretted span and note count. The median
 * is compared with fixed values, with the orderings of small inputs, and with a plain sort as
 * reference.
 */
#include "recognition/Playability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

namespace ambrin {
namespace {

// Note 28 is bit 0 and 91 is bit 63, so {40, 45} sets bits 12 and 17. Notes outside 28 to 91 must
// not be passed, as the shift would then be undefined.
std::uint64_t maskOf(std::initializer_list<int> notes)
{
    std::uint64_t mask = 0;
    for (int n : notes)
        mask |= std::uint64_t(1) << (n - 28);
    return mask;
}

struct MaskCase
{
    // The list does not own its elements. They live as long as the table only because the table is
    // brace-initialised in place, so a copied case must not outlive it.
    std::initializer_list<int> notes;
    bool playable;
    const char* why;
};

TEST(IsPlayableNoteMask, DefaultSixStringLayout)
{
    const PlayabilityLimits limits;
    // Open notes are left out of the span: with 40 open, 52 to 77 counts as 25, although 40 to 77
    // would be 37.
    const MaskCase cases[] = {
        {{}, true, "empty"},
        {{40, 45, 50}, true, "open E A D"},
        {{38}, false, "below the lowest string"},
        {{40, 41}, false, "both need the lowest string"},
        {{40, 46, 48}, false, "46 and 48 both need the A string"},
        {{40, 46, 50}, true, "D3 can go on the D string"},
        {{41, 52, 57, 62, 65, 69, 71}, false, "69 is no open string of six: seven fretted"},
        {{40, 52, 57, 62, 65, 69, 77}, true, "seven notes with one open string"},
        {{40, 45, 50, 55, 59, 64, 70, 72}, false, "eight notes"},
        {{47, 75}, true, "fretted span 28"},
        {{47, 76}, false, "fretted span 29"},
        {{40, 45, 50, 55, 59, 64}, true, "all open: no span"},
        {{91}, true, "highest mask note"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlayableNoteMask(limits, maskOf(c.notes)), c.playable) << c.why;
}

TEST(IsPlayableNoteMask, StringCountZeroLimitsTheSpanToFiveButKeepsTheLowNoteTests)
{
    PlayabilityLimits limits;
    limits.stringCount = 0;
    EXPECT_TRUE(IsPlayableNoteMask(limits, maskOf({47, 52})));
    EXPECT_FALSE(IsPlayableNoteMask(limits, maskOf({47, 53})));
    EXPECT_FALSE(IsPlayableNoteMask(limits, maskOf({38})));
    EXPECT_FALSE(IsPlayableNoteMask(limits, maskOf({40, 41})));
    // With no strings nothing is open, so six notes is the most.
    EXPECT_FALSE(IsPlayableNoteMask(limits, maskOf({45, 46, 47, 48, 49, 50, 51})));

    // The offset moves every string alike and cancels out of the span.
    PlayabilityLimits shifted;
    // The span limit must stay where it is without an offset: 75 - 47 = 28 passes and 76 - 47 = 29
    // fails.
    shifted.noteOffset = 250;
    EXPECT_TRUE(IsPlayableNoteMask(shifted, maskOf({47, 75})));
    EXPECT_FALSE(IsPlayableNoteMask(shifted, maskOf({47, 76})));

    // A count beyond the seven stored strings reads no further.
    PlayabilityLimits many;
    many.stringCount = 200;
    EXPECT_TRUE(IsPlayableNoteMask(many, maskOf({40, 45, 50, 55, 59, 64, 69})));
}

// For an even count this picks the higher of the two middle values, as MedianOf does: 1, 2, 3, 4
// gives index 2, so 3. The vector is taken by value, so sorting leaves the caller's order alone.
float upperMiddle(std::vector<float> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST(MedianOf, FixedCasesAndRanges)
{
    const float three[] = {5, 1, 3};
    const float four[] = {1, 2, 3, 4};
    EXPECT_EQ(MedianOf(three, 3), 3.0f);
    EXPECT_EQ(MedianOf(four, 4), 3.0f);
    EXPECT_EQ(MedianOf(four, 1), 1.0f);
    EXPECT_EQ(MedianOf(four, 2), 2.0f);
    EXPECT_EQ(MedianOf(four, 0), 0.0f);
    EXPECT_EQ(MedianOf(four, -3), 0.0f);
    std::vector<float> hundred(100, 7.0f);
    // 99 values is the most that is handled; one more gives 0, even though each value here is 7.
    EXPECT_EQ(MedianOf(hundred.data(), 100), 0.0f);
    EXPECT_EQ(MedianOf(hundred.data(), 99), 7.0f);
}

TEST(MedianOf, NetworksGiveTheMedianOfEveryOrdering)
{
    // Must start in ascending order, or next_permutation would stop before it had visited all the
    // orderings.
    std::vector<float> v = {1, 2, 3};
    do
        ASSERT_EQ(MedianOf(v.data(), 3), 2.0f);
    while (std::next_permutation(v.begin(), v.end()));
    v = {1, 2, 3, 4, 5};
    do
        ASSERT_EQ(MedianOf(v.data(), 5), 3.0f);
    while (std::next_permutation(v.begin(), v.end()));
    v = {2, 2, 1, 2, 9};
    EXPECT_EQ(MedianOf(v.data(), 5), 2.0f);
}

TEST(MedianOf, SelectionMatchesSortingAndLeavesValuesAlone)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> small(0, 20);
    for (int count = 1; count <= 99; ++count)
    {
        for (int trial = 0; trial < 20; ++trial)
        {
            std::vector<float> v(static_cast<std::size_t>(count));
            for (auto& x : v)
                x = float(small(rng)); // many ties
            // Kept to show that the selection does not reorder the caller's array.
            const auto before = v;
            ASSERT_EQ(MedianOf(v.data(), count), upperMiddle(v)) << count;
            ASSERT_EQ(v, before);
        }
    }
    // Not-a-number takes part as it stands but never sends the selection out of range.
    std::vector<float> odd(41, 1.0f);
    odd[7] = std::numeric_limits<float>::quiet_NaN();
    odd[30] = std::numeric_limits<float>::quiet_NaN();
    (void)MedianOf(odd.data(), 41);
}

} // namespace
} // namespace ambrin
