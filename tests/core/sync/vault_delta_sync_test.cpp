// Applying one answer of the changes endpoint to a real vault: versions,
// counts, locked vaults and the result text.

#include "sync_test_support.h"

#include <QTimeZone>

using namespace synctest;

namespace {

// Answers are built by hand and handed straight to applyChangesResult, so the versions, times and
// deleted ids are exactly those written in the test.
class VaultDeltaSyncTest : public VaultFixture
{
protected:
    // A version of 0 makes a record that carries no version of its own.
    static TotpRecord server(qint64 id, const QString &name, qint64 version, const QDateTime &updated)
    {
        return draft(name).copyWith({.id = id, .syncVersion = version, .updatedAt = PreciseDateTime(updated)});
    }

    VaultDeltaApplyResult apply(QList<TotpRecord> records, QList<qint64> deleted, qint64 latest, bool encrypted = false,
                                bool full = false)
    {
        return runSync(coordinator->applyChangesResult(VaultChangesResult(full, records, deleted, latest), encrypted));
    }

    // A fixed UTC time, so that "older" and "newer" depend neither on the clock nor on the
    // machine's time zone.
    const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
};

TEST_F(VaultDeltaSyncTest, CountsAddedAndUpdatedByTimeAndStoresVersions)
{
    VaultDeltaApplyResult first = apply({server(1, u"a"_s, 10, t0), server(2, u"b"_s, 0, t0)}, {}, 20);
    EXPECT_EQ(first.addedCount, 2);
    EXPECT_EQ(first.updatedCount, 0);
    EXPECT_FALSE(first.locked);
    EXPECT_EQ(row(1)->syncVersion(), 10);
    EXPECT_EQ(row(2)->syncVersion(), 20); // no version of its own: the answer's
    EXPECT_EQ(row(2)->baseSyncVersion(), 20);
    EXPECT_EQ(cursor(), 20);
    EXPECT_EQ(lastStamp(), 20);

    struct Case
    {
        const char *name;
        QDateTime updated;
        int updatedCount;
    };
    // The version rises in all three cases, so the count of updates can follow nothing but the
    // record's time.
    const std::vector<Case> cases = {
        {"same time", t0, 0},
        {"older", t0.addSecs(-60), 0},
        {"newer", t0.addSecs(60), 1},
    };
    // The cases share one vault and answer with versions 21, 22 and 23, past the stored 20. The
    // last time, t0 + 60 s, is later than both times sent before it.
    qint64 latest = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++latest;
        const VaultDeltaApplyResult result = apply({server(1, u"a"_s, latest, c.updated)}, {}, latest);
        EXPECT_EQ(result.addedCount, 0);
        EXPECT_EQ(result.updatedCount, c.updatedCount);
    }
    // Later answers named record 1 alone; record 2 stays, as an answer that is not full says
    // nothing about the records it leaves out.
    EXPECT_EQ(syncedIds(), (QList<qint64>{1, 2}));
}

TEST_F(VaultDeltaSyncTest, AnEncryptedAnswerWithoutAKeyIsStoredAndLocked)
{
    const VaultDeltaApplyResult result =
        apply({server(5, u"a"_s, 30, t0).copyWith({.encryptedPayload = u"v2:sealed"_s})}, {}, 30, true);
    EXPECT_TRUE(result.locked);
    // The row is stored, yet it counts neither as added nor as updated while it cannot be opened.
    EXPECT_EQ(result.addedCount + result.updatedCount, 0);
    ASSERT_TRUE(row(5));
    EXPECT_EQ(row(5)->encryptionMode(), VaultRowEncryptionMode::master);
    EXPECT_EQ(cursor(), 30); // kept for the next unlock
}

TEST_F(VaultDeltaSyncTest, AMasterRowTheKeyCannotOpenLocksWithoutMovingTheCursor)
{
    unlockMasterKey();
    apply({server(1, u"a"_s, 10, t0)}, {}, 10, false);
    const VaultDeltaApplyResult result = apply({server(2, u"b"_s, 0, t0)}, {}, 40, true); // no payload at all
    EXPECT_TRUE(result.locked);
    // The cursor stays at 10 rather than 40, so the next request for changes starts before this
    // answer again.
    EXPECT_EQ(cursor(), 10);
    // Record 1 from the first answer leaves memory too: locking clears the whole list.
    EXPECT_TRUE(coordinator->decryptedRecords().isEmpty());
}

TEST_F(VaultDeltaSyncTest, ResultText)
{
    EXPECT_EQ(VaultSyncCoordinator::formatDeltaMessage(3, false), u"Updated 3 credentials"_s);
    // No text at all when nothing changed and the second argument is false; with true, the same
    // zero gets a message.
    EXPECT_EQ(VaultSyncCoordinator::formatDeltaMessage(0, false), std::nullopt);
    EXPECT_EQ(VaultSyncCoordinator::formatDeltaMessage(0, true), u"Already up to date, no sync needed"_s);
    AppLocaleState::setOverrideLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(VaultSyncCoordinator::formatDeltaMessage(3, true), u"已同步更新 3 条凭据"_s);
}

} // namespace
