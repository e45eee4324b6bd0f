// VaultSyncCoordinator over a real LMDB vault and the HTTPS fake: row states
// through save, edit, delete and push, failures half way, the realtime fast
// path and loading a vault with damaged rows.

#include "sync_test_support.h"

#include "core/models/vault_record_items.h"

using namespace synctest;

namespace {

// Tests change the service through `fake` to play another device, and then look at memory, the
// stored rows and the cursor separately, because a step may change one of them without the others.
class VaultSyncCoordinatorTest : public VaultFixture
{
protected:
    // A record created online, and the service's stamp taken as the cursor
    // (as the next sync leaves it: the save itself does not move it).
    TotpRecord syncedRecord(const QString &name)
    {
        const VaultSaveOutcome outcome = save(draft(name), true);
        EXPECT_TRUE(outcome.synced);
        runSync(coordinator->storeServerStamp(fake.vaultStamp(account)));
        return outcome.record;
    }

    // Hands the event to the coordinator with a full sync that merely counts its calls. A test can
    // so tell an event applied alone (count unchanged) from one passed on to a full sync. The
    // lambda is a coroutine whose captures live in the closure, so `fullSync` is a local that
    // outlives the run.
    VaultSyncOutcome realtime(const UnifiedVaultChangedEvent &event, bool encrypted = false, int *fullSyncs = nullptr)
    {
        VaultSyncCoordinator::FullSync fullSync = [fullSyncs]() -> QCoro::Task<VaultSyncOutcome> {
            if (fullSyncs) ++*fullSyncs;
            co_return VaultSyncOutcome{false, true, false, std::nullopt, std::nullopt};
        };
        return runSync(coordinator->handleRealtimeVaultEvent(event, encrypted, false, {}, fullSync));
    }
};

TEST_F(VaultSyncCoordinatorTest, OfflineRecordsSurviveARestartAndNoFileHoldsThemInTheClear)
{
    const VaultSaveOutcome first = save(draft(u"carol.offline"_s), false);
    const VaultSaveOutcome second = save(draft(u"dave.offline"_s), false);
    EXPECT_FALSE(first.synced);
    EXPECT_TRUE(first.wentOffline);
    // Local ids start at 10^12, which keeps them apart from server ids; two saves in quick
    // succession must still get different ones.
    EXPECT_GE(first.record.id(), 1'000'000'000'000);
    EXPECT_NE(first.record.id(), second.record.id());
    EXPECT_EQ(coordinator->pendingSyncCount(), 2);
    EXPECT_TRUE(pendingFlag());

    // Memory is gone after this, so what the load returns comes from the stored rows, including
    // their waiting state.
    restart();
    ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(false)));
    const QList<TotpRecord> loaded = coordinator->decryptedRecords();
    EXPECT_EQ(idsOf(loaded), (QList<qint64>{first.record.id(), second.record.id()}));
    EXPECT_EQ(byName(loaded, u"dave.offline"_s)->secret(), kSecret);
    EXPECT_EQ(coordinator->pendingSyncCount(), 2);

    const QByteArray stored = allStoredBytes();
    // A search through no bytes would find nothing and pass, so the stored data must first be
    // there.
    ASSERT_FALSE(stored.isEmpty());
    for (const QByteArray &clear : {kSecret.toUtf8(), QByteArray("carol.offline"), QByteArray("pw-dave.offline")})
        EXPECT_FALSE(stored.contains(clear)) << clear.constData();
}

TEST_F(VaultSyncCoordinatorTest, RowStatesThroughSaveEditDeleteAndPush)
{
    // Offline create: a dirty create under a local id.
    const TotpRecord created = save(draft(u"erin"_s), false).record;
    auto stored = row(created.id());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->dirty());
    EXPECT_EQ(stored->pendingOp(), VaultPendingOp::create);

    // Push: the row moves to the server id, clean; only server ids are synced.
    EXPECT_TRUE(runSync(coordinator->pushDirtyRows(false)));
    EXPECT_FALSE(row(created.id()));
    // The push gave the record a new id, so it is looked up in memory again; the id in `created`
    // no longer names a row.
    const QList<TotpRecord> afterPush = coordinator->decryptedRecords();
    ASSERT_EQ(afterPush.size(), 1);
    const qint64 serverId = afterPush.first().id();
    EXPECT_TRUE(isServerRecordId(serverId));
    EXPECT_FALSE(row(serverId)->dirty());
    EXPECT_EQ(coordinator->pendingSyncCount(), 0);
    ASSERT_TRUE(fake.record(account, serverId));

    // Offline edit: a dirty update, pushed as a PUT under the server id.
    const TotpRecord edited = afterPush.first().copyWith({.notes = u"edited"_s, .updatedAt = QDateTime()});
    save(edited, false);
    // The row is known to the service by now, so the edit is an update; a create would make a
    // second record there.
    EXPECT_EQ(row(serverId)->pendingOp(), VaultPendingOp::update);
    EXPECT_TRUE(runSync(coordinator->pushDirtyRows(false)));
    EXPECT_FALSE(row(serverId)->dirty());
    EXPECT_EQ((*fake.record(account, serverId))["notes"], "edited");

    // Offline delete: the row goes, the id waits in the queue; the push sends it.
    const VaultDeleteOutcome removed = runSync(coordinator->deleteLocalAndPush(serverId, false, false));
    EXPECT_TRUE(removed.wentOffline);
    // Offline, the row is removed at once and the queue alone remembers the deletion. A DELETE
    // that was sent and failed leaves a tombstone row instead, as DeletesOnlineAnd404AndFailure
    // shows.
    EXPECT_FALSE(row(serverId));
    EXPECT_EQ(queuedDeletions(), QList<qint64>{serverId});
    EXPECT_TRUE(runSync(coordinator->pushDirtyRows(false)));
    EXPECT_TRUE(queuedDeletions().isEmpty());
    EXPECT_FALSE(fake.record(account, serverId));
}

TEST_F(VaultSyncCoordinatorTest, OnlineCreateSwapsRowsAndLeavesTheCursorWhereItWas)
{
    syncedRecord(u"erin"_s);
    const qint64 before = cursor();
    // Cursor and service agree at the start, so whatever the delta brings later was made after
    // this point.
    ASSERT_EQ(before, fake.vaultStamp(account));
    // Another device's change lands between: the reply's stamp lies past it,
    // so taking that stamp as the cursor would skip it for good.
    fake.addRecord(account, draft(u"theirs"_s).toCreatePayload());
    const VaultSaveOutcome outcome = save(draft(u"frank"_s), true);
    ASSERT_TRUE(outcome.synced);
    const TotpRecord kept = outcome.record;
    EXPECT_TRUE(isServerRecordId(kept.id()));
    EXPECT_TRUE(idsOf(coordinator->decryptedRecords()).contains(kept.id()));
    const auto stored = row(kept.id());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->dirty());
    EXPECT_EQ(cursor(), before);
    EXPECT_EQ(lastStamp(), before);
    // The new id joins the synced ids even though the cursor has not moved: the two are kept
    // independently.
    EXPECT_TRUE(syncedIds().contains(kept.id()));
    EXPECT_FALSE(pendingFlag());

    // The delta from the cursor brings the other device's record.
    const VaultChangesResult changes = runSync(remote->getChanges(cursor()));
    runSync(coordinator->applyChangesResult(changes, false));
    EXPECT_TRUE(byName(coordinator->decryptedRecords(), u"theirs"_s));
    // Applying the delta, unlike the save, moves the cursor up to the service's stamp.
    EXPECT_EQ(cursor(), fake.vaultStamp(account));
}

TEST_F(VaultSyncCoordinatorTest, FailedCreateStaysADirtyCreateOutsideTheSyncedIds)
{
    const TotpRecord onServer = syncedRecord(u"gina"_s);
    // The fault answers one POST; the save of "iris" further down goes through.
    fake.scriptFault("/api/totp", FakeFault::error(500, "boom").onlyFor("POST"));
    const VaultSaveOutcome failed = save(draft(u"hank"_s), true);
    EXPECT_FALSE(failed.synced);
    EXPECT_TRUE(failed.wentOffline);
    const auto stored = row(failed.record.id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pendingOp(), VaultPendingOp::create);

    // A later successful save rewrites the synced ids: still only server ids.
    syncedRecord(u"iris"_s);
    // The failed create is still in the vault under its local id at this point, and must not slip
    // in when the list is written.
    for (const qint64 id : syncedIds())
        EXPECT_TRUE(isServerRecordId(id)) << id;
    EXPECT_TRUE(syncedIds().contains(onServer.id()));
    // The later save does not push the waiting row along, nor does it change its state.
    EXPECT_EQ(row(failed.record.id())->pendingOp(), VaultPendingOp::create);
}

TEST_F(VaultSyncCoordinatorTest, AFailureHalfWayThroughAPushKeepsTheRestDirty)
{
    for (const QString &name : {u"a1"_s, u"a2"_s, u"a3"_s})
        save(draft(name), false);
    // Faults on a path are used up in order. The delay of 0 ms lets the first POST through as
    // usual, so that the error meets the second one.
    fake.scriptFault("/api/totp", FakeFault::delayed(std::chrono::milliseconds(0)).onlyFor("POST"));
    fake.scriptFault("/api/totp", FakeFault::error(500, "boom").onlyFor("POST"));
    // A server error ends the push with an exception. What was sent before it keeps its result:
    // one record is on the service, two rows wait.
    EXPECT_THROW(runSync(coordinator->pushDirtyRows(false)), ApiException);
    EXPECT_EQ(coordinator->pendingSyncCount(), 2);
    EXPECT_EQ(fake.records(account).size(), 1u);

    EXPECT_TRUE(runSync(coordinator->pushDirtyRows(false)));
    EXPECT_EQ(coordinator->pendingSyncCount(), 0);
    // Three records and not four: the row that went through before the error was already clean and
    // is not sent again.
    EXPECT_EQ(fake.records(account).size(), 3u);
    for (const TotpRecord &record : coordinator->decryptedRecords())
        EXPECT_TRUE(isServerRecordId(record.id()));
}

TEST_F(VaultSyncCoordinatorTest, ARecordTheServerRefusesDoesNotBlockTheOthers)
{
    const TotpRecord refused = save(draft(u"b1"_s), false).record;
    save(draft(u"b2"_s), false);
    // A 400 concerns this one record, so the push goes on to the next row and still returns true;
    // compare the 500 above, which ends it. The fault meets the first POST, which is the one for
    // b1.
    fake.scriptFault("/api/totp", FakeFault::error(400, "invalid").onlyFor("POST"));
    EXPECT_TRUE(runSync(coordinator->pushDirtyRows(false)));
    EXPECT_EQ(fake.records(account).size(), 1u);
    // The refused record stays a waiting create and is not dropped, so the user's data is kept.
    EXPECT_EQ(row(refused.id())->pendingOp(), VaultPendingOp::create);
    EXPECT_EQ(coordinator->pendingSyncCount(), 1);
}

TEST_F(VaultSyncCoordinatorTest, DeletesOnlineAnd404AndFailure)
{
    // What stands in the way of the DELETE, and what is left behind. `goneFirst` removes the
    // record on the service beforehand, which makes the DELETE answer 404; `tombstone` expects the
    // row to stay, marked as a pending deletion.
    struct Case
    {
        const char *name;
        std::optional<FakeFault> fault;
        bool goneFirst;
        bool synced;
        bool tombstone;
    };
    const Case cases[] = {
        {"accepted", std::nullopt, false, true, false},
        {"already gone (404)", std::nullopt, true, true, false},
        {"server error", FakeFault::error(500, "boom"), false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name is also the record's name, so that it can be looked up in memory after
        // the deletion.
        const TotpRecord record = syncedRecord(QString::fromLatin1(c.name));
        const std::string path = "/api/totp/" + std::to_string(record.id());
        if (c.fault) fake.scriptFault(path, FakeFault(*c.fault).onlyFor("DELETE"));
        if (c.goneFirst) fake.deleteRecord(account, record.id());
        // Requests add up over the cases, so the count is taken as a difference from here.
        const size_t deletesBefore = requestCount("DELETE", "/api/totp/");
        const VaultDeleteOutcome outcome = runSync(coordinator->deleteLocalAndPush(record.id(), true, false));
        EXPECT_EQ(outcome.synced, c.synced);
        EXPECT_EQ(outcome.wentOffline, !c.synced);
        // The record leaves memory in all three cases, also when the service failed: the deletion
        // is already done for the user.
        EXPECT_FALSE(byName(coordinator->decryptedRecords(), QString::fromLatin1(c.name)));
        const auto stored = row(record.id());
        EXPECT_EQ(stored.has_value(), c.tombstone);
        // Either a tombstone or a queued id, never both: one DELETE follows.
        EXPECT_TRUE(queuedDeletions().isEmpty());
        if (c.tombstone) {
            EXPECT_EQ(stored->pendingOp(), VaultPendingOp::delete_);
            EXPECT_TRUE(runSync(coordinator->pushDirtyRows(false)));
            EXPECT_FALSE(row(record.id()));
            // Two requests: the one that failed and the one from the push. A third would mean the
            // deletion had been noted twice.
            EXPECT_EQ(requestCount("DELETE", "/api/totp/") - deletesBefore, 2u);
        }
        EXPECT_FALSE(fake.record(account, record.id()));
    }
}

TEST_F(VaultSyncCoordinatorTest, AQueuedDeletionTheServerNoLongerHasIsDone)
{
    const TotpRecord record = syncedRecord(u"c1"_s);
    runSync(coordinator->deleteLocalAndPush(record.id(), false, false));
    fake.deleteRecord(account, record.id());
    // The push meets a 404 here and takes it as success; treated as a failure, the id would stay
    // in the queue and be sent again with each push.
    EXPECT_TRUE(runSync(coordinator->pushDirtyRows(false)));
    EXPECT_TRUE(queuedDeletions().isEmpty());
}

TEST_F(VaultSyncCoordinatorTest, RealtimeUpsertNeverReplacesAnUnpushedEdit)
{
    const TotpRecord record = syncedRecord(u"d1"_s);
    const qint64 before = cursor();

    // Another device changes the record; here it carries an unpushed edit.
    save(record.copyWith({.notes = u"mine"_s}), false);
    Json payload = record.toCreatePayload();
    payload["notes"] = "theirs";
    fake.updateRecord(account, record.id(), payload);
    // The event starts exactly at the cursor, so its stamps alone would let it be applied by
    // itself. The unpushed edit is what sends it to the full sync.
    const UnifiedVaultChangedEvent event(u"upsert"_s, record.id(), before, fake.vaultStamp(account), u"other"_s);
    int fullSyncs = 0;
    realtime(event, false, &fullSyncs);
    EXPECT_EQ(fullSyncs, 1);
    EXPECT_EQ(byName(coordinator->decryptedRecords(), u"d1"_s)->notes(), u"mine"_s);
    EXPECT_TRUE(row(record.id())->dirty());
    // The cursor must not pass a change that was not applied, or the next delta would leave it
    // out.
    EXPECT_EQ(cursor(), before);
}

TEST_F(VaultSyncCoordinatorTest, RealtimeEventsAppliedAloneOnlyWhenTheyFollowTheCursor)
{
    const TotpRecord record = syncedRecord(u"e1"_s);
    const qint64 before = cursor();
    Json payload = record.toCreatePayload();
    payload["notes"] = "theirs";
    fake.updateRecord(account, record.id(), payload);
    const qint64 after = fake.vaultStamp(account);

    int fullSyncs = 0;
    // The event ends at the cursor, so its change is already here: nothing is applied, and the
    // count checked after the next event shows that no full sync ran either.
    const VaultSyncOutcome old =
        realtime(UnifiedVaultChangedEvent(u"upsert"_s, record.id(), 0, before, {}), false, &fullSyncs);
    EXPECT_FALSE(old.changed);
    // Starts one before the cursor. The range reaches past the cursor, but it does not join on to
    // it exactly, so the event is not applied alone.
    realtime(UnifiedVaultChangedEvent(u"upsert"_s, record.id(), before - 1, after, {}), false, &fullSyncs);
    EXPECT_EQ(fullSyncs, 1); // a gap: full sync

    // The same change once more, now starting at the cursor: applied without another full sync,
    // and the cursor moves to the event's end.
    const VaultSyncOutcome applied =
        realtime(UnifiedVaultChangedEvent(u"upsert"_s, record.id(), before, after, {}), false, &fullSyncs);
    EXPECT_TRUE(applied.changed);
    EXPECT_EQ(fullSyncs, 1);
    EXPECT_EQ(byName(coordinator->decryptedRecords(), u"e1"_s)->notes(), u"theirs"_s);
    EXPECT_EQ(cursor(), after);
    EXPECT_EQ(lastStamp(), after);

    fake.deleteRecord(account, record.id());
    // Chained to the event before it: it starts at `after`, where the cursor now stands.
    const VaultSyncOutcome deleted = realtime(
        UnifiedVaultChangedEvent(u"delete"_s, record.id(), after, fake.vaultStamp(account), {}), false, &fullSyncs);
    EXPECT_TRUE(deleted.changed);
    EXPECT_TRUE(coordinator->decryptedRecords().isEmpty());
    EXPECT_TRUE(syncedIds().isEmpty());
}

TEST_F(VaultSyncCoordinatorTest, EncryptedUpsertWithoutPayloadIsNeverStored)
{
    unlockMasterKey();
    const TotpRecord kept = runSync(coordinator->saveLocalAndPush(draft(u"f1"_s), true, true)).record;
    ASSERT_TRUE(isServerRecordId(kept.id()));
    // The online save has not moved the cursor, and the event below starts from this value, so it
    // counts as the next one in line. The end, `before + 5`, is simply a later stamp.
    const qint64 before = cursor();
    // The server copy loses its payload (another client's fault).
    fake.scriptFault("/api/totp/" + std::to_string(kept.id()),
                     FakeFault::reply(200, R"({"success":true,"data":{"id":)" + std::to_string(kept.id()) +
                                               R"(,"name":"","sync_version":)" + std::to_string(before + 5) + "}}")
                         .onlyFor("GET"));
    int fullSyncs = 0;
    realtime(UnifiedVaultChangedEvent(u"upsert"_s, kept.id(), before, before + 5, {}), true, &fullSyncs);
    EXPECT_EQ(fullSyncs, 1);
    // The good sealed copy is still in the row; the reply without a payload did not overwrite it.
    // With the cursor unmoved, the change can still come with a later sync.
    EXPECT_FALSE(row(kept.id())->encryptedPayload().isEmpty());
    EXPECT_EQ(cursor(), before);
}

TEST_F(VaultSyncCoordinatorTest, ADamagedRowIsSkippedAndTheRestOpens)
{
    const TotpRecord one = save(draft(u"g1"_s), false).record;
    const TotpRecord two = save(draft(u"g2"_s), false).record;
    // Written through the row store, past the coordinator, so memory still holds the record in the
    // clear. The restart below forces it to be opened from the damaged row.
    runSync(rows->putRow(row(one.id())->copyWith({.encryptedPayload = u"AAAA:BBBB:CCCC"_s})));

    restart();
    // One unreadable row does not fail the load; it is listed in the report instead.
    ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(false)));
    EXPECT_EQ(idsOf(coordinator->decryptedRecords()), QList<qint64>{two.id()});
    EXPECT_EQ(coordinator->lastLoadReport().undecryptableRowIds, QList<qint64>{one.id()});
    EXPECT_TRUE(row(one.id())); // kept for a later version or a restore
}

TEST_F(VaultSyncCoordinatorTest, ADamagedMasterRowNeverMakesTheRightKeyLookStale)
{
    unlockMasterKey();
    const TotpRecord one = save(draft(u"h1"_s), false, true).record;
    const TotpRecord two = save(draft(u"h2"_s), false, true).record;
    runSync(rows->putRow(row(one.id())->copyWith({.encryptedPayload = u"broken"_s})));

    // Drops the records but keeps the master key, so the load has to open the rows again with the
    // right key.
    coordinator->clearMemoryPlaintext();
    EXPECT_TRUE(runSync(coordinator->loadFromLocalStore(true)));
    EXPECT_EQ(idsOf(coordinator->decryptedRecords()), QList<qint64>{two.id()});

    // Even when every master row is damaged, the key that matches the cached
    // vault parameters is not taken for a stale one.
    runSync(rows->putRow(row(two.id())->copyWith({.encryptedPayload = u"broken"_s})));
    EXPECT_TRUE(runSync(coordinator->loadFromLocalStore(true)));
    EXPECT_FALSE(coordinator->lastLoadReport().staleMasterKey);
    EXPECT_TRUE(keys.hasMasterKey());

    // A key that opens none of the rows, with no cached parameters to vouch
    // for it, is stale.
    save(draft(u"h3"_s), false, true);
    // The steps depend on their order: h3 is saved while the right key is still in place, which
    // leaves one healthy row, then the cached parameters go, and then the key is swapped for one
    // that opens nothing.
    runSync(keys.clearCachedVaultParams());
    keys.setMasterKey(QByteArray(32, 'x'));
    EXPECT_FALSE(runSync(coordinator->loadFromLocalStore(true)));
    EXPECT_TRUE(coordinator->lastLoadReport().staleMasterKey);
    EXPECT_TRUE(coordinator->decryptedRecords().isEmpty());
}

TEST_F(VaultSyncCoordinatorTest, OfflineRecordsMadeAfterLeavingAnEncryptedVaultStayVisible)
{
    unlockMasterKey();
    const TotpRecord sealed = save(draft(u"i1"_s), false, true).record;
    keys.lock(); // signed out: the master key is gone, its rows stay

    const TotpRecord offline = save(draft(u"i2"_s), false, false).record;
    restart();
    ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(false)));
    EXPECT_EQ(idsOf(coordinator->decryptedRecords()), QList<qint64>{offline.id()});
    // A row whose key is absent is reported as locked and not as undecryptable: nothing is wrong
    // with it, and it opens again after an unlock.
    EXPECT_EQ(coordinator->lastLoadReport().lockedMasterRowIds, QList<qint64>{sealed.id()});
    EXPECT_TRUE(row(sealed.id()));
}

TEST_F(VaultSyncCoordinatorTest, ReplacingTheVaultKeepsOnlyTheGivenRecordsAndClearsTheCursor)
{
    syncedRecord(u"j1"_s);
    save(draft(u"j2"_s), false);
    const TotpRecord incoming = draft(u"j3"_s).copyWith({.id = 42, .syncVersion = 7});
    // With the third argument true the stored rows go first, the unpushed j2 among them, which is
    // why nothing is pending afterwards. The last argument becomes the cursor and the last stamp.
    runSync(coordinator->replaceAllPlaintextInStore({incoming}, false, true, 99));
    EXPECT_EQ(idsOf(coordinator->decryptedRecords()), QList<qint64>{42});
    EXPECT_EQ(runSync(rows->getAllRows()).size(), 1);
    EXPECT_EQ(coordinator->pendingSyncCount(), 0);
    EXPECT_EQ(cursor(), 99);
    EXPECT_EQ(lastStamp(), 99);

    // With the third argument false the stored rows are left alone: memory holds 43 only, while
    // the store has the rows of both 42 and 43.
    runSync(coordinator->replaceAllPlaintextInStore({draft(u"j4"_s).copyWith({.id = 43})}, false, false));
    EXPECT_EQ(idsOf(coordinator->decryptedRecords()), QList<qint64>{43});
    EXPECT_EQ(runSync(rows->getAllRows()).size(), 2);
}

} // namespace

namespace {

// The service's copy of a record moved on sealed under a key this device
// does not have (its password was set anew elsewhere): an edit saved here is
// never sent over it, sealed under the stale key. It stays a dirty row and
// the save says why, so that the caller syncs first.
TEST_F(VaultSyncCoordinatorTest, AnEditIsNeverSentOverACopySealedUnderAnotherKey)
{
    unlockMasterKey();
    const VaultSaveOutcome created = save(draft(u"ann"_s), true, true);
    ASSERT_TRUE(created.synced);
    // Another 32-byte key, so the payload below is well formed and fails to open only because the
    // key differs.
    const QByteArray otherKey(32, 'n');
    const QString payload = VaultCryptoService::instance().encryptRecord(
        created.record.copyWith({.notes = u"sealed anew"_s}), QByteArrayView(otherKey));
    fake.updateRecord(account, created.record.id(), Json{{"name", ""}, {"encrypted_payload", payload.toStdString()}});
    // Kept for comparison: the service's copy must be exactly the same after the edit.
    const Json before = *fake.record(account, created.record.id());

    // Leaves out the requests of the setup, so that a count of 0 PUTs speaks for the edit alone.
    fake.clearRequests();
    const VaultSaveOutcome edited = save(created.record.copyWith({.notes = u"edit"_s}), true, true);
    EXPECT_TRUE(edited.staleKey);
    EXPECT_FALSE(edited.synced);
    EXPECT_EQ(requestCount("PUT", "/api/totp/"), 0u);
    EXPECT_EQ(*fake.record(account, created.record.id()), before);
    ASSERT_TRUE(row(created.record.id()));
    EXPECT_TRUE(row(created.record.id())->dirty());
    // Nor does a push send it.
    EXPECT_FALSE(runSync(coordinator->pushDirtyRows(true)));
    EXPECT_EQ(requestCount("PUT", "/api/totp/"), 0u);
    // The edit is still waiting after the push that held it back, so it can be sent once the keys
    // agree.
    EXPECT_EQ(coordinator->pendingSyncCount(), 1);
}

} // namespace
