// SessionController over a real vault, the HTTPS fake, a scripted passkey
// host and injected clocks: the start-up sequence, the busy wrapper, the
// resume hook and the autofill road.

#include "core/session/session_test_support.h"

#include "core/services/migration/legacy_migration_service.h"

using namespace synctest;
using namespace sessiontest;

namespace {

// The tests here follow one pattern: prepare what a start reads (cached user, service state,
// queued host events or the old store), then create a session and start it. Preparation comes
// first because the start sequence consumes it. Results are read from the session, the recorded
// steps and the passkey host. Where storage matters, a restart and a fresh load show that the
// result did not live only in memory.
TEST_F(SessionControllerTest, OfflineBootstrapRunsItsStepsInOrderOnce)
{
    auto session = makeSession();
    int changes = 0;
    QObject::connect(session.get(), &SessionController::changed, [&] { ++changes; });
    // A QCoro task runs at once up to its first suspension, so the second call arrives while the
    // first is still held here. Waiting for the second one first shows that it does not return
    // before the start-up is done.
    QCoro::Task<> first = session->bootstrap();
    QCoro::Task<> second = session->bootstrap();
    runSync(std::move(second));
    EXPECT_TRUE(session->hasBootstrapped());
    runSync(std::move(first));
    // A call after completion must add nothing either: the exact lists below would show a repeated
    // step or host call.
    runSync(session->bootstrap());
    // The host exchange may still be running when bootstrap returns, so the lists are read only
    // after a snapshot has arrived and merging has ended.
    ASSERT_TRUE(FakeService::waitFor([&] { return !passkeyHost.state().snapshots.isEmpty() && !bridge.isMerging(); }));

    EXPECT_EQ(steps, (QStringList{u"migrate"_s, u"orientation"_s, u"rescue"_s, u"launch"_s}));
    EXPECT_EQ(hostMethods(), (QStringList{u"drainPendingEvents"_s, u"syncSnapshot"_s}));
    EXPECT_FALSE(session->isBootstrapping());
    EXPECT_TRUE(session->isOffline());
    // Being offline and having entered offline mode are separate states: with no user and no
    // stored rows, only the first holds.
    EXPECT_FALSE(session->hasEnteredOfflineMode());
    EXPECT_FALSE(session->isRealtimeActive());
    EXPECT_GE(changes, 1);
    EXPECT_EQ(session->syncs, 0);
}

TEST_F(SessionControllerTest, SignedInBootstrapLoadsTheVaultAndStartsRealtimeAndSync)
{
    // Saved before the session exists, so the start has to find this record in the vault.
    const TotpRecord kept = save(draft(u"kim"_s), true).record;
    cacheUser();
    auto session = makeSession();
    start(*session);
    EXPECT_EQ(idsOf(session->records()), QList<qint64>{kept.id()});
    EXPECT_TRUE(session->isRealtimeActive());
    EXPECT_EQ(session->syncs, 1);
    EXPECT_FALSE(session->isOffline());
    EXPECT_TRUE(session->hasEnteredOfflineMode());                                // local rows exist
    EXPECT_EQ(steps, (QStringList{u"migrate"_s, u"orientation"_s, u"launch"_s})); // no rescue with a user
    ASSERT_TRUE(session->user());
    EXPECT_EQ(session->user()->username(), u"alice"_s);
}

TEST_F(SessionControllerTest, AFirstStartRestoresTheRescueCopySilently)
{
    // The second record is a blank one. Only id 77 may come back, and it keeps its id.
    rescueRecords = QList<TotpRecord>{draft(u"lee"_s).copyWith({.id = 77}), TotpRecord()};
    auto session = makeSession();
    start(*session);
    EXPECT_EQ(idsOf(session->records()), QList<qint64>{77});
    restart();
    ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(false)));
    EXPECT_EQ(idsOf(coordinator->decryptedRecords()), QList<qint64>{77});
}

TEST_F(SessionControllerTest, ALockedVaultRefusesASaveOrAnImportAndTheBusyFlagClears)
{
    // The service agrees that the vault is encrypted: the start's sync
    // refreshes the user from it.
    FakeService::VaultSecurity security;
    security.encrypted = true;
    security.vaultSalt = kSaltBase64.toStdString();
    security.vaultAuthHash = kAuthHash.toStdString();
    fake.setVaultSecurity(account, security);
    cacheUser(true);
    auto session = makeSession();
    start(*session);
    EXPECT_TRUE(session->isVaultLocked());
    EXPECT_THROW(runSync(session->saveRecord(draft(u"mia"_s))), VaultLockedError);
    // The throw must also leave the busy wrapper, or the session would stay busy after a refused
    // save.
    EXPECT_FALSE(session->isBusy());
    ASSERT_TRUE(session->lastError());
    EXPECT_FALSE(session->lastError()->isEmpty());
    EXPECT_TRUE(runSync(rows->getAllRows()).isEmpty());
    // An import cannot see the records it would merge with or replace.
    for (const bool merge : {true, false}) {
        EXPECT_THROW(runSync(session->importBackupRecords({draft(u"ivy"_s)}, merge)), VaultLockedError);
        EXPECT_FALSE(session->isBusy());
    }
    EXPECT_TRUE(runSync(rows->getAllRows()).isEmpty());
}

TEST_F(SessionControllerTest, ResumeSyncsAtMostOncePerTenSeconds)
{
    cacheUser();
    auto session = makeSession();
    start(*session);
    // The start's own sync ends first: a resume during it is dropped.
    ASSERT_TRUE(FakeService::waitFor([&] { return !session->isSyncing(); }));
    // Counted from here, since the start has already synced.
    const int afterStart = session->syncs;
    runSync(session->syncOnResume());
    EXPECT_EQ(session->syncs, afterStart + 1);
    steadyMs += 5'000;
    runSync(session->syncOnResume());
    EXPECT_EQ(session->syncs, afterStart + 1);
    // 5,000 + 5,000 ms puts this exactly 10 s after the last sync, so the limit itself is allowed.
    // The refused resume at 5 s must not restart the window, or only 5 s would count here.
    steadyMs += 5'000;
    runSync(session->syncOnResume());
    EXPECT_EQ(session->syncs, afterStart + 2);
}

TEST_F(SessionControllerTest, AutofillEventsBecomeStoredRecordsAndTheSnapshotFollows)
{
    QVariantMap credential{{u"credentialId"_s, u"cred-9"_s},
                           {u"rpId"_s, u"shop.example"_s},
                           {u"userName"_s, u"nora"_s},
                           {u"privateKey"_s, u"k"_s}};
    passkeyHost.enqueue(QVariantMap{{u"eventId"_s, u"e1"_s}, {u"type"_s, u"created"_s}, {u"credential"_s, credential}});
    // This event names the credential of the one before it, so it can only take effect once the
    // created event has been applied.
    passkeyHost.enqueue(QVariantMap{{u"eventId"_s, u"e2"_s},
                                    {u"type"_s, u"used"_s},
                                    {u"credentialId"_s, u"cred-9"_s},
                                    {u"timestamp"_s, u"2026-05-01T08:00:00Z"_s}});
    auto session = makeSession();
    start(*session);
    ASSERT_TRUE(FakeService::waitFor([&] {
        return passkeyHost.state().queue.isEmpty() && !bridge.isMerging() && !passkeyHost.state().snapshots.isEmpty();
    }));
    ASSERT_EQ(session->records().size(), 1);
    // The time comes from the second event: it updated the stored passkey and added no record.
    EXPECT_EQ(session->records().first().passkeys().first().lastUsedAt(), u"2026-05-01T08:00:00Z"_s);
    EXPECT_TRUE(passkeyHost.state().queue.isEmpty());
    // The last snapshot is checked, as an earlier one may predate the merge.
    EXPECT_EQ(passkeyHost.state().snapshots.last().value(u"passkeys"_s).toList().size(), 1);

    restart();
    ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(false)));
    EXPECT_EQ(coordinator->decryptedRecords().size(), 1);
}

TEST_F(SessionControllerTest, PreviousGenerationAccountsLandInSealedRows)
{
    // The entry has no name field, only a username, which the record's name is expected to take.
    AppStorage::mmkvEnvironment()
        ->database(LegacyMigrationService::kLegacyStoreId)
        .put(u"@totp_entries"_s, LmdbValue::encodeString(uR"([{"username":"oscar.legacy","secret":"MFRGGZDF"}])"_s));
    auto session = makeSession();
    start(*session);
    ASSERT_EQ(session->records().size(), 1);
    EXPECT_EQ(session->records().first().name(), u"oscar.legacy"_s);
    EXPECT_TRUE(session->hasEnteredOfflineMode());
    // The migrated accounts must not be left in the cached records entry as well.
    EXPECT_FALSE(AppStorage::instance().getStringSync(StorageKeys::cachedRecords).has_value());

    // A second start finds the flag and migrates nothing again.
    session.reset();
    restart();
    auto again = makeSession();
    start(*again);
    // One record shows both that the first migration survived the restart and that no second copy
    // was added.
    EXPECT_EQ(again->records().size(), 1);
}

} // namespace
