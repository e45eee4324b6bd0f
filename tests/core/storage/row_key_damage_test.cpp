// Damage to the key of a stored row, through the start of the app on a real
// store: every row that still reads is shown, what does not read is counted
// (the banner's count) and logged, a key out of order stops the start (the
// failure page), and records added afterwards stay.

#include "store_damage_support.h"

#include "core/services/storage/lmdb_copy_marks.h"
#include "core/services/storage/mmkv_storage_backend.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <functional>

using namespace store_damage;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRecords = 40;

QList<TotpRecord> numberedRecords(int from, int to)
{
    QList<TotpRecord> records;
    for (int i = from; i < to; ++i)
        records.append(record(issuerName(i)));
    return records;
}

QStringList numberedIssuers(int from, int to, const QList<int> &without = {})
{
    QStringList names;
    for (int i = from; i < to; ++i)
        if (!without.contains(i)) names.append(issuerName(i));
    return names;
}

// Moves the row stored under `from` to the key `to` (as stored, UTF-8),
// with `value` instead of its own when given, in one write: the store stays
// well-formed, only the key (and the value) say something else.
void moveRow(const QByteArray &from, const QByteArray &to, const std::optional<QByteArray> &value = std::nullopt)
{
    const LmdbDatabase rows = StoreFolder::rowDatabase();
    const std::optional<QByteArray> stored = rows.get(QString::fromUtf8(from));
    ASSERT_TRUE(stored.has_value()) << from.constData();
    LmdbWriteBatch batch;
    batch.removeRaw(rows, from);
    batch.putRaw(rows, to, value ? *value : *stored);
    rows.environment()->commit(batch);
}

struct KeyDamage
{
    const char *name;
    // Which record's key (its number) is damaged, and how.
    int victim;
    std::function<void(qint64 id)> damage;
    // The records shown after it, by number, and how many the banner counts.
    QList<int> hidden;
    int counted;
};

QByteArray rowKey(qint64 id)
{
    return MmkvVaultRowStore::rowKey(id).toUtf8();
}

} // namespace

// A key that no longer has the row form, or names another id, in a store
// whose keys are still in order: the row is read under the id it holds; with
// its value damaged too it is counted and logged. Records added afterwards
// are shown at the next start, later starts keep the copy of the intact
// store, and a record named by its id comes back from it.
TEST(RowKeyDamageTest, EveryRowThatReadsIsShownAndWhatDoesNotIsCountedAndLogged)
{
    const QList<KeyDamage> cases{
        {"out of the row prefix",
         20,
         [](qint64 id) { moveRow(rowKey(id), QByteArray("rox:") + QByteArray::number(id)); },
         {},
         0},
        {"an id that does not parse", 20, [](qint64 id) { moveRow(rowKey(id), rowKey(id) + "x"); }, {}, 0},
        {"another id", kRecords - 1, [](qint64 id) { moveRow(rowKey(id), rowKey(id + 5)); }, {}, 0},
        {"the first key",
         0,
         [](qint64 id) { moveRow(rowKey(id), QByteArray("row:") + QByteArray::number(id) + "!"); },
         {},
         0},
        {"the key and the value",
         20,
         [](qint64 id) { moveRow(rowKey(id), rowKey(id) + "x", QByteArray("s{\"id\":")); },
         {20},
         1},
        {"the id list's key",
         20,
         [](qint64) { moveRow(MmkvVaultRowStore::kRowIdsKey.toUtf8(), QByteArray("_row_idz")); },
         {},
         0},
        {"the id list's key, and a row's key and value",
         20,
         [](qint64 id) {
             moveRow(MmkvVaultRowStore::kRowIdsKey.toUtf8(), QByteArray("_row_idz"));
             moveRow(rowKey(id), rowKey(id) + "x", QByteArray("s{\"id\":"));
         },
         {20},
         1},
    };
    for (const KeyDamage &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        ASSERT_TRUE(folder.isValid());
        SessionController &seeded = folder.start(numberedRecords(0, kRecords));
        ASSERT_EQ(seeded.records().size(), kRecords);
        const qint64 victim = idOf(seeded, issuerName(c.victim));
        ASSERT_NE(victim, 0);
        ASSERT_TRUE(folder.openStore().ok); // keeps a copy of the intact store
        const QString intactCopy = AppStorage::storeCopies().value(0).path;
        ASSERT_FALSE(intactCopy.isEmpty());
        c.damage(victim);

        WarningLog log;
        SessionController &damaged = folder.start();
        EXPECT_EQ(joined(issuers(damaged)), joined(numberedIssuers(0, kRecords, c.hidden)));
        EXPECT_EQ(damaged.damagedRecordCount(), c.counted);
        // Said in the log, by id where the id list still names it.
        if (c.counted > 0) {
            EXPECT_FALSE(log.joined().isEmpty());
            if (!QByteArray(c.name).contains("list")) {
                EXPECT_TRUE(log.joined().contains(QString::number(victim))) << log.joined().toStdString();
            }
        }
        // The copy that holds the record stays: marked as the way back when
        // its id is known, else no copy goes at all.
        if (c.counted > 0) {
            const bool named = !QByteArray(c.name).contains("list");
            ASSERT_EVENTUALLY_WITHIN(!damaged.isSearchingKeptCopies(), 20000);
            const LmdbStoreCopies copies(folder.root());
            if (named) {
                EXPECT_TRUE(damaged.canRestoreDamagedRecords());
            } else {
                EXPECT_TRUE(LmdbCopyMarks::isSearchPending(copies));
            }
        }
        // A record added now is there at the next start, beside the others.
        runSync(damaged.saveRecord(record(issuerName(kRecords))));
        SessionController &next = folder.start();
        EXPECT_EQ(joined(issuers(next)), joined(numberedIssuers(0, kRecords + 1, c.hidden)));
        EXPECT_EQ(next.damagedRecordCount(), c.counted);
        if (c.counted == 0) continue;

        // Later starts, each adding a record and keeping a copy of its own,
        // never prune the copy of the intact store while anything is damaged.
        for (int later = 1; later <= 2; ++later) {
            SessionController &used = folder.start();
            ASSERT_EVENTUALLY_WITHIN(!used.isSearchingKeptCopies(), 20000);
            runSync(used.saveRecord(record(issuerName(kRecords + later))));
        }
        SessionController &last = folder.start();
        ASSERT_EVENTUALLY_WITHIN(!last.isSearchingKeptCopies(), 20000);
        EXPECT_EQ(joined(issuers(last)), joined(numberedIssuers(0, kRecords + 3, c.hidden)));
        EXPECT_EQ(last.damagedRecordCount(), c.counted);
        EXPECT_TRUE(QFile::exists(intactCopy)) << intactCopy.toStdString();
        if (QByteArray(c.name).contains("list")) continue;
        // Named by its id, the record comes back from it beside every record
        // added since.
        ASSERT_TRUE(last.canRestoreDamagedRecords());
        ASSERT_TRUE(last.restoreDamagedRecords());
        clearQuitRequest();
        SessionController &restored = folder.start();
        EXPECT_EQ(joined(issuers(restored)), joined(numberedIssuers(0, kRecords + 3)));
        EXPECT_EQ(restored.damagedRecordCount(), 0);
    }
}

// A changed byte that puts a key out of order hides every row after it from a
// walk in key order (and a look-up may miss them): the store's check finds it
// and the start stops on the failure page with the kept copies, instead of
// showing some of the records.
TEST(RowKeyDamageTest, AKeyOutOfOrderStopsTheStartWithTheDamage)
{
    StoreFolder folder;
    ASSERT_TRUE(folder.isValid());
    SessionController &seeded = folder.start(numberedRecords(0, kRecords));
    const qint64 victim = idOf(seeded, issuerName(10));
    ASSERT_NE(victim, 0);
    ASSERT_TRUE(folder.openStore().ok); // keeps a copy of the intact store
    folder.close();
    // "row:…" to "sow:…": it sorts after every other key now, where it stands.
    QByteArray damagedKey = rowKey(victim);
    damagedKey[0] = 's';
    ASSERT_GE(replaceBytes(folder.dataFile(), rowKey(victim), damagedKey), 1);

    const AppStorage::Opening &opening = folder.openStore();
    EXPECT_FALSE(opening.ok);
    EXPECT_EQ(opening.cause, AppStorage::Opening::Cause::Damaged);
    EXPECT_TRUE(opening.copiesAvailable);
}

// The same damage met with the disk full (it filled up while the program
// ran): the rebuilt id list cannot be stored, and the vault still shows every
// row that reads and counts the other; once there is room the count holds.
TEST(RowKeyDamageTest, OnAFullDiskEveryRowThatReadsIsStillShownAndTheRestCounted)
{
    StoreFolder folder;
    ASSERT_TRUE(folder.isValid());
    SmallDisk disk(folder.path());
    if (!disk.isMounted()) GTEST_SKIP() << "a small file system cannot be mounted here: " << disk.error();
    SessionController &seeded = folder.start(numberedRecords(0, kRecords));
    const qint64 victim = idOf(seeded, issuerName(20));
    ASSERT_NE(victim, 0);
    ASSERT_TRUE(folder.openStore().ok); // keeps a copy of the intact store
    moveRow(MmkvVaultRowStore::kRowIdsKey.toUtf8(), QByteArray("_row_idz"));
    moveRow(rowKey(victim), rowKey(victim) + "x", QByteArray("s{\"id\":"));
    // The disk fills up once the store is open, before the vault is read; with
    // the data file compacted, no free page inside it takes a write either.
    ASSERT_TRUE(folder.openStore().ok);
    AppStorage::mmkvEnvironment()->compact();
    ASSERT_TRUE(disk.fill());
    folder.session = std::make_unique<DemoSession>(DemoSession::Options{});
    SessionController &full = folder.session->controller();
    EXPECT_EQ(joined(issuers(full)), joined(numberedIssuers(0, kRecords, {20})));
    EXPECT_EQ(full.damagedRecordCount(), 1);

    folder.close();
    ASSERT_TRUE(disk.free());
    SessionController &roomy = folder.start();
    EXPECT_EQ(joined(issuers(roomy)), joined(numberedIssuers(0, kRecords, {20})));
    EXPECT_EQ(roomy.damagedRecordCount(), 1);
}

// A changed byte in the id list: a row's id there names no row, or another
// listed row. The row it no longer names still reads and is shown under its
// own id, and a record added afterwards takes an id of its own instead of
// going over it.
TEST(RowKeyDamageTest, ARowTheIdListNoLongerNamesIsShownAndNeverWrittenOver)
{
    const struct
    {
        const char *name;
        qint64 offset; // from the victim's id to the one listed instead
        int counted;
    } cases[] = {
        {"an id with no row", 20'000'000, 1},
        {"the next row's id", 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        ASSERT_TRUE(folder.isValid());
        SessionController &seeded = folder.start(numberedRecords(0, kRecords));
        const qint64 victim = idOf(seeded, issuerName(14));
        ASSERT_NE(victim, 0);
        ASSERT_NE(idOf(seeded, issuerName(15)), 0);
        ASSERT_TRUE(folder.openStore().ok); // keeps a copy of the intact store
        {
            const LmdbDatabase rows = StoreFolder::rowDatabase();
            const QByteArray key = MmkvVaultRowStore::kRowIdsKey.toUtf8();
            QByteArray list = rows.get(QString::fromUtf8(key)).value_or(QByteArray());
            const QByteArray from = QByteArray::number(victim);
            ASSERT_EQ(list.count(from), 1);
            list.replace(from, QByteArray::number(victim + c.offset));
            LmdbWriteBatch batch;
            batch.putRaw(rows, key, list);
            rows.environment()->commit(batch);
        }

        SessionController &damaged = folder.start();
        EXPECT_EQ(joined(issuers(damaged)), joined(numberedIssuers(0, kRecords)));
        EXPECT_EQ(damaged.damagedRecordCount(), c.counted);
        runSync(damaged.saveRecord(record(issuerName(kRecords))));
        SessionController &next = folder.start();
        EXPECT_EQ(joined(issuers(next)), joined(numberedIssuers(0, kRecords + 1)));
    }
}
