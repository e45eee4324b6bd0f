// The restore of a whole kept copy, for a store that cannot be opened: it
// never loses a record that reads now, keeps deletions made since the copy
// where the data file could be read to its end, says what it did at the next
// start, and never replaces a data file it cannot read at all.

#include "store_damage_support.h"

#include "core/localization/store_restore_texts.h"
#include "core/repositories/store_restore.h"
#include "core/services/storage/storage_keys.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <functional>

using namespace store_damage;
using namespace Qt::Literals::StringLiterals;

namespace {

QStringList numbered(int from, int to)
{
    QStringList names;
    for (int i = from; i < to; ++i)
        names.append(issuerName(i));
    return names;
}

struct WholeDamage
{
    const char *name;
    std::function<void(StoreFolder &, qint64 victim)> damage;
    // The records after the restore: what reads in the data file, else the copy's.
    QStringList expected;
    int keptSince;
};

} // namespace

// Forty records kept in a copy, then five added and twelve deleted; the data
// file is damaged so that the start stops. The restore puts the copy back and
// keeps what reads in the damaged file: the five stay, the twelve stay gone.
// A data file that reads not at all leaves the copy's state.
TEST(StoreRestoreTest, AWholeCopyRestoreNeverLosesARecordThatReadsNow)
{
    QStringList afterChanges = numbered(12, 45);
    const QList<WholeDamage> cases{
        {"a key out of order",
         [](StoreFolder &folder, qint64 victim) {
             QByteArray key = MmkvVaultRowStore::rowKey(victim).toUtf8();
             QByteArray damaged = key;
             damaged[0] = 's';
             ASSERT_GE(replaceBytes(folder.dataFile(), key, damaged), 1);
         },
         afterChanges, 5},
        {"the data file cut to nothing",
         [](StoreFolder &folder, qint64) { ASSERT_TRUE(QFile::resize(folder.dataFile(), 0)); }, numbered(0, 40), 0},
    };
    for (const WholeDamage &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        ASSERT_TRUE(folder.isValid());
        QList<TotpRecord> forty;
        for (int i = 0; i < 40; ++i)
            forty.append(record(issuerName(i)));
        folder.start(forty);
        ASSERT_TRUE(folder.openStore().ok); // the copy of the forty
        SessionController &changing = folder.start();
        for (int i = 40; i < 45; ++i)
            runSync(changing.saveRecord(record(issuerName(i))));
        for (int i = 0; i < 12; ++i)
            runSync(changing.deleteRecord(idOf(changing, issuerName(i))));
        const qint64 victim = idOf(changing, issuerName(30));
        ASSERT_EQ(changing.records().size(), 33);
        folder.close();
        c.damage(folder, victim);

        const AppStorage::Opening &failed = folder.openStore();
        ASSERT_FALSE(failed.ok);
        ASSERT_TRUE(failed.copiesAvailable);
        const StoreRestore::Outcome outcome = StoreRestore::restoreNewestGoodKeepingNewer(failed.storePath);
        ASSERT_TRUE(outcome.ok) << outcome.detail.toStdString();
        EXPECT_EQ(outcome.report.keptSince, c.keptSince);
        EXPECT_EQ(outcome.report.stillDamaged, 0);
        // The replaced data file stays aside.
        EXPECT_EQ(QDir(folder.root()).entryList({u"data.mdb.damaged-*"_s}).size(), 1);

        SessionController &restored = folder.start();
        EXPECT_EQ(joined(issuers(restored)), joined(c.expected));
        EXPECT_EQ(restored.damagedRecordCount(), 0);
        EXPECT_EQ(restored.syncMessage().value_or(QString()).toStdString(),
                  StoreRestoreTexts::storeRestored(false, c.keptSince, 0).toStdString());
        // Said once.
        EXPECT_FALSE(folder.start().syncMessage().has_value());
    }
}

// A data file that is there but cannot be read at all (a folder in its
// place) may hold everything: it is never replaced by an older copy.
TEST(StoreRestoreTest, ADataFileThatCannotBeReadIsNeverReplaced)
{
    StoreFolder folder;
    ASSERT_TRUE(folder.isValid());
    folder.start({record(u"A"_s)});
    ASSERT_TRUE(folder.openStore().ok); // a copy
    folder.close();
    ASSERT_TRUE(QFile::rename(folder.dataFile(), folder.dataFile() + u".moved"_s));
    ASSERT_TRUE(QDir().mkpath(folder.dataFile() + u"/inside"_s));

    const AppStorage::Opening &failed = folder.openStore();
    ASSERT_FALSE(failed.ok);
    ASSERT_TRUE(failed.copiesAvailable);
    const StoreRestore::Outcome outcome = StoreRestore::restoreNewestGoodKeepingNewer(failed.storePath);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, EISDIR);
    EXPECT_TRUE(QFileInfo(folder.dataFile() + u"/inside"_s).isDir());
}
