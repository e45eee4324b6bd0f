#include "core/utils/password_generator.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QList>

#include <cmath>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr PasswordCharSet kAllSets[] = {PasswordCharSet::uppercase, PasswordCharSet::lowercase, PasswordCharSet::digits,
                                        PasswordCharSet::symbols};

PasswordOptions only(std::initializer_list<PasswordCharSet> sets, int length)
{
    PasswordOptions options{length, false, false, false, false};
    for (PasswordCharSet set : sets) {
        switch (set) {
        case PasswordCharSet::uppercase:
            options.uppercase = true;
            break;
        case PasswordCharSet::lowercase:
            options.lowercase = true;
            break;
        case PasswordCharSet::digits:
            options.digits = true;
            break;
        case PasswordCharSet::symbols:
            options.symbols = true;
            break;
        }
    }
    return options;
}

bool inSet(QChar c, PasswordCharSet set)
{
    return PasswordGenerator::characters(set).contains(c);
}

TEST(PasswordGenerator, SetsLeaveOutLookalikesAndHaveTheirSizes)
{
    const QList<std::pair<PasswordCharSet, int>> sizes{{PasswordCharSet::uppercase, 24},
                                                       {PasswordCharSet::lowercase, 23},
                                                       {PasswordCharSet::digits, 8},
                                                       {PasswordCharSet::symbols, 11}};
    for (const auto &[set, size] : sizes) {
        EXPECT_EQ(PasswordGenerator::characters(set).size(), size);
        for (QChar lookalike : u"IOilo01"_s)
            EXPECT_FALSE(inSet(lookalike, set)) << lookalike.toLatin1();
    }
}

// Many draws of every combination of sets at several lengths: the length is
// exact, every character comes from an enabled set, and every enabled set
// appears at least once.
TEST(PasswordGenerator, ManyDrawsKeepLengthAndClasses)
{
    for (int mask = 1; mask < 16; ++mask) {
        PasswordOptions options{0, bool(mask & 1), bool(mask & 2), bool(mask & 4), bool(mask & 8)};
        for (int length : {6, 7, 16, 31, 32}) {
            options.length = length;
            for (int draw = 0; draw < 60; ++draw) {
                const QString password = PasswordGenerator::generate(options);
                ASSERT_EQ(password.size(), length);
                for (PasswordCharSet set : kAllSets) {
                    const bool present =
                        std::any_of(password.begin(), password.end(), [set](QChar c) { return inSet(c, set); });
                    EXPECT_EQ(present, options.isOn(set)) << password.toStdString();
                }
                for (QChar c : password) {
                    const bool allowed = std::any_of(std::begin(kAllSets), std::end(kAllSets),
                                                     [&](PasswordCharSet s) { return options.isOn(s) && inSet(c, s); });
                    ASSERT_TRUE(allowed) << password.toStdString();
                }
            }
        }
    }
}

TEST(PasswordGenerator, LengthOutsideTheRangeIsClamped)
{
    EXPECT_EQ(PasswordGenerator::generate(PasswordOptions{2}).size(), 6);
    EXPECT_EQ(PasswordGenerator::generate(PasswordOptions{500}).size(), 32);
}

// Chi-square over each set's characters across many passwords: within a set
// every character must be equally likely (a modulo bias or a skewed shuffle
// would favour some). The bound is far above the 99.9 % quantile.
TEST(PasswordGenerator, CharactersWithinEachSetAreUniform)
{
    const PasswordOptions options{32};
    QHash<QChar, int> counts;
    for (int draw = 0; draw < 6000; ++draw) {
        for (QChar c : PasswordGenerator::generate(options))
            ++counts[c];
    }
    for (PasswordCharSet set : kAllSets) {
        const QStringView members = PasswordGenerator::characters(set);
        double total = 0;
        for (QChar c : members)
            total += counts.value(c);
        const double expected = total / double(members.size());
        double chi2 = 0;
        for (QChar c : members) {
            const double diff = counts.value(c) - expected;
            chi2 += diff * diff / expected;
        }
        // df = size - 1 <= 23; the 99.9 % quantile for 23 is 49.7.
        EXPECT_LT(chi2, 60.0) << "set " << int(set);
    }
}

// With a bound of 3 x 2^30, plain `value % bound` would return a value below
// 2^30 half of the time; rejection sampling keeps it at one third.
TEST(PasswordGenerator, SecureRandomHasNoModuloBias)
{
    const std::uint32_t bound = 3u << 30;
    int low = 0;
    const int draws = 30000;
    for (int i = 0; i < draws; ++i) {
        const std::uint32_t value = PasswordGenerator::secureRandomBelow(bound);
        ASSERT_LT(value, bound);
        if (value < (1u << 30)) ++low;
    }
    const double share = double(low) / draws;
    EXPECT_NEAR(share, 1.0 / 3.0, 0.02);
    EXPECT_EQ(PasswordGenerator::secureRandomBelow(1), 0u);
}

// The draws follow the fixed plan: one per enabled set with that set's size,
// the rest from the whole pool, then a Fisher-Yates shuffle from n down to 2.
TEST(PasswordGenerator, DrawsOnePerSetThenFromThePoolThenShuffles)
{
    QList<std::uint32_t> bounds;
    const PasswordGenerator::RandomBelow recorder = [&bounds](std::uint32_t bound) {
        bounds.append(bound);
        return bound - 1;
    };
    const QString password =
        PasswordGenerator::generate(only({PasswordCharSet::lowercase, PasswordCharSet::symbols}, 6), recorder);
    const QList<std::uint32_t> expected{23, 11, 34, 34, 34, 34, 6, 5, 4, 3, 2};
    EXPECT_EQ(bounds, expected);
    // The last index of each draw: "z", "_", then "_" from the pool; the shuffle
    // that always picks the last index leaves the order as drawn.
    EXPECT_EQ(password, u"z_____"_s);
}

TEST(PasswordGenerator, TheLastSetCannotBeSwitchedOff)
{
    bool changed = true;
    const PasswordOptions digitsOnly = only({PasswordCharSet::digits}, 12);
    const PasswordOptions same = PasswordGenerator::toggled(digitsOnly, PasswordCharSet::digits, &changed);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(same.digits);
    for (int i = 0; i < 50; ++i) {
        for (QChar c : PasswordGenerator::generate(same))
            ASSERT_TRUE(c >= u'2' && c <= u'9');
    }
    const PasswordOptions more = PasswordGenerator::toggled(digitsOnly, PasswordCharSet::symbols, &changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(more.symbols && more.digits);
    EXPECT_EQ(PasswordGenerator::toggled(more, PasswordCharSet::digits).enabledSetCount(), 1);
}

TEST(PasswordGenerator, StrengthFollowsLengthAndSetCount)
{
    using S = PasswordCharSet;
    struct Row
    {
        PasswordOptions options;
        PasswordStrength strength;
        int segments;
    };
    const Row rows[] = {
        {PasswordOptions{}, PasswordStrength::strong, 3},
        {only({S::uppercase, S::lowercase}, 10), PasswordStrength::medium, 2},
        {only({S::uppercase, S::lowercase}, 9), PasswordStrength::weak, 1},
        {only({S::uppercase, S::lowercase, S::digits}, 14), PasswordStrength::strong, 3},
        {only({S::uppercase, S::lowercase, S::digits}, 13), PasswordStrength::medium, 2},
        {only({S::uppercase, S::lowercase, S::digits}, 20), PasswordStrength::veryStrong, 4},
        {only({S::uppercase, S::lowercase}, 32), PasswordStrength::medium, 2},
        {only({S::digits}, 32), PasswordStrength::weak, 1},
    };
    for (const Row &row : rows) {
        const PasswordStrength strength = PasswordGenerator::strength(row.options);
        EXPECT_EQ(strength, row.strength) << row.options.length << " " << row.options.enabledSetCount();
        EXPECT_EQ(PasswordGenerator::litSegments(strength), row.segments);
    }
}

} // namespace
