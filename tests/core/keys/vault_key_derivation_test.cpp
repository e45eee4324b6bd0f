/*
 * Pins the password and recovery key derivations to values computed elsewhere, so that a change
 * which would lock existing vaults out fails here. The tests call the shared VaultCryptoService,
 * which keeps no state between them, and wait for the asynchronous derivations with runSync.
 * Around the vectors they check the text form of recovery keys, the accepted range of round
 * counts, and that the event loop keeps running during a derivation.
 */
#include "core/services/crypto/vault_crypto_service.h"
#include "core/utils/format_exception.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

const VaultCryptoService &derivationCrypto()
{
    return VaultCryptoService::instance();
}

// Lower-case hex, the form in which the expected values are written.
QString hex(const SecureBytes &bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

// Expected values computed independently with Python's hashlib:
//   python3 -c 'import hashlib; salt = bytes(range(16)); pw = "correct horse 电池 staple".encode();
//     k = hashlib.pbkdf2_hmac("sha256", pw, salt, 60000, 32); print(k.hex());
//     print(hashlib.sha256(k + b"orvane-vault-auth-v01" + salt).hexdigest())'
// and the same with 60001 iterations; the recovery vector with
//   rs = bytes.fromhex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
//   rk = hashlib.pbkdf2_hmac("sha256", b"ABCDEFGHJKMNPQRSTUVWXYZ2", rs, 60000, 32);
//   hashlib.sha256(rk + b"orvane-recovery-auth-v01" + rs).hexdigest()
struct MasterKeyVector
{
    // Also becomes part of the test's name, so it may hold just letters, digits and underscores.
    const char *name;
    int iterations;
    // A view that owns nothing; the vectors below give it string literals, which last as long as
    // the program.
    QLatin1String key;
    QLatin1String authHash; // empty: not checked
};

const QByteArray kVaultSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
// The non-ASCII characters show that the password is encoded as UTF-8 before it is hashed.
const QString kDerivationPassword = u"correct horse 电池 staple"_s;
const QByteArray kRecoverySalt = QByteArray::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
constexpr QLatin1String kRecoveryKeyHex("7b42de7e7e1b540b11ea37a159e20d11cc359c1520f2e8fd9759374f4d99c094");
constexpr QLatin1String kRecoveryAuthHash("a7452f833ddfba88f183735e7651bab2a6702520457a9110f1f62307e1c8bac9");

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MasterKeyVector. Without it a failure would print the parameter as raw bytes.
void PrintTo(const MasterKeyVector &vector, std::ostream *out)
{
    *out << vector.name;
}

class MasterKeyVectors : public ::testing::TestWithParam<MasterKeyVector>
{
};

TEST_P(MasterKeyVectors, MatchPythonHashlib)
{
    const MasterKeyVector &v = GetParam();
    const SecureBytes key =
        runSync(derivationCrypto().deriveMasterKeyAsync(kDerivationPassword, kVaultSalt, v.iterations));
    EXPECT_EQ(hex(key), v.key);
    if (!v.authHash.isEmpty()) {
        EXPECT_EQ(derivationCrypto().deriveAuthHash(key, kVaultSalt), v.authHash);
    }
}

// The second vector differs by a single round. It would fail if the derivation used a fixed count
// in place of the one it is given.
INSTANTIATE_TEST_SUITE_P(
    VaultKeyDerivation, MasterKeyVectors,
    ::testing::Values(
        MasterKeyVector{"default_count", 60000,
                        QLatin1String("3da3b56e8fa0fd0ff7c4e3c623d4d60cddef1bcdf0d56d9c8d7607da5e6fbf64"),
                        QLatin1String("de06a9fbdf3585181cdf0fe989120800ac15d109815985b4f9ddac8eed36f682")},
        MasterKeyVector{"one_more_round", 60001,
                        QLatin1String("978bfb383178d7a3daf7e76787aff6de14d1829f9b30c1488b11a4e4bd6aa91b"),
                        QLatin1String()}),
    [](const ::testing::TestParamInfo<MasterKeyVector> &vector) { return std::string(vector.param.name); });

TEST(VaultKeyDerivation, RecoveryKeyIsDerivedFromTheNormalisedText)
{
    // Typed in lower case, with spaces instead of dashes: the same key as the
    // displayed form.
    for (const QString &typed : {u"ABCD-EFGH-JKMN-PQRS-TUVW-XYZ2"_s, u" abcd efgh jkmn\tpqrs tuvw xyz2 "_s}) {
        SCOPED_TRACE(typed.toStdString());
        // The text is normalised inside the call. Hashing it as typed would give a user who leaves
        // out the dashes a different key.
        const SecureBytes key = runSync(derivationCrypto().deriveRecoveryKeyAsync(typed, kRecoverySalt, 60000));
        EXPECT_EQ(hex(key), kRecoveryKeyHex);
        EXPECT_EQ(derivationCrypto().deriveRecoveryAuthHash(key, kRecoverySalt), kRecoveryAuthHash);
    }
}

TEST(VaultKeyDerivation, AuthHashesUseTheirOwnLabels)
{
    // The same key and salt go into both hashes, so the label alone makes them differ. With one
    // shared label, a vault hash and a recovery hash could stand in for each other.
    const SecureBytes key(32, '\x11');
    const QByteArray salt(16, '\x22');
    const QString vault = derivationCrypto().deriveAuthHash(key, salt);
    EXPECT_NE(vault, derivationCrypto().deriveRecoveryAuthHash(key, salt));
    // 32 bytes of SHA-256 written as hex give 64 characters.
    EXPECT_EQ(vault.size(), 64);
    EXPECT_EQ(vault, vault.toLower());
}

TEST(VaultKeyDerivation, NormalizeRecoveryKey)
{
    // The third input also holds an ideographic space and a no-break space, which a paste can
    // bring along; they go like plain blanks. A text made of separators alone ends up empty.
    const struct
    {
        QString input;
        QString expected;
    } cases[] = {
        {u"ABCD-EFGH-JKMN-PQRS-TUVW-XYZ2"_s, u"ABCDEFGHJKMNPQRSTUVWXYZ2"_s},
        {u"abcd efgh jkmn pqrs tuvw xyz2"_s, u"ABCDEFGHJKMNPQRSTUVWXYZ2"_s},
        {u"\nab-cd\u3000ef\u00a0gh\r\n"_s, u"ABCDEFGH"_s},
        {u"--- -"_s, QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VaultCryptoService::normalizeRecoveryKey(c.input), c.expected) << c.input.toStdString();
}

TEST(VaultKeyDerivation, RecoveryTextForm)
{
    const QString alphabet = u"23456789ABCDEFGHJKLMNPQRSTUVWXYZ"_s;
    QSet<QChar> seen;
    QSet<QString> texts;
    for (int i = 0; i < 200; ++i) {
        const QString text = derivationCrypto().generateRecoveryKey();
        // Six groups of four characters and five dashes make 24 + 5 = 29.
        ASSERT_EQ(text.size(), 29) << text.toStdString();
        for (int pos = 0; pos < text.size(); ++pos) {
            // Dashes stand at 4, 9, 14, 19 and 24, where the remainder by 5 is 4. The last
            // position, 28, leaves 3 and so holds a symbol.
            if (pos % 5 == 4) {
                ASSERT_EQ(text[pos], u'-') << text.toStdString();
            } else {
                ASSERT_TRUE(alphabet.contains(text[pos])) << text.toStdString();
                seen.insert(text[pos]);
            }
        }
        // Normalising a generated text removes its dashes and nothing else, so the displayed form
        // and the typed form lead to the same key.
        EXPECT_EQ(VaultCryptoService::normalizeRecoveryKey(text), QString(text).remove(u'-'));
        texts.insert(text);
    }
    // 4,800 uniform draws leave no symbol out (the chance is about 1e-64).
    EXPECT_EQ(seen.size(), 32);
    EXPECT_EQ(texts.size(), 200);
}

TEST(VaultKeyDerivation, SaltsAreFreshSixteenBytes)
{
    const QByteArray a = derivationCrypto().generateSalt();
    const QByteArray b = derivationCrypto().generateSalt();
    EXPECT_EQ(a.size(), 16);
    EXPECT_EQ(b.size(), 16);
    // Two random salts of 128 bits are equal by chance once in 2^128 pairs.
    EXPECT_NE(a, b);
}

TEST(VaultKeyDerivation, IterationCountsOutsideTheRangeAreNotAccepted)
{
    const struct
    {
        // Wider than int, so that counts far outside the int range reach the check unshortened;
        // narrowing first could turn such a number into an accepted one.
        qint64 count;
        int clamped;
    } cases[] = {
        {59999, 60000},
        {60000, 60000},
        {60001, 60001},
        {2000000, 2000000},
        {2000001, 60000},
        {0, 60000},
        {-1, 60000},
        {std::numeric_limits<qint64>::max(), 60000},
        {std::numeric_limits<qint64>::min(), 60000},
    };
    for (const auto &c : cases) {
        // A count outside the range becomes 60,000 and not the nearest limit: 2,000,001 gives
        // 60,000, while 2,000,000 is kept.
        EXPECT_EQ(VaultCryptoService::clampKdfIterations(c.count), c.clamped) << c.count;
        // A count is accepted exactly when clamping leaves it as it is.
        EXPECT_EQ(VaultCryptoService::isAcceptedKdfIterations(c.count), c.count == c.clamped) << c.count;
    }

    // A derivation never runs with a count from outside the range: 1 would be
    // no protection, 2^31 would hang the worker.
    for (const int count : {59999, 2000001, 1, 0, -60000})
        EXPECT_THROW(runSync(derivationCrypto().deriveMasterKeyAsync(kDerivationPassword, kVaultSalt, count)),
                     FormatException)
            << count;
    // The recovery path has the same lower limit. The text is not a recovery key, but the count
    // alone is enough for the refusal.
    EXPECT_THROW(runSync(derivationCrypto().deriveRecoveryKeyAsync(kDerivationPassword, kVaultSalt, 59999)),
                 FormatException);
}

TEST(VaultKeyDerivation, EventLoopKeepsTurningWhileDeriving)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    // Runs on this thread's event loop, so ticks can only grow while that loop is turning.
    QObject::connect(&timer, &QTimer::timeout, &timer, [&ticks] { ++ticks; });
    timer.start();

    QElapsedTimer elapsed;
    elapsed.start();
    // runSync has to process events while it waits; this is where the timer gets its turns,
    // provided the hashing runs on another thread.
    const SecureBytes key = runSync(derivationCrypto().deriveMasterKeyAsync(kDerivationPassword, kVaultSalt, 60000));
    const qint64 ms = elapsed.elapsed();
    timer.stop();

    EXPECT_EQ(key.size(), 32);
    // Puts the duration into the test report without setting a limit on it, as it depends on the
    // machine.
    RecordProperty("derivation_ms", static_cast<int>(ms));
    // A derivation on the UI thread would let the timer fire at most once,
    // after it returned.
    EXPECT_GE(ticks, 3) << "derivation took " << ms << " ms";
}

} // namespace
