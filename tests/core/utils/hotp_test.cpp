/*
 * Checks the counter-based one-time value, before it is cut to digits, against published numbers,
 * both through a reusable key object and through the one-shot function. The key object gives no
 * value until a key is set and none after it is cleared. Long keys are tried with each of the
 * three hashes.
 */
#include "core/utils/hotp.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Only a view: the text must outlive the span, which a temporary does until the end of the full
// expression.
std::span<const unsigned char> bytes(std::string_view text)
{
    return {reinterpret_cast<const unsigned char *>(text.data()), text.size()};
}

constexpr std::string_view kRfcKey = "12345678901234567890";

} // namespace

TEST(HotpKey, ReproducesTheRfc4226Values)
{
    // RFC 4226 Appendix D: the truncated values for counters 0 to 9.
    const std::uint32_t expected[] = {1284755224, 1094287082, 137359152, 1726969429, 1640338314,
                                      868254676,  1918287922, 82162583,  673399871,  645520489};
    HotpKey key(TotpAlgorithm::sha1);
    ASSERT_TRUE(key.setKey(bytes(kRfcKey)));
    for (std::uint64_t counter = 0; counter < 10; ++counter) {
        EXPECT_EQ(key.value(counter), expected[counter]) << counter;
        EXPECT_EQ(hotpValue(bytes(kRfcKey), TotpAlgorithm::sha1, counter), expected[counter]) << counter;
    }
}

TEST(HotpKey, ForgetsItsKey)
{
    HotpKey key(TotpAlgorithm::sha256);
    EXPECT_FALSE(key.hasKey());
    EXPECT_FALSE(key.value(1).has_value());
    ASSERT_TRUE(key.setKey(bytes(kRfcKey)));
    const auto first = key.value(1);
    ASSERT_TRUE(first.has_value());
    key.clear();
    EXPECT_FALSE(key.hasKey());
    EXPECT_FALSE(key.value(1).has_value());
    // A new key replaces the old states entirely.
    ASSERT_TRUE(key.setKey(bytes("another key")));
    ASSERT_TRUE(key.setKey(bytes(kRfcKey)));
    EXPECT_EQ(key.value(1), first);
}

TEST(HotpKey, HashesKeysLongerThanTheBlock)
{
    // RFC 2104: a key longer than the block gives the same MAC as its hash.
    const std::string longKey(200, 'k');
    for (const auto algorithm : {TotpAlgorithm::sha1, TotpAlgorithm::sha256, TotpAlgorithm::sha512}) {
        const auto value = hotpValue(bytes(longKey), algorithm, 7);
        ASSERT_TRUE(value.has_value());
        // Truncation masks the top bit, so a value has at most 31 bits.
        EXPECT_LT(*value, 0x80000000u);
        // Cutting the key to the block size would make 199 and 200 equal letters give the same
        // value.
        EXPECT_NE(value, hotpValue(bytes(std::string(199, 'k')), algorithm, 7));
    }
}
