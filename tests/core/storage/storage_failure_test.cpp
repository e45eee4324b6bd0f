/*
 * Checks that a store which cannot be read or written says so, up to the vault repository and the
 * row store, and that what was stored before stays. Failures are made in three ways: a folder put
 * in place of the JSON file, a key too long for LMDB, and a FaultyBackend switched by flags. The
 * lower layer answers with a status or a read result, while the repository and row store throw
 * StorageError. The flag-driven tests store something, make calls fail, clear the flags and then
 * read what is left.
 */
#include "core/repositories/local_vault_repository.h"
#include "core/rowstore/row_store_test_support.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/json_file_storage_backend.h"
#include "core/services/storage/storage_keys.h"
#include "storage_test_support.h"
#include "support/async.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace storage_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Gives each test its own folder and an AppStorage without a leftover backend. The reset in
// TearDown() also ends the life of an installed FaultyBackend, so a raw pointer to it is good only
// within the test.
class StorageFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppStorage::resetForTesting();
    }
    void TearDown() override { AppStorage::resetForTesting(); }

    QTemporaryDir m_dir;
};

// ---- A failed write reaches its caller, and reads show what is on disk ----

struct WriteCase
{
    const char *name;
    // Takes the storage as an argument because the cases are built before the test body installs
    // its backend.
    std::function<StorageStatus(AppStorage &)> write;
};

class JsonWriteFailureTest : public StorageFailureTest, public ::testing::WithParamInterface<WriteCase>
{
};

// The order matters: the file is loaded while it is still good, then replaced by a folder, and
// only then is the write tried.
TEST_P(JsonWriteFailureTest, IsReportedAndLeavesTheStoredValue)
{
    const QString path = m_dir.filePath(AppStorage::kJsonFileName);
    ASSERT_TRUE(writeFile(path, R"({"k":"old"})"));
    auto backend = std::make_unique<JsonFileStorageBackend>(path);
    // Brings "old" into memory; the file is removed below, so later reads cannot get it from disk.
    backend->load();
    AppStorage::resetForTesting(std::move(backend));
    // A folder in the file's place: the rename of every rewrite fails.
    ASSERT_TRUE(QFile::remove(path));
    // Creates the folder at `path` with another one inside it, so it is not empty and a plain
    // directory removal cannot clear the way either.
    ASSERT_TRUE(QDir().mkpath(path + u"/inside"_s));

    AppStorage &storage = AppStorage::instance();
    const StorageStatus status = GetParam().write(storage);
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(status.error().isEmpty());
    // What a read answers is what the next start will find.
    EXPECT_EQ(storage.getStringSync(u"k"_s), u"old"_s);
    // "n" and "b" were never in the file, so a value here would be one that a failed write left in
    // memory. For the batch case this also shows that no half of it was kept.
    EXPECT_FALSE(storage.getIntSync(u"n"_s).has_value());
    EXPECT_FALSE(storage.getBoolSync(u"b"_s).has_value());
}

// The last argument makes the case's name part of the test's name, so names may hold only letters,
// digits and underscores and must differ.
INSTANTIATE_TEST_SUITE_P(
    Writes, JsonWriteFailureTest,
    ::testing::Values(WriteCase{"setString", [](AppStorage &s) { return s.setStringSync(u"k"_s, u"new"_s); }},
                      WriteCase{"setInt", [](AppStorage &s) { return s.setIntSync(u"n"_s, 7); }},
                      WriteCase{"setBool", [](AppStorage &s) { return s.setBoolSync(u"b"_s, true); }},
                      WriteCase{"remove", [](AppStorage &s) { return s.removeSync(u"k"_s); }},
                      WriteCase{"batch",
                                [](AppStorage &s) {
                                    // Changes an existing key and adds a new one, so a batch
                                    // applied in part shows on either "k" or "n".
                                    StorageBatch batch;
                                    batch.setString(u"k"_s, u"new"_s);
                                    batch.setInt(u"n"_s, 1);
                                    return s.applySync(batch);
                                }}),
    [](const auto &param) { return std::string(param.param.name); });

// A checked read has three outcomes: a value, absent or failed. This test produces each of them on
// a real store.
TEST_F(StorageFailureTest, LmdbReportsAFailedReadAndWriteApartFromAbsence)
{
    runSync(AppStorage::initialize(environmentWith(m_dir.path())));
    // The key limit used below belongs to LMDB, so another backend would make the test
    // meaningless.
    ASSERT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::Mmkv);
    AppStorage &storage = AppStorage::instance();
    // LMDB refuses keys over 511 bytes, for reads and writes alike.
    const QString overLong(600, u'k');
    EXPECT_FALSE(storage.setStringSync(overLong, u"v"_s).ok());
    EXPECT_TRUE(storage.readStringSync(overLong).failed());
    // The plain getter has no way to report an error: the same failed read looks like a missing
    // key here, which is why callers that must know use readStringSync().
    EXPECT_FALSE(storage.getStringSync(overLong).has_value());

    EXPECT_TRUE(storage.setStringSync(u"k"_s, u"v"_s).ok());
    EXPECT_TRUE(storage.readStringSync(u"missing"_s).isAbsent());
    EXPECT_EQ(storage.readStringSync(u"k"_s).toOptional(), u"v"_s);
    // A value of another type is absent, not an error.
    EXPECT_TRUE(storage.readIntSync(u"k"_s).isAbsent());
}

// ---- Pending deletions are never overwritten on a failure ----

struct DeletionCase
{
    const char *name;
    // Failing reads with working writes is the dangerous mix: an add that took the failed read for
    // an empty set would store {3} and lose 1 and 2.
    bool failReads;
    bool failWrites;
};

class PendingDeletionFailureTest : public StorageFailureTest, public ::testing::WithParamInterface<DeletionCase>
{
};

// Stores 1 and 2, lets adding 3 fail in the way the case asks, then reads with the flags cleared
// to see what was kept.
TEST_P(PendingDeletionFailureTest, ThrowsAndKeepsTheStoredSet)
{
    // AppStorage owns the backend; the pointer serves only to switch its failures on and off.
    FaultyBackend *store = installFaultyBackend();
    LocalVaultRepository repository(AppStorage::instance());
    runSync(repository.addPendingDeletedId(1));
    runSync(repository.addPendingDeletedId(2));

    store->failReads = GetParam().failReads;
    store->failWrites = GetParam().failWrites;
    EXPECT_THROW(runSync(repository.addPendingDeletedId(3)), StorageError);
    store->failReads = false;
    store->failWrites = false;
    EXPECT_EQ(runSync(repository.readPendingDeletedIds()), (QList<qint64>{1, 2}));

    // And the retry goes through once the store does.
    runSync(repository.addPendingDeletedId(3));
    EXPECT_EQ(runSync(repository.readPendingDeletedIds()), (QList<qint64>{1, 2, 3}));
}

// BothFail differs from ReadFails in that even a wrongly attempted write would be refused, so only
// the thrown error is at stake there.
INSTANTIATE_TEST_SUITE_P(Failures, PendingDeletionFailureTest,
                         ::testing::Values(DeletionCase{"ReadFails", true, false},
                                           DeletionCase{"WriteFails", false, true},
                                           DeletionCase{"BothFail", true, true}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(StorageFailureTest, VaultReadersReportAnUnreadableStore)
{
    FaultyBackend *store = installFaultyBackend();
    LocalVaultRepository repository(AppStorage::instance());
    // Stored as true so that the refused change to false further down can be told from the value
    // that was there.
    runSync(repository.setPendingLocalChanges(true));
    store->failReads = true;
    EXPECT_THROW(runSync(repository.hasPendingLocalChanges()), StorageError);
    EXPECT_THROW(runSync(repository.readSyncedServerIds()), StorageError);
    EXPECT_THROW(runSync(repository.readLastVaultUpdatedAt()), StorageError);
    store->failReads = false;
    store->failWrites = true;
    EXPECT_THROW(runSync(repository.setPendingLocalChanges(false)), StorageError);
    EXPECT_THROW(runSync(repository.clearVault()), StorageError);
    store->failWrites = false;
    // Still true, so the refused change left nothing behind, neither in the store nor in an answer
    // the repository gives later.
    EXPECT_TRUE(runSync(repository.hasPendingLocalChanges()));
}

// Fails reads and writes in separate phases. While only reads fail a write would still go through,
// so the check after that phase would reveal a row list overwritten on a bad read.
TEST_F(StorageFailureTest, TheRowStoreReportsAnUnreadableStoreInsteadOfAnEmptyOne)
{
    using rowstore_test::idsOf;
    using rowstore_test::row;
    FaultyBackend *store = installFaultyBackend();
    MmkvVaultRowStore rows;
    runSync(rows.putRows({row(1), row(2)}));
    runSync(rows.saveSyncCursor(9));

    store->failReads = true;
    EXPECT_THROW(runSync(rows.getAllRows()), StorageError);
    EXPECT_THROW(runSync(rows.getDirtyRows()), StorageError);
    EXPECT_THROW(runSync(rows.getRow(1)), StorageError);
    EXPECT_THROW(runSync(rows.readSyncCursor()), StorageError);
    // Read as empty, the list would be replaced by a list of one.
    EXPECT_THROW(runSync(rows.putRow(row(3))), StorageError);
    store->failReads = false;
    EXPECT_EQ(idsOf(runSync(rows.getAllRows())), (QList<qint64>{1, 2}));

    // Reads work again from here, so putRow() can get as far as its write and the error must come
    // from there.
    store->failWrites = true;
    EXPECT_THROW(runSync(rows.putRow(row(3))), StorageError);
    EXPECT_THROW(runSync(rows.saveSyncCursor(10)), StorageError);
    store->failWrites = false;
    EXPECT_EQ(idsOf(runSync(rows.getAllRows())), (QList<qint64>{1, 2}));
    // 9 and not 10: the cursor has not moved past a save that failed.
    EXPECT_EQ(runSync(rows.readSyncCursor()), 9);
}

} // namespace
