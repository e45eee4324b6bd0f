/*
 * Checks the account-side data kept in AppStorage: the cached user, the record cache, the sync
 * times, the pending flag and two stored id sets. A test writes through the repository and looks
 * at the raw keys, or plants a raw text and reads it back through the repository. Damaged values
 * must read as none or be skipped, never stop the caller. Time and the rescue backup come in as
 * callbacks, so the fixture sets the clock and sees when a backup would start.
 */
#include "core/repositories/local_vault_repository.h"

#include "core/services/storage/storage_keys.h"
#include "row_store_test_support.h"

using namespace rowstore_test;
using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

QString k(QLatin1String name)
{
    return QString(name);
}

class LocalVaultRepositoryTest : public RowStoreFixture
{
protected:
    void SetUp() override
    {
        RowStoreFixture::SetUp();
        initialize();
    }

    AppStorage &storage() { return AppStorage::instance(); }

    // Both callbacks work on the fixture's members. The clock is read at each call, so a test can
    // move m_now between two saves; the rescue callback notes how many records it was given, so
    // the list of calls shows both count and size.
    LocalVaultRepository repository()
    {
        return LocalVaultRepository(
            storage(),
            {.currentTimeMs = [this] { return m_now; },
             .startRescueBackup = [this](const QList<TotpRecord> &records) { m_rescueCalls.append(records.size()); }});
    }

    qint64 m_now = 1'700'000'000'123;
    QList<qsizetype> m_rescueCalls;
};

TEST_F(LocalVaultRepositoryTest, CachedUserRoundTripsAndBadValuesReadAsNone)
{
    auto repo = repository();
    EXPECT_FALSE(runSync(repo.readUser()).has_value());
    runSync(repo.saveUser(AuthUser(9, u"bob"_s, std::nullopt, u"138"_s, std::nullopt, true)));
    const auto user = runSync(repo.readUser());
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->id(), 9);
    EXPECT_EQ(user->username(), u"bob"_s);
    EXPECT_TRUE(user->isVaultEncrypted());

    // Blank text, an array, broken JSON and an object whose id is a text: each reads as no user
    // instead of failing.
    for (const QString &text : {u""_s, u"  "_s, u"[1]"_s, u"{oops"_s, uR"({"id":"9"})"_s}) {
        storage().setStringSync(k(StorageKeys::cachedUser), text);
        EXPECT_FALSE(runSync(repo.readUser()).has_value()) << text.toStdString();
    }
    runSync(repo.clearUser());
    EXPECT_FALSE(storage().getStringSync(k(StorageKeys::cachedUser)).has_value());
}

TEST_F(LocalVaultRepositoryTest, RecordCacheStampsTheTimeAndStartsTheRescueMirror)
{
    auto repo = repository();
    // The time goes in as local time, yet the stored text must be UTC with milliseconds:
    // 1'600'000'000'000 is 2020-09-13T12:26:40.000Z in any time zone. Reading it back must give
    // the same moment.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000).toLocalTime();
    const TotpRecord one = TotpRecord().copyWith({.id = 1, .name = u"one"_s, .createdAt = created});
    runSync(repo.saveRecords({one, TotpRecord().copyWith({.id = 2, .name = u"two"_s})}));

    EXPECT_EQ(storage().getIntSync(k(StorageKeys::lastSyncTimestamp)), m_now);
    EXPECT_EQ(runSync(repo.readLastSyncTime()), QDateTime::fromMSecsSinceEpoch(m_now));
    EXPECT_EQ(runSync(repo.readLastSyncTime())->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(m_rescueCalls, (QList<qsizetype>{2}));
    const Json stored = Json::parse(storage().getStringSync(k(StorageKeys::cachedRecords))->toStdString());
    EXPECT_EQ(stored[0]["created_at"], "2020-09-13T12:26:40.000Z");

    const auto records = runSync(repo.readRecords());
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].name(), u"one"_s);
    EXPECT_EQ(records[0].createdAt(), created);

    // Moves the clock so the stamp of the second save differs from the first. Saving no records
    // still stamps the time and stores an empty array.
    m_now += 5;
    runSync(repo.saveRecords({}));
    EXPECT_EQ(storage().getStringSync(k(StorageKeys::cachedRecords)), u"[]"_s);
    EXPECT_EQ(storage().getIntSync(k(StorageKeys::lastSyncTimestamp)), m_now);
    EXPECT_EQ(m_rescueCalls.size(), 1); // an empty list never replaces the mirror
}

// Of five elements the number, the record with digits as text and the null are passed over;
// records 1 and 3 keep their order. The cache is planted past the repository, so no sync time
// exists at the end.
TEST_F(LocalVaultRepositoryTest, ReadRecordsSkipsWhatItCannotRead)
{
    auto repo = repository();
    storage().setStringSync(k(StorageKeys::cachedRecords),
                            uR"([{"id":1,"name":"a"},7,{"id":2,"digits":"six"},null,{"id":3,"name":"c"}])"_s);
    const auto records = runSync(repo.readRecords());
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].id(), 1);
    EXPECT_EQ(records[1].id(), 3);

    for (const QString &text : {u""_s, u"{}"_s, u"[oops"_s}) {
        storage().setStringSync(k(StorageKeys::cachedRecords), text);
        EXPECT_TRUE(runSync(repo.readRecords()).isEmpty()) << text.toStdString();
    }
    EXPECT_FALSE(runSync(repo.readLastSyncTime()).has_value());
}

TEST_F(LocalVaultRepositoryTest, VaultStampIsNoneUntilSaved)
{
    auto repo = repository();
    EXPECT_EQ(runSync(repo.readLastVaultUpdatedAt()), std::nullopt);
    runSync(repo.saveLastVaultUpdatedAt(1'717'000'000'000));
    EXPECT_EQ(runSync(repo.readLastVaultUpdatedAt()), 1'717'000'000'000);
}

TEST_F(LocalVaultRepositoryTest, PendingChangesIncludeQueuedDeletions)
{
    auto repo = repository();
    EXPECT_FALSE(runSync(repo.hasPendingLocalChanges()));
    runSync(repo.setPendingLocalChanges(true));
    EXPECT_TRUE(runSync(repo.hasPendingLocalChanges()));
    runSync(repo.setPendingLocalChanges(false));
    EXPECT_FALSE(runSync(repo.hasPendingLocalChanges()));

    // Ids that are not positive are never queued, and no key is created for them.
    runSync(repo.addPendingDeletedId(0));
    runSync(repo.addPendingDeletedId(-5));
    EXPECT_FALSE(storage().getStringSync(k(StorageKeys::pendingDeletedIds)).has_value());

    // The pending flag is off at this point, so the answer must come from the queued deletion
    // alone. Queuing 12 a second time leaves it in its first place, which gives [12,4].
    runSync(repo.addPendingDeletedId(12));
    EXPECT_TRUE(runSync(repo.hasPendingLocalChanges()));
    runSync(repo.addPendingDeletedId(4));
    runSync(repo.addPendingDeletedId(12));
    EXPECT_EQ(storage().getStringSync(k(StorageKeys::pendingDeletedIds)), u"[12,4]"_s);
    EXPECT_EQ(runSync(repo.readPendingDeletedIds()), (QList<qint64>{12, 4}));

    runSync(repo.clearPendingDeletedIds());
    EXPECT_FALSE(storage().getStringSync(k(StorageKeys::pendingDeletedIds)).has_value());
    EXPECT_FALSE(runSync(repo.hasPendingLocalChanges()));
}

// Saving drops 0 and -3 and the second 5, which leaves [5,7]. A later save replaces the whole set
// instead of adding to it.
TEST_F(LocalVaultRepositoryTest, SyncedServerIdsKeepPositiveIdsOnce)
{
    auto repo = repository();
    runSync(repo.saveSyncedServerIds({5, 0, -3, 5, 7}));
    EXPECT_EQ(storage().getStringSync(k(StorageKeys::syncedServerIds)), u"[5,7]"_s);
    EXPECT_EQ(runSync(repo.readSyncedServerIds()), (QList<qint64>{5, 7}));
    runSync(repo.saveSyncedServerIds({9}));
    EXPECT_EQ(runSync(repo.readSyncedServerIds()), (QList<qint64>{9}));
    runSync(repo.clearSyncedServerIds());
    EXPECT_TRUE(runSync(repo.readSyncedServerIds()).isEmpty());
}

TEST_F(LocalVaultRepositoryTest, StoredSetsAreReadTolerantly)
{
    auto repo = repository();
    // In the first list 3 stays, the text "4", the null and the object are skipped, 2.9 is cut to
    // 2 and the second 3 is dropped, giving 3, 2. In the last, 1e300 does not fit a 64-bit integer
    // and is left out, so 8 remains. Both stored sets follow the same reading rules.
    const std::pair<QString, QList<qint64>> cases[] = {
        {uR"([3,"4",2.9,null,3,{}])"_s, {3, 2}}, {u"{}"_s, {}}, {u"oops"_s, {}}, {u"   "_s, {}}, {u"[1e300, 8]"_s, {8}},
    };
    for (const auto &[text, ids] : cases) {
        storage().setStringSync(k(StorageKeys::syncedServerIds), text);
        EXPECT_EQ(runSync(repo.readSyncedServerIds()), ids) << text.toStdString();
        storage().setStringSync(k(StorageKeys::pendingDeletedIds), text);
        EXPECT_EQ(runSync(repo.readPendingDeletedIds()), ids) << text.toStdString();
    }
}

TEST_F(LocalVaultRepositoryTest, ClearingTheVaultOrOnlyItsRecords)
{
    auto repo = repository();
    const auto fill = [&] {
        runSync(repo.saveUser(AuthUser(1, u"u"_s, std::nullopt, std::nullopt, std::nullopt, false)));
        runSync(repo.saveRecords({TotpRecord().copyWith({.id = 1, .name = u"a"_s})}));
        runSync(repo.saveLastVaultUpdatedAt(3));
        runSync(repo.setPendingLocalChanges(true));
        runSync(repo.addPendingDeletedId(4));
        runSync(repo.saveSyncedServerIds({5}));
        storage().setStringSync(k(StorageKeys::appLocale), u"en"_s);
    };
    const QList<QLatin1String> all = {StorageKeys::cachedUser,          StorageKeys::cachedRecords,
                                      StorageKeys::lastSyncTimestamp,   StorageKeys::lastVaultUpdatedAt,
                                      StorageKeys::pendingLocalChanges, StorageKeys::pendingDeletedIds,
                                      StorageKeys::syncedServerIds};
    const auto present = [&](QLatin1String name) {
        const QString key = k(name);
        // The keys hold texts, integers or flags, so all three getters are asked. Each gives an
        // optional, which tests for presence: a stored 0 or false counts as present.
        return storage().getStringSync(key) || storage().getIntSync(key) || storage().getBoolSync(key);
    };

    fill();
    runSync(repo.clearRecordsOnly());
    for (const QLatin1String name : all) {
        // Clearing just the records keeps the user and both time stamps. The cache, the pending
        // flag, the queued deletions and the synced ids go together, since they describe the
        // records that are gone.
        const bool kept = name == StorageKeys::cachedUser || name == StorageKeys::lastSyncTimestamp ||
                          name == StorageKeys::lastVaultUpdatedAt;
        EXPECT_EQ(present(name), kept) << name.data();
    }

    // Filled again because the first clearing removed part of the keys; otherwise their absence
    // after clearVault would show nothing. The locale is no vault data and must survive.
    fill();
    runSync(repo.clearVault());
    for (const QLatin1String name : all)
        EXPECT_FALSE(present(name)) << name.data();
    EXPECT_EQ(storage().getStringSync(k(StorageKeys::appLocale)), u"en"_s);
}

} // namespace
