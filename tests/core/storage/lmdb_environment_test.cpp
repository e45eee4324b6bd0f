/*
 * Drives a wrapper around LMDB: open() gives the environment of a folder, the environment hands
 * out named databases, and these read and write single keys. Several changes, also across
 * databases, go into a batch that the environment commits as one transaction. Invalid keys, a
 * foreign database and a folder that cannot be opened end in LmdbError, while a key that is merely
 * absent gives an empty optional or false. The last test needs no environment and covers the
 * encoding of typed values.
 */
#include "core/services/storage/lmdb_environment.h"

#include "storage_test_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace storage_test;

namespace {

// The environments and databases are locals of the test bodies, so they are let go before the
// fixture deletes the folder.
class LmdbEnvironmentTest : public ::testing::Test
{
protected:
    // The folder is not made here: open() creates it, which is why its mode can be checked.
    QString envDir() const { return m_dir.filePath(QStringLiteral("env")); }

    QTemporaryDir m_dir;
};

TEST_F(LmdbEnvironmentTest, CreatesAnOwnerOnlyFolderAndSharesOneEnvironmentPerFolder)
{
    auto first = LmdbEnvironment::open(envDir());
    // Another spelling of the same folder must lead to the same object. LMDB does not allow a
    // process to open one environment twice, because closing one would drop the file locks of the
    // other.
    auto second = LmdbEnvironment::open(envDir() + QStringLiteral("/./"));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(modeOf(envDir()), 0700);
    EXPECT_EQ(modeOf(envDir() + QStringLiteral("/data.mdb")), 0600);
    EXPECT_EQ(modeOf(envDir() + QStringLiteral("/lock.mdb")), 0600);
}

TEST_F(LmdbEnvironmentTest, NamedDatabasesAreSeparateAndSurviveAReopen)
{
    {
        // The inner scope lets go of the environment and both databases, so the open() after it
        // has to find the values in the files. Both databases use the key "k", so a mix-up would
        // show as the wrong value.
        auto env = LmdbEnvironment::open(envDir());
        auto settings = env->database(QStringLiteral("qz_totp_v2"));
        auto rows = env->database(QStringLiteral("qz_vault_rows_v1"));
        settings.put(QStringLiteral("k"), "settings");
        rows.put(QStringLiteral("k"), "rows");
        EXPECT_EQ(settings.get(QStringLiteral("k")), QByteArray("settings"));
        EXPECT_EQ(rows.get(QStringLiteral("k")), QByteArray("rows"));
    }
    auto env = LmdbEnvironment::open(envDir());
    EXPECT_EQ(env->database(QStringLiteral("qz_totp_v2")).get(QStringLiteral("k")), QByteArray("settings"));
    EXPECT_EQ(env->database(QStringLiteral("qz_vault_rows_v1")).get(QStringLiteral("k")), QByteArray("rows"));
}

TEST_F(LmdbEnvironmentTest, ExistingDatabaseDoesNotCreateOne)
{
    auto env = LmdbEnvironment::open(envDir());
    // Asking must leave no empty database behind; database() is the call that creates one on first
    // use.
    EXPECT_FALSE(env->existingDatabase(QStringLiteral("previous_generation")).has_value());
    env->database(QStringLiteral("previous_generation")).put(QStringLiteral("a"), "1");
    auto existing = env->existingDatabase(QStringLiteral("previous_generation"));
    ASSERT_TRUE(existing.has_value());
    EXPECT_EQ(existing->get(QStringLiteral("a")), QByteArray("1"));
}

TEST_F(LmdbEnvironmentTest, GetPutRemoveAndEmptyValues)
{
    // The pointer from open() is gone after this statement, so the database object has to keep the
    // environment usable by itself.
    auto db = LmdbEnvironment::open(envDir())->database(QStringLiteral("db"));
    EXPECT_FALSE(db.get(QStringLiteral("missing")).has_value());
    EXPECT_FALSE(db.remove(QStringLiteral("missing")));
    db.put(QStringLiteral("empty"), QByteArrayView());
    // A stored empty value differs from a missing one: the comparison would fail on an empty
    // optional.
    EXPECT_EQ(db.get(QStringLiteral("empty")), QByteArray());
    EXPECT_TRUE(db.contains(QStringLiteral("empty")));
    db.put(QStringLiteral("键"), "v1");
    db.put(QStringLiteral("键"), "v2");
    EXPECT_EQ(db.get(QStringLiteral("键")), QByteArray("v2"));
    EXPECT_TRUE(db.remove(QStringLiteral("键")));
    EXPECT_FALSE(db.get(QStringLiteral("键")).has_value());
}

TEST_F(LmdbEnvironmentTest, RejectsKeysLmdbCannotHold)
{
    auto db = LmdbEnvironment::open(envDir())->database(QStringLiteral("db"));
    EXPECT_THROW(db.put(QString(), "v"), LmdbError);
    // LMDB takes keys of 1 to 511 bytes by default, so 600 characters are too many. An empty key
    // throws on reading too, rather than passing for a missing entry.
    EXPECT_THROW(db.put(QString(600, QLatin1Char('k')), "v"), LmdbError);
    EXPECT_THROW(db.get(QString()), LmdbError);
}

TEST_F(LmdbEnvironmentTest, PrefixWalkStaysInsideThePrefix)
{
    auto db = LmdbEnvironment::open(envDir())->database(QStringLiteral("db"));
    // Put in out of order, with near misses around the prefix: "row" is too short to match and
    // "rox:1" sorts right after the range.
    for (const char *key : {"row:2", "row:10", "row", "rox:1", "_row_ids", "row:1"})
        db.put(QLatin1String(key), key);
    // Keys come in byte order, not by number: "row:10" precedes "row:2" because '1' is less than
    // '2'.
    EXPECT_EQ(db.keysWithPrefix(QStringLiteral("row:")),
              (QList<QString>{QStringLiteral("row:1"), QStringLiteral("row:10"), QStringLiteral("row:2")}));
    EXPECT_EQ(db.keysWithPrefix(QString()).size(), 6);
    EXPECT_TRUE(db.keysWithPrefix(QStringLiteral("zzz")).isEmpty());

    QList<QByteArray> values;
    // The callback's result says whether to go on: it is false once two values are held, so
    // "row:2" is not visited. Each value is copied, since memory handed out by LMDB is valid only
    // within its transaction.
    db.forEachWithPrefix(QStringLiteral("row:"), [&](const QString &, QByteArrayView value) {
        values.append(value.toByteArray());
        return values.size() < 2;
    });
    EXPECT_EQ(values, (QList<QByteArray>{"row:1", "row:10"}));
}

TEST_F(LmdbEnvironmentTest, BatchAppliesAllOrNothing)
{
    auto env = LmdbEnvironment::open(envDir());
    auto rows = env->database(QStringLiteral("rows"));
    auto other = env->database(QStringLiteral("other"));
    rows.put(QStringLiteral("row:1"), "old");
    rows.put(QStringLiteral("row:2"), "old");
    rows.put(QStringLiteral("keep"), "old");

    LmdbWriteBatch batch;
    // Operations run in the order they were added. The removal takes "row:1" and "row:2", and
    // "row:3" survives although it has the same prefix, because it is put afterwards.
    batch.removePrefix(rows, QStringLiteral("row:"));
    batch.put(rows, QStringLiteral("row:3"), "new");
    batch.put(other, QStringLiteral("cursor"), "7");
    // Removing an absent key does not make the batch fail.
    batch.remove(rows, QStringLiteral("absent"));
    env->commit(batch);
    EXPECT_EQ(rows.keysWithPrefix(QString()), (QList<QString>{QStringLiteral("keep"), QStringLiteral("row:3")}));
    EXPECT_EQ(other.get(QStringLiteral("cursor")), QByteArray("7"));

    LmdbWriteBatch failing;
    failing.put(rows, QStringLiteral("row:4"), "never");
    // Adding the oversized key does not throw yet; commit() does. By then "row:4" is ahead of it
    // in the batch and must be undone with the rest.
    failing.put(rows, QString(600, QLatin1Char('x')), "too long");
    EXPECT_THROW(env->commit(failing), LmdbError);
    EXPECT_FALSE(rows.get(QStringLiteral("row:4")).has_value());
}

TEST_F(LmdbEnvironmentTest, BatchRefusesADatabaseOfAnotherEnvironment)
{
    auto env = LmdbEnvironment::open(envDir());
    // An LMDB database handle is a number that has meaning only in its own environment; used in
    // another, it could name a different database.
    auto foreign = LmdbEnvironment::open(m_dir.filePath(QStringLiteral("other")))->database(QStringLiteral("db"));
    LmdbWriteBatch batch;
    batch.put(foreign, QStringLiteral("k"), "v");
    EXPECT_THROW(env->commit(batch), LmdbError);
    EXPECT_FALSE(foreign.get(QStringLiteral("k")).has_value());
}

TEST_F(LmdbEnvironmentTest, AFileWhereTheFolderShouldBeFailsToOpen)
{
    // With a regular file in the way, open() must throw and leave the file as it was.
    ASSERT_TRUE(writeFile(envDir(), "not a folder"));
    EXPECT_THROW(LmdbEnvironment::open(envDir()), LmdbError);
    EXPECT_THROW(LmdbEnvironment::open(QString()), LmdbError);
    EXPECT_EQ(readFile(envDir()), QByteArray("not a folder"));
}

TEST(LmdbValueTest, TypedValuesReadBackOnlyAsTheirOwnType)
{
    for (const qint64 number : {qint64(0), qint64(-1), qint64(60000), std::numeric_limits<qint64>::min(),
                                std::numeric_limits<qint64>::max()}) {
        EXPECT_EQ(LmdbValue::decodeInt(LmdbValue::encodeInt(number)), number);
    }
    EXPECT_EQ(LmdbValue::decodeString(LmdbValue::encodeString(QStringLiteral("中文 text"))),
              QStringLiteral("中文 text"));
    // Qt treats null and empty strings as equal, so this asks for a value that is present and
    // empty.
    EXPECT_EQ(LmdbValue::decodeString(LmdbValue::encodeString(QString())), QString());
    EXPECT_EQ(LmdbValue::decodeBool(LmdbValue::encodeBool(true)), true);
    EXPECT_EQ(LmdbValue::decodeBool(LmdbValue::encodeBool(false)), false);

    // Eight characters, as many bytes as a 64-bit integer takes: the length alone must not make
    // this a number.
    EXPECT_FALSE(LmdbValue::decodeInt(LmdbValue::encodeString(QStringLiteral("12345678"))));
    EXPECT_FALSE(LmdbValue::decodeBool(LmdbValue::encodeString(QStringLiteral("1"))));
    EXPECT_FALSE(LmdbValue::decodeString(LmdbValue::encodeInt(5)));
    EXPECT_FALSE(LmdbValue::decodeBool(LmdbValue::encodeInt(1)));
    EXPECT_FALSE(LmdbValue::decodeInt(LmdbValue::encodeBool(true)));
    // Damaged values give nothing instead of a guess: no bytes at all, too few bytes for a 64-bit
    // integer, and a flag byte that is neither 0 nor 1.
    EXPECT_FALSE(LmdbValue::decodeString(QByteArrayView()));
    EXPECT_FALSE(LmdbValue::decodeInt(QByteArrayView("i123")));
    EXPECT_FALSE(LmdbValue::decodeBool(QByteArrayView("b\x02", 2)));
}

} // namespace
