// The kept copies that hold a damaged row, through the start of the app on a
// real store: a copy counts as the way back to a row only when the row's
// sealed payload opens there, the copy that truly holds it outlives later
// starts, what can be restored is offered even when another damaged row is in
// no copy, and the restore says what it brought back and what stays damaged.

#include "store_damage_support.h"

#include "core/localization/store_restore_texts.h"
#include "core/services/storage/lmdb_copy_marks.h"
#include "core/services/storage/lmdb_store_copies.h"
#include "core/services/storage/mmkv_storage_backend.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <functional>

using namespace store_damage;
using namespace Qt::Literals::StringLiterals;

namespace {

// The stored text of the row `id` in the open store.
QString storedRowText(qint64 id)
{
    MmkvStorageBackend rows(StoreFolder::rowDatabase());
    return rows.readString(MmkvVaultRowStore::rowKey(id)).valueOrThrow().value_or(QString());
}

// One bit of one character of the row's sealed payload, `nth` characters in:
// the row still parses, its payload no longer opens.
QString withPayloadBitFlipped(QString text, int nth)
{
    const qsizetype at = text.indexOf(u"\"encrypted_payload\":\""_s) + 21 + nth;
    text[at] = QChar(text.at(at).unicode() ^ 0x01);
    return text;
}

void storeRowText(qint64 id, const QString &text)
{
    MmkvStorageBackend rows(StoreFolder::rowDatabase());
    StorageBatch batch;
    batch.setString(MmkvVaultRowStore::rowKey(id), text);
    ASSERT_TRUE(rows.commit(batch).ok());
}

// The session's search of the copies has ended (it marks the copies it
// found), whatever it found.
void waitForTheSearch(SessionController &controller)
{
    ASSERT_EVENTUALLY_WITHIN(!controller.isSearchingKeptCopies(), 20000);
}

} // namespace

// A row damaged twice (two starts apart), or damaged alike in the store and
// in the newest copy: a copy whose row parses but whose payload does not open
// is no way back. The copy that opens stays through later starts, and the
// restore brings the record back.
TEST(DamagedRowCopiesTest, OnlyACopyWhoseRowOpensIsTheWayBackAndItOutlivesLaterStarts)
{
    enum class Twice { twoStartsApart, liveAndNewestCopy };
    for (const Twice twice : {Twice::twoStartsApart, Twice::liveAndNewestCopy}) {
        SCOPED_TRACE(twice == Twice::twoStartsApart ? "two starts apart" : "the store and the newest copy");
        StoreFolder folder;
        ASSERT_TRUE(folder.isValid());
        SessionController &seeded = folder.start({record(u"A"_s), record(u"B"_s), record(u"C"_s)});
        const qint64 b = idOf(seeded, u"B"_s);
        ASSERT_NE(b, 0);
        folder.openStore(); // the copy that holds B intact
        const QString intact = storedRowText(b);

        storeRowText(b, withPayloadBitFlipped(intact, 9));
        waitForTheSearch(folder.start()); // keeps the damaged state, finds the intact copy
        if (twice == Twice::twoStartsApart) {
            storeRowText(b, withPayloadBitFlipped(intact, 17));
        } else {
            // The newest copy (the damaged state) damaged once more in the
            // same row: it differs from the store now, and still parses.
            const LmdbStoreCopies::Copy newest = AppStorage::storeCopies().first();
            folder.close();
            const QString damagedOnce = withPayloadBitFlipped(intact, 9);
            const qsizetype at = damagedOnce.indexOf(u"\"encrypted_payload\":\""_s) + 21;
            const QByteArray payload = damagedOnce.mid(at, 40).toUtf8();
            QByteArray twiceDamaged = payload;
            twiceDamaged[17] = char(twiceDamaged[17] ^ 0x01);
            ASSERT_EQ(replaceBytes(newest.path, payload, twiceDamaged), 1);
        }

        SessionController &damaged = folder.start();
        EXPECT_EQ(damaged.damagedRecordCount(), 1);
        waitForTheSearch(damaged);
        EXPECT_TRUE(damaged.canRestoreDamagedRecords());
        // Later starts, each keeping a copy of its own.
        for (const QString &issuer : {u"E"_s, u"F"_s, u"G"_s}) {
            runSync(folder.start().saveRecord(record(issuer)));
            waitForTheSearch(folder.session->controller());
        }

        SessionController &later = folder.start();
        waitForTheSearch(later);
        ASSERT_TRUE(later.canRestoreDamagedRecords());
        ASSERT_TRUE(later.restoreDamagedRecords());
        clearQuitRequest();
        // The program starts over on the store.
        SessionController &restored = folder.start();
        EXPECT_EQ(restored.damagedRecordCount(), 0);
        EXPECT_EQ(joined(issuers(restored)), joined({u"A"_s, u"B"_s, u"C"_s, u"E"_s, u"F"_s, u"G"_s}));
        EXPECT_EQ(restored.syncMessage().value_or(QString()).toStdString(),
                  StoreRestoreTexts::rowsRestored(false, 1, 0).toStdString());
    }
}

// Two damaged rows, one added after the newest copy: what a copy holds is
// offered and restored, and the restore says the other stays damaged.
TEST(DamagedRowCopiesTest, WhatCanBeRestoredIsOfferedAndTheRestSaidToStayDamaged)
{
    StoreFolder folder;
    ASSERT_TRUE(folder.isValid());
    SessionController &seeded = folder.start({record(u"A"_s), record(u"B"_s), record(u"C"_s)});
    const qint64 b = idOf(seeded, u"B"_s);
    folder.openStore(); // the copy that holds B
    // D is added, and both rows are damaged before any start keeps a copy
    // of D.
    SessionController &added = folder.start({record(u"D"_s)});
    const qint64 d = idOf(added, u"D"_s);
    ASSERT_NE(d, 0);
    storeRowText(b, withPayloadBitFlipped(storedRowText(b), 9));
    storeRowText(d, withPayloadBitFlipped(storedRowText(d), 9));

    SessionController &damaged = folder.start();
    EXPECT_EQ(damaged.damagedRecordCount(), 2);
    waitForTheSearch(damaged);
    ASSERT_TRUE(damaged.canRestoreDamagedRecords());
    EXPECT_EQ(damaged.restorableDamagedRecordCount(), 1);
    ASSERT_TRUE(damaged.restoreDamagedRecords());
    clearQuitRequest();

    SessionController &restored = folder.start();
    EXPECT_EQ(joined(issuers(restored)), joined({u"A"_s, u"B"_s, u"C"_s}));
    EXPECT_EQ(restored.damagedRecordCount(), 1);
    EXPECT_EQ(restored.syncMessage().value_or(QString()).toStdString(),
              StoreRestoreTexts::rowsRestored(false, 1, 1).toStdString());
}

// Two rows damaged one start apart: the older copy alone holds the first
// intact, the newer one the second. Each comes back from the copy that holds
// it, in one restore.
TEST(DamagedRowCopiesTest, RowsHeldIntactByDifferentCopiesComeBackTogether)
{
    StoreFolder folder;
    ASSERT_TRUE(folder.isValid());
    SessionController &seeded = folder.start({record(u"A"_s), record(u"B"_s), record(u"C"_s)});
    const qint64 b = idOf(seeded, u"B"_s);
    const qint64 c = idOf(seeded, u"C"_s);
    ASSERT_NE(b, 0);
    ASSERT_NE(c, 0);
    folder.openStore(); // the copy that holds B and C
    storeRowText(b, withPayloadBitFlipped(storedRowText(b), 9));
    waitForTheSearch(folder.start()); // the copy that holds C alone
    storeRowText(c, withPayloadBitFlipped(storedRowText(c), 9));

    SessionController &damaged = folder.start();
    EXPECT_EQ(damaged.damagedRecordCount(), 2);
    waitForTheSearch(damaged);
    EXPECT_EQ(damaged.restorableDamagedRecordCount(), 2);
    ASSERT_TRUE(damaged.restoreDamagedRecords());
    clearQuitRequest();

    SessionController &restored = folder.start();
    EXPECT_EQ(joined(issuers(restored)), joined({u"A"_s, u"B"_s, u"C"_s}));
    EXPECT_EQ(restored.damagedRecordCount(), 0);
    EXPECT_EQ(restored.syncMessage().value_or(QString()).toStdString(),
              StoreRestoreTexts::rowsRestored(false, 2, 0).toStdString());
}
