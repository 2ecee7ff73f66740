// The one reader of leading integers in bank texts and sampler states.

#include "modules/instruments/banks/BankNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ambrin {

namespace {

// Feeds a table of texts to ReadLeadingInteger and checks the four results of each call: the
// value, whether digits were found, whether the value fits a 32-bit int, and where reading
// stopped. The rows go from plain digits through sign and blank handling to the limits of 32 and
// 64 bits.
TEST(BankNumbersTest, LeadingDigitsReadWithTheirSignAndSayWhetherTheyFitAnInt)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case
    {
        const char* text;
        std::size_t from;
        LeadingSign sign;
        bool skipWhite;
        std::int64_t value;
        bool digits;
        // Stays true when no digits were found, so digits has to be checked as well.
        bool fits;
        // Counted from the start of the text, not from "from": in "x 17 .. 3" reading starts at 1
        // and ends at 4. A sign without digits is not consumed.
        std::size_t end;
    };
    // Values beyond 64 bits stop at kMax or kMin, yet the remaining digits are still consumed.
    // Leading zeros do not count toward overflow, so 28 digits can give 7.
    const Case cases[] = {
        {"42abc", 0, LeadingSign::None, false, 42, true, true, 2},
        {"x 17 .. 3", 1, LeadingSign::None, true, 17, true, true, 4},
        {" 17", 0, LeadingSign::None, false, 0, false, true, 0},
        {"-5", 0, LeadingSign::None, false, 0, false, true, 0},
        {"-5", 0, LeadingSign::Minus, false, -5, true, true, 2},
        {"+5", 0, LeadingSign::Minus, false, 0, false, true, 0},
        {"\t\r\n +5", 0, LeadingSign::PlusMinus, true, 5, true, true, 6},
        {"-", 0, LeadingSign::PlusMinus, false, 0, false, true, 0},
        {"c4", 0, LeadingSign::PlusMinus, true, 0, false, true, 0},
        {"2147483647", 0, LeadingSign::None, false, 2147483647, true, true, 10},
        {"-2147483648", 0, LeadingSign::Minus, false, -2147483648LL, true, true, 11},
        {"2147483648", 0, LeadingSign::None, false, 2147483648LL, true, false, 10},
        {"-2147483649", 0, LeadingSign::Minus, false, -2147483649LL, true, false, 11},
        {"9223372036854775807", 0, LeadingSign::None, false, kMax, true, false, 19},
        {"-9223372036854775808", 0, LeadingSign::Minus, false, kMin, true, false, 20},
        {"99999999999999999999999;", 0, LeadingSign::None, false, kMax, true, false, 23},
        {"-99999999999999999999999", 0, LeadingSign::Minus, false, kMin, true, false, 24},
        {"0000000000000000000000000007", 0, LeadingSign::None, false, 7, true, true, 28},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const LeadingInteger n = ReadLeadingInteger(c.text, c.from, c.sign, c.skipWhite);
        EXPECT_EQ(n.value, c.value);
        EXPECT_EQ(n.digits, c.digits);
        EXPECT_EQ(n.fitsInt32, c.fits);
        EXPECT_EQ(n.end, c.end);
    }
}

} // namespace

} // namespace ambrin
