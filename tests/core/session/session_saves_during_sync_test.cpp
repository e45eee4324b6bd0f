// Saves made while a sync runs on a slow line, against the HTTPS fake: each is
// stored at once rather than after the sync's round trips, shows at once,
// survives everything the sync writes, and reaches the service after it,
// once. A vault the sync locks meanwhile (its password was reset elsewhere)
// does not refuse it either.

#include "support/edited_elsewhere.h"
#include "support/editor_copy.h"
#include "support/vault_reset_fixture.h"

#include "core/services/sync/vault_sync_coordinator.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace sessiontest;

namespace {

using namespace std::chrono_literals;

// Long enough that a save made meanwhile never ends after it, even on a
// loaded machine.
constexpr auto kSlowReply = 3000ms;

class SessionSavesDuringSyncTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        blockEventStream();
    }

    static Json heldRecord(const std::string &name, const std::string &secret)
    {
        return Json{{"name", name}, {"issuer", "Acme"}, {"secret", secret},
                    {"digits", 6},  {"period", 30},     {"algorithm", "SHA1"}};
    }

    static std::string notesOf(const Json &record)
    {
        const auto it = record.find("notes");
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    std::vector<Json> onService(const std::string &name) const
    {
        std::vector<Json> out;
        for (const Json &record : fake.records(account)) {
            if (record.value("name", std::string()) == name) out.push_back(record);
        }
        return out;
    }
};

struct SaveDuringSyncCase
{
    const char *name;
    // Makes what the sync will do, and slows its step down.
    std::function<void(CountingSession &)> arrange;
    // The save made while the sync waits on that step.
    std::function<TotpRecord(CountingSession &)> saved;
    std::string expectedName;
    std::string expectedNotes;
    // The notes of the one conflict copy beside it; none: no copy.
    std::optional<std::string> copyNotes;
};

TEST_F(SessionSavesDuringSyncTest, ASaveDuringASlowSyncIsMadeAtOnceAndSentAfterIt)
{
    const std::vector<SaveDuringSyncCase> cases{
        {"a new record while the listing is slow",
         [this](CountingSession &) {
             fake.setChangesEndpointAvailable(false);
             fake.scriptFault("/api/totp", FakeFault::delayed(kSlowReply).onlyFor("GET"));
         },
         [](CountingSession &) { return draft(u"typed now"_s, u"MMMMNNNNOOOOPPPP"_s); }, "typed now", ""},
        {"an edit while the changes are slow",
         [this](CountingSession &) { fake.scriptFault("/api/totp/changes", FakeFault::delayed(kSlowReply)); },
         [](CountingSession &s) { return editorCopy(*byName(s.records(), u"kept"_s), {.notes = u"meanwhile"_s}); },
         "kept", "meanwhile"},
        {"an edit of a record the sync is creating",
         [this](CountingSession &s) {
             fake.scriptFault("/api/totp", FakeFault::drop().always().onlyFor("POST"));
             runSync(s.saveRecord(draft(u"made offline"_s, u"IIIIJJJJKKKKLLLL"_s)));
             fake.clearFaults();
             blockEventStream();
             fake.scriptFault("/api/totp", FakeFault::delayed(kSlowReply).onlyFor("POST"));
         },
         [](CountingSession &s) {
             return editorCopy(*byName(s.records(), u"made offline"_s), {.notes = u"meanwhile"_s});
         },
         "made offline", "meanwhile"},
        {"an edit of a record the sync is sending",
         [this](CountingSession &s) {
             fake.scriptFault("/api/totp/*", FakeFault::drop().always().onlyFor("PUT"));
             runSync(s.saveRecord(editorCopy(*byName(s.records(), u"kept"_s), {.notes = u"first"_s})));
             fake.clearFaults();
             blockEventStream();
             fake.scriptFault("/api/totp/*", FakeFault::delayed(kSlowReply).onlyFor("PUT"));
         },
         [](CountingSession &s) { return editorCopy(*byName(s.records(), u"kept"_s), {.notes = u"second"_s}); }, "kept",
         "second"},
        {"an edit while the slow changes bring another device's earlier edit of it",
         [this](CountingSession &s) {
             const TotpRecord shown = *byName(s.records(), u"kept"_s);
             const TotpRecord theirs = editedElsewhere(shown, {.notes = u"their notes"_s}, wall.addSecs(-30));
             fake.updateRecord(account, shown.id(), theirs.toCreatePayload());
             fake.scriptFault("/api/totp/changes", FakeFault::delayed(kSlowReply));
         },
         [](CountingSession &s) { return editorCopy(*byName(s.records(), u"kept"_s), {.password = u"mine"_s}); },
         "kept", "", std::string("their notes")},
    };
    for (const SaveDuringSyncCase &c : cases) {
        SCOPED_TRACE(c.name);
        fake.addRecord(account, heldRecord("kept", "AAAABBBBCCCCDDDD"));
        auto session = startSession(true);
        ASSERT_TRUE(byName(session->records(), u"kept"_s));
        c.arrange(*session);
        const std::size_t requestsBefore = fake.requests().size();

        QCoro::Task<> syncing = session->syncWithServer(true, false);
        ASSERT_TRUE(FakeService::waitFor([&] { return fake.requests().size() > requestsBefore + 1; }));
        ASSERT_TRUE(session->isSyncing());
        const TotpRecord saved = runSync(session->saveRecord(c.saved(*session)));
        // Made and shown while the sync still waits for the service.
        EXPECT_FALSE(syncing.isReady());
        EXPECT_FALSE(session->lastError());
        ASSERT_TRUE(byName(session->records(), QString::fromStdString(c.expectedName)));
        EXPECT_EQ(byName(session->records(), QString::fromStdString(c.expectedName))->notes().value_or(QString()),
                  QString::fromStdString(c.expectedNotes));
        EXPECT_EQ(saved.notes().value_or(QString()), QString::fromStdString(c.expectedNotes));

        runSync(std::move(syncing));
        ASSERT_TRUE(FakeService::waitFor([&] { return !session->isSyncing() && session->pendingSyncCount() == 0; }));
        waitIdle(*session);
        const std::vector<Json> there = onService(c.expectedName);
        ASSERT_EQ(there.size(), 1u);
        EXPECT_EQ(notesOf(there.front()), c.expectedNotes);
        const std::vector<Json> copies = onService(c.expectedName + " (conflict copy)");
        if (c.copyNotes) {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(notesOf(copies.front()), *c.copyNotes);
        } else {
            EXPECT_TRUE(copies.empty());
            EXPECT_TRUE(session->archivedRecords().isEmpty());
        }
        EXPECT_EQ(session->records().size(), qsizetype(fake.records(account).size()));
        ASSERT_TRUE(byName(session->records(), QString::fromStdString(c.expectedName)));
        EXPECT_EQ(byName(session->records(), QString::fromStdString(c.expectedName))->notes().value_or(QString()),
                  QString::fromStdString(c.expectedNotes));

        // Stored as shown: a restart reads the same.
        session.reset();
        restart();
        ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(false)));
        EXPECT_EQ(coordinator->pendingSyncCount(), 0);
        ASSERT_TRUE(byName(coordinator->decryptedRecords(), QString::fromStdString(c.expectedName)));

        fake.clearFaults();
        blockEventStream();
        fake.setChangesEndpointAvailable(true);
        for (const Json &record : fake.records(account))
            fake.deleteRecord(account, record.at("id").get<int64_t>());
        runSync(local->clearVault());
        runSync(rows->clearAllRows());
    }
}

struct SaveDuringALockingSyncCase
{
    const char *name;
    std::function<TotpRecord(CountingSession &)> saved;
    QStringList expectedNames;
    // The notes "ann" ends with everywhere.
    QString annNotes;
};

const std::vector<SaveDuringALockingSyncCase> &savesDuringALockingSync()
{
    static const std::vector<SaveDuringALockingSyncCase> cases{
        {"ANewRecord", [](CountingSession &) { return draft(u"dee"_s, u"IIIIJJJJKKKKLLLL"_s); },
         QStringList{u"ann"_s, u"dee"_s}, QString()},
        {"AnEditOfARecordTheServiceHolds",
         [](CountingSession &s) { return editorCopy(*byName(s.records(), u"ann"_s), {.notes = u"meanwhile"_s}); },
         QStringList{u"ann"_s}, u"meanwhile"_s},
    };
    return cases;
}

class SessionSaveDuringALockingSyncTest : public VaultResetFixture, public ::testing::WithParamInterface<std::size_t>
{
};

// The sync finds the vault's password reset elsewhere and locks the vault
// while a save waits for nothing: the save is kept, sealed under the key it
// was made with, and goes out once the vault is unlocked with the new password
// (an edit as an edit: the service's copy sealed anew by the reset is no
// other device's edit of it).
TEST_P(SessionSaveDuringALockingSyncTest, ASaveDuringASyncThatLocksTheVaultIsKept)
{
    const SaveDuringALockingSyncCase &c = savesDuringALockingSync().at(GetParam());
    const QString oldPassword = u"correct horse 1"_s;
    const QString newPassword = u"battery staple 2"_s;
    CountingSession &a = startDevice(0, true);
    runSync(a.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    const QString recoveryKey = runSync(a.enableVaultEncryption(oldPassword));
    waitIdle(a);
    for (int device : {1, 2}) {
        CountingSession &other = startDevice(device, true);
        ASSERT_TRUE(runSync(other.unlockVaultWithPassword(oldPassword)));
        waitIdle(other);
    }
    CountingSession &c2 = startDevice(2, true);
    runSync(c2.resetVaultPasswordWithRecoveryKey(newPassword, recoveryKey));
    waitIdle(c2);

    // B, unlocked with the key it knows, has not heard of the reset yet.
    CountingSession &b = startDevice(1, false);
    ASSERT_FALSE(b.isVaultLocked());
    fake.clearFaults();
    blockEventStream();
    fake.scriptFault("/api/totp/changes", FakeFault::delayed(kSlowReply));
    const std::size_t requestsBefore = fake.requests().size();
    QCoro::Task<> syncing = b.refreshRecords();
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.requests().size() > requestsBefore + 1; }));
    ASSERT_TRUE(b.isSyncing());
    EXPECT_NO_THROW(runSync(b.saveRecord(c.saved(b))));
    EXPECT_FALSE(syncing.isReady());
    EXPECT_FALSE(b.lastError());
    runSync(std::move(syncing));
    waitIdle(b);
    EXPECT_TRUE(b.isVaultLocked());
    EXPECT_EQ(b.pendingSyncCount(), 1);

    ASSERT_TRUE(runSync(b.unlockVaultWithPassword(newPassword)));
    ASSERT_TRUE(FakeService::waitFor([&] { return !b.isSyncing() && b.pendingSyncCount() == 0; }));
    waitIdle(b);
    EXPECT_EQ(b.damagedRecordCount(), 0);
    EXPECT_EQ(sortedNames(b.records()), c.expectedNames);
    EXPECT_TRUE(b.archivedRecords().isEmpty());
    EXPECT_EQ(fake.records(account).size(), std::size_t(c.expectedNames.size()));

    // The device that reset the password opens what B sent.
    CountingSession &reset = startDevice(2, true);
    if (reset.isVaultLocked()) {
        ASSERT_TRUE(runSync(reset.unlockVaultWithPassword(newPassword)));
    }
    syncNow(reset);
    EXPECT_EQ(reset.damagedRecordCount(), 0);
    EXPECT_EQ(sortedNames(reset.records()), c.expectedNames);
    ASSERT_TRUE(byName(reset.records(), u"ann"_s));
    EXPECT_EQ(byName(reset.records(), u"ann"_s)->notes().value_or(QString()), c.annNotes);
}

INSTANTIATE_TEST_SUITE_P(Saves, SessionSaveDuringALockingSyncTest,
                         ::testing::Range(std::size_t(0), savesDuringALockingSync().size()),
                         [](const ::testing::TestParamInfo<std::size_t> &param) {
                             return std::string(savesDuringALockingSync().at(param.param).name);
                         });

} // namespace
