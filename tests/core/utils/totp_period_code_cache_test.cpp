/*
 * Checks that the cache returns what the generator returns while it reuses a code within one time
 * step. Each test primes a cache with one resolve call, then asks again with a changed record or
 * time and compares the answer with a freshly generated code. Fixed UTC seconds make the step
 * boundaries exact.
 */
#include "core/utils/totp_period_code_cache.h"

#include "core/utils/totp_generator.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSecret = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s;

TotpRecord sample()
{
    return TotpRecord().copyWith({.name = u"alice"_s, .secret = kSecret});
}

QDateTime atSecond(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

TEST(TotpPeriodCodeCache, GivesWhatTheGeneratorGives)
{
    TotpPeriodCodeCache cache;
    // 59 and 60 are neighbours in different steps, so a memo carried over from the first would
    // show at the second.
    for (const qint64 t : {qint64(59), qint64(60), qint64(1111111109), qint64(20000000000)})
        EXPECT_EQ(cache.resolve(sample(), atSecond(t)), generateTotpCode(sample(), atSecond(t))) << t;
}

TEST(TotpPeriodCodeCache, KeepsTheCodeWithinOneStep)
{
    TotpPeriodCodeCache cache;
    const QString first = cache.resolve(sample(), atSecond(30));
    ASSERT_EQ(first, generateTotpCode(sample(), atSecond(30)));
    // The memo is keyed on the step and the code fields, not on the name: a record
    // that differs elsewhere still gets the remembered code.
    const TotpRecord renamed = sample().copyWith({.name = u"bob"_s});
    // 59 is the last second of the step that began at 30.
    EXPECT_EQ(cache.resolve(renamed, atSecond(59)), first);
    EXPECT_EQ(cache.resolve(sample(), QDateTime::fromMSecsSinceEpoch(59999, Qt::UTC)), first);
}

TEST(TotpPeriodCodeCache, RecomputesWhenACodeFieldChanges)
{
    const TotpRecord base = sample().copyWith({.digits = 6, .period = 30});

    struct Change
    {
        const char *what;
        TotpRecord record;
        QDateTime now;
    };
    // Second 60 opens the next 30-second step. The other rows ask at 31, in the same 30-second
    // step as the priming call at 30, so the changed field must cause the recomputation. With
    // period 60, second 31 falls into step 0 instead of 1.
    const Change changes[] = {
        {"next step", base, atSecond(60)},
        {"secret", base.copyWith({.secret = u"JBFHX9CSUMMI2IFV"_s}), atSecond(31)},
        {"digits", base.copyWith({.digits = 8}), atSecond(31)},
        {"period", base.copyWith({.period = 60}), atSecond(31)},
        {"algorithm", base.copyWith({.algorithm = TotpAlgorithm::sha256}), atSecond(31)},
        {"secret removed", base.copyWith({.clearSecret = true}), atSecond(31)},
    };
    for (const Change &change : changes) {
        // A new cache for each row keeps the previous row's memo out of this one.
        TotpPeriodCodeCache cache;
        const QString before = cache.resolve(base, atSecond(30));
        const QString fresh = generateTotpCode(change.record, change.now);
        // Only a change that alters the code can show a stale memo.
        ASSERT_NE(fresh, before) << change.what;
        EXPECT_EQ(cache.resolve(change.record, change.now), fresh) << change.what;
    }
}

TEST(TotpPeriodCodeCache, RemembersThePlaceholderLikeAnyCode)
{
    TotpPeriodCodeCache cache;
    const TotpRecord broken = sample().copyWith({.secret = u"not base32!"_s});
    EXPECT_EQ(cache.resolve(broken, atSecond(30)), u"------"_s);
    EXPECT_EQ(cache.resolve(broken, atSecond(45)), u"------"_s);
    // Second 45 lies in the step for which the dashes were remembered; the different secret has to
    // replace them.
    EXPECT_EQ(cache.resolve(sample(), atSecond(45)), generateTotpCode(sample(), atSecond(45)));
}

TEST(TotpPeriodCodeCache, TreatsAPeriodBelowOneAsThirtySeconds)
{
    const TotpRecord zero = sample().copyWith({.period = 0});
    TotpPeriodCodeCache cache;
    // The generator itself refuses period 0; the memo only uses 30 s for its steps.
    EXPECT_EQ(cache.resolve(zero, atSecond(30)), u"------"_s);
    EXPECT_EQ(cache.resolve(zero, atSecond(59)), u"------"_s);
}
