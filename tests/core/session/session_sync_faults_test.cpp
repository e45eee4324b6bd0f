// Sync that never loses an edit, against the HTTPS fake: an older offline
// edit meeting a newer one, the cursor that must not skip other devices'
// changes, lost create replies and records brought back twice, what the sync
// message says, and realtime events arriving in bursts during syncs, saves
// and locks.

#include "support/session_fixture.h"

#include "core/models/vault_record_items.h"
#include "core/services/storage/mmkv_storage_backend.h"

#include <random>

using namespace sessiontest;

namespace {

class SessionSyncFaultsTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        blockEventStream();
    }

    void syncNow(SessionController &session, bool force = false, bool manual = false)
    {
        runSync(session.syncWithServer(force, manual));
        waitIdle(session);
    }

    static Json faultRecordPayload(const std::string &name, const std::string &secret)
    {
        return Json{{"name", name}, {"issuer", "Acme"}, {"secret", secret},
                    {"digits", 6},  {"period", 30},     {"algorithm", "SHA1"}};
    }

    std::vector<Json> serverRecordsNamed(const std::string &name) const
    {
        std::vector<Json> out;
        for (const Json &record : fake.records(account))
            if (record.value("name", std::string()) == name) out.push_back(record);
        return out;
    }

    void goOffline()
    {
        fake.scriptFault("/api/totp", FakeFault::drop().always());
        fake.scriptFault("/api/totp/*", FakeFault::drop().always());
    }

    void backOnline()
    {
        fake.clearFaults();
        blockEventStream();
    }
};

TEST_F(SessionSyncFaultsTest, AnEditOnTwoDevicesKeepsTheLaterOneAndArchivesTheOther)
{
    struct Case
    {
        const char *name;
        int daysFromNow; // this device's clock when it edits offline
        bool laterHere;
    };
    for (const Case &c : {Case{"older offline edit", -30, false}, Case{"newer offline edit", 30, true}}) {
        SCOPED_TRACE(c.name);
        const std::string recordName = std::string("kim-") + (c.laterHere ? "later" : "older");
        const int64_t id = fake.addRecord(account, faultRecordPayload(recordName, c.laterHere ? "AAAABBBBCCCCDDDD"
                                                                                              : "EEEEFFFFGGGGHHHH"))
                               .at("id")
                               .get<int64_t>();
        auto session = startSession(true);
        const QString qName = QString::fromStdString(recordName);
        ASSERT_TRUE(byName(session->records(), qName));

        // This device, offline, moves the record to a folder.
        wall = QDateTime::currentDateTime().addDays(c.daysFromNow);
        goOffline();
        runSync(session->saveRecord(byName(session->records(), qName)->copyWith({.folder = u"Work"_s})));
        ASSERT_TRUE(row(id)->dirty());
        backOnline();

        // Another device edits the notes and the password meanwhile, online.
        Json theirs = faultRecordPayload(recordName, c.laterHere ? "AAAABBBBCCCCDDDD" : "EEEEFFFFGGGGHHHH");
        theirs["notes"] = "their notes";
        theirs["password"] = "their password";
        fake.updateRecord(account, id, theirs);

        syncNow(*session);
        const auto server = fake.record(account, id);
        ASSERT_TRUE(server);
        const TotpRecord mine = *byName(session->records(), qName);
        const QString copyName = qName + u" (conflict copy)"_s;
        const auto copy = byName(session->records(), copyName);
        ASSERT_TRUE(copy) << "the other version is kept: " << sortedNames(session->records()).join(u',').toStdString()
                          << " message " << session->syncMessage().value_or(QString()).toStdString();
        EXPECT_TRUE(copy->isArchived());
        if (c.laterHere) {
            EXPECT_EQ(server->value("folder", std::string()), "Work");
            EXPECT_EQ(mine.folder(), u"Work"_s);
            EXPECT_EQ(copy->notes(), u"their notes"_s);
        } else {
            EXPECT_EQ(server->value("notes", std::string()), "their notes");
            EXPECT_EQ(server->value("password", std::string()), "their password");
            EXPECT_EQ(mine.notes(), u"their notes"_s);
            EXPECT_EQ(copy->folder(), u"Work"_s);
        }
        // The copy reached the service too, and nothing waits.
        ASSERT_EQ(serverRecordsNamed(copyName.toStdString()).size(), 1u);
        EXPECT_TRUE(isServerRecordId(copy->id()));
        EXPECT_EQ(session->pendingSyncCount(), 0);
        ASSERT_TRUE(session->syncMessage());
        EXPECT_TRUE(session->syncMessage()->contains(u"archived conflict copy"_s))
            << session->syncMessage()->toStdString();
        wall = QDateTime(QDate(2026, 5, 1), QTime(8, 0));
    }
}

// The save's reply carries a stamp past the other device's changes: the cursor
// stays where it was and the session fetches what lies between by itself.
TEST_F(SessionSyncFaultsTest, ASaveWhoseStampSkipsAnotherDevicesChangesFetchesThem)
{
    fake.addRecord(account, faultRecordPayload("mine", "AAAABBBBCCCCDDDD"));
    const int64_t doomed =
        fake.addRecord(account, faultRecordPayload("doomed", "EEEEFFFFGGGGHHHH")).at("id").get<int64_t>();
    auto session = startSession(true);
    ASSERT_EQ(session->records().size(), 2);

    // The stream is down: another device adds one record and deletes one;
    // then this device saves.
    fake.addRecord(account, faultRecordPayload("theirs", "IIIIJJJJKKKKLLLL"));
    fake.deleteRecord(account, doomed);
    runSync(session->saveRecord(byName(session->records(), u"mine"_s)->copyWith({.notes = u"saved"_s})));

    ASSERT_TRUE(FakeService::waitFor(
        [&] { return byName(session->records(), u"theirs"_s).has_value() && sessionIdle(*session); }));
    EXPECT_TRUE(byName(session->records(), u"theirs"_s));
    EXPECT_FALSE(byName(session->records(), u"doomed"_s));
    EXPECT_EQ(byName(session->records(), u"mine"_s)->notes(), u"saved"_s);
    EXPECT_EQ(cursor(), fake.vaultStamp(account));
}

TEST_F(SessionSyncFaultsTest, ACreateWhoseReplyWasLostIsNotCreatedAgain)
{
    auto session = startSession(true);
    // The service stores the record but its answer never arrives.
    fake.scriptFault("/api/totp", FakeFault::error(502, "lost").always().onlyFor("POST"));
    runSync(session->saveRecord(draft(u"once"_s, u"QQQQRRRRSSSSTTTT"_s)));
    Json stored = faultRecordPayload("once", "QQQQRRRRSSSSTTTT");
    stored["password"] = "pw-once";
    fake.addRecord(account, stored, client->clientId().toStdString());
    ASSERT_EQ(session->pendingSyncCount(), 1);
    backOnline();

    syncNow(*session);
    EXPECT_EQ(serverRecordsNamed("once").size(), 1u);
    ASSERT_EQ(session->records().size(), 1);
    EXPECT_TRUE(isServerRecordId(session->records().front().id()));
    EXPECT_EQ(session->pendingSyncCount(), 0);
}

TEST_F(SessionSyncFaultsTest, AnEditOfARecordAnotherDeviceAlreadyBroughtBackIsNotCreatedTwice)
{
    const int64_t id =
        fake.addRecord(account, faultRecordPayload("phoenix", "UUUUVVVVWWWWXXXX")).at("id").get<int64_t>();
    auto session = startSession(true);
    goOffline();
    wall = QDateTime::currentDateTime().addDays(1);
    runSync(session->saveRecord(byName(session->records(), u"phoenix"_s)->copyWith({.notes = u"mine"_s})));
    backOnline();
    // One device deletes it; another, which had edited it too, re-creates it.
    fake.deleteRecord(account, id);
    Json back = faultRecordPayload("phoenix", "UUUUVVVVWWWWXXXX");
    back["notes"] = "theirs";
    fake.addRecord(account, back);

    syncNow(*session);
    const auto copies = serverRecordsNamed("phoenix");
    ASSERT_EQ(copies.size(), 1u);
    // Folded together by the duplicate rules: neither edit is lost.
    const std::string notes = copies.front().value("notes", std::string());
    EXPECT_NE(notes.find("mine"), std::string::npos) << notes;
    EXPECT_NE(notes.find("theirs"), std::string::npos) << notes;
    ASSERT_EQ(session->records().size(), 1);
    EXPECT_EQ(session->records().front().id(), copies.front().at("id").get<int64_t>());
    EXPECT_EQ(session->pendingSyncCount(), 0);
    wall = QDateTime(QDate(2026, 5, 1), QTime(8, 0));
}

// A row here that does not read or open comes back from the service when the
// service still holds its record; one the service does not hold stays as it
// was stored, by the delta and by the full listing alike.
TEST_F(SessionSyncFaultsTest, DamagedRowsComeBackFromTheServiceAndOthersAreNeverDeleted)
{
    struct Case
    {
        const char *name;
        bool fullListing; // no cursor: the sync lists everything and merges
    };
    for (const Case &c : {Case{"delta", false}, Case{"full listing", true}}) {
        SCOPED_TRACE(c.name);
        const std::string tag = c.fullListing ? "full" : "delta";
        auto idOf = [&](const std::string &name, const std::string &secret) {
            return fake.addRecord(account, faultRecordPayload(name + "-" + tag, secret)).at("id").get<int64_t>();
        };
        const int64_t whole = idOf("whole", "AAAABBBBCCCCDDDD");
        const int64_t unopened = idOf("unopened", "EEEEFFFFGGGGHHHH");
        const int64_t garbled = idOf("garbled", "IIIIJJJJKKKKLLLL");
        const int64_t gone = idOf("gone", "MMMMNNNNOOOOPPPP");
        auto session = startSession(true);
        ASSERT_EQ(session->records().size(), 4);
        session.reset();

        // Two rows whose records the service holds, and one whose record it
        // no longer holds, go bad while the app is closed.
        MmkvStorageBackend rowDatabase(AppStorage::mmkvEnvironment()->database(MmkvVaultRowStore::kStoreId));
        runSync(rows->putRow(row(unopened)->copyWith({.encryptedPayload = u"AAAA:BBBB:CCCC"_s})));
        runSync(rows->putRow(row(gone)->copyWith({.encryptedPayload = u"AAAA:BBBB:CCCC"_s})));
        StorageBatch garbling;
        garbling.setString(MmkvVaultRowStore::rowKey(garbled), u"{\"id\":"_s);
        ASSERT_TRUE(rowDatabase.commit(garbling).ok());
        const auto goneText = rowDatabase.readString(MmkvVaultRowStore::rowKey(gone)).valueOrThrow();
        fake.deleteRecord(account, gone);
        if (c.fullListing) runSync(rows->saveSyncCursor(0));
        const size_t before = fake.records(account).size();

        session = startSession(true);
        ASSERT_TRUE(FakeService::waitFor([&] { return session->damagedRecordCount() == 1 && sessionIdle(*session); }))
            << session->damagedRecordCount();
        QStringList names;
        for (const QString &name : sortedNames(session->records()))
            names.append(name);
        const QString t = QString::fromStdString(tag);
        EXPECT_EQ(names, (QStringList{u"garbled-"_s + t, u"unopened-"_s + t, u"whole-"_s + t}));
        EXPECT_EQ(byName(session->records(), u"unopened-"_s + t)->id(), unopened);
        EXPECT_EQ(byName(session->records(), u"garbled-"_s + t)->id(), garbled);
        EXPECT_FALSE(row(unopened)->dirty());
        EXPECT_FALSE(row(garbled)->dirty());
        // The row the service does not hold is kept exactly as it was.
        EXPECT_EQ(rowDatabase.readString(MmkvVaultRowStore::rowKey(gone)).valueOrThrow(), goneText);
        // Nothing was created, deleted or sent again on the service.
        EXPECT_EQ(fake.records(account).size(), before);
        EXPECT_TRUE(fake.record(account, whole));
        EXPECT_EQ(session->pendingSyncCount(), 0);
        session.reset();
        // The next case starts from an empty vault.
        runSync(rows->deleteRow(gone));
        for (const Json &record : fake.records(account))
            fake.deleteRecord(account, record.at("id").get<int64_t>());
        session = startSession(true);
        ASSERT_TRUE(FakeService::waitFor([&] { return session->records().isEmpty() && sessionIdle(*session); }));
    }
}

TEST_F(SessionSyncFaultsTest, TheMessageNeverSaysUpToDateWhileChangesWaitOrTheReplyIsMalformed)
{
    fake.addRecord(account, faultRecordPayload("there", "AAAABBBBCCCCDDDD"));
    auto session = startSession(true);
    fake.rejectRecordsNamed("refused");
    runSync(session->saveRecord(draft(u"refused"_s, u"YYYYZZZZ22223333"_s)));
    ASSERT_EQ(session->pendingSyncCount(), 1);

    runSync(session->refreshRecords());
    waitIdle(*session);
    ASSERT_TRUE(session->syncMessage());
    EXPECT_EQ(*session->syncMessage(), u"Nothing new; 1 local change not synced yet, will retry on the next sync"_s);

    fake.clearRecordRejections();
    syncNow(*session);
    ASSERT_EQ(session->pendingSyncCount(), 0);

    struct Case
    {
        const char *name;
        std::string body;
    };
    for (const Case &c : {Case{"changes without records", R"({"success":true,"data":{"latestSyncVersion":5}})"},
                          Case{"changes as a list", R"({"success":true,"data":[1,2]})"}}) {
        SCOPED_TRACE(c.name);
        fake.scriptFault("/api/totp/changes", FakeFault::reply(200, c.body).always());
        runSync(session->refreshRecords());
        waitIdle(*session);
        ASSERT_TRUE(session->syncMessage());
        EXPECT_EQ(*session->syncMessage(),
                  u"Sync failed: the server's reply could not be read; nothing was changed here"_s);
        EXPECT_TRUE(session->lastError());
        backOnline();
    }
}

TEST_F(SessionSyncFaultsTest, BurstsOfRealtimeEventsDuringSyncsSavesAndLocksNeverCrash)
{
    fake.clearFaults();
    const int64_t first = fake.addRecord(account, faultRecordPayload("a", "AAAABBBBCCCCDDDD")).at("id").get<int64_t>();
    auto session = startSession(true);
    std::mt19937 random(7);
    const int rounds = qEnvironmentVariableIntValue("QZ_SYNC_STRESS_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("QZ_SYNC_STRESS_ROUNDS")
                           : 12;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // The sync holds the gate while its download waits.
        fake.scriptFault("/api/totp/changes", FakeFault::delayed(std::chrono::milliseconds(40 + random() % 60)));
        QCoro::Task<> syncing = session->syncWithServer(true, false);
        const qint64 stamp = fake.vaultStamp(account);
        for (int i = 0; i < 4 + int(random() % 4); ++i) {
            const char *op = (random() % 3 == 0) ? "delete" : "upsert";
            emit realtimeClient.vaultStream(
                UnifiedVaultChangedEvent(QString::fromLatin1(op), first, stamp - 1 - i, stamp + i, u"burst"_s));
        }
        QCoro::Task<TotpRecord> saving =
            session->saveRecord(draft(u"burst"_s + QString::number(round), u"EEEEFFFFGGGGHHHH"_s));
        for (int i = 0; i < 3; ++i)
            emit realtimeClient.vaultStream(UnifiedVaultChangedEvent(u"upsert"_s, first, stamp, stamp + 1, u"burst"_s));
        if (round % 4 == 3) session->lockVault();
        runSync(std::move(syncing));
        runSync(std::move(saving));
        ASSERT_TRUE(FakeService::waitFor([&] { return !session->isSyncing() && !session->isBusy(); }));
    }
    // The gate was never left held: a sync and a save still go through.
    fake.clearFaults();
    blockEventStream();
    syncNow(*session);
    runSync(session->saveRecord(draft(u"after"_s, u"IIIIJJJJKKKKLLLL"_s)));
    EXPECT_TRUE(byName(session->records(), u"after"_s));
}

} // namespace
