// A vault password reset on one device while another is offline, over the
// HTTPS fake: three devices of one end-to-end encrypted account, each with its
// own data folder (each start is a new process). The offline device's edits,
// sealed under the key the vault used before the reset, reach every device
// once it is unlocked with the new password; they never count as damaged and
// never wait for ever.

#include "support/editor_copy.h"
#include "support/vault_reset_fixture.h"

#include "core/models/record_sync_mark.h"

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
    // Sealed there: three records, none of them twice. The reset gave "ann" a
    // newer version on the service than B's edit was based on, but sealing
    // anew is no edit: B's edit goes over it without a conflict copy.
    EXPECT_EQ(fake.records(account).size(), 3u);
    EXPECT_TRUE(b.archivedRecords().isEmpty());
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

// A reset found while this device's vault is locked: B, offline, edits a
// record, adds one and locks its vault; C resets the password with the
// recovery key; B comes back online locked, syncs, and is unlocked with the
// new password. With the previous key bound to the device (a keyring), B
// seals its changes anew and sends them. Without a keyring (the vault locked
// at every start) they wait for the previous password, counted apart from
// damage, across a restart too, and that password sends them. Either way
// A and C receive them. Two resets in a row ask for the password B last
// knew, not the one between.
struct LockedResetCase
{
    const char *name;
    bool keyring;
    bool restartBeforePreviousPassword;
    int resets = 1;
};

void PrintTo(const LockedResetCase &c, std::ostream *out)
{
    *out << c.name;
}

class SessionLockedResetTest : public SessionVaultResetTest, public ::testing::WithParamInterface<LockedResetCase>
{
protected:
    // Started as the devices start here: without a keyring the vault is
    // locked at every start and the password of the day opens it.
    CountingSession &startUnlocked(int index, bool online, const QString &password)
    {
        CountingSession &device = startDevice(index, online);
        if (device.isVaultLocked()) {
            EXPECT_TRUE(runSync(device.unlockVaultWithPassword(password))) << "device " << index;
            waitIdle(device);
        }
        return device;
    }

    // The story above, told for the case `c`.
    void changesSealedUnderThePreviousKeyReachEveryDevice(const LockedResetCase &c)
    {
        // A host without a keyring binds no key to the device.
        if (!c.keyring) host.host().answer(u"getDeviceKeyStorage"_s, QVariant(u"file"_s));

        CountingSession &a = startDevice(0, true);
        runSync(a.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
        runSync(a.saveRecord(draft(u"bob"_s, u"EEEEFFFFGGGGHHHH"_s)));
        const QString recoveryKey = runSync(a.enableVaultEncryption(kOldPassword));
        waitIdle(a);
        for (int device : {1, 2}) {
            SCOPED_TRACE(device);
            CountingSession &other = startUnlocked(device, true, kOldPassword);
            ASSERT_EQ(sortedNames(other.records()), (QStringList{u"ann"_s, u"bob"_s}));
        }

        // B, offline, edits "ann", adds "cid" and locks its vault.
        CountingSession &offline = startUnlocked(1, false, kOldPassword);
        ASSERT_FALSE(offline.isVaultLocked());
        ASSERT_TRUE(byName(offline.records(), u"ann"_s));
        runSync(offline.saveRecord(editorCopy(*byName(offline.records(), u"ann"_s), {.notes = u"edited offline"_s})));
        runSync(offline.saveRecord(draft(u"cid"_s, u"IIIIJJJJKKKKLLLL"_s)));
        ASSERT_EQ(offline.pendingSyncCount(), 2);
        offline.lockVault();

        // C resets the password with the recovery key (twice, in some cases).
        CountingSession &c2 = startUnlocked(2, true, kOldPassword);
        const QString newest = c.resets == 1 ? kNewPassword : u"newest password 3"_s;
        runSync(c2.resetVaultPasswordWithRecoveryKey(kNewPassword, recoveryKey));
        waitIdle(c2);
        if (c.resets == 2) {
            runSync(c2.resetVaultPasswordWithRecoveryKey(newest, recoveryKey));
            waitIdle(c2);
        }

        // B comes back online, locked: its start-up sync and a manual one find
        // the service sealed under a key it does not hold.
        CountingSession &locked = startDevice(1, true);
        EXPECT_TRUE(locked.isVaultLocked());
        runSync(locked.refreshRecords());
        waitIdle(locked);
        ASSERT_TRUE(locked.syncMessage());
        EXPECT_EQ(*locked.syncMessage(), u"2 local changes wait for the vault to be unlocked"_s);
        EXPECT_EQ(locked.pendingSyncCount(), 2);
        EXPECT_EQ(locked.damagedRecordCount(), 0);

        ASSERT_TRUE(runSync(locked.unlockVaultWithPassword(newest)));
        waitIdle(locked);
        EXPECT_EQ(locked.damagedRecordCount(), 0);
        CountingSession *b = &locked;
        if (!c.keyring) {
            // Sealed under a key no longer kept anywhere: they wait for the
            // previous password, which the new one is not.
            EXPECT_EQ(b->previousPasswordRecordCount(), 2);
            EXPECT_EQ(b->pendingSyncCount(), 2);
            EXPECT_EQ(fake.records(account).size(), 2u);
            if (c.restartBeforePreviousPassword) {
                b = &startDevice(1, true);
                ASSERT_TRUE(runSync(b->unlockVaultWithPassword(newest)));
                waitIdle(*b);
                EXPECT_EQ(b->previousPasswordRecordCount(), 2);
                EXPECT_EQ(b->damagedRecordCount(), 0);
            }
            EXPECT_FALSE(runSync(b->openRowsWithPreviousPassword(newest)));
            // Nor is the password between two resets.
            if (c.resets == 2) {
                EXPECT_FALSE(runSync(b->openRowsWithPreviousPassword(kNewPassword)));
            }
            EXPECT_EQ(b->previousPasswordRecordCount(), 2);
            EXPECT_TRUE(runSync(b->openRowsWithPreviousPassword(kOldPassword)));
            waitIdle(*b);
        }
        EXPECT_EQ(b->previousPasswordRecordCount(), 0);
        EXPECT_EQ(b->damagedRecordCount(), 0);
        EXPECT_EQ(b->pendingSyncCount(), 0);
        EXPECT_EQ(sortedNames(b->records()), (QStringList{u"ann"_s, u"bob"_s, u"cid"_s}));
        ASSERT_TRUE(byName(b->records(), u"ann"_s));
        EXPECT_EQ(byName(b->records(), u"ann"_s)->notes(), u"edited offline"_s);
        EXPECT_TRUE(b->archivedRecords().isEmpty());
        EXPECT_EQ(fake.records(account).size(), 3u);

        for (int device : {0, 2}) {
            SCOPED_TRACE(device);
            CountingSession &other = startUnlocked(device, true, newest);
            syncNow(other);
            EXPECT_EQ(sortedNames(other.records()), (QStringList{u"ann"_s, u"bob"_s, u"cid"_s}));
            ASSERT_TRUE(byName(other.records(), u"ann"_s));
            EXPECT_EQ(byName(other.records(), u"ann"_s)->notes(), u"edited offline"_s);
            EXPECT_EQ(other.damagedRecordCount(), 0);
        }
    }
};

TEST_P(SessionLockedResetTest, ChangesSealedUnderThePreviousKeyReachEveryDevice)
{
    changesSealedUnderThePreviousKeyReachEveryDevice(GetParam());
}

// Two resets in a row while B is locked.
class SessionRepeatedLockedResetTest : public SessionLockedResetTest
{
};

TEST_P(SessionRepeatedLockedResetTest, ChangesSealedUnderTheKeyTwoResetsAgoReachEveryDevice)
{
    changesSealedUnderThePreviousKeyReachEveryDevice(GetParam());
}

INSTANTIATE_TEST_SUITE_P(KeyStores, SessionRepeatedLockedResetTest,
                         ::testing::Values(LockedResetCase{"Keyring", true, false, 2},
                                           LockedResetCase{"NoKeyring", false, false, 2}),
                         [](const ::testing::TestParamInfo<LockedResetCase> &param) -> std::string {
                             return param.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(KeyStores, SessionLockedResetTest,
                         ::testing::Values(LockedResetCase{"Keyring", true, false},
                                           LockedResetCase{"NoKeyring", false, false},
                                           LockedResetCase{"NoKeyringRestartBeforeThePreviousPassword", false, true}),
                         [](const ::testing::TestParamInfo<LockedResetCase> &param) -> std::string {
                             return param.param.name;
                         });

// Encryption turned off on another device while this one's vault is locked
// with changes sealed under the master key: the vault is plain now, and its
// changes wait for the master password it had (there is no unlock any more),
// with the key kept in a keyring or without one; then they go out as plain
// records and reach every device.
TEST_P(SessionLockedResetTest, EncryptionTurnedOffElsewhereKeepsTheLockedChanges)
{
    const LockedResetCase c = GetParam();
    if (!c.keyring) host.host().answer(u"getDeviceKeyStorage"_s, QVariant(u"file"_s));
    CountingSession &a = startDevice(0, true);
    runSync(a.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    runSync(a.saveRecord(draft(u"bob"_s, u"EEEEFFFFGGGGHHHH"_s)));
    runSync(a.enableVaultEncryption(kOldPassword));
    waitIdle(a);
    startUnlocked(1, true, kOldPassword);

    CountingSession &offline = startUnlocked(1, false, kOldPassword);
    ASSERT_TRUE(byName(offline.records(), u"ann"_s));
    runSync(offline.saveRecord(editorCopy(*byName(offline.records(), u"ann"_s), {.notes = u"edited offline"_s})));
    runSync(offline.saveRecord(draft(u"cid"_s, u"IIIIJJJJKKKKLLLL"_s)));
    ASSERT_EQ(offline.pendingSyncCount(), 2);
    offline.lockVault();

    CountingSession &off = startUnlocked(0, true, kOldPassword);
    runSync(off.disableVaultEncryption(false, kOldPassword));
    waitIdle(off);

    CountingSession *b = &startDevice(1, true);
    runSync(b->refreshRecords());
    waitIdle(*b);
    EXPECT_FALSE(b->vaultEncrypted());
    EXPECT_FALSE(b->isVaultLocked());
    EXPECT_EQ(b->damagedRecordCount(), 0);
    if (!c.keyring) {
        EXPECT_EQ(b->previousPasswordRecordCount(), 2);
        EXPECT_EQ(b->pendingSyncCount(), 2);
        if (c.restartBeforePreviousPassword) {
            b = &startDevice(1, true);
            EXPECT_EQ(b->previousPasswordRecordCount(), 2);
            EXPECT_EQ(b->damagedRecordCount(), 0);
        }
        EXPECT_FALSE(runSync(b->openRowsWithPreviousPassword(kNewPassword)));
        EXPECT_TRUE(runSync(b->openRowsWithPreviousPassword(kOldPassword)));
        waitIdle(*b);
    }
    EXPECT_EQ(b->previousPasswordRecordCount(), 0);
    EXPECT_EQ(b->damagedRecordCount(), 0);
    EXPECT_EQ(b->pendingSyncCount(), 0);
    EXPECT_EQ(sortedNames(b->records()), (QStringList{u"ann"_s, u"bob"_s, u"cid"_s}));
    ASSERT_TRUE(byName(b->records(), u"ann"_s));
    EXPECT_EQ(byName(b->records(), u"ann"_s)->notes(), u"edited offline"_s);

    CountingSession &again = startDevice(0, true);
    syncNow(again);
    EXPECT_EQ(sortedNames(again.records()), (QStringList{u"ann"_s, u"bob"_s, u"cid"_s}));
    ASSERT_TRUE(byName(again.records(), u"ann"_s));
    EXPECT_EQ(byName(again.records(), u"ann"_s)->notes(), u"edited offline"_s);
}

// Signed out while changes made offline still wait (the service could not be
// reached), then signed in again after the password was reset elsewhere:
// the sign-out forgets the vault's key and parameters, but not what opens
// those changes; the new password unlocks the vault and they are sent, at
// once with a keyring, after the previous password without one.
TEST_P(SessionLockedResetTest, ASignOutWithChangesWaitingKeepsWhatOpensThem)
{
    const LockedResetCase c = GetParam();
    if (!c.keyring) host.host().answer(u"getDeviceKeyStorage"_s, QVariant(u"file"_s));
    CountingSession &a = startDevice(0, true);
    runSync(a.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    const QString recoveryKey = runSync(a.enableVaultEncryption(kOldPassword));
    waitIdle(a);
    startUnlocked(1, true, kOldPassword);
    startUnlocked(2, true, kOldPassword);

    CountingSession &offline = startUnlocked(1, false, kOldPassword);
    runSync(offline.saveRecord(draft(u"cid"_s, u"IIIIJJJJKKKKLLLL"_s)));
    ASSERT_EQ(offline.pendingSyncCount(), 1);
    // Offline, the sign-out does not reach the service either (the other
    // devices' sessions share this test's token).
    fake.scriptFault("/api/auth/logout", FakeFault::drop().always());
    runSync(offline.logout());
    waitIdle(offline);
    ASSERT_FALSE(offline.user());
    // The other devices keep their own sessions (this test's client is shared).
    runSync(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));

    CountingSession &c2 = startUnlocked(2, true, kOldPassword);
    runSync(c2.resetVaultPasswordWithRecoveryKey(kNewPassword, recoveryKey));
    waitIdle(c2);

    CountingSession &signedOut = startDevice(1, true);
    ASSERT_FALSE(signedOut.user());
    runSync(signedOut.login(u"alice"_s, u"pass"_s));
    waitIdle(signedOut);
    ASSERT_TRUE(signedOut.user());
    CountingSession *b = &signedOut;
    if (b->isVaultLocked()) {
        ASSERT_TRUE(runSync(b->unlockVaultWithPassword(kNewPassword)));
        waitIdle(*b);
    }
    EXPECT_EQ(b->damagedRecordCount(), 0);
    if (!c.keyring) {
        EXPECT_EQ(b->previousPasswordRecordCount(), 1);
        if (c.restartBeforePreviousPassword) {
            b = &startDevice(1, true);
            ASSERT_TRUE(runSync(b->unlockVaultWithPassword(kNewPassword)));
            waitIdle(*b);
            EXPECT_EQ(b->previousPasswordRecordCount(), 1);
        }
        EXPECT_TRUE(runSync(b->openRowsWithPreviousPassword(kOldPassword)));
        waitIdle(*b);
    }
    EXPECT_EQ(b->previousPasswordRecordCount(), 0);
    EXPECT_EQ(b->damagedRecordCount(), 0);
    EXPECT_EQ(b->pendingSyncCount(), 0);
    EXPECT_EQ(sortedNames(b->records()), (QStringList{u"ann"_s, u"cid"_s}));
    EXPECT_EQ(fake.records(account).size(), 2u);
}

// A sync that locks the vault because the service's records no longer open
// with its key says why (never "already up to date"), with the changes that
// wait, whether it was the start's sync or one asked for by hand.
struct LockingSyncCase
{
    const char *name;
    bool manual;
    bool changeWaits;
    QString expected;
};

void PrintTo(const LockingSyncCase &c, std::ostream *out)
{
    *out << c.name;
}

class SessionLockingSyncTest : public SessionVaultResetTest, public ::testing::WithParamInterface<LockingSyncCase>
{
};

TEST_P(SessionLockingSyncTest, ASyncThatLocksTheVaultForAResetElsewhereSaysWhy)
{
    const LockingSyncCase c = GetParam();
    CountingSession &a = startDevice(0, true);
    runSync(a.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    const QString recoveryKey = runSync(a.enableVaultEncryption(kOldPassword));
    waitIdle(a);
    for (int device : {1, 2}) {
        CountingSession &other = startDevice(device, true);
        ASSERT_TRUE(runSync(other.unlockVaultWithPassword(kOldPassword)));
        waitIdle(other);
    }
    CountingSession &c2 = startDevice(2, true);
    runSync(c2.resetVaultPasswordWithRecoveryKey(kNewPassword, recoveryKey));
    waitIdle(c2);

    CountingSession *b = nullptr;
    if (c.changeWaits) {
        // Made offline, before B hears of the reset.
        b = &startDevice(1, false);
        ASSERT_FALSE(b->isVaultLocked());
        runSync(b->saveRecord(draft(u"dee"_s, u"IIIIJJJJKKKKLLLL"_s)));
    }
    if (!c.manual) {
        b = &startDevice(1, true);
    } else {
        if (!b) b = &startDevice(1, false);
        ASSERT_FALSE(b->isVaultLocked());
        fake.clearFaults();
        blockEventStream();
        b->clearSyncMessage();
        runSync(b->refreshRecords());
        waitIdle(*b);
    }
    EXPECT_TRUE(b->isVaultLocked());
    ASSERT_TRUE(b->syncMessage());
    EXPECT_EQ(b->syncMessage()->toStdString(), c.expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SessionLockingSyncTest,
    ::testing::Values(
        LockingSyncCase{"StartNothingWaits", false, false,
                        u"The vault was locked: its master password was changed on another device. Unlock it with "
                        u"the new password"_s},
        LockingSyncCase{"StartAChangeWaits", false, true,
                        u"The vault was locked: its master password was changed on another device. 1 local changes "
                        u"wait for it to be unlocked with the new password"_s},
        LockingSyncCase{"ManualNothingWaits", true, false,
                        u"The vault was locked: its master password was changed on another device. Unlock it with "
                        u"the new password"_s},
        LockingSyncCase{"ManualAChangeWaits", true, true,
                        u"The vault was locked: its master password was changed on another device. 1 local changes "
                        u"wait for it to be unlocked with the new password"_s}),
    [](const ::testing::TestParamInfo<LockingSyncCase> &param) -> std::string { return param.param.name; });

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

// A reset seals anew what the vault holds now: an edit another device made
// since this one last pulled, and this device's own change that still waits,
// are part of it; neither is overwritten by the older copy in memory nor
// dropped with the rows sealed under the old key.
TEST_F(SessionVaultResetTest, AResetKeepsAnEditNotPulledYetAndAChangeThatWaits)
{
    CountingSession &a = startDevice(0, true);
    runSync(a.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    runSync(a.saveRecord(draft(u"bob"_s, u"EEEEFFFFGGGGHHHH"_s)));
    const QString recoveryKey = runSync(a.enableVaultEncryption(kOldPassword));
    waitIdle(a);

    CountingSession &c = startDevice(2, true);
    ASSERT_TRUE(runSync(c.unlockVaultWithPassword(kOldPassword)));
    waitIdle(c);
    // Another device edits "ann"; C's event stream is down, so C has not
    // heard of it.
    ASSERT_TRUE(byName(c.records(), u"ann"_s));
    const TotpRecord ann = *byName(c.records(), u"ann"_s);
    const auto mark = RecordSyncMarks::of(ann);
    ASSERT_TRUE(mark);
    wall = wall.addSecs(60);
    const auto theirs = keys.encryptRecord(
        RecordSyncMarks::with(ann.copyWith({.notes = u"edited elsewhere"_s}),
                              RecordSyncMark{mark->origin, wall.toMSecsSinceEpoch(), u"another-installation"_s}));
    ASSERT_TRUE(theirs);
    fake.updateRecord(account, ann.id(), theirs->toCreatePayload());
    // C's own new record does not get through yet.
    fake.scriptFault("/api/totp", FakeFault::error(503, "off").always().onlyFor("POST"));
    wall = wall.addSecs(1);
    runSync(c.saveRecord(draft(u"cid"_s, u"IIIIJJJJKKKKLLLL"_s)));
    waitIdle(c);
    ASSERT_EQ(c.pendingSyncCount(), 1);
    fake.clearFaults();
    blockEventStream();

    runSync(c.resetVaultPasswordWithRecoveryKey(kNewPassword, recoveryKey));
    waitIdle(c);
    EXPECT_EQ(c.pendingSyncCount(), 0);
    EXPECT_EQ(c.damagedRecordCount(), 0);
    EXPECT_EQ(sortedNames(c.records()), (QStringList{u"ann"_s, u"bob"_s, u"cid"_s}));
    ASSERT_TRUE(byName(c.records(), u"ann"_s));
    EXPECT_EQ(byName(c.records(), u"ann"_s)->notes(), u"edited elsewhere"_s);

    // The service holds the same, sealed under the new key.
    QList<TotpRecord> sealed;
    for (const Json &record : fake.records(account))
        sealed.append(TotpRecord::fromJson(record));
    const auto opened = keys.decryptRecords(sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(sortedNames(*opened), (QStringList{u"ann"_s, u"bob"_s, u"cid"_s}));
    ASSERT_TRUE(byName(*opened, u"ann"_s));
    EXPECT_EQ(byName(*opened, u"ann"_s)->notes(), u"edited elsewhere"_s);
}

// A device whose vault is shut (its password forgotten) still holds changes
// it could not send, sealed under the key the vault used before: a reset with
// the recovery key opens them with that key and sends them, never drops them.
TEST_F(SessionVaultResetTest, AResetOnAShutVaultKeepsTheChangesThatWait)
{
    CountingSession &a = startDevice(0, true);
    runSync(a.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    const QString recoveryKey = runSync(a.enableVaultEncryption(kOldPassword));
    waitIdle(a);
    CountingSession &c = startDevice(2, true);
    ASSERT_TRUE(runSync(c.unlockVaultWithPassword(kOldPassword)));
    waitIdle(c);

    CountingSession &offline = startDevice(2, false);
    ASSERT_FALSE(offline.isVaultLocked());
    ASSERT_TRUE(byName(offline.records(), u"ann"_s));
    runSync(offline.saveRecord(editorCopy(*byName(offline.records(), u"ann"_s), {.notes = u"edited offline"_s})));
    runSync(offline.saveRecord(draft(u"cid"_s, u"IIIIJJJJKKKKLLLL"_s)));
    ASSERT_EQ(offline.pendingSyncCount(), 2);
    offline.lockVault();

    CountingSession &shut = startDevice(2, true);
    ASSERT_TRUE(shut.isVaultLocked());
    runSync(shut.resetVaultPasswordWithRecoveryKey(kNewPassword, recoveryKey));
    waitIdle(shut);
    syncNow(shut);
    EXPECT_FALSE(shut.isVaultLocked());
    EXPECT_EQ(shut.pendingSyncCount(), 0);
    EXPECT_EQ(shut.damagedRecordCount(), 0);
    EXPECT_EQ(sortedNames(shut.records()), (QStringList{u"ann"_s, u"cid"_s}));
    ASSERT_TRUE(byName(shut.records(), u"ann"_s));
    EXPECT_EQ(byName(shut.records(), u"ann"_s)->notes(), u"edited offline"_s);
    EXPECT_TRUE(shut.archivedRecords().isEmpty());

    QList<TotpRecord> sealed;
    for (const Json &record : fake.records(account))
        sealed.append(TotpRecord::fromJson(record));
    const auto opened = keys.decryptRecords(sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(sortedNames(*opened), (QStringList{u"ann"_s, u"cid"_s}));
    ASSERT_TRUE(byName(*opened, u"ann"_s));
    EXPECT_EQ(byName(*opened, u"ann"_s)->notes(), u"edited offline"_s);
}

// Another device seals every record anew while this one is offline with an
// edit: each record gets a newer version on the service, with the content and
// the last edit it had. That is no edit: the offline edit goes over it when
// this device comes back, with no conflict copy beside it.
enum class SealedAnew { byPasswordReset, byEncryptionOff, byEncryptionOn };

class SessionSealedAnewTest : public SessionVaultResetTest, public ::testing::WithParamInterface<SealedAnew>
{
};

TEST_P(SessionSealedAnewTest, AnOfflineEditGoesOverTheNewSealsWithoutACopy)
{
    const SealedAnew how = GetParam();
    const bool encryptedBefore = how != SealedAnew::byEncryptionOn;
    CountingSession &first = startDevice(0, true);
    runSync(first.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    runSync(first.saveRecord(draft(u"bob"_s, u"EEEEFFFFGGGGHHHH"_s)));
    QString recoveryKey;
    if (encryptedBefore) recoveryKey = runSync(first.enableVaultEncryption(kOldPassword));
    waitIdle(first);
    CountingSession &joined = startDevice(1, true);
    if (joined.isVaultLocked()) {
        ASSERT_TRUE(runSync(joined.unlockVaultWithPassword(kOldPassword)));
    }
    waitIdle(joined);
    ASSERT_EQ(sortedNames(joined.records()), (QStringList{u"ann"_s, u"bob"_s}));

    // B, offline, edits "ann" in the editor.
    CountingSession &offline = startDevice(1, false);
    ASSERT_FALSE(offline.isVaultLocked());
    ASSERT_TRUE(byName(offline.records(), u"ann"_s));
    runSync(offline.saveRecord(editorCopy(*byName(offline.records(), u"ann"_s), {.notes = u"edited offline"_s})));
    ASSERT_EQ(offline.pendingSyncCount(), 1);

    // A seals every record anew.
    CountingSession &a = startDevice(0, true);
    switch (how) {
    case SealedAnew::byPasswordReset:
        runSync(a.resetVaultPasswordWithRecoveryKey(kNewPassword, recoveryKey));
        break;
    case SealedAnew::byEncryptionOff:
        runSync(a.disableVaultEncryption(false, kOldPassword));
        break;
    case SealedAnew::byEncryptionOn:
        runSync(a.enableVaultEncryption(kOldPassword));
        break;
    }
    waitIdle(a);
    ASSERT_EQ(fake.records(account).size(), 2u);
    const QString password = how == SealedAnew::byPasswordReset ? kNewPassword : kOldPassword;

    CountingSession &b = startDevice(1, true);
    waitIdle(b);
    if (b.isVaultLocked()) {
        ASSERT_TRUE(runSync(b.unlockVaultWithPassword(password)));
        waitIdle(b);
    }
    syncNow(b);
    EXPECT_EQ(b.pendingSyncCount(), 0);
    EXPECT_EQ(b.damagedRecordCount(), 0);
    ASSERT_TRUE(byName(b.records(), u"ann"_s));
    EXPECT_EQ(byName(b.records(), u"ann"_s)->notes(), u"edited offline"_s);
    EXPECT_TRUE(b.archivedRecords().isEmpty());
    EXPECT_EQ(fake.records(account).size(), 2u);

    CountingSession &again = startDevice(0, true);
    if (again.isVaultLocked()) {
        ASSERT_TRUE(runSync(again.unlockVaultWithPassword(password)));
    }
    syncNow(again);
    EXPECT_EQ(sortedNames(again.records()), (QStringList{u"ann"_s, u"bob"_s}));
    ASSERT_TRUE(byName(again.records(), u"ann"_s));
    EXPECT_EQ(byName(again.records(), u"ann"_s)->notes(), u"edited offline"_s);
    EXPECT_TRUE(again.archivedRecords().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionSealedAnewTest,
                         ::testing::Values(SealedAnew::byPasswordReset, SealedAnew::byEncryptionOff,
                                           SealedAnew::byEncryptionOn),
                         [](const ::testing::TestParamInfo<SealedAnew> &param) -> std::string {
                             switch (param.param) {
                             case SealedAnew::byPasswordReset:
                                 return "PasswordReset";
                             case SealedAnew::byEncryptionOff:
                                 return "EncryptionOff";
                             case SealedAnew::byEncryptionOn:
                                 break;
                             }
                             return "EncryptionOn";
                         });

} // namespace
