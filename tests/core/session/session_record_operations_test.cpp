// The record operations of SessionController: flags, folder rename and
// backup import, offline and against the HTTPS fake.

#include "support/session_fixture.h"

#include "core/models/vault_record_items.h"
#include "core/utils/format_exception.h"

using namespace sessiontest;

namespace {

class RecordOperationsTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        blockEventStream();
    }

    static TotpRecord inFolder(const QString &name, const QString &folder)
    {
        return draft(name, QString()).copyWith({.password = u"pw-"_s + name, .folder = folder, .clearSecret = true});
    }

    qint64 nowMicros() const { return wall.toMSecsSinceEpoch() * 1000; }

    // The create requests' bodies (batch items and single creates) in order.
    std::vector<Json> createBodies() const
    {
        std::vector<Json> bodies;
        for (const RecordedRequest &request : fake.requests()) {
            if (request.method != "POST") continue;
            if (request.path == "/api/totp/batch")
                for (const Json &item : request.json())
                    bodies.push_back(item);
            if (request.path == "/api/totp") bodies.push_back(request.json());
        }
        return bodies;
    }
};

TEST_F(RecordOperationsTest, FlagOperationsSaveACopyStampedNow)
{
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<>(SessionController &, qint64)> operation;
        bool favourite;
        bool archived;
    };
    const std::vector<Case> cases = {
        {"favourite", [](SessionController &s, qint64 id) { return s.toggleFavoriteRecord(id); }, true, false},
        {"archive", [](SessionController &s, qint64 id) { return s.archiveRecord(id); }, true, true},
        {"unarchive", [](SessionController &s, qint64 id) { return s.unarchiveRecord(id); }, true, false},
    };
    auto session = startSession(false);
    const TotpRecord record = runSync(session->saveRecord(draft(u"ada"_s)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wall = wall.addSecs(60);
        runSync(c.operation(*session, record.id()));
        ASSERT_EQ(session->records().size(), 1);
        const TotpRecord stored = session->records().first();
        EXPECT_EQ(stored.isFavorite(), c.favourite);
        EXPECT_EQ(stored.isArchived(), c.archived);
        ASSERT_TRUE(stored.updatedAt());
        EXPECT_EQ(stored.updatedAt()->toMSecsSinceEpoch(), wall.toMSecsSinceEpoch());
        EXPECT_EQ(stored.name(), u"ada"_s);
    }
    // A second toggle turns the favourite off again.
    runSync(session->toggleFavoriteRecord(record.id()));
    EXPECT_FALSE(session->records().first().isFavorite());

    // An id that is not in the vault: nothing, not even the busy flag.
    int changes = 0;
    QObject::connect(session.get(), &SessionController::changed, [&] { ++changes; });
    runSync(session->toggleFavoriteRecord(record.id() + 1));
    runSync(session->archiveRecord(record.id() + 1));
    runSync(session->unarchiveRecord(record.id() + 1));
    EXPECT_EQ(changes, 0);
}

TEST_F(RecordOperationsTest, RenamingAFolderSavesInBatchesOfFive)
{
    auto session = startSession(false);
    for (int i = 0; i < 12; ++i)
        runSync(session->saveRecord(inFolder(u"w%1"_s.arg(i), u" Work "_s)));
    runSync(session->saveRecord(inFolder(u"other"_s, u"Home"_s)));

    int changes = 0;
    QObject::connect(session.get(), &SessionController::changed, [&] { ++changes; });
    runSync(session->renameFolder(u"Work "_s, u"  Work"_s)); // equal after trimming
    runSync(session->renameFolder(u" "_s, u"Job"_s));
    EXPECT_EQ(changes, 0);

    wall = wall.addSecs(3600);
    runSync(session->renameFolder(u"Work"_s, u" Job "_s));
    EXPECT_EQ(changes, 2 + 3); // busy on and off, one per batch of 5, 5 and 2
    int moved = 0;
    for (const TotpRecord &record : session->records()) {
        if (record.name() == u"other"_s) {
            EXPECT_EQ(record.folder(), u"Home"_s);
            continue;
        }
        ++moved;
        EXPECT_EQ(record.folder(), u"Job"_s);
        EXPECT_EQ(record.updatedAt()->toMSecsSinceEpoch(), wall.toMSecsSinceEpoch());
    }
    EXPECT_EQ(moved, 12);
    EXPECT_EQ(session->pendingSyncCount(), 13); // signed out: all still to push
    EXPECT_TRUE(session->isOffline());

    restart();
    ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(false)));
    int stored = 0;
    for (const TotpRecord &record : coordinator->decryptedRecords())
        stored += record.folder() == u"Job"_s ? 1 : 0;
    EXPECT_EQ(stored, 12);
}

TEST_F(RecordOperationsTest, SignedOutImportAddsLocalRowsFirstAndMergesDuplicates)
{
    auto session = startSession(false);
    const TotpRecord existing = runSync(session->saveRecord(draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s)));
    const TotpRecord edited = runSync(session->saveRecord(draft(u"bob"_s, u"EEEEFFFFGGGGHHHH"_s)));
    // Both rows are dirty creates (signed out); ada's merge must keep it dirty.
    wall = wall.addSecs(10); // the import's ids: a moment after the saves

    const QList<TotpRecord> backup = {
        draft(u"ada"_s, u"aaaa bbbb cccc dddd"_s).copyWith({.id = 5, .notes = u"from backup"_s}),
        draft(u"cy"_s, u"IIIIJJJJKKKKLLLL"_s).copyWith({.id = 6}),
        draft(u"cy"_s, u"IIIIJJJJKKKKLLLL"_s).copyWith({.id = 7, .websiteUrl = u"https://cy.example"_s}),
        draft(u"dee"_s, u"MMMMNNNNOOOOPPPP"_s).copyWith({.id = 8}),
        draft(u"eve"_s, u"QQQQRRRRSSSSTTTT"_s).copyWith({.id = existing.id()}),
        TotpRecord(), // not valid: skipped
    };
    const int added = runSync(session->importBackupRecords(backup, true));
    EXPECT_EQ(added, 3); // cy (merged with its twin), dee, eve; ada merged into the vault

    const QList<TotpRecord> records = session->records();
    ASSERT_EQ(records.size(), 5);
    // Each added record went to the front in turn: the last first.
    EXPECT_EQ(records.at(0).name(), u"eve"_s);
    EXPECT_EQ(records.at(1).name(), u"dee"_s);
    EXPECT_EQ(records.at(2).name(), u"cy"_s);
    EXPECT_EQ(records.at(0).id(), nowMicros() + 2);
    EXPECT_EQ(records.at(1).id(), nowMicros() + 1);
    EXPECT_EQ(records.at(2).id(), nowMicros());
    EXPECT_EQ(records.at(2).websiteUrl(), u"https://cy.example"_s);
    // The backup's id equal to ada's local id merged nothing into ada: eve is
    // its own record and ada keeps her content and her merged note.
    EXPECT_EQ(records.at(3).id(), existing.id());
    EXPECT_EQ(records.at(3).name(), u"ada"_s);
    EXPECT_EQ(records.at(3).notes(), u"from backup"_s);
    EXPECT_EQ(records.at(4).id(), edited.id());

    // Every added or merged record is a dirty row the next sync pushes.
    for (const TotpRecord &record : records) {
        const auto stored = row(record.id());
        ASSERT_TRUE(stored) << record.name().toStdString();
        EXPECT_TRUE(stored->dirty()) << record.name().toStdString();
    }
    EXPECT_EQ(session->pendingSyncCount(), 5);
    // Signed out nothing reached the service: still offline (only a sign-in
    // or a sync clears it).
    EXPECT_TRUE(session->isOffline());

    restart();
    ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(false)));
    EXPECT_EQ(coordinator->decryptedRecords().size(), 5);
    EXPECT_EQ(coordinator->pendingSyncCount(), 5);
}

TEST_F(RecordOperationsTest, ImportNeverTurnsAnUnpushedEditClean)
{
    auto session = startSession(true);
    const TotpRecord pushed = runSync(session->saveRecord(draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s)));
    ASSERT_FALSE(row(pushed.id())->dirty());
    // Without the stream the save fetches what its stamp skipped; that ends
    // first (an edit made during it would be sent only after it).
    ASSERT_TRUE(waitUntilIdle(*session));
    // An edit the service refuses for now stays a dirty update.
    fake.scriptFault("/api/totp/" + std::to_string(pushed.id()), FakeFault::error(503, "down").always());
    runSync(session->saveRecord(pushed.copyWith({.notes = u"edited here"_s})));
    ASSERT_TRUE(row(pushed.id())->dirty());
    fake.clearFaults();
    blockEventStream();

    const int added = runSync(session->importBackupRecords({draft(u"new"_s, u"EEEEFFFFGGGGHHHH"_s)}, true));
    EXPECT_EQ(added, 1);
    const auto edited = row(pushed.id());
    ASSERT_TRUE(edited);
    EXPECT_TRUE(edited->dirty());
    EXPECT_EQ(edited->pendingOp(), VaultPendingOp::update);
    EXPECT_EQ(byName(session->records(), u"ada"_s)->notes(), u"edited here"_s);
    EXPECT_TRUE(session->syncCoordinator().dirtyIds().contains(pushed.id()));
}

TEST_F(RecordOperationsTest, SignedInImportCreatesInOneBatchWithoutIds)
{
    auto session = startSession(true);
    const TotpRecord kept = runSync(session->saveRecord(draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s)));
    // Without the stream the save fetches what its stamp skipped; that ends first.
    ASSERT_TRUE(waitUntilIdle(*session));
    fake.clearRequests();

    const QList<TotpRecord> backup = {
        draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s).copyWith({.id = 1, .notes = u"merged"_s}),
        draft(u"bo"_s, u"EEEEFFFFGGGGHHHH"_s).copyWith({.id = 2}),
        draft(u"cy"_s, u"IIIIJJJJKKKKLLLL"_s).copyWith({.id = 3}),
        draft(u"dee"_s, u"MMMMNNNNOOOOPPPP"_s).copyWith({.id = 1'700'000'000'000'000}),
    };
    EXPECT_EQ(runSync(session->importBackupRecords(backup, true)), 3);

    std::vector<RecordedRequest> sent;
    for (const RecordedRequest &request : fake.requests()) {
        if (request.path.rfind("/api/totp", 0) == 0) sent.push_back(request);
    }
    ASSERT_EQ(sent.size(), 1u);
    const RecordedRequest batch = sent.front();
    EXPECT_EQ(batch.path, "/api/totp/batch");
    ASSERT_EQ(batch.json().size(), 3u);
    for (const Json &item : batch.json())
        EXPECT_FALSE(item.contains("id"));

    // Created records carry the service's ids under their own names, and
    // their rows are clean; the merged one waits as a dirty update.
    for (const Json &server : fake.records(account)) {
        const QString name = QString::fromStdString(server.at("name").get<std::string>());
        const auto local = byName(session->records(), name);
        ASSERT_TRUE(local) << name.toStdString();
        EXPECT_EQ(local->id(), server.at("id").get<qint64>()) << name.toStdString();
        if (name == u"ada"_s) continue;
        EXPECT_FALSE(row(local->id())->dirty());
    }
    EXPECT_TRUE(row(kept.id())->dirty());
    EXPECT_EQ(byName(session->records(), u"ada"_s)->notes(), u"merged"_s);
    EXPECT_FALSE(session->isOffline());
}

TEST_F(RecordOperationsTest, RefusedImportCreatesStayLocalAndDirty)
{
    struct Case
    {
        const char *name;
        FakeService::BatchReply reply;
        size_t batchRequests;
    };
    const std::vector<Case> cases = {
        // The batch fails whole: one create per record; the refused one stays.
        {"all or nothing", FakeService::BatchReply::AllOrNothing, 1},
        // The reply lacks the refused record: the others pair by content, not
        // by position, and the missing one is tried alone.
        {"skip rejected", FakeService::BatchReply::SkipRejected, 1},
        {"extra record", FakeService::BatchReply::ExtraRecord, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto session = startSession(true);
        fake.clearRequests();
        fake.clearRecordRejections();
        fake.setBatchReply(c.reply);
        if (c.reply != FakeService::BatchReply::ExtraRecord) fake.rejectRecordsNamed("bo");
        const QList<TotpRecord> backup = {draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s), draft(u"bo"_s, u"EEEEFFFFGGGGHHHH"_s),
                                          draft(u"cy"_s, u"IIIIJJJJKKKKLLLL"_s)};
        EXPECT_EQ(runSync(session->importBackupRecords(backup, false)), 3);
        EXPECT_EQ(fake.requests("/api/totp/batch").size(), c.batchRequests);
        for (const TotpRecord &record : session->records()) {
            const auto server = fake.record(account, record.id());
            if (record.name() == u"bo"_s && c.reply != FakeService::BatchReply::ExtraRecord) {
                EXPECT_FALSE(server);
                EXPECT_FALSE(isServerRecordId(record.id()));
                EXPECT_TRUE(row(record.id())->dirty());
                continue;
            }
            ASSERT_TRUE(server) << record.name().toStdString();
            EXPECT_EQ(QString::fromStdString(server->at("name").get<std::string>()), record.name());
            EXPECT_FALSE(row(record.id())->dirty());
        }
        EXPECT_EQ(fake.records(account).size(), c.reply == FakeService::BatchReply::ExtraRecord ? 3u : 2u);
        EXPECT_EQ(session->isOffline(), c.reply != FakeService::BatchReply::ExtraRecord);
        // The next case starts on an empty account.
        for (const Json &server : fake.records(account))
            fake.deleteRecord(account, server.at("id").get<int64_t>());
        session.reset();
    }
}

// After an import memory holds the vault exactly as a load of the store
// then opens it: the same records in the same order, texts and times as
// stored, and the same rows waiting for a push.
TEST_F(RecordOperationsTest, AnImportLeavesMemoryAsALoadOfTheStoreReadsIt)
{
    struct Case
    {
        const char *name;
        bool signedIn;
        bool merge;
    };
    const std::vector<Case> cases = {
        {"signed out, overwrite", false, false},
        {"signed out, merge", false, true},
        {"signed in, overwrite", true, false},
        {"signed in, merge", true, true},
    };
    // Every field memory shows, as held rather than as written out.
    const auto held = [](const TotpRecord &r) -> QString {
        const auto time = [](const std::optional<PreciseDateTime> &t) -> QString {
            return t ? u"%1/%2/%3"_s.arg(t->toMSecsSinceEpoch()).arg(int(t->timeSpec())).arg(t->extraMicroseconds())
                     : u"-"_s;
        };
        return QString::fromStdString(r.toJson().dump()) + u'|' + r.name() + u'|' + r.issuer().value_or(u"-"_s) + u'|' +
               r.notes().value_or(u"-"_s) + u'|' + time(r.createdAt()) + u'|' + time(r.updatedAt()) + u'|' +
               QString::number(r.syncVersion());
    };
    const QDateTime local(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::LocalTime);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto session = startSession(c.signedIn);
        runSync(session->saveRecord(draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s)));
        runSync(session->saveRecord(draft(u"bob"_s, u"EEEEFFFFGGGGHHHH"_s).copyWith({.isArchived = true})));
        waitIdle(*session);
        wall = wall.addSecs(10);
        const QList<TotpRecord> backup = {
            draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s).copyWith({.notes = u"from backup"_s}),
            draft(u"  cy  "_s, u"IIIIJJJJKKKKLLLL"_s)
                .copyWith({.issuer = u" Spaced "_s,
                           .isFavorite = true,
                           .createdAt = PreciseDateTime(local, 321),
                           .updatedAt = PreciseDateTime(local.addSecs(60))}),
            draft(u"dee"_s, u"MMMMNNNNOOOOPPPP"_s).copyWith({.isArchived = true}),
        };
        runSync(session->importBackupRecords(backup, c.merge));
        waitIdle(*session);

        ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(false)));
        const QList<TotpRecord> inMemory = session->records();
        const QList<TotpRecord> loaded = coordinator->decryptedRecords();
        ASSERT_EQ(inMemory.size(), loaded.size());
        EXPECT_EQ(inMemory.size(), c.merge ? 4 : 3);
        for (qsizetype i = 0; i < loaded.size(); ++i)
            EXPECT_EQ(held(inMemory.at(i)), held(loaded.at(i))) << i;
        EXPECT_EQ(session->syncCoordinator().dirtyIds(), coordinator->dirtyIds());
        EXPECT_EQ(session->syncCoordinator().lastLoadReport().storedRowCount,
                  coordinator->lastLoadReport().storedRowCount);
        session.reset();
        // The next case starts on an empty vault.
        runSync(coordinator->replaceAllPlaintextInStore({}, false));
        for (const Json &server : fake.records(account))
            fake.deleteRecord(account, server.at("id").get<int64_t>());
    }
}

// A restore whose file yields no record must not wipe the vault: the
// overwrite stops before it removes a row and says why.
TEST_F(RecordOperationsTest, ReplacingWithNoValidRecordKeepsTheVault)
{
    auto session = startSession(false);
    runSync(session->saveRecord(draft(u"ada"_s)));
    const qsizetype rowsBefore = runSync(rows->getAllRows()).size();
    for (const QList<TotpRecord> &incoming : {QList<TotpRecord>{}, QList<TotpRecord>{TotpRecord()}}) {
        EXPECT_THROW(runSync(session->importBackupRecords(incoming, false)), FormatException);
        ASSERT_EQ(session->records().size(), 1);
        EXPECT_EQ(session->records().first().name(), u"ada"_s);
        EXPECT_EQ(runSync(rows->getAllRows()).size(), rowsBefore);
    }
}

} // namespace
