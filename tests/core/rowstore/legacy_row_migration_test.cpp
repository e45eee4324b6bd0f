/*
 * Drives the move of the old plaintext record cache into sealed vault rows. A test puts records as
 * a JSON array under one settings key, describes the vault in a LegacyRowMigration and runs the
 * store's migration. Then it compares the returned count, the rows and the cache: a finished move
 * takes the cache away, while one that cannot go ahead leaves both as they were. Rows are opened
 * again with fill keys, 'd' for the device and 'm' for the master key, to prove which one sealed
 * them.
 */
#include "row_store_test_support.h"

#include "core/models/totp_record.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/format_exception.h"

using namespace rowstore_test;
using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// The migration counts this id as made on the device: a record with it becomes a dirty row with a
// pending create, even when the pending flag is off.
constexpr qint64 kLegacyLocalId = 1'000'000'000'005;

const QString kCacheKey = QLatin1String(StorageKeys::cachedRecords);

SecureBytes key(char fill)
{
    return SecureBytes(32, fill);
}

// The sync version is derived from the id, so a row can be traced to its record: id 1 gives 101.
// The fixed times show whether created and updated times are carried over or stamped anew.
TotpRecord record(qint64 id, const QString &name, const std::optional<QString> &payload = std::nullopt)
{
    TotpRecordChanges changes{.id = id, .name = name, .secret = u"JBFHX9CSUMMI2IFV"_s, .syncVersion = id + 100};
    changes.createdAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
    changes.updatedAt = QDateTime::fromMSecsSinceEpoch(1'650'000'000'000, Qt::UTC);
    if (payload) changes.encryptedPayload = *payload;
    return TotpRecord().copyWith(changes);
}

// Opens a row the way the vault does: its payload on a record shell.
RecordDecryptResult open(const EncryptedVaultRow &row, const SecureBytes &key)
{
    // The shell holds nothing but the id and the payload, so a name or secret in the result must
    // have come out of the sealed text.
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

    // Describes a vault with no master key set; a test that needs one adds it. The device key
    // comes from a coroutine that counts its calls, so a test can tell whether the key was asked
    // for and how often. The callback points to the fixture and must not outlive it.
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

// The migration returns 0 and touches nothing when the cache is missing, blank or cut off in
// mid-JSON.
TEST_F(LegacyRowMigrationTest, NothingToDoLeavesStorageAlone)
{
    EXPECT_EQ(migrate(migration(false)), 0);
    AppStorage::instance().setStringSync(kCacheKey, u"  "_s);
    EXPECT_EQ(migrate(migration(false)), 0);
    EXPECT_EQ(cached(), u"  "_s);

    // A cache that does not decode stays for a later version to read.
    for (const QString &text : {u"[{"_s, u"[{\"id\":1,"_s}) {
        AppStorage::instance().setStringSync(kCacheKey, text);
        EXPECT_EQ(migrate(migration(false)), 0);
        EXPECT_EQ(cached(), text);
    }
    EXPECT_TRUE(runSync(m_store.getAllRows()).isEmpty());
    EXPECT_EQ(m_deviceKeyRequests, 0);
}

// JSON that parses but holds no record object counts as finished: nothing is moved and the key is
// removed. The third text has three elements, none of them an object.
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
    cache({record(1, u"one"_s), record(2, u"two"_s, u" stale:payload:text "_s), record(kLegacyLocalId, u"local"_s)});
    // The payload of record 2 cannot be opened here, so its plaintext fields are sealed afresh and
    // the old payload is dropped.
    EXPECT_EQ(migrate(migration(false)), 3);
    EXPECT_FALSE(cached().has_value());
    EXPECT_EQ(m_deviceKeyRequests, 1);

    const auto rows = runSync(m_store.getAllRows());
    ASSERT_EQ(idsOf(rows), (QList<qint64>{1, 2, kLegacyLocalId}));
    const QStringList names = {u"one"_s, u"two"_s, u"local"_s};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].encryptionMode(), VaultRowEncryptionMode::device) << i;
        const auto opened = open(rows[i], key('d'));
        ASSERT_TRUE(opened.success) << i;
        EXPECT_EQ(opened.record.name(), names[i]);
        EXPECT_EQ(opened.record.secret(), u"JBFHX9CSUMMI2IFV"_s);
    }
    // Version 101 is id 1 plus 100. Base and current version start equal, and a server id with
    // nothing pending has no operation waiting.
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

// The move is all or nothing. Record 1 has no payload and cannot be sealed without the master key,
// so record 2 stays behind too although its payload is ready, and the cache keeps its exact text.
// With the key both go over in one run.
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
    // The last three lists run in parallel: entry i of dirty and ops describes the row that
    // added[i] gives.
    struct Case
    {
        const char *name;
        bool pending;
        QSet<qint64> synced;
        QList<qint64> added;
        QList<bool> dirty;
        QList<std::optional<VaultPendingOp>> ops;
    };
    // Rows 1 and 2 exist and the cache holds 2, 3 and the local id. Record 2 loses to its row and
    // the local one is let in, whatever the flags. Record 3 gets in, as an update, when changes
    // are pending and 3 is not among the synced ids; an empty set counts as not synced.
    const QList<Case> cases = {
        {"clean", false, {3}, {kLegacyLocalId}, {true}, {VaultPendingOp::create}},
        {"pending, 3 synced", true, {3}, {kLegacyLocalId}, {true}, {VaultPendingOp::create}},
        {"pending, 3 not synced",
         true,
         {7},
         {3, kLegacyLocalId},
         {true, true},
         {VaultPendingOp::update, VaultPendingOp::create}},
        {"pending, nothing known synced",
         true,
         {},
         {3, kLegacyLocalId},
         {true, true},
         {VaultPendingOp::update, VaultPendingOp::create}},
    };
    for (const Case &c : cases) {
        runSync(m_store.clearAllRows());
        runSync(m_store.putRows({row(1), row(2)}));
        cache({record(2, u"two"_s), record(3, u"three"_s), record(kLegacyLocalId, u"local"_s)});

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

// With no rows yet, each cached record is moved and just the pending state differs. Ids 0 and -4
// are no server ids and wait for a create; 5 is known as synced and has nothing waiting; 6 is
// missing from the synced set, so it waits as an update.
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

// A key of 16 bytes instead of 32 makes the sealing throw. Cache and rows must be as before, so
// that a later run can start again from the same records.
TEST_F(LegacyRowMigrationTest, AFailingDeviceKeyWritesNothing)
{
    cache({record(1, u"one"_s)});
    LegacyRowMigration m = migration(false);
    m.deviceKey = []() -> QCoro::Task<SecureBytes> { co_return SecureBytes(16, 'x'); }; // not a key
    EXPECT_TRUE(runSync(throwsFormatException(m_store.migrateLegacyRecordsIfNeeded(std::move(m)))));
    EXPECT_TRUE(cached().has_value());
    EXPECT_TRUE(runSync(m_store.getAllRows()).isEmpty());
}

TEST_F(LegacyRowMigrationTest, RecordsThatShareAnIdEachGetARowOfTheirOwn)
{
    // Floor for newly made ids, which are at least the current milliseconds times 1000. A clock at
    // 1'700'000'000'000 gives 1'700'000'000'000'000, far above kLegacyLocalId, so new ids can be
    // told from kept ones.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    // Eight records with four different ids. The second "seven" equals the first and folds into
    // it, which leaves seven; "second", "other seven" and "local twin" share an id with a
    // different record and must get ids of their own.
    cache({record(0, u"first"_s), record(0, u"second"_s), record(-1, u"third"_s), record(7, u"seven"_s),
           record(7, u"seven"_s), record(7, u"other seven"_s), record(kLegacyLocalId, u"local"_s),
           record(kLegacyLocalId, u"local twin"_s)});
    // The same record twice is one record; different records never overwrite each other.
    EXPECT_EQ(migrate(migration(false)), 7);

    const auto rows = runSync(m_store.getAllRows());
    ASSERT_EQ(rows.size(), 7);
    QSet<qint64> ids;
    QStringList names;
    for (const auto &row : rows) {
        ids.insert(row.id());
        const auto opened = open(row, key('d'));
        ASSERT_TRUE(opened.success);
        names.append(opened.record.name());
        EXPECT_EQ(opened.record.id(), row.id());
        // The kept 7 is a server id with nothing pending, not a new local record, so the create
        // check does not apply to it.
        if (row.id() == 7) continue;
        // The first of a shared id keeps it; the others are new local records.
        if (!QList<qint64>{0, -1, kLegacyLocalId}.contains(row.id())) {
            EXPECT_GE(row.id(), before) << opened.record.name().toStdString();
        }
        EXPECT_TRUE(row.dirty());
        EXPECT_EQ(row.pendingOp(), VaultPendingOp::create);
    }
    EXPECT_EQ(ids.size(), 7);
    names.sort();
    EXPECT_EQ(names, (QStringList{u"first"_s, u"local"_s, u"local twin"_s, u"other seven"_s, u"second"_s, u"seven"_s,
                                  u"third"_s}));
    for (const qint64 kept : {qint64(0), qint64(-1), qint64(7), kLegacyLocalId})
        EXPECT_TRUE(ids.contains(kept)) << kept;
}

TEST_F(LegacyRowMigrationTest, ABadRecordIsSkippedAndReportedAndTheRestMoved)
{
    // Positions count from zero: element 1 is an object whose digits are a text, and element 2 is
    // no object at all. Elements 0 and 3 must survive their neighbours.
    Json list = Json::array();
    list.push_back(record(1, u"one"_s).toJson());
    list.push_back(Json::parse(R"({"id":2,"name":"two","digits":"six","secret":"TOPSECRETVALUE"})"));
    list.push_back("not a record");
    list.push_back(record(3, u"three"_s).toJson());
    AppStorage::instance().setStringSync(kCacheKey, QString::fromStdString(list.dump()));

    storage_test::DebugLog log;
    EXPECT_EQ(migrate(migration(false)), 2);
    EXPECT_EQ(idsOf(runSync(m_store.getAllRows())), (QList<qint64>{1, 3}));
    // The plaintext goes, the bad elements with it; the log names their places only.
    EXPECT_FALSE(cached().has_value());
    EXPECT_TRUE(log.joined().contains(u"(位置: 1, 2)"_s)) << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains(u"TOPSECRETVALUE"_s));
}

TEST_F(LegacyRowMigrationTest, NoPlaintextIsLeftInTheStoreFile)
{
    const QByteArray marker = "PlaintextMarkerName";
    QList<TotpRecord> records;
    for (int i = 1; i <= 40; ++i)
        records.append(record(i, QString::fromLatin1(marker) + QString::number(i)));
    cache(records);
    // A restart keeps a copy of the store, plaintext and all.
    std::unique_ptr<MmkvVaultRowStore> restarted = std::make_unique<MmkvVaultRowStore>();
    reopen(restarted);
    const QString dataFile = AppStorage::mmkvEnvironment()->directory() + u"/data.mdb"_s;
    // These asserts prove that the marker can be found in the raw files beforehand; without them
    // the searches after the migration could pass without showing anything.
    ASSERT_TRUE(storage_test::readFile(dataFile).contains(marker));
    ASSERT_EQ(AppStorage::storeCopies().size(), 1);
    ASSERT_TRUE(storage_test::readFile(AppStorage::storeCopies().first().path).contains(marker));

    EXPECT_EQ(runSync(restarted->migrateLegacyRecordsIfNeeded(migration(false))), 40);
    const QByteArray bytes = storage_test::readFile(dataFile);
    EXPECT_FALSE(bytes.contains(marker));
    EXPECT_FALSE(bytes.contains("JBFHX9CSUMMI2IFV"));
    ASSERT_EQ(AppStorage::storeCopies().size(), 1);
    EXPECT_FALSE(storage_test::readFile(AppStorage::storeCopies().first().path).contains(marker));
    // The store goes on working after the swap, through the same handles.
    EXPECT_EQ(runSync(m_store.getAllRows()).size(), 40);
    // m_store is not the object that ran the migration, yet it must reach the rows in the swapped
    // file. Its new row makes up the 41 counted after the reopening: 40 moved ones and id 99.
    runSync(m_store.putRow(rowstore_test::row(99)));
    AppStorage::instance().setStringSync(u"after"_s, u"1"_s);
    std::unique_ptr<MmkvVaultRowStore> reopened = std::make_unique<MmkvVaultRowStore>();
    reopen(reopened);
    EXPECT_EQ(runSync(reopened->getAllRows()).size(), 41);
    EXPECT_EQ(AppStorage::instance().getStringSync(u"after"_s), u"1"_s);
}

// Seals records passed in directly, without the cache in between. The raw bytes of the file are
// searched, not the keys, because LMDB can keep a removed value in its unused pages.
TEST_F(LegacyRowMigrationTest, RecordsInHandAreSealedWithoutPlaintextInTheStore)
{
    const QByteArray marker = "SealedDirectlyMarker";
    const QList<TotpRecord> records = {record(1, QString::fromLatin1(marker)), record(0, u"new"_s)};
    EXPECT_EQ(runSync(m_store.sealLegacyRecords(records, migration(false))), 2);
    EXPECT_EQ(runSync(m_store.getAllRows()).size(), 2);
    const QByteArray bytes = storage_test::readFile(AppStorage::mmkvEnvironment()->directory() + u"/data.mdb"_s);
    EXPECT_FALSE(bytes.contains(marker));
    EXPECT_FALSE(bytes.contains("JBFHX9CSUMMI2IFV"));
}

} // namespace
