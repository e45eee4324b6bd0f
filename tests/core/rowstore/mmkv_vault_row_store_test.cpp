/*
 * Checks how vault rows are kept in storage: one text per row, an id list and a sync cursor. The
 * list decides which rows a full read returns and in what order, while a single lookup goes
 * straight to the row's key. The larger suite runs on both backends and uses raw reads and writes
 * past the store to plant damage or see the stored text. Smaller fixtures check where the rows
 * live and, with a recording backend, that a change reaches storage as one batch, so rows, list
 * and settings cannot drift apart.
 */
#include "row_store_test_support.h"

#include "core/services/storage/json_file_storage_backend.h"
#include "core/services/storage/storage_keys.h"

#include <QFileInfo>

using namespace rowstore_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every behaviour of the store, once on its own LMDB database and once on the
// "vrow:" keys inside AppStorage's JSON file.
class RowStoreTest : public RowStoreFixture, public ::testing::WithParamInterface<bool>
{
protected:
    // The parameter decides whether LMDB is blocked. The assert stops the test if the wrong
    // backend came up, since the run would then just repeat the other one.
    void SetUp() override
    {
        RowStoreFixture::SetUp();
        initialize(fallback());
        ASSERT_EQ(AppStorage::usingMmkv(), !fallback());
        m_store = std::make_unique<MmkvVaultRowStore>();
    }
    // The store goes first, so that nothing of it is left when the fixture takes down the storage
    // beneath it.
    void TearDown() override
    {
        m_store.reset();
        RowStoreFixture::TearDown();
    }

    bool fallback() const { return GetParam(); }

    // Writes a text straight under one of the store's keys, past the store.
    void writeRaw(const QString &key, const QString &text)
    {
        // The JSON file is shared with the settings, so rows carry a prefix there: row:2 becomes
        // vrow:row:2. In a database of their own they keep the bare key.
        if (fallback()) {
            AppStorage::instance().setStringSync(u"vrow:"_s + key, text);
        } else {
            rowDatabase().put(key, LmdbValue::encodeString(text));
        }
    }
    std::optional<QString> readRaw(const QString &key)
    {
        if (fallback()) return AppStorage::instance().getStringSync(u"vrow:"_s + key);
        const auto bytes = rowDatabase().get(key);
        return bytes ? LmdbValue::decodeString(*bytes) : std::nullopt;
    }

    MmkvVaultRowStore &store() { return *m_store; }

    std::unique_ptr<MmkvVaultRowStore> m_store;
};

INSTANTIATE_TEST_SUITE_P(Backends, RowStoreTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &backend) {
                             return backend.param ? "FallbackKeys" : "OwnLmdb";
                         });

TEST_P(RowStoreTest, RowsAndCursorSurviveAReopen)
{
    runSync(store().putRows({row(3, true, VaultPendingOp::create), row(1), row(2, true, VaultPendingOp::update)}));
    runSync(store().saveSyncCursor(1234));
    const auto before = runSync(store().getAllRows());

    reopen(m_store);
    EXPECT_EQ(AppStorage::usingMmkv(), !fallback());
    const auto after = runSync(store().getAllRows());
    // The rows come back in the order they were put in, not sorted by id, so the stored list has
    // to hold that order.
    EXPECT_EQ(idsOf(after), (QList<qint64>{3, 1, 2}));
    EXPECT_EQ(after, before);
    EXPECT_EQ(runSync(store().readSyncCursor()), 1234);
}

TEST_P(RowStoreTest, ACommitWritesRowsCursorAndSettingsAndSurvivesAReopen)
{
    runSync(store().putRows({row(1), row(2), row(3)}));
    // The list starts as 1, 2, 3. Dropping 1 leaves 2, 3; row 2 is rewritten in its place and 4 is
    // appended, giving 2, 3, 4.
    VaultStoreCommit commit;
    commit.putRows = {row(4, true, VaultPendingOp::create), row(2, true, VaultPendingOp::update)};
    commit.deleteRowIds = {1, 4}; // 4 is also put: it stays
    commit.syncCursor = 77;
    commit.setText(u"commit_text"_s, u"kept"_s);
    commit.setInt(u"commit_int"_s, 9);
    commit.setBool(u"commit_flag"_s, true);
    AppStorage::instance().setStringSync(u"commit_gone"_s, u"old"_s);
    commit.remove(u"commit_gone"_s);
    runSync(store().commit(commit));

    reopen(m_store);
    const auto rows = runSync(store().getAllRows());
    EXPECT_EQ(idsOf(rows), (QList<qint64>{2, 3, 4}));
    EXPECT_EQ(rows, (QList<EncryptedVaultRow>{row(2, true, VaultPendingOp::update), row(3),
                                              row(4, true, VaultPendingOp::create)}));
    EXPECT_EQ(runSync(store().readSyncCursor()), 77);
    EXPECT_FALSE(readRaw(MmkvVaultRowStore::rowKey(1)).has_value());
    // Settings in a commit go into AppStorage under their plain names, whichever backend the rows
    // use, and are read there with the normal getters.
    const AppStorage &settings = AppStorage::instance();
    EXPECT_EQ(settings.getStringSync(u"commit_text"_s), u"kept"_s);
    EXPECT_EQ(settings.getIntSync(u"commit_int"_s), 9);
    EXPECT_EQ(settings.getBoolSync(u"commit_flag"_s), true);
    EXPECT_FALSE(settings.getStringSync(u"commit_gone"_s).has_value());
}

// The stored text of a row is its JSON as the JSON library writes it, for
// every kind of member a row holds, through every commit path.
TEST_P(RowStoreTest, CommittedRowsAreStoredAsTheirJsonText)
{
    const PreciseDateTime precise(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC), 456);
    const PreciseDateTime local(QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::LocalTime));
    // JSON must escape quotes, backslashes and controls below 0x20, while a slash, 0x7f and
    // non-ASCII characters may stand as they are. Two JSON writers can differ on exactly these
    // characters, and the stored text is compared character by character.
    const QString awkward = u"q\"b\\s/\x01\x1f\x7f\b\f\n\r\t 密码 \U0001F511 \u00e9"_s;
    // Together the rows cover absent and present times, both encryption modes, create, update and
    // delete operations, and the optional base mark and base digest. Ids lie on both sides of
    // 1'000'000'000'000, and one base version is negative.
    const QList<EncryptedVaultRow> rows = {
        row(1),
        EncryptedVaultRow(2, 0, 0, std::nullopt, std::nullopt, VaultRowEncryptionMode::master, awkward, true,
                          VaultPendingOp::create),
        EncryptedVaultRow(3, 999'999'999'999, -5, precise, local, VaultRowEncryptionMode::device, QString(), true,
                          VaultPendingOp::update),
        EncryptedVaultRow(1'000'000'000'001, 7, 7, local, precise, VaultRowEncryptionMode::master, u"{\"a\":1}"_s, true,
                          VaultPendingOp::delete_),
        EncryptedVaultRow(4, 9, 8, precise, precise, VaultRowEncryptionMode::master, u"p"_s, true,
                          VaultPendingOp::update)
            .copyWith({.baseMark = RecordSyncMark{u"o-1"_s, 1'700'000'000'123, awkward}}),
        EncryptedVaultRow(5, 9, 8, precise, precise, VaultRowEncryptionMode::device, u"p"_s, true,
                          VaultPendingOp::update)
            .copyWith({.baseDigest = QByteArray(32, '\xa5')}),
    };
    enum class Path { commit, worker, encodedBySealer };
    for (const Path path : {Path::commit, Path::worker, Path::encodedBySealer}) {
        SCOPED_TRACE(int(path));
        // Cleared before each path, so a text left by the path before cannot satisfy the checks.
        runSync(store().clearAllRows());
        VaultStoreCommit commit;
        commit.putRows = rows;
        // Values encoded where the rows were sealed, as a vault's rewrite does.
        if (path == Path::encodedBySealer) {
            // One value per row, in the order of putRows, so each text belongs to the row at the
            // same index. This path goes through the worker commit as well.
            for (const EncryptedVaultRow &each : rows)
                commit.putRowValues.append(MmkvVaultRowStore::storedRowValue(each));
        }
        if (path == Path::commit)
            runSync(store().commit(std::move(commit)));
        else
            runSync(store().commitOffThread(std::move(commit)));
        for (const EncryptedVaultRow &expected : rows) {
            SCOPED_TRACE(expected.id());
            EXPECT_EQ(readRaw(MmkvVaultRowStore::rowKey(expected.id())),
                      QString::fromStdString(expected.toJson().dump()));
            // The expected row takes the same trip through JSON as the stored one, so a difference
            // can come from the store alone and not from the conversion.
            EXPECT_EQ(runSync(store().getRow(expected.id())), EncryptedVaultRow::fromJson(expected.toJson()));
        }
    }
}

TEST_P(RowStoreTest, PutRowAppendsNewIdsOnceAndRewritesExistingRows)
{
    runSync(store().putRow(row(5)));
    runSync(store().putRow(row(-2, true, VaultPendingOp::create)));
    runSync(store().putRow(row(5, true, VaultPendingOp::update, u"new"_s)));
    // Id 5 was put twice but is listed once, in its first place; the second put replaced just its
    // text. A negative id is listed and keyed like the others, as row:-2.
    EXPECT_EQ(readRaw(u"_row_ids"_s), u"[5,-2]"_s);

    const auto five = runSync(store().getRow(5));
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(five->encryptedPayload(), u"new"_s);
    EXPECT_EQ(five->pendingOp(), VaultPendingOp::update);
    EXPECT_EQ(readRaw(u"row:-2"_s), QString::fromStdString(row(-2, true, VaultPendingOp::create).toJson().dump()));
}

TEST_P(RowStoreTest, PutRowsKeepsOrderAndListsEachIdOnce)
{
    runSync(store().putRows({}));
    EXPECT_FALSE(readRaw(u"_row_ids"_s).has_value());

    runSync(store().putRow(row(2)));
    // The list holds 2 already, so this call adds 1 and 4 behind it. Row 1 comes twice in the call
    // and row 2 is known, so neither is listed again.
    runSync(store().putRows({row(1), row(2, true), row(4), row(1, true)}));
    EXPECT_EQ(readRaw(u"_row_ids"_s), u"[2,1,4]"_s);
    const auto rows = runSync(store().getAllRows());
    EXPECT_EQ(idsOf(rows), (QList<qint64>{2, 1, 4}));
    EXPECT_TRUE(rows[0].dirty() && rows[1].dirty()); // the later copy of a repeated id wins
}

TEST_P(RowStoreTest, DirtyRowsFollowTheIdList)
{
    runSync(store().putRows({row(1, true, VaultPendingOp::update), row(2), row(3, true, VaultPendingOp::delete_)}));
    runSync(store().putRow(row(2).copyWith({.dirty = true, .pendingOp = VaultPendingOp::update})));
    EXPECT_EQ(idsOf(runSync(store().getDirtyRows())), (QList<qint64>{1, 2, 3}));

    // A put without the dirty flag takes row 1 out of the result, and the delete takes row 3 out
    // of the list, which leaves 2.
    runSync(store().putRow(row(1)));
    runSync(store().deleteRow(3));
    EXPECT_EQ(idsOf(runSync(store().getDirtyRows())), (QList<qint64>{2}));
}

// The whole-vault read and write a sync runs on a worker give what the plain
// calls give, damaged rows and settings included, and a write made here
// meanwhile is neither lost nor interleaved with the worker's.
TEST_P(RowStoreTest, TheWorkerReadAndCommitMatchThePlainCalls)
{
    runSync(store().putRows({row(1), row(2), row(3)}));
    writeRaw(u"row:3"_s, u"{not json"_s);
    VaultStoreCommit commit;
    // Ids 10 to 509 make 500 rows; the even ones are dirty and wait for a create.
    for (qint64 id = 10; id < 510; ++id)
        commit.putRows.append(row(id, id % 2 == 0, id % 2 == 0 ? std::optional(VaultPendingOp::create) : std::nullopt));
    commit.deleteRowIds = {1};
    commit.syncCursor = 88;
    commit.setText(u"worker_text"_s, u"kept"_s);
    // A QCoro task starts when it is called, not when it is awaited, so the worker may be writing
    // while the next put comes in. It is awaited before anything is read.
    QCoro::Task<> writing = store().commitOffThread(commit);
    // Waits for the worker's transaction if it runs already.
    runSync(store().putRow(row(9000)));
    runSync(std::move(writing));

    const QList<EncryptedVaultRow> offThread = runSync(store().getAllRowsOffThread());
    // Row 3 is reported as damaged and left out of the rows, and row 1 was deleted by the commit,
    // so neither counts towards the 502.
    EXPECT_EQ(store().lastDamagedRowIds(), QList<qint64>{3});
    const QList<EncryptedVaultRow> plain = runSync(store().getAllRows());
    EXPECT_EQ(offThread, plain);
    EXPECT_EQ(offThread.size(), 502); // 2, the 500 new rows and 9000
    // Membership is checked through a set, so the test does not depend on whether 9000 or the
    // worker's ids were listed first.
    QSet<qint64> ids;
    for (const EncryptedVaultRow &stored : offThread)
        ids.insert(stored.id());
    EXPECT_TRUE(ids.contains(2) && ids.contains(9000) && ids.contains(509) && !ids.contains(1));
    EXPECT_EQ(runSync(store().readSyncCursor()), 88);
    EXPECT_EQ(AppStorage::instance().getStringSync(u"worker_text"_s), u"kept"_s);
    // The damaged row stays stored as it was.
    EXPECT_EQ(readRaw(u"row:3"_s), u"{not json"_s);
}

// One changed byte in the name of a row's payload field leaves a row that
// holds no record: a whole read counts it as damaged (it would open to an
// empty record and vanish unnoticed) and leaves it stored. A row whose stored
// id lost its match with its key is read under the key, which the list and
// every lookup go by.
TEST_P(RowStoreTest, ARowWithoutItsPayloadIsDamagedAndARowIsReadUnderItsKey)
{
    runSync(store().putRows({row(1), row(2), row(3)}));
    QString withoutPayload = *readRaw(u"row:2"_s);
    // Makes sure the edit below hits something: a replacement that matches nothing would leave a
    // readable row and the test would show nothing about damage.
    ASSERT_TRUE(withoutPayload.contains(u"\"encrypted_payload\""_s));
    withoutPayload.replace(u"\"encrypted_payload\""_s, u"\"encrypted_payloae\""_s);
    writeRaw(u"row:2"_s, withoutPayload);
    QString otherId = *readRaw(u"row:3"_s);
    ASSERT_TRUE(otherId.startsWith(u"{\"id\":3,"_s));
    // The first eight characters, up to the comma after the id, are swapped, so the text under
    // row:3 claims to be row 7. The reads below must still give 3.
    otherId.replace(0, 8, u"{\"id\":7,"_s);
    writeRaw(u"row:3"_s, otherId);
    for (const bool offThread : {false, true}) {
        SCOPED_TRACE(offThread);
        QCoro::Task<QList<EncryptedVaultRow>> reading =
            offThread ? store().getAllRowsOffThread() : store().getAllRows();
        const QList<EncryptedVaultRow> rows = runSync(std::move(reading));
        EXPECT_EQ(idsOf(rows), (QList<qint64>{1, 3}));
        EXPECT_EQ(store().lastDamagedRowIds(), QList<qint64>{2});
        EXPECT_EQ(runSync(store().scanDirtyRows()).damagedIds, QList<qint64>{2});
    }
    EXPECT_EQ(readRaw(u"row:2"_s), withoutPayload);
}

TEST_P(RowStoreTest, UnreadableRowsAndListsAreSkipped)
{
    runSync(store().putRows({row(1), row(2), row(3), row(4), row(5)}));
    // Four kinds of unreadable text follow: a version given as text, blanks, an array in place of
    // an object, and broken JSON.
    writeRaw(u"row:2"_s, uR"({"id":2,"sync_version":"3"})"_s);
    writeRaw(u"row:3"_s, u"   "_s);
    writeRaw(u"row:4"_s, u"[1]"_s);
    writeRaw(u"row:5"_s, u"{not json"_s);
    // Id 1 is listed as 1 and again as 1.9, which is cut to 1, so row 1 is returned twice: a read
    // follows the list and does not drop repeats. Id 6 has no row and is passed over.
    writeRaw(u"_row_ids"_s, uR"([1,2,3,4,5,6,"7",null,1.9])"_s);
    EXPECT_EQ(idsOf(runSync(store().getAllRows())), (QList<qint64>{1, 1}));
    for (const qint64 id : {2, 3, 4, 5, 6})
        EXPECT_FALSE(runSync(store().getRow(id)).has_value()) << id;

    writeRaw(u"_row_ids"_s, u""_s);
    EXPECT_TRUE(runSync(store().getAllRows()).isEmpty());
    // A list that does not parse is rebuilt from the row keys instead.
    for (const QString &list : {u"{}"_s, u"oops"_s, u"42"_s}) {
        // The rebuild goes by keys, but rows 2 to 5 still have unreadable texts, so row 1 alone
        // comes back, and now just once.
        writeRaw(u"_row_ids"_s, list);
        EXPECT_EQ(idsOf(runSync(store().getAllRows())), (QList<qint64>{1})) << list.toStdString();
    }
    // A row's key is read directly, listed or not.
    EXPECT_TRUE(runSync(store().getRow(1)).has_value());
}

TEST_P(RowStoreTest, ADamagedRowReadAloneIsReportedAndReadsAsNone)
{
    runSync(store().putRows({row(1), row(2), row(3)}));
    writeRaw(u"row:2"_s, uR"({"id":2,"encrypted_payload":"sealed-secret-bytes","sync_version":"x"})"_s);
    writeRaw(u"row:3"_s, u"  "_s);
    // Collects what the three lookups below report. Row 2 alone may add a line, which names the id
    // and shows nothing of the payload.
    storage_test::DebugLog log;
    EXPECT_FALSE(runSync(store().getRow(2)).has_value());
    EXPECT_FALSE(runSync(store().getRow(3)).has_value()); // blank: an empty slot, not damage
    EXPECT_FALSE(runSync(store().getRow(9)).has_value()); // absent: nothing to say
    ASSERT_EQ(log.lines().size(), 1) << log.joined().toStdString();
    EXPECT_TRUE(log.lines().first().contains(u"2"_s));
    EXPECT_FALSE(log.joined().contains(u"sealed-secret-bytes"_s));
    EXPECT_TRUE(runSync(store().getRow(1)).has_value());
}

TEST_P(RowStoreTest, ACursorThatIsNotANumberIsReportedAndReadsAsZero)
{
    {
        // No cursor at all is no damage.
        storage_test::DebugLog log;
        EXPECT_EQ(runSync(store().readSyncCursor()), 0);
        EXPECT_TRUE(log.lines().isEmpty()) << log.joined().toStdString();
    }
    runSync(store().saveSyncCursor(77));
    EXPECT_EQ(runSync(store().readSyncCursor()), 77);
    // Digits inside a text are no number either: both values read as 0 and add one log line each,
    // and the stored value is kept out of that line.
    for (const QString &damaged : {u"1700000000000"_s, u"soon"_s}) {
        writeRaw(u"_sync_cursor"_s, damaged); // a text, not a number
        storage_test::DebugLog log;
        EXPECT_EQ(runSync(store().readSyncCursor()), 0) << damaged.toStdString();
        ASSERT_EQ(log.lines().size(), 1) << log.joined().toStdString();
        EXPECT_FALSE(log.joined().contains(damaged));
    }
    runSync(store().saveSyncCursor(5));
    EXPECT_EQ(runSync(store().readSyncCursor()), 5);
}

TEST_P(RowStoreTest, ADamagedIdListIsRebuiltFromTheRowKeysAndKeptByTheNextWrite)
{
    // Broken JSON, JSON of another kind and a list wrapped in a string: none of them is an array,
    // so each one triggers the rebuild.
    for (const QString &damaged : {u"oops"_s, u"{}"_s, u"42"_s, u"[1,"_s, u"\"[1,2]\""_s}) {
        runSync(store().clearAllRows());
        runSync(store().putRows({row(30), row(1, true, VaultPendingOp::update), row(2)}));
        writeRaw(u"_row_ids"_s, damaged);
        // The counter keeps growing over the loop, so it is compared with its value before this
        // round's reads.
        const int rebuildsBefore = store().idListRebuilds();
        storage_test::DebugLog log;
        // Every row stays in sight (in id order: the insertion order is lost).
        EXPECT_EQ(idsOf(runSync(store().getAllRows())), (QList<qint64>{1, 2, 30})) << damaged.toStdString();
        EXPECT_EQ(idsOf(runSync(store().getDirtyRows())), (QList<qint64>{1})) << damaged.toStdString();
        EXPECT_GT(store().idListRebuilds(), rebuildsBefore);
        EXPECT_TRUE(log.joined().contains(u"已按行键重建 (3 行)"_s)) << log.joined().toStdString();
        EXPECT_FALSE(log.joined().contains(u"iv:mac:ct"_s));

        // The next write stores the whole list, not a list of one.
        runSync(store().putRow(row(4)));
        EXPECT_EQ(readRaw(u"_row_ids"_s), u"[1,2,30,4]"_s) << damaged.toStdString();
        // Damaged again before each write, since the put before repaired the list. Row 2 exists,
        // so nothing is appended, and the rebuild sorts by id, which moves 4 ahead of 30. The
        // delete then takes 4 out of a freshly rebuilt list.
        writeRaw(u"_row_ids"_s, damaged);
        runSync(store().putRow(row(2, true)));
        EXPECT_EQ(readRaw(u"_row_ids"_s), u"[1,2,4,30]"_s) << damaged.toStdString();
        writeRaw(u"_row_ids"_s, damaged);
        runSync(store().deleteRow(4));
        EXPECT_EQ(readRaw(u"_row_ids"_s), u"[1,2,30]"_s) << damaged.toStdString();
    }
}

TEST_P(RowStoreTest, ADamagedRowIsReportedToThePush)
{
    runSync(store().putRows(
        {row(1, true, VaultPendingOp::update), row(2, true, VaultPendingOp::create), row(3), row(4, true)}));
    // Row 2 still says that it is dirty, but the text in its version field makes the whole row
    // unreadable, so it is reported as damaged instead of being returned with the dirty rows.
    writeRaw(MmkvVaultRowStore::rowKey(2), uR"({"id":2,"dirty":true,"sync_version":"x"})"_s);
    writeRaw(MmkvVaultRowStore::rowKey(3), u"{not json"_s);

    storage_test::DebugLog log;
    const DirtyRowScan scan = runSync(store().scanDirtyRows());
    EXPECT_EQ(idsOf(scan.rows), (QList<qint64>{1, 4}));
    // Whether an unreadable row waits for a push is unknown: both are named.
    EXPECT_EQ(scan.damagedIds, (QList<qint64>{2, 3}));
    EXPECT_TRUE(log.joined().contains(u"加密行无法读取，已跳过 (id: 2, 3)"_s)) << log.joined().toStdString();
    // The plain call gives the same rows but has no place for the damaged ids; a caller that must
    // know about them needs the scan.
    EXPECT_EQ(idsOf(runSync(store().getDirtyRows())), (QList<qint64>{1, 4}));
}

TEST_P(RowStoreTest, DeleteRowRemovesStrayRowTexts)
{
    runSync(store().putRows({row(1), row(2)}));
    // Plants a row text that the id list does not know. A lookup finds it by its key, so a delete
    // must remove that key even though the list has no such id and stays unchanged.
    writeRaw(MmkvVaultRowStore::rowKey(9), QString::fromStdString(row(9).toJson().dump()));
    ASSERT_TRUE(runSync(store().getRow(9)).has_value());

    runSync(store().deleteRow(9));
    EXPECT_FALSE(readRaw(u"row:9"_s).has_value());
    EXPECT_EQ(readRaw(u"_row_ids"_s), u"[1,2]"_s);

    runSync(store().deleteRow(1));
    EXPECT_FALSE(readRaw(u"row:1"_s).has_value());
    EXPECT_EQ(idsOf(runSync(store().getAllRows())), (QList<qint64>{2}));
}

TEST_P(RowStoreTest, ClearAllRowsRemovesListedAndUnlistedRowsAndTheCursor)
{
    EXPECT_EQ(runSync(store().readSyncCursor()), 0);
    runSync(store().putRows({row(1), row(2)}));
    runSync(store().saveSyncCursor(77));
    // Left by a write that never reached the list, e.g. by an older version.
    writeRaw(MmkvVaultRowStore::rowKey(1'000'000'000'042), QString::fromStdString(row(42).toJson().dump()));
    // Neighbouring settings keys are not the store's to clear.
    AppStorage::instance().setStringSync(u"app_locale"_s, u"en"_s);

    runSync(store().clearAllRows());
    // The list is written as an empty array, not removed. The row planted above was never listed,
    // so a clear that went by the list alone would have missed it.
    EXPECT_EQ(readRaw(u"_row_ids"_s), u"[]"_s);
    EXPECT_EQ(runSync(store().readSyncCursor()), 0);
    for (const qint64 id : {qint64(1), qint64(2), qint64(1'000'000'000'042)})
        EXPECT_FALSE(runSync(store().getRow(id)).has_value()) << id;
    EXPECT_TRUE(runSync(store().getAllRows()).isEmpty());
    EXPECT_EQ(AppStorage::instance().getStringSync(u"app_locale"_s), u"en"_s);
}

TEST_P(RowStoreTest, SyncCursorIsAnInteger)
{
    // The value needs more than 32 bits, so a narrower integer anywhere on the way would change
    // it.
    runSync(store().saveSyncCursor(1'717'171'717'171));
    EXPECT_EQ(runSync(store().readSyncCursor()), 1'717'171'717'171);
    runSync(store().saveSyncCursor(0));
    EXPECT_EQ(runSync(store().readSyncCursor()), 0);
    // A cursor stored as text by something else reads as absent.
    writeRaw(u"_sync_cursor"_s, u"5"_s);
    EXPECT_EQ(runSync(store().readSyncCursor()), 0);
}

// ---- Where the rows live ----

class RowStoreLocationTest : public RowStoreFixture
{
};

TEST_F(RowStoreLocationTest, OwnDatabaseBesideTheSettings)
{
    initialize();
    MmkvVaultRowStore store;
    runSync(store.putRow(row(8)));
    runSync(store.saveSyncCursor(3));

    const LmdbDatabase rows = rowDatabase();
    // The database holds the bare keys in LMDB's byte order, where an underscore comes before the
    // letter r. Nothing with the vrow: prefix may show up among the settings.
    EXPECT_EQ(rows.keysWithPrefix({}), (QList<QString>{u"_row_ids"_s, u"_sync_cursor"_s, u"row:8"_s}));
    EXPECT_FALSE(AppStorage::instance().getStringSync(u"vrow:_row_ids"_s).has_value());
    EXPECT_EQ(AppStorage::instance().keysWithPrefixSync(u"vrow:"_s), QStringList());
}

TEST_F(RowStoreLocationTest, FallbackKeysInTheJsonFileWhenLmdbIsUnusable)
{
    initialize(/*blockLmdb=*/true);
    ASSERT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::JsonFile);
    MmkvVaultRowStore store;
    runSync(store.putRow(row(8)));
    runSync(store.saveSyncCursor(3));

    const QByteArray file = storage_test::readFile(*AppStorage::jsonFilePath());
    const auto json = nlohmann::ordered_json::parse(file.toStdString());
    // The list and the row are JSON texts held as strings inside the JSON file, while the cursor
    // is a real number. The file's mode lets the owner alone read and write it.
    EXPECT_EQ(json["vrow:_row_ids"], "[8]");
    EXPECT_EQ(json["vrow:_sync_cursor"], 3);
    EXPECT_EQ(json["vrow:row:8"], row(8).toJson().dump());
    EXPECT_EQ(storage_test::modeOf(*AppStorage::jsonFilePath()), 0600);
}

TEST_F(RowStoreLocationTest, FollowsAppStorageWhenItsBackendChanges)
{
    initialize();
    MmkvVaultRowStore store;
    runSync(store.putRow(row(1)));

    // The same store object, now over a memory backend: the LMDB rows are
    // out of sight and the environment is let go.
    std::weak_ptr<LmdbEnvironment> environment = AppStorage::mmkvEnvironment();
    // The weak pointer watches the environment without keeping it alive. Once the store has been
    // read on the new backend, nothing may hold the environment any more.
    AppStorage::resetForTesting();
    EXPECT_TRUE(runSync(store.getAllRows()).isEmpty());
    EXPECT_TRUE(environment.expired());
    runSync(store.putRow(row(2)));
    EXPECT_EQ(AppStorage::instance().getStringSync(u"vrow:_row_ids"_s), u"[2]"_s);

    initialize();
    // Back on LMDB row 1 is there again, while row 2 stayed behind in the memory backend: rows are
    // not carried from one backend to the other.
    EXPECT_EQ(idsOf(runSync(store.getAllRows())), (QList<qint64>{1}));
}

// ---- One write per change ----

class RowStoreBatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<RecordingBackend>();
        // The pointer is taken before AppStorage gets ownership, and it holds until the next reset
        // replaces the backend.
        m_backend = backend.get();
        AppStorage::resetForTesting(std::move(backend));
    }
    void TearDown() override { AppStorage::resetForTesting(); }

    QStringList keysOf(const StorageBatch &batch) const
    {
        QStringList keys;
        for (const auto &change : batch.changes())
            keys.append(change.key);
        return keys;
    }

    RecordingBackend *m_backend = nullptr;
    // Built before SetUp installs the recording backend, so the store has to find its backend when
    // it is called, not when it is made.
    MmkvVaultRowStore m_store;
};

TEST_F(RowStoreBatchTest, ARowAndTheIdListChangeInOneWrite)
{
    runSync(m_store.putRow(row(1)));
    runSync(m_store.putRow(row(1, true)));
    runSync(m_store.putRows({row(2), row(3)}));
    runSync(m_store.putRows({row(2, true)}));
    runSync(m_store.deleteRow(2));
    runSync(m_store.clearAllRows());

    EXPECT_EQ(m_backend->singleWrites, 0);
    ASSERT_EQ(m_backend->batches.size(), 6);
    // One entry for each call above. A put writes the rows before the list, a delete the list
    // before the row. The clear names the listed rows 1 and 3 one by one, as 2 is gone by then,
    // and adds a removal by prefix for row texts the list does not know.
    const QList<QStringList> expected = {
        {u"vrow:row:1"_s, u"vrow:_row_ids"_s},
        {u"vrow:row:1"_s}, // already listed: the list is not rewritten
        {u"vrow:row:2"_s, u"vrow:row:3"_s, u"vrow:_row_ids"_s},
        {u"vrow:row:2"_s},
        {u"vrow:_row_ids"_s, u"vrow:row:2"_s},
        {u"vrow:row:1"_s, u"vrow:row:3"_s, u"vrow:row:"_s, u"vrow:_row_ids"_s, u"vrow:_sync_cursor"_s},
    };
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(keysOf(m_backend->batches[i]), expected[i]) << i;
    EXPECT_EQ(m_backend->batches[5].changes()[2].kind, StorageBatch::Change::Kind::RemovePrefix);
}

TEST_F(RowStoreBatchTest, ACommitIsOneWriteOfPrefixedRowsAndPlainSettings)
{
    runSync(m_store.putRows({row(1), row(2)}));
    // Drops the batch of the preparing put, so that index 0 is the commit.
    m_backend->batches.clear();
    VaultStoreCommit commit;
    commit.putRows = {row(3, true, VaultPendingOp::create)};
    commit.deleteRowIds = {1};
    commit.syncCursor = 5;
    commit.setText(u"vault_updated_at"_s, u"2026-05-01T08:00:00Z"_s);
    commit.setBool(u"has_pending_changes"_s, true);
    runSync(m_store.commit(commit));

    // The flag goes with the rows: a crash never leaves the rows without it.
    EXPECT_EQ(m_backend->singleWrites, 0);
    ASSERT_EQ(m_backend->batches.size(), 1);
    EXPECT_EQ(keysOf(m_backend->batches[0]),
              (QStringList{u"vrow:row:3"_s, u"vrow:row:1"_s, u"vrow:_row_ids"_s, u"vrow:_sync_cursor"_s,
                           u"vault_updated_at"_s, u"has_pending_changes"_s}));
    EXPECT_EQ(idsOf(runSync(m_store.getAllRows())), (QList<qint64>{2, 3}));
    EXPECT_EQ(AppStorage::instance().getBoolSync(u"has_pending_changes"_s), true);
}

TEST_F(RowStoreBatchTest, ACommitThatDoesNotReachTheStoreThrows)
{
    auto backend = std::make_unique<storage_test::FaultyBackend>();
    // Kept to switch the failure on after the first put, which has to succeed so that there is an
    // earlier state to compare with.
    storage_test::FaultyBackend *faulty = backend.get();
    AppStorage::resetForTesting(std::move(backend));
    runSync(m_store.putRows({row(1)}));
    faulty->failWrites = true;
    VaultStoreCommit commit;
    commit.putRows = {row(2)};
    commit.setBool(u"has_pending_changes"_s, true);
    EXPECT_THROW(runSync(m_store.commit(commit)), StorageError);

    faulty->failWrites = false;
    // The failed commit must leave no part behind: neither row 2, nor its id in the list, nor the
    // flag.
    EXPECT_EQ(idsOf(runSync(m_store.getAllRows())), (QList<qint64>{1}));
    EXPECT_FALSE(AppStorage::instance().getBoolSync(u"has_pending_changes"_s).has_value());
}

TEST_F(RowStoreBatchTest, ClearRemovesListedRowsEvenWhenTheBackendCannotListKeys)
{
    // A backend with the base class's listing, which knows no keys.
    class Unlisted final : public StorageBackend
    {
    public:
        std::optional<QString> getString(const QString &key) const override { return m_values.getString(key); }
        void setString(const QString &key, const QString &value) override { m_values.setString(key, value); }
        std::optional<qint64> getInt(const QString &key) const override { return m_values.getInt(key); }
        void setInt(const QString &key, qint64 value) override { m_values.setInt(key, value); }
        std::optional<bool> getBool(const QString &key) const override { return m_values.getBool(key); }
        void setBool(const QString &key, bool value) override { m_values.setBool(key, value); }
        void remove(const QString &key) override { m_values.remove(key); }

    private:
        MemoryStorageBackend m_values;
    };
    // A removal by prefix finds no keys on this backend, so the rows can be cleared just through
    // the ids in the list. This is why a clear also removes the listed rows one by one.
    AppStorage::resetForTesting(std::make_unique<Unlisted>());
    runSync(m_store.putRows({row(1), row(2)}));
    runSync(m_store.clearAllRows());
    EXPECT_FALSE(AppStorage::instance().getStringSync(u"vrow:row:1"_s).has_value());
    EXPECT_FALSE(AppStorage::instance().getStringSync(u"vrow:row:2"_s).has_value());
    EXPECT_EQ(AppStorage::instance().getStringSync(u"vrow:_row_ids"_s), u"[]"_s);
}

} // namespace
