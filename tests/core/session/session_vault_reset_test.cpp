// A vault password reset on one device while another is offline, over the
// HTTPS fake: three devices of one end-to-end encrypted account, each with its
// own data folder (each start is a new process). The offline device's edits,
// sealed under the key the vault used before the reset, reach every device
// once it is unlocked with the new password; they never count as damaged and
// never wait for ever.

#include "support/vault_reset_fixture.h"

using namespace sessiontest;

namespace {

const QString kOldPassword = u"correct horse 1"_s;
const QString kNewPassword = u"battery staple 2"_s;

class SessionVaultResetTest : public VaultResetFixture
{
};

TEST_F(SessionVaultResetTest, AResetWhileADeviceIsOfflineStrandsNoneOfItsEdits)
{
    // Device A makes the vault and turns end-to-end encryption on.
    CountingSession &a = startDevice(0, true);
    runSync(a.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    runSync(a.saveRecord(draft(u"bob"_s, u"EEEEFFFFGGGGHHHH"_s)));
    const QString recoveryKey = runSync(a.enableVaultEncryption(kOldPassword));
    waitIdle(a);

    // B and C sign in to it and unlock with the password of the day.
    for (int device : {1, 2}) {
        SCOPED_TRACE(device);
        CountingSession &other = startDevice(device, true);
        ASSERT_TRUE(other.isVaultLocked());
        ASSERT_TRUE(runSync(other.unlockVaultWithPassword(kOldPassword)));
        waitIdle(other);
        ASSERT_EQ(sortedNames(other.records()), (QStringList{u"ann"_s, u"bob"_s}));
    }

    // B goes offline. C, online, sets a new password with the recovery key.
    startDevice(1, false);
    CountingSession &c = startDevice(2, true);
    runSync(c.resetVaultPasswordWithRecoveryKey(kNewPassword, recoveryKey));
    waitIdle(c);

    // B, still offline (its device binding opens the vault it knows), edits
    // a record and adds one.
    CountingSession &offline = startDevice(1, false);
    ASSERT_FALSE(offline.isVaultLocked());
    ASSERT_TRUE(byName(offline.records(), u"ann"_s)) << sortedNames(offline.records()).join(u',').toStdString();
    const TotpRecord ann = *byName(offline.records(), u"ann"_s);
    runSync(offline.saveRecord(ann.copyWith({.notes = u"edited offline"_s})));
    runSync(offline.saveRecord(draft(u"cid"_s, u"IIIIJJJJKKKKLLLL"_s)));
    ASSERT_EQ(offline.pendingSyncCount(), 2);

    // Back online, B finds its key no longer fits; locked, it says that its
    // changes wait for the unlock, and counts nothing as damaged.
    CountingSession &b = startDevice(1, true);
    waitIdle(b);
    EXPECT_TRUE(b.isVaultLocked());
    EXPECT_EQ(b.damagedRecordCount(), 0);
    EXPECT_EQ(b.pendingSyncCount(), 2);
    runSync(b.refreshRecords());
    waitIdle(b);
    ASSERT_TRUE(b.syncMessage());
    EXPECT_EQ(*b.syncMessage(), u"2 local changes wait for the vault to be unlocked"_s);

    // Unlocked with the new password, B re-seals its own rows under the new
    // key and sends them.
    ASSERT_TRUE(runSync(b.unlockVaultWithPassword(kNewPassword)));
    waitIdle(b);
    EXPECT_FALSE(b.isVaultLocked());
    EXPECT_EQ(b.damagedRecordCount(), 0);
    EXPECT_EQ(b.pendingSyncCount(), 0);
    ASSERT_TRUE(byName(b.records(), u"ann"_s));
    EXPECT_EQ(byName(b.records(), u"ann"_s)->notes(), u"edited offline"_s);
    EXPECT_TRUE(byName(b.records(), u"cid"_s));
    // Sealed there: three records, none of them twice. The reset's re-sealing
    // gave "ann" a newer version on the service than B's edit was based on,
    // and the re-sealed copy is still weighed as an edit of its own: it stays
    // beside B's edit as an archived conflict copy (one record too many, no
    // edit lost). Mending it needs the version an edit was based on to
    // travel with the record.
    EXPECT_EQ(fake.records(account).size(), 4u);
    ASSERT_EQ(b.archivedRecords().size(), 1);
    EXPECT_FALSE(b.archivedRecords().first().notes().has_value());
    const QStringList namesOnB = sortedNames(b.records());

    // A and C, unlocked with the new password, see B's work.
    for (int device : {0, 2}) {
        SCOPED_TRACE(device);
        CountingSession &other = startDevice(device, true);
        if (other.isVaultLocked()) {
            ASSERT_TRUE(runSync(other.unlockVaultWithPassword(kNewPassword)));
        }
        syncNow(other);
        EXPECT_FALSE(other.isVaultLocked());
        ASSERT_TRUE(byName(other.records(), u"ann"_s));
        EXPECT_EQ(byName(other.records(), u"ann"_s)->notes(), u"edited offline"_s);
        EXPECT_TRUE(byName(other.records(), u"cid"_s));
        EXPECT_EQ(sortedNames(other.records()), namesOnB);
        EXPECT_EQ(other.damagedRecordCount(), 0);
    }

    // Nothing of B's waits after a restart either.
    CountingSession &again = startDevice(1, true);
    waitIdle(again);
    EXPECT_FALSE(again.isVaultLocked());
    EXPECT_EQ(again.pendingSyncCount(), 0);
    EXPECT_EQ(again.damagedRecordCount(), 0);
}

// The same story where this device can no longer open the previous key it
// kept (the keyring does not answer): its own changes are not damage, they wait
// for the previous master password, and that password sends them.
TEST_F(SessionVaultResetTest, WithoutThePreviousKeyThePreviousPasswordOpensTheChanges)
{
    CountingSession &a = startDevice(0, true);
    runSync(a.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    const QString recoveryKey = runSync(a.enableVaultEncryption(kOldPassword));
    waitIdle(a);
    CountingSession &c = startDevice(2, true);
    ASSERT_TRUE(runSync(c.unlockVaultWithPassword(kOldPassword)));
    waitIdle(c);
    CountingSession &before = startDevice(1, true);
    ASSERT_TRUE(runSync(before.unlockVaultWithPassword(kOldPassword)));
    waitIdle(before);

    CountingSession &reset = startDevice(2, true);
    runSync(reset.resetVaultPasswordWithRecoveryKey(kNewPassword, recoveryKey));
    waitIdle(reset);
    CountingSession &offline = startDevice(1, false);
    ASSERT_FALSE(offline.isVaultLocked());
    runSync(offline.saveRecord(draft(u"dee"_s, u"IIIIJJJJKKKKLLLL"_s)));
    ASSERT_EQ(offline.pendingSyncCount(), 1);
    CountingSession &locked = startDevice(1, true);
    waitIdle(locked);
    ASSERT_TRUE(locked.isVaultLocked());

    host.state().unwrap = WrappingHost::Mode::answersNull;
    CountingSession &b = startDevice(1, true);
    ASSERT_TRUE(runSync(b.unlockVaultWithPassword(kNewPassword)));
    waitIdle(b);
    EXPECT_EQ(b.previousPasswordRecordCount(), 1);
    EXPECT_EQ(b.damagedRecordCount(), 0);
    EXPECT_EQ(b.pendingSyncCount(), 1);
    EXPECT_EQ(fake.records(account).size(), 1u);

    EXPECT_FALSE(runSync(b.openRowsWithPreviousPassword(kNewPassword)));
    EXPECT_EQ(b.previousPasswordRecordCount(), 1);
    EXPECT_TRUE(runSync(b.openRowsWithPreviousPassword(kOldPassword)));
    waitIdle(b);
    EXPECT_EQ(b.previousPasswordRecordCount(), 0);
    EXPECT_EQ(b.pendingSyncCount(), 0);
    EXPECT_TRUE(byName(b.records(), u"dee"_s));
    EXPECT_EQ(fake.records(account).size(), 2u);
    host.state().unwrap = WrappingHost::Mode::works;
}

// A sync while changes wait for the previous master password says so: a
// retry would not send them, only that password does.
TEST_F(SessionVaultResetTest, ASyncSaysWhichChangesWaitForThePreviousPassword)
{
    CountingSession &b = changesWaitingForPreviousPassword(
        {{u"dee"_s, u"IIIIJJJJKKKKLLLL"_s}, {u"eve"_s, u"MMMMNNNNOOOOPPPP"_s}}, kOldPassword, kNewPassword);
    ASSERT_EQ(b.previousPasswordRecordCount(), 2);
    b.clearSyncMessage();
    runSync(b.refreshRecords());
    waitIdle(b);
    ASSERT_TRUE(b.syncMessage());
    EXPECT_EQ(b.syncMessage()->toStdString(), "2 local changes wait for the vault's previous master password");
    EXPECT_EQ(fake.records(account).size(), 1u);

    // They keep waiting, counted apart from damage, after a restart.
    CountingSession &again = startDevice(1, true);
    ASSERT_TRUE(runSync(again.unlockVaultWithPassword(kNewPassword)));
    waitIdle(again);
    EXPECT_EQ(again.previousPasswordRecordCount(), 2);
    EXPECT_EQ(again.damagedRecordCount(), 0);
    host.state().unwrap = WrappingHost::Mode::works;
}

} // namespace
