// The server sync of SessionController against the HTTPS fake: the order of
// requests (the fake's request log is the oracle), delta and full sync, the
// realtime fast path, and records written while a sync waits.

#include "support/session_fixture.h"

#include "core/models/vault_record_items.h"

using namespace sessiontest;

namespace {

class SessionSyncTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Other devices' changes come through the sync under test, not the
        // event stream (its own test opens it).
        blockEventStream();
    }

    std::unique_ptr<CountingSession> startSession(bool signedIn = true)
    {
        return SessionFixture::startSession(signedIn);
    }

    void sync(SessionController &session, bool force = false, bool manual = false)
    {
        runSync(session.syncWithServer(force, manual));
        waitIdle(session);
    }

    // "METHOD path" of every request to the record endpoints and the account.
    std::vector<std::string> recordRequests() const
    {
        std::vector<std::string> lines;
        for (const RecordedRequest &request : fake.requests()) {
            if (request.path.rfind("/api/totp", 0) == 0 || request.path == "/api/auth/me")
                lines.push_back(request.method + " " + request.path);
        }
        return lines;
    }

    static long indexOf(const std::vector<std::string> &lines, const std::string &line)
    {
        const auto it = std::find(lines.begin(), lines.end(), line);
        return it == lines.end() ? -1 : long(it - lines.begin());
    }

    Json payload(const std::string &name, const std::string &secret)
    {
        return Json{{"name", name}, {"issuer", "Acme"}, {"secret", secret},
                    {"digits", 6},  {"period", 30},     {"algorithm", "SHA1"}};
    }

    std::optional<Json> serverRecordNamed(const std::string &name) const
    {
        for (const Json &record : fake.records(account)) {
            if (record.value("name", std::string()) == name) return record;
        }
        return std::nullopt;
    }
};

TEST_F(SessionSyncTest, FirstSignInCreatesOfflineRecordsInOneBatchThenEditsByPut)
{
    {
        auto offline = startSession(false);
        runSync(offline->saveRecord(draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s)));
        runSync(offline->saveRecord(draft(u"bob"_s, u"EEEEFFFFGGGGHHHH"_s)));
        runSync(offline->saveRecord(draft(u"cy"_s, u"IIIIJJJJKKKKLLLL"_s)));
        EXPECT_EQ(offline->pendingSyncCount(), 3);
    }
    fake.clearRequests();
    auto session = startSession(true);

    const auto posts = fake.requests("/api/totp/batch");
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_EQ(posts.front().json().size(), 3u);
    for (const Json &item : posts.front().json())
        EXPECT_FALSE(item.contains("id"));
    EXPECT_EQ(requestCount("POST", "/api/totp"), 1u); // the batch, no single creates
    EXPECT_EQ(fake.records(account).size(), 3u);
    EXPECT_EQ(session->pendingSyncCount(), 0);
    EXPECT_FALSE(session->isOffline());
    for (const TotpRecord &record : session->records()) {
        EXPECT_TRUE(isServerRecordId(record.id()));
        EXPECT_FALSE(row(record.id())->dirty());
    }
    // The account was empty: no stamp of the service's own that this upload
    // did not move; the next sync lists everything and takes one.
    EXPECT_EQ(cursor(), 0);

    // An edit goes by PUT to the server id, with no id in its body.
    fake.clearRequests();
    const TotpRecord bob = *byName(session->records(), u"bob"_s);
    runSync(session->saveRecord(bob.copyWith({.notes = u"edited"_s})));
    const auto put = fake.lastRequest("/api/totp/" + std::to_string(bob.id()));
    ASSERT_TRUE(put);
    EXPECT_EQ(put->method, "PUT");
    EXPECT_FALSE(put->json().contains("id"));
    EXPECT_EQ(fake.record(account, bob.id())->value("notes", std::string()), "edited");
    EXPECT_EQ(requestCount("POST", "/api/totp"), 0u);
}

// Two devices set up at once: while this one uploads its records into the
// empty account, the other one's record lands. This device's next sync
// brings it, because nothing the listing did not hold lies below the cursor.
TEST_F(SessionSyncTest, ARecordLandingDuringTheFirstUploadIntoAnEmptyAccountReachesThisDevice)
{
    {
        auto offline = startSession(false);
        runSync(offline->saveRecord(draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s)));
        runSync(offline->saveRecord(draft(u"bob"_s, u"EEEEFFFFGGGGHHHH"_s)));
    }
    fake.scriptFault("/api/totp/batch", FakeFault::delayed(std::chrono::milliseconds(500)));
    cacheUser();
    auto session = makeSession();
    runSync(session->bootstrap());
    ASSERT_TRUE(FakeService::waitFor([&] { return !fake.requests("/api/totp/batch").empty(); }));
    Json payload = Json::object();
    payload["name"] = "from-the-other-device";
    payload["secret"] = "NBSWY3DPEHPK3PXP";
    fake.addRecord(account, payload);
    waitIdle(*session);
    ASSERT_EQ(fake.records(account).size(), 3u);

    sync(*session, false, true);
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ada"_s, u"bob"_s, u"from-the-other-device"_s}));
    EXPECT_GT(cursor(), 0);
}

TEST_F(SessionSyncTest, OfflineEditAndDeleteAreReplayedAfterTheChangesRequest)
{
    const int64_t keptId = fake.addRecord(account, payload("kim", "AAAABBBBCCCCDDDD")).at("id").get<int64_t>();
    const int64_t goneId = fake.addRecord(account, payload("lou", "EEEEFFFFGGGGHHHH")).at("id").get<int64_t>();
    auto session = startSession(true);
    ASSERT_EQ(session->records().size(), 2);
    ASSERT_GT(cursor(), 0);

    // The service is out of reach while the user edits and deletes.
    fake.scriptFault("/api/totp/*", FakeFault::drop().always());
    const TotpRecord kim = *byName(session->records(), u"kim"_s);
    runSync(session->saveRecord(kim.copyWith({.notes = u"offline edit"_s})));
    runSync(session->deleteRecord(goneId));
    EXPECT_TRUE(session->isOffline());
    EXPECT_TRUE(row(keptId)->dirty());
    EXPECT_EQ(row(goneId)->pendingOp(), VaultPendingOp::delete_);
    fake.clearFaults();
    blockEventStream();
    fake.clearRequests();

    sync(*session);
    const auto lines = recordRequests();
    const long put = indexOf(lines, "PUT /api/totp/" + std::to_string(keptId));
    const long del = indexOf(lines, "DELETE /api/totp/" + std::to_string(goneId));
    const long changes = indexOf(lines, "GET /api/totp/changes");
    ASSERT_GE(put, 0);
    ASSERT_GE(del, 0);
    ASSERT_GE(changes, 0);
    // Pulled first: an offline edit meets what changed meanwhile before it
    // goes out.
    EXPECT_LT(changes, put);
    EXPECT_LT(changes, del);
    EXPECT_EQ(indexOf(lines, "GET /api/totp"), -1); // no full download
    EXPECT_EQ(fake.record(account, keptId)->value("notes", std::string()), "offline edit");
    EXPECT_FALSE(fake.record(account, goneId));
    EXPECT_EQ(session->pendingSyncCount(), 0);
    EXPECT_FALSE(row(goneId));
    EXPECT_FALSE(session->isOffline());
}

// Records made offline after the first sync go in one batch after the
// changes request; each clean row replaces its local one, in the same order.
TEST_F(SessionSyncTest, RecordsMadeOfflineAfterTheFirstSyncGoInOneBatchAfterTheChanges)
{
    const int64_t kimId = fake.addRecord(account, payload("kim", "AAAABBBBCCCCDDDD")).at("id").get<int64_t>();
    auto session = startSession(true);
    ASSERT_GT(cursor(), 0);

    fake.scriptFault("/api/totp*", FakeFault::drop().always());
    QList<qint64> localIds;
    for (const QString &name : {u"ada"_s, u"bob"_s, u"cy"_s}) {
        const auto outcome = runSync(session->saveRecord(draft(name, name.toUpper().repeated(8).left(16))));
        Q_UNUSED(outcome);
    }
    for (const TotpRecord &record : session->records()) {
        if (!isServerRecordId(record.id())) localIds.append(record.id());
    }
    ASSERT_EQ(localIds.size(), 3);
    fake.clearFaults();
    blockEventStream();
    fake.clearRequests();

    sync(*session);
    const auto lines = recordRequests();
    const long changes = indexOf(lines, "GET /api/totp/changes");
    const long batch = indexOf(lines, "POST /api/totp/batch");
    ASSERT_GE(changes, 0);
    ASSERT_GE(batch, 0);
    EXPECT_LT(changes, batch);
    ASSERT_EQ(fake.requests("/api/totp/batch").front().json().size(), 3u);
    EXPECT_EQ(fake.records(account).size(), 4u);

    QStringList names;
    for (const TotpRecord &record : session->records()) {
        names.append(record.name());
        EXPECT_TRUE(isServerRecordId(record.id()));
        ASSERT_TRUE(row(record.id()));
        EXPECT_FALSE(row(record.id())->dirty());
        EXPECT_EQ(fake.record(account, record.id())->value("name", std::string()), record.name().toStdString());
    }
    EXPECT_EQ(names, (QStringList{u"kim"_s, u"ada"_s, u"bob"_s, u"cy"_s}));
    EXPECT_EQ(session->records().front().id(), kimId);
    for (const qint64 id : localIds)
        EXPECT_FALSE(row(id));
    EXPECT_EQ(session->pendingSyncCount(), 0);
    EXPECT_FALSE(session->isOffline());
}

TEST_F(SessionSyncTest, DeltaAppliesDeletionsAndChangesAndKeepsAnUnpushedEdit)
{
    const int64_t a = fake.addRecord(account, payload("a", "AAAABBBBCCCCDDDD")).at("id").get<int64_t>();
    const int64_t b = fake.addRecord(account, payload("b", "EEEEFFFFGGGGHHHH")).at("id").get<int64_t>();
    const int64_t c = fake.addRecord(account, payload("c", "IIIIJJJJKKKKLLLL")).at("id").get<int64_t>();
    auto session = startSession(true);
    ASSERT_EQ(session->records().size(), 3);

    // c is edited here, and the service refuses the edit for now.
    fake.scriptFault("/api/totp/" + std::to_string(c), FakeFault::error(422, "refused").always().onlyFor("PUT"));
    runSync(session->saveRecord(byName(session->records(), u"c"_s)->copyWith({.notes = u"mine"_s})));
    ASSERT_TRUE(row(c)->dirty());

    // Another device deletes a and c, changes b and adds d.
    fake.deleteRecord(account, a);
    fake.deleteRecord(account, c);
    Json changed = payload("b", "EEEEFFFFGGGGHHHH");
    changed["notes"] = "from the other device";
    fake.updateRecord(account, b, changed);
    fake.addRecord(account, payload("d", "MMMMNNNNOOOOPPPP"));
    fake.clearRequests();

    sync(*session, false, true);
    EXPECT_GE(indexOf(recordRequests(), "GET /api/totp/changes"), 0);
    EXPECT_EQ(indexOf(recordRequests(), "GET /api/totp"), -1);
    EXPECT_FALSE(byName(session->records(), u"a"_s));
    EXPECT_FALSE(row(a));
    EXPECT_EQ(byName(session->records(), u"b"_s)->notes(), u"from the other device"_s);
    EXPECT_TRUE(byName(session->records(), u"d"_s));
    // The unpushed edit of c outlives the deletion: row, dirty id and record.
    ASSERT_TRUE(row(c));
    EXPECT_TRUE(row(c)->dirty());
    EXPECT_TRUE(session->syncCoordinator().dirtyIds().contains(c));
    EXPECT_EQ(byName(session->records(), u"c"_s)->notes(), u"mine"_s);
    ASSERT_TRUE(session->syncMessage());
    EXPECT_EQ(*session->syncMessage(),
              u"Updated 2 credentials; 1 credential not synced, will retry on the next sync"_s);
    EXPECT_EQ(cursor(), fake.vaultStamp(account));
}

TEST_F(SessionSyncTest, AFullSnapshotRemovesCleanRowsItLacksAndKeepsDirtyOnes)
{
    const int64_t a = fake.addRecord(account, payload("a", "AAAABBBBCCCCDDDD")).at("id").get<int64_t>();
    fake.addRecord(account, payload("b", "EEEEFFFFGGGGHHHH"));
    auto session = startSession(true);
    // A record made here that the service refuses stays a dirty create.
    fake.rejectRecordsNamed("local");
    runSync(session->saveRecord(draft(u"local"_s, u"QQQQRRRRSSSSTTTT"_s)));
    const qint64 localId = byName(session->records(), u"local"_s)->id();
    ASSERT_FALSE(isServerRecordId(localId));

    fake.deleteRecord(account, a);
    fake.addRecord(account, payload("c", "IIIIJJJJKKKKLLLL"));
    fake.pruneChangeHistory(account); // the deletion of a is forgotten: a full snapshot
    fake.clearRequests();

    sync(*session);
    EXPECT_GE(indexOf(recordRequests(), "GET /api/totp/changes"), 0);
    EXPECT_FALSE(row(a));
    EXPECT_FALSE(byName(session->records(), u"a"_s));
    EXPECT_TRUE(byName(session->records(), u"b"_s));
    EXPECT_TRUE(byName(session->records(), u"c"_s));
    ASSERT_TRUE(row(localId));
    EXPECT_TRUE(row(localId)->dirty());
    EXPECT_TRUE(byName(session->records(), u"local"_s));
}

TEST_F(SessionSyncTest, MissingChangesEndpointFallsBackToTheFullMerge)
{
    fake.addRecord(account, payload("a", "AAAABBBBCCCCDDDD"));
    auto session = startSession(true);
    ASSERT_GT(cursor(), 0);
    fake.addRecord(account, payload("b", "EEEEFFFFGGGGHHHH"));
    fake.setChangesEndpointAvailable(false);
    fake.clearRequests();
    sync(*session);
    const auto lines = recordRequests();
    EXPECT_LT(indexOf(lines, "GET /api/totp/changes"), indexOf(lines, "GET /api/totp"));
    EXPECT_TRUE(byName(session->records(), u"b"_s));
    EXPECT_FALSE(session->isOffline());
    EXPECT_EQ(cursor(), fake.vaultStamp(account));
}

TEST_F(SessionSyncTest, NoUpdatesMeansNoDownloadAndAManualRefreshSaysSo)
{
    fake.addRecord(account, payload("a", "AAAABBBBCCCCDDDD"));
    auto session = startSession(true);
    fake.clearRequests();
    sync(*session);
    EXPECT_EQ(recordRequests(), std::vector<std::string>{"GET /api/totp/sync-check"});
    EXPECT_FALSE(session->syncMessage());

    runSync(session->refreshRecords());
    waitIdle(*session);
    // Forced: the changes request answers nothing new.
    ASSERT_TRUE(session->syncMessage());
    EXPECT_EQ(*session->syncMessage(), u"Already up to date, no sync needed"_s);
}

TEST_F(SessionSyncTest, FailedCreatesAndUpdatesStayDirtyAndTheMessageSaysSo)
{
    const int64_t kimId = fake.addRecord(account, payload("kim", "AAAABBBBCCCCDDDD")).at("id").get<int64_t>();
    auto session = startSession(true);
    // A clean local copy of kim newer than the service's (as a migration
    // leaves it), and a record whose creation the service refuses.
    const TotpRecord newer = byName(session->records(), u"kim"_s)
                                 ->copyWith({.notes = u"newer here"_s,
                                             .updatedAt = PreciseDateTime(QDateTime::currentDateTimeUtc().addDays(1))});
    runSync(session->syncCoordinator().replaceAllPlaintextInStore({newer}, false, false));
    fake.rejectRecordsNamed("refused");
    runSync(session->saveRecord(draft(u"refused"_s, u"IIIIJJJJKKKKLLLL"_s)));
    fake.scriptFault("/api/totp/" + std::to_string(kimId), FakeFault::error(422, "refused").always().onlyFor("PUT"));
    fake.setChangesEndpointAvailable(false);

    sync(*session, true);
    EXPECT_GE(requestCount("PUT", "/api/totp/" + std::to_string(kimId)), 1u);
    // Neither the refused create nor the failed update is stored as clean.
    const TotpRecord refused = *byName(session->records(), u"refused"_s);
    EXPECT_FALSE(isServerRecordId(refused.id()));
    ASSERT_TRUE(row(refused.id()));
    EXPECT_TRUE(row(refused.id())->dirty());
    EXPECT_EQ(byName(session->records(), u"kim"_s)->notes(), u"newer here"_s);
    ASSERT_TRUE(row(kimId));
    EXPECT_TRUE(row(kimId)->dirty());
    EXPECT_EQ(row(kimId)->pendingOp(), VaultPendingOp::update);
    EXPECT_EQ(session->pendingSyncCount(), 2);
    EXPECT_TRUE(pendingFlag());
    ASSERT_TRUE(session->syncMessage());
    EXPECT_TRUE(session->syncMessage()->endsWith(u"2 credentials not synced, will retry on the next sync"_s))
        << session->syncMessage()->toStdString();

    // Once the service takes them, the next sync pushes both.
    fake.clearRecordRejections();
    fake.clearFaults();
    blockEventStream();
    sync(*session);
    EXPECT_TRUE(serverRecordNamed("refused"));
    EXPECT_EQ(fake.record(account, kimId)->value("notes", std::string()), "newer here");
    EXPECT_EQ(session->pendingSyncCount(), 0);
}

TEST_F(SessionSyncTest, TheCursorOnlyEverTakesTheServicesStamp)
{
    auto session = startSession(true);
    const qint64 before = cursor();
    // A create answered without any stamp, for a record whose version is this
    // device's clock in microseconds: the cursor stays as it was.
    Json reply = {{"success", true},
                  {"data", Json{{"id", 4242}, {"name", "ada"}, {"issuer", "Acme"}, {"secret", "AAAABBBBCCCCDDDD"}}}};
    fake.scriptFault("/api/totp", FakeFault::reply(200, reply.dump()).onlyFor("POST"));
    const qint64 clock = wall.toMSecsSinceEpoch() * 1000;
    runSync(session->saveRecord(draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s).copyWith({.syncVersion = clock})));
    EXPECT_EQ(cursor(), before);
    EXPECT_NE(lastStamp().value_or(0), clock);
}

TEST_F(SessionSyncTest, ASaveDuringASyncSurvivesItsFinalReplace)
{
    fake.addRecord(account, payload("a", "AAAABBBBCCCCDDDD"));
    auto session = startSession(true);
    // The next full download waits, as on a slow line.
    fake.setChangesEndpointAvailable(false);
    fake.scriptFault("/api/totp", FakeFault::delayed(std::chrono::milliseconds(300)).onlyFor("GET"));
    QCoro::Task<> syncing = session->syncWithServer(true, false);
    ASSERT_TRUE(session->isSyncing());
    ASSERT_TRUE(FakeService::waitFor([&] { return !fake.requests("/api/totp").empty(); }));
    QCoro::Task<TotpRecord> saving = session->saveRecord(draft(u"typed now"_s, u"EEEEFFFFGGGGHHHH"_s));
    runSync(std::move(syncing));
    runSync(std::move(saving));
    waitIdle(*session);

    const auto saved = byName(session->records(), u"typed now"_s);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(row(saved->id()));
    EXPECT_TRUE(serverRecordNamed("typed now"));
    restart();
    ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(false)));
    EXPECT_TRUE(byName(coordinator->decryptedRecords(), u"typed now"_s));
}

TEST_F(SessionSyncTest, ARealtimeEventThatFollowsTheCursorIsAppliedAlone)
{
    fake.clearFaults();
    fake.addRecord(account, payload("a", "AAAABBBBCCCCDDDD"));
    auto session = startSession(true);
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.openStreamCount() > 0; }));
    ASSERT_EQ(cursor(), fake.vaultStamp(account));
    const int syncsBefore = session->syncs;
    fake.clearRequests();

    // Another device adds a record: the event follows the cursor.
    const int64_t b = fake.addRecord(account, payload("b", "EEEEFFFFGGGGHHHH")).at("id").get<int64_t>();
    ASSERT_TRUE(FakeService::waitFor([&] { return byName(session->records(), u"b"_s).has_value(); }));
    EXPECT_EQ(recordRequests(), std::vector<std::string>{"GET /api/totp/" + std::to_string(b)});
    EXPECT_EQ(session->syncs, syncsBefore);
    EXPECT_EQ(cursor(), fake.vaultStamp(account));

    // This installation's own change comes back as an event: nothing happens.
    fake.clearRequests();
    const quint64 chunksBefore = realtimeClient.chunksRead();
    fake.addRecord(account, payload("mine", "IIIIJJJJKKKKLLLL"), client->clientId().toStdString());
    ASSERT_TRUE(FakeService::waitFor([&] { return realtimeClient.chunksRead() > chunksBefore; }));
    ASSERT_TRUE(waitUntilIdle(*session));
    EXPECT_TRUE(recordRequests().empty());
    EXPECT_EQ(session->syncs, syncsBefore);

    // An event that skips a change (the own one above): a full sync.
    fake.addRecord(account, payload("c", "MMMMNNNNOOOOPPPP"));
    ASSERT_TRUE(FakeService::waitFor([&] { return byName(session->records(), u"c"_s).has_value(); }));
    waitIdle(*session);
    EXPECT_EQ(session->syncs, syncsBefore + 1);
    EXPECT_TRUE(byName(session->records(), u"mine"_s));
}

TEST_F(SessionSyncTest, TwoClientsOfOneAccountConverge)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    auto useStore = [&](const QString &dir) {
        coordinator.reset();
        rows.reset();
        local.reset();
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(storage_test::environmentWith(dir)));
        makeVault();
    };
    auto contents = [](const QList<TotpRecord> &records) {
        QStringList lines;
        for (const TotpRecord &record : records)
            lines.append(QString::number(record.id()) + u'|' + record.name() + u'|' +
                         record.notes().value_or(QString()));
        lines.sort();
        return lines;
    };

    // Client one: an offline record, then signed in.
    auto one = startSession(false);
    runSync(one->saveRecord(draft(u"one"_s, u"AAAABBBBCCCCDDDD"_s)));
    one.reset();
    one = startSession(true);
    one.reset();

    // Client two: its own offline record, then signed in; edits one's record.
    useStore(other.path());
    auto two = startSession(false);
    runSync(two->saveRecord(draft(u"two"_s, u"EEEEFFFFGGGGHHHH"_s)));
    two.reset();
    two = startSession(true);
    ASSERT_EQ(two->records().size(), 2);
    runSync(two->saveRecord(byName(two->records(), u"one"_s)->copyWith({.notes = u"edited by two"_s})));
    const QStringList twoBefore = contents(two->records());
    two.reset();

    // Client one again: edits its copy of two's record and syncs.
    useStore(m_dir.path());
    one = startSession(true);
    runSync(one->saveRecord(byName(one->records(), u"two"_s)->copyWith({.notes = u"edited by one"_s})));
    sync(*one);
    const QStringList oneAfter = contents(one->records());
    one.reset();

    useStore(other.path());
    two = startSession(true);
    sync(*two);
    const QStringList twoAfter = contents(two->records());
    EXPECT_EQ(oneAfter, twoAfter);
    EXPECT_NE(twoBefore, twoAfter);
    EXPECT_EQ(byName(two->records(), u"one"_s)->notes(), u"edited by two"_s);
    EXPECT_EQ(byName(two->records(), u"two"_s)->notes(), u"edited by one"_s);
    EXPECT_EQ(fake.records(account).size(), 2u);
    two.reset();
    useStore(m_dir.path());
}

} // namespace
