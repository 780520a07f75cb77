/*
 * Pins the 64-bit FNV-1a hash to known values for text and integers, partly at compile time and
 * again at run time.
 */
#include <Core/Fnv.h>

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Vectors of the algorithm's reference tables.
static_assert(Core::Fnv1a64(std::string_view()) == 0xcbf29ce484222325ull);
static_assert(Core::Fnv1a64(std::string_view("a")) == 0xaf63dc4c8601ec8cull);
static_assert(Core::Fnv1a64(std::string_view("foobar")) == 0x85944171f73967e8ull);

TEST(Fnv1a64, MatchesTheReferenceVectors) {
    // The last text needs its length because it starts with a null byte. Its expected hash is
    // built byte by byte from the basis, so 0xff has to enter as 255 and not as a sign-extended
    // char.
    const struct {
        std::string_view text;
        std::uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
        {"chongo was here!\n", 0x46810940eff5f915ull},
        {std::string_view("\0\xff", 2), Core::Fnv1a64Add(Core::Fnv1a64Add(Core::Fnv1a64Basis, 0), 0xff)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Core::Fnv1a64(c.text), c.hash) << c.text;
}

TEST(Fnv1a64, HashesAValueAsItsLittleEndianBytes) {
    EXPECT_EQ(Core::Fnv1a64(std::uint64_t{1}), 0x89cd31291d2aefa4ull);
    EXPECT_EQ(Core::Fnv1a64(~std::uint64_t{0}), 0x8cf51a8bfca3883dull);
    // The lowest byte 0x61 is 'a' and the highest 0x68 is 'h'.
    EXPECT_EQ(Core::Fnv1a64(std::uint64_t{0x6867666564636261ull}), Core::Fnv1a64(std::string_view("abcdefgh")));
}

} // namespace
