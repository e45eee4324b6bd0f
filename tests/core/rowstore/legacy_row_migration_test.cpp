#include "row_store_test_support.h"

#include "core/models/totp_record.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/utils/format_exception.h"

using namespace rowstore_test;
using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 kLocalId = 1'000'000'000'005;

const QString kCacheKey = QLatin1String(StorageKeys::cachedRecords);

SecureBytes key(char fill)
{
    return SecureBytes(32, fill);
}

TotpRecord record(qint64 id, const QString &name, const std::optional<QString> &payload = std::nullopt)
{
    TotpRecordChanges changes{.id = id, .name = name, .secret = u"JBSWY3DPEHPK3PXP"_s, .syncVersion = id + 100};
    changes.createdAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
    changes.updatedAt = QDateTime::fromMSecsSinceEpoch(1'650'000'000'000, Qt::UTC);
    if (payload) changes.encryptedPayload = *payload;
    return TotpRecord().copyWith(changes);
}

// Opens a row the way the vault does: its payload on a record shell.
RecordDecryptResult open(const EncryptedVaultRow &row, const SecureBytes &key)
{
    const TotpRecord shell = TotpRecord().copyWith({.id = row.id(), .encryptedPayload = row.encryptedPayload()});
    return VaultCryptoService::instance().decryptRecordWithStatus(shell, key);
}

class LegacyRowMigrationTest : public RowStoreFixture
{
protected:
    void SetUp() override
    {
        RowStoreFixture::SetUp();
        initialize();
    }

    void cache(const QList<TotpRecord> &records)
    {
        Json list = Json::array();
        for (const auto &r : records)
            list.push_back(r.toJson());
        AppStorage::instance().setStringSync(kCacheKey, QString::fromStdString(list.dump()));
    }
    std::optional<QString> cached() const { return AppStorage::instance().getStringSync(kCacheKey); }

    LegacyRowMigration migration(bool encrypted, bool pending = false, QSet<qint64> synced = {})
    {
        LegacyRowMigration m;
        m.deviceKey = [this]() -> QCoro::Task<SecureBytes> {
            ++m_deviceKeyRequests;
            co_return key('d');
        };
        m.hasPendingChanges = pending;
        m.vaultEncrypted = encrypted;
        m.syncedServerIds = std::move(synced);
        return m;
    }

    int migrate(LegacyRowMigration m) { return runSync(m_store.migrateLegacyRecordsIfNeeded(std::move(m))); }

    int m_deviceKeyRequests = 0;
    MmkvVaultRowStore m_store;
};

TEST_F(LegacyRowMigrationTest, NothingToDoLeavesStorageAlone)
{
    EXPECT_EQ(migrate(migration(false)), 0);
    AppStorage::instance().setStringSync(kCacheKey, u"  "_s);
    EXPECT_EQ(migrate(migration(false)), 0);
    EXPECT_EQ(cached(), u"  "_s);

    // A cache that does not decode stays for a later version to read.
    for (const QString &text : {u"[{"_s, uR"([{"id":1,"digits":"six"}])"_s}) {
        AppStorage::instance().setStringSync(kCacheKey, text);
        EXPECT_EQ(migrate(migration(false)), 0);
        EXPECT_EQ(cached(), text);
    }
    EXPECT_TRUE(runSync(m_store.getAllRows()).isEmpty());
    EXPECT_EQ(m_deviceKeyRequests, 0);
}

TEST_F(LegacyRowMigrationTest, ACacheWithoutRecordsIsRemoved)
{
    for (const QString &text : {u"{}"_s, u"[]"_s, uR"([1,"x",null])"_s}) {
        AppStorage::instance().setStringSync(kCacheKey, text);
        EXPECT_EQ(migrate(migration(false)), 0);
        EXPECT_FALSE(cached().has_value()) << text.toStdString();
    }
}

TEST_F(LegacyRowMigrationTest, UnencryptedVaultSealsEveryRowUnderTheDeviceKey)
{
    // The middle record still carries a payload from the server; in a vault
    // without end-to-end encryption no master key exists to open it.
    cache({record(1, u"one"_s), record(2, u"two"_s, u" stale:payload:text "_s), record(kLocalId, u"local"_s)});
    EXPECT_EQ(migrate(migration(false)), 3);
    EXPECT_FALSE(cached().has_value());
    EXPECT_EQ(m_deviceKeyRequests, 1);

    const auto rows = runSync(m_store.getAllRows());
    ASSERT_EQ(idsOf(rows), (QList<qint64>{1, 2, kLocalId}));
    const QStringList names = {u"one"_s, u"two"_s, u"local"_s};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].encryptionMode(), VaultRowEncryptionMode::device) << i;
        const auto opened = open(rows[i], key('d'));
        ASSERT_TRUE(opened.success) << i;
        EXPECT_EQ(opened.record.name(), names[i]);
        EXPECT_EQ(opened.record.secret(), u"JBSWY3DPEHPK3PXP"_s);
    }
    EXPECT_EQ(rows[0].syncVersion(), 101);
    EXPECT_EQ(rows[0].baseSyncVersion(), 101);
    EXPECT_EQ(rows[0].createdAt(), QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC));
    EXPECT_EQ(rows[0].updatedAt(), QDateTime::fromMSecsSinceEpoch(1'650'000'000'000, Qt::UTC));
    EXPECT_FALSE(rows[0].dirty());
    EXPECT_EQ(rows[0].pendingOp(), std::nullopt);
    EXPECT_TRUE(rows[2].dirty());
    EXPECT_EQ(rows[2].pendingOp(), VaultPendingOp::create);

    // Once moved, the cache is gone and the next load does nothing.
    EXPECT_EQ(migrate(migration(false)), 0);
}

TEST_F(LegacyRowMigrationTest, EncryptedVaultNeedsTheMasterKeyForRecordsWithoutPayload)
{
    const QString sealed = VaultCryptoService::instance().encryptRecord(record(2, u"two"_s), key('m'));
    cache({record(1, u"one"_s), record(2, u"two"_s, u"  "_s + sealed + u"\n"_s)});
    const QString before = *cached();

    EXPECT_EQ(migrate(migration(true)), 0);
    EXPECT_EQ(cached(), before);
    EXPECT_TRUE(runSync(m_store.getAllRows()).isEmpty());

    LegacyRowMigration withKey = migration(true);
    withKey.masterKey = key('m');
    EXPECT_EQ(migrate(std::move(withKey)), 2);
    EXPECT_EQ(m_deviceKeyRequests, 0);
    const auto rows = runSync(m_store.getAllRows());
    ASSERT_EQ(rows.size(), 2);
    for (const auto &r : rows) {
        EXPECT_EQ(r.encryptionMode(), VaultRowEncryptionMode::master);
        EXPECT_TRUE(open(r, key('m')).success);
    }
    EXPECT_EQ(rows[1].encryptedPayload(), sealed); // kept as it was, trimmed
}

TEST_F(LegacyRowMigrationTest, EncryptedVaultKeepsPayloadsWithoutAKey)
{
    const QString sealed = VaultCryptoService::instance().encryptRecord(record(4, u"four"_s), key('m'));
    cache({record(4, u"four"_s, sealed)});
    EXPECT_EQ(migrate(migration(true)), 1);
    const auto four = runSync(m_store.getRow(4));
    ASSERT_TRUE(four.has_value());
    EXPECT_EQ(four->encryptionMode(), VaultRowEncryptionMode::master);
    EXPECT_EQ(four->encryptedPayload(), sealed);
}

TEST_F(LegacyRowMigrationTest, ExistingRowsLetOnlyNewLocalOrUnsyncedRecordsIn)
{
    struct Case
    {
        const char *name;
        bool pending;
        QSet<qint64> synced;
        QList<qint64> added;
        QList<bool> dirty;
        QList<std::optional<VaultPendingOp>> ops;
    };
    const QList<Case> cases = {
        {"clean", false, {3}, {kLocalId}, {true}, {VaultPendingOp::create}},
        {"pending, 3 synced", true, {3}, {kLocalId}, {true}, {VaultPendingOp::create}},
        {"pending, 3 not synced",
         true,
         {7},
         {3, kLocalId},
         {true, true},
         {VaultPendingOp::update, VaultPendingOp::create}},
        {"pending, nothing known synced",
         true,
         {},
         {3, kLocalId},
         {true, true},
         {VaultPendingOp::update, VaultPendingOp::create}},
    };
    for (const Case &c : cases) {
        runSync(m_store.clearAllRows());
        runSync(m_store.putRows({row(1), row(2)}));
        cache({record(2, u"two"_s), record(3, u"three"_s), record(kLocalId, u"local"_s)});

        EXPECT_EQ(migrate(migration(false, c.pending, c.synced)), c.added.size()) << c.name;
        EXPECT_FALSE(cached().has_value()) << c.name;
        const auto rows = runSync(m_store.getAllRows());
        QList<qint64> expectedIds = {1, 2};
        expectedIds.append(c.added);
        ASSERT_EQ(idsOf(rows), expectedIds) << c.name;
        EXPECT_EQ(rows[1], row(2)) << c.name; // the existing row is not touched
        for (qsizetype i = 0; i < c.added.size(); ++i) {
            EXPECT_EQ(rows[2 + i].dirty(), c.dirty[i]) << c.name;
            EXPECT_EQ(rows[2 + i].pendingOp(), c.ops[i]) << c.name;
        }
    }

    // Nothing new at all: the cache is dropped without writing.
    runSync(m_store.clearAllRows());
    runSync(m_store.putRows({row(2)}));
    cache({record(2, u"two"_s), record(3, u"three"_s)});
    EXPECT_EQ(migrate(migration(false, false, {})), 0);
    EXPECT_FALSE(cached().has_value());
    EXPECT_EQ(idsOf(runSync(m_store.getAllRows())), (QList<qint64>{2}));
}

TEST_F(LegacyRowMigrationTest, WithoutRowsDirtinessFollowsThePendingFlagAndSyncedIds)
{
    cache({record(0, u"draft"_s), record(-4, u"negative"_s), record(5, u"synced"_s), record(6, u"unsynced"_s)});
    EXPECT_EQ(migrate(migration(false, true, {5})), 4);
    const auto rows = runSync(m_store.getAllRows());
    ASSERT_EQ(idsOf(rows), (QList<qint64>{0, -4, 5, 6}));
    const QList<std::optional<VaultPendingOp>> ops = {VaultPendingOp::create, VaultPendingOp::create, std::nullopt,
                                                      VaultPendingOp::update};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].pendingOp(), ops[i]) << i;
        EXPECT_EQ(rows[i].dirty(), ops[i].has_value()) << i;
    }
}

// runSync cannot carry an exception out of a coroutine: catch it inside.
QCoro::Task<bool> throwsFormatException(QCoro::Task<int> task)
{
    try {
        co_await std::move(task);
    } catch (const FormatException &) {
        co_return true;
    }
    co_return false;
}

TEST_F(LegacyRowMigrationTest, AFailingDeviceKeyWritesNothing)
{
    cache({record(1, u"one"_s)});
    LegacyRowMigration m = migration(false);
    m.deviceKey = []() -> QCoro::Task<SecureBytes> { co_return SecureBytes(16, 'x'); }; // not a key
    EXPECT_TRUE(runSync(throwsFormatException(m_store.migrateLegacyRecordsIfNeeded(std::move(m)))));
    EXPECT_TRUE(cached().has_value());
    EXPECT_TRUE(runSync(m_store.getAllRows()).isEmpty());
}

} // namespace
