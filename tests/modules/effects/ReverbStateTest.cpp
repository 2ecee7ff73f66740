// The Reverb's binary-state reader at the edges of its fields (also run under AddressSanitizer,
// with each case in a buffer of exactly its size).
#include "modules/effects/ReverbState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace ambrin {

namespace {

using Kind = ReverbBinaryState::Kind;

// Takes its vector by value, so the shared seed that several cases build on stays unchanged. The
// float goes on as four raw bytes in the machine's own order.
std::vector<std::uint8_t> WithFloat(std::vector<std::uint8_t> bytes, float v)
{
    std::uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
    return bytes;
}

ReverbBinaryState Read(const std::vector<std::uint8_t>& bytes)
{
    // An allocation of exactly the state's size, so any read past it is caught.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return ReadReverbBinaryState(exact.get(), static_cast<int>(bytes.size()));
}

TEST(ReverbBinaryState, FieldsAreReadOnlyWhenTheirBytesArePresent)
{
    // The first byte picks the kind and the next eight form the seed, lowest byte first, so 1 to 8
    // read as 0x0807060504030201. With fewer than eight the seed stays 0.
    const std::vector<std::uint8_t> seed = {'e', 1, 2, 3, 4, 5, 6, 7, 8};
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Kind kind;
        std::uint64_t seed;
        const char* path;
        // An empty optional means the state must report no dry/wet at all, which is different from
        // a present value of 0 such as the NaN case expects.
        std::optional<float> dryWet;
    } cases[] = {
        {"seed cut short", {'e', 1, 2, 3}, Kind::Seed, 0, "", std::nullopt},
        {"seed", seed, Kind::Seed, 0x0807060504030201ull, "", std::nullopt},
        {"seed, three float bytes",
         {'e', 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0},
         Kind::Seed,
         0x0807060504030201ull,
         "",
         std::nullopt},
        {"seed and dry/wet", WithFloat(seed, 0.25f), Kind::Seed, 0x0807060504030201ull, "", 0.25f},
        {"dry/wet above 1", WithFloat(seed, 7.0f), Kind::Seed, 0x0807060504030201ull, "", 1.0f},
        {"dry/wet NaN", WithFloat(seed, std::numeric_limits<float>::quiet_NaN()), Kind::Seed, 0x0807060504030201ull, "",
         0.0f},
        {"path to the end", {'d', '/', 'i', 'r'}, Kind::File, 0, "/ir", std::nullopt},
        {"path, NUL, three bytes", {'d', '/', 'i', 'r', 0, 1, 2, 3}, Kind::File, 0, "/ir", std::nullopt},
        {"path and dry/wet", WithFloat({'d', '/', 'i', 'r', 0}, 0.5f), Kind::File, 0, "/ir", 0.5f},
        {"empty path", {'d', 0}, Kind::File, 0, "", std::nullopt},
        {"other first byte", {'x', 1, 2}, Kind::DefaultSeed, 0, "", std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ReverbBinaryState s = Read(c.bytes);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.seed, c.seed);
        EXPECT_EQ(s.path, c.path);
        // An ASSERT, because the dereference below needs both optionals to hold a value; a
        // mismatch ends the test here.
        ASSERT_EQ(s.dryWet.has_value(), c.dryWet.has_value());
        if (c.dryWet)
        {
            EXPECT_FLOAT_EQ(*s.dryWet, *c.dryWet);
        }
    }
    // Called directly, since Read passes a real buffer together with its own size. A null pointer
    // with size 4 and a valid pointer with size 0 must both give None.
    EXPECT_EQ(ReadReverbBinaryState(nullptr, 4).kind, Kind::None);
    EXPECT_EQ(ReadReverbBinaryState(seed.data(), 0).kind, Kind::None);
}

} // namespace

} // namespace ambrin
