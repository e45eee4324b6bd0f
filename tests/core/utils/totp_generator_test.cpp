/*
 * Checks one-time codes against fixed vectors, then the countdown within a step and the wiping of
 * cached keys. Two local helpers build the records and the UTC times, so that a case states just
 * what it varies. Input that yields no usable key or step is expected to give dashes instead of an
 * error. The cache test depends on order: it empties the caches first, since earlier tests in the
 * same process may have filled them, and keeps a second thread alive while it wipes them again.
 */
#include "core/utils/totp_generator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// RFC 6238 seeds: the ASCII digits repeated to 20, 32 and 64 bytes, in Base32.
const QString kSha1Secret = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s;
// 32 bytes are 256 bits, which take 52 Base32 characters of five bits; four '=' fill the last
// group of eight.
const QString kSha256Secret = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA===="_s;
// 64 bytes are 512 bits, so 103 characters and a single '=' to reach 104.
const QString kSha512Secret =
    u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA="_s;

// The defaults are those of the common authenticator setup, so a case names just the parameter it
// changes. The secret is optional so that a record without one can be built the same way.
TotpRecord record(const std::optional<QString> &secret, TotpAlgorithm algorithm = TotpAlgorithm::sha1, int digits = 6,
                  int period = 30)
{
    return TotpRecord().copyWith({
        .name = u"alice"_s,
        .secret = secret,
        .digits = digits,
        .period = period,
        .algorithm = algorithm,
    });
}

// UTC keeps the expected codes independent of the machine's time zone. Cases that need
// milliseconds build their QDateTime themselves.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

TEST(GenerateTotpCode, ReproducesTheRfc6238Vectors)
{
    struct Vector
    {
        qint64 time;
        const char *sha1;
        const char *sha256;
        const char *sha512;
    };
    // 1111111109 and 1111111111 are two seconds apart but lie on either side of the step boundary
    // at 1111111110, hence their unrelated codes.
    const Vector vectors[] = {
        {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const Vector &v : vectors) {
        EXPECT_EQ(generateTotpCode(record(kSha1Secret, TotpAlgorithm::sha1, 8), at(v.time)), QLatin1String(v.sha1))
            << v.time;
        // Each algorithm needs the seed of its own length: the 20-byte seed under SHA-256 gives
        // 32247374 at second 59, not the 46119246 expected here.
        EXPECT_EQ(generateTotpCode(record(kSha256Secret, TotpAlgorithm::sha256, 8), at(v.time)),
                  QLatin1String(v.sha256))
            << v.time;
        EXPECT_EQ(generateTotpCode(record(kSha512Secret, TotpAlgorithm::sha512, 8), at(v.time)),
                  QLatin1String(v.sha512))
            << v.time;
    }
}

TEST(GenerateTotpCode, FollowsDigitsPeriodAndTime)
{
    struct Case
    {
        const char *what;
        TotpRecord record;
        QDateTime now;
        QString code;
    };
    // 287082 is the tail of the eight-digit 94287082 for the same moment: fewer digits cut from
    // the left. Second 59 and 59999 ms both fall into step 59 / 30 = 1. 2^40 / 30 is about 36.6
    // billion, more than a 32-bit counter holds. -29 / 30 truncates to step 0, where rounding down
    // would give -1.
    const Case cases[] = {
        {"six digits", record(kSha1Secret), at(59), u"287082"_s},
        {"sixty seconds", record(kSha1Secret, TotpAlgorithm::sha1, 6, 60), at(1111111109), u"360094"_s},
        {"sixty seconds, eight digits", record(kSha1Secret, TotpAlgorithm::sha1, 8, 60), at(1111111109), u"19360094"_s},
        {"last second of year 9999", record(kSha1Secret), at(253402300799), u"099568"_s},
        {"last second of year 9999, SHA-256", record(kSha1Secret, TotpAlgorithm::sha256, 8), at(253402300799),
         u"44856511"_s},
        {"counter beyond 32 bits", record(kSha1Secret), at(qint64(1) << 40), u"853530"_s},
        {"milliseconds are rounded down", record(kSha1Secret), QDateTime::fromMSecsSinceEpoch(59999, Qt::UTC),
         u"287082"_s},
        {"before the epoch rounds toward zero", record(kSha1Secret), at(-29), u"755224"_s},
        // The key is used as decoded, not stretched to the hash's length.
        {"20-byte key with SHA-256", record(kSha1Secret, TotpAlgorithm::sha256, 8), at(59), u"32247374"_s},
        {"key longer than the hash block",
         record(
             u"AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPSAIJCEMSCKJRHFAUSUKZMFUXC6MBRGIZTINJWG44DSOR3HQ6T4P2"
             u"AIFBEGRCFIZDUQSKKJNGE2TSPKBIVEU2UKVLFOWCZLJNVYXK6L5QGCYTD"_s),
         at(59), u"695482"_s},
        // A record whose code the app cannot show exactly gets the placeholder.
        {"ten digits", record(kSha1Secret, TotpAlgorithm::sha1, 10), at(59), u"----------"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(generateTotpCode(c.record, c.now), c.code) << c.what;
    // The computation itself pads ten digits instead of overflowing.
    EXPECT_EQ(generateTotpCode(kSha1Secret, TotpAlgorithm::sha1, 10, 30, 59'000), u"1094287082"_s);
}

TEST(GenerateTotpCode, AcceptsSecretsAsTheyAreTyped)
{
    const QString compact = u"JBSWY3DPEHPK3PXP"_s;
    // The expected code is computed from the compact spelling, so this test compares spellings and
    // leaves the correctness of codes to the vectors.
    const QString expected = generateTotpCode(record(compact), at(1234567890));
    for (const QString &typed :
         {u"jbswy3dpehpk3pxp"_s, u"JBSW Y3DP EHPK 3PXP"_s, u"JBSWY3DPEHPK3PXP===="_s, u" jbsw\ty3dp\nehpk 3pxp "_s}) {
        EXPECT_EQ(generateTotpCode(record(typed), at(1234567890)), expected) << typed.toStdString();
    }
}

TEST(GenerateTotpCode, ShowsThePlaceholderForUnusableInput)
{
    struct Case
    {
        const char *what;
        TotpRecord record;
        QString code;
    };
    // The placeholder has one dash per requested digit, hence eight in the eight-digit row. The
    // Base32 alphabet is A-Z and 2-7, which rules out 0, 1 and 8. A single character carries five
    // bits, too few for one key byte.
    const Case cases[] = {
        {"no secret", record(std::nullopt), u"------"_s},
        {"empty secret", record(u""_s), u"------"_s},
        {"only white space", record(u" \t "_s), u"------"_s},
        {"digit 1", record(u"JBSWY3DPEHPK3PX1"_s), u"------"_s},
        {"digit 8, eight digits", record(u"JBSWY3DPEHPK3PX8"_s, TotpAlgorithm::sha1, 8), u"--------"_s},
        {"digit 0", record(u"JBSWY3DPEHPK3PX0"_s), u"------"_s},
        {"not Base32 at all", record(u"otpauth://totp/x"_s), u"------"_s},
        // These decode to no key bytes; a code under an empty key matches no server.
        {"padding only", record(u"========"_s), u"------"_s},
        {"one character", record(u"A"_s), u"------"_s},
        {"padding first", record(u"=JBSWY3DP"_s), u"------"_s},
        {"period 0", record(kSha1Secret, TotpAlgorithm::sha1, 6, 0), u"------"_s},
        {"negative period", record(kSha1Secret, TotpAlgorithm::sha1, 6, -30), u"------"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(generateTotpCode(c.record, at(59)), c.code) << c.what;
    // An invalid time gives the placeholder; it is not taken as a request for the current time.
    EXPECT_EQ(generateTotpCode(record(kSha1Secret), QDateTime()), u"------"_s);
}

TEST(GenerateTotpCode, UsesTheCurrentTimeWhenNoneIsGiven)
{
    const TotpRecord r = record(kSha1Secret);
    // The step may roll over while the code is made, so the clock is read on both sides and a
    // match with either reading passes.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString code = generateTotpCode(r);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(code == generateTotpCode(r, at(before)) || code == generateTotpCode(r, at(after)));
}

TEST(RemainingSecondsForPeriod, CountsDownWithinTheStep)
{
    const qint64 minute = 1700000040; // a whole minute
    ASSERT_EQ(minute % 60, 0);
    // The time is floored to whole seconds, so minute + 0.999 s still has 30 left. Periods below 1
    // count as 30 seconds. For period 7, minute % 7 is 4, which leaves 3. Second -1 is position 29
    // of its step and leaves 1, unlike the code itself, whose step rounds toward zero.
    const std::tuple<int, QDateTime, int> cases[] = {
        {30, at(minute), 30},
        {30, at(minute + 1), 29},
        {30, at(minute + 29), 1},
        {30, at(minute + 30), 30},
        {30, QDateTime::fromMSecsSinceEpoch(minute * 1000 + 999, Qt::UTC), 30},
        {0, at(minute + 1), 29},
        {-5, at(minute + 1), 29},
        {60, at(minute + 59), 1},
        {7, at(minute), 7 - int(minute % 7)},
        {30, at(-1), 1}, // before the epoch the step still counts down
        {30, QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC), 1},
        {30, at(0), 30},
    };
    for (const auto &[period, now, left] : cases)
        EXPECT_EQ(remainingSecondsForPeriod(period, now), left) << period << " " << now.toSecsSinceEpoch();
}

TEST(ClearTotpKeyCaches, WipesTheSecretsOfEveryThread)
{
    // The counts below are absolute, so secrets cached by earlier tests have to go first.
    clearTotpKeyCaches();
    ASSERT_EQ(cachedTotpSecretCount(), 0u);
    const QString expected = generateTotpCode(record(kSha1Secret, TotpAlgorithm::sha1, 8), at(59));
    EXPECT_EQ(cachedTotpSecretCount(), 1u);

    // A worker thread keeps its own cache; it must be wiped from here as well,
    // while that thread is still alive.
    std::mutex mutex;
    // Used in both directions: the worker reports its cached secret through made, and this thread
    // lets it end through done.
    std::condition_variable changed;
    bool made = false;
    bool done = false;
    // From here to join() the checks are EXPECT, not ASSERT: leaving the test early would destroy
    // a joinable std::thread, which terminates the process.
    std::thread worker([&] {
        generateTotpCode(record(kSha256Secret, TotpAlgorithm::sha256, 8), at(59));
        std::unique_lock lock(mutex);
        made = true;
        changed.notify_all();
        // Waiting releases the mutex but keeps the thread, and with it the thread's cache, alive
        // until done is set.
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock lock(mutex);
        // The predicate covers a worker that set made and notified before this wait began.
        changed.wait(lock, [&] { return made; });
    }
    EXPECT_EQ(cachedTotpSecretCount(), 2u);

    clearTotpKeyCaches();
    EXPECT_EQ(cachedTotpSecretCount(), 0u);
    {
        // Setting done under the mutex keeps the change from falling between the worker's
        // predicate check and its sleep, where the notification would be lost.
        const std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    // The worker refers to mutex, changed and the flags on this stack, so it must have ended
    // before they are destroyed.
    worker.join();

    // The next code prepares the secret anew and is still right.
    EXPECT_EQ(generateTotpCode(record(kSha1Secret, TotpAlgorithm::sha1, 8), at(59)), expected);
    EXPECT_EQ(expected, u"94287082"_s);
    clearTotpKeyCaches();
}
