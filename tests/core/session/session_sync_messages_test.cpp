// What a sync says, against the HTTPS fake: a manual refresh that fails says
// what failed; a sync that sent waiting changes says so; a locked vault with
// changes waiting says they wait for the unlock; a deletion the service
// answers "not found" to while it still holds the record is not dropped.

#include "support/session_fixture.h"

#include <QHostAddress>
#include <QTcpServer>

using namespace sessiontest;

namespace {

class SessionSyncMessagesTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        blockEventStream();
    }

    // A client of alice's session with other options, for the session the
    // test starts next.
    void useClient(ApiClientOptions options)
    {
        const std::optional<QString> token = client->token();
        client = runSync(ApiClient::create(std::move(options)));
        if (token) runSync(client->setAuthToken(*token));
        remote = std::make_unique<TotpRepository>(client.get());
        makeVault();
    }

    std::string refreshMessage(SessionController &session)
    {
        runSync(session.refreshRecords());
        waitIdle(session);
        return session.syncMessage().value_or(u"(none)"_s).toStdString();
    }

    static Json messagesRecord(const std::string &name, const std::string &secret)
    {
        return Json{{"name", name}, {"issuer", "Acme"}, {"secret", secret},
                    {"digits", 6},  {"period", 30},     {"algorithm", "SHA1"}};
    }
};

TEST_F(SessionSyncMessagesTest, AManualRefreshThatFailsSaysWhatFailed)
{
    fake.addRecord(account, messagesRecord("there", "AAAABBBBCCCCDDDD"));
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString expected;
    };
    const QList<Case> cases{
        {"truncated reply", [&] { fake.scriptFault("/api/auth/me", FakeFault::malformedBody().always()); },
         u"Sync failed: the server's reply could not be read; nothing was changed here"_s},
        {"cut connection", [&] { fake.scriptFault("/api/auth/me", FakeFault::drop().always()); },
         u"Sync failed: the connection was cut before the server's reply came; nothing was changed here"_s},
        {"server error", [&] { fake.scriptFault("/api/auth/me", FakeFault::error(500, "boom").always()); },
         u"Sync failed: the server answered with an error (500); nothing was changed here"_s},
        {"hang",
         [&] {
             ApiClientOptions options = clientOptions();
             options.idleTimeout = std::chrono::milliseconds(300);
             options.transferTimeout = std::chrono::milliseconds(600);
             useClient(options);
             fake.scriptFault("/api/auth/me", FakeFault::hang().always());
         },
         u"Sync failed: the server did not answer in time; nothing was changed here"_s},
        {"wrong certificate",
         [&] {
             ApiClientOptions options = clientOptions();
             options.extraCaCertificates.clear();
             useClient(options);
         },
         u"Sync failed: the server's certificate was not accepted; nothing was changed here"_s},
        {"refused connection",
         [&] {
             ApiClientOptions options = clientOptions();
             // A port of this machine where nothing listens.
             QTcpServer closed;
             ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
             const quint16 port = closed.serverPort();
             closed.close();
             options.baseUrl = u"https://127.0.0.1:%1"_s.arg(port);
             useClient(options);
         },
         u"Sync failed: the server could not be reached; nothing was changed here"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        if (HasFatalFailure()) return;
        auto failing = startSession(true);
        EXPECT_EQ(refreshMessage(*failing), c.expected.toStdString());
        failing.reset();
        fake.clearFaults();
        blockEventStream();
        useClient(clientOptions());
    }
}

TEST_F(SessionSyncMessagesTest, ASyncThatSentWaitingChangesSaysWhatItDid)
{
    fake.addRecord(account, messagesRecord("kept", "AAAABBBBCCCCDDDD"));
    auto session = startSession(true);
    ASSERT_EQ(session->records().size(), 1);
    fake.scriptFault("/api/totp", FakeFault::drop().always());
    fake.scriptFault("/api/totp/*", FakeFault::drop().always());
    runSync(session->saveRecord(byName(session->records(), u"kept"_s)->copyWith({.notes = u"offline"_s})));
    runSync(session->saveRecord(draft(u"made offline"_s, u"EEEEFFFFGGGGHHHH"_s)));
    ASSERT_EQ(session->pendingSyncCount(), 2);
    fake.clearFaults();
    blockEventStream();

    EXPECT_EQ(refreshMessage(*session), "Sent 2 local changes");
    EXPECT_EQ(session->pendingSyncCount(), 0);
    EXPECT_EQ(refreshMessage(*session), "Already up to date, no sync needed");
}

// A manual sync that fails after it sent waiting changes, or after it
// updated records here, never says that nothing was changed: it says what
// went before it stopped.
TEST_F(SessionSyncMessagesTest, ASyncThatFailsLateSaysWhatItHadDone)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"sent, then the listing is cut",
         [&] {
             // Without the changes endpoint the sync sends what waits, then lists.
             fake.setChangesEndpointAvailable(false);
             fake.scriptFault("/api/totp", FakeFault::drop().always().onlyFor("GET"));
         },
         "Sync failed: the connection was cut before the server's reply came; 2 local changes were sent before "
         "that"},
        {"updated here, then the push is cut",
         [&] {
             fake.addRecord(account, messagesRecord("from elsewhere", "MMMMNNNNOOOOPPPP"));
             fake.scriptFault("/api/totp/*", FakeFault::drop().always().onlyFor("PUT"));
         },
         "Sync failed: the connection was cut before the server's reply came; 1 credentials were updated here "
         "before that"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.addRecord(account, messagesRecord("kept", "AAAABBBBCCCCDDDD"));
        fake.addRecord(account, messagesRecord("also kept", "EEEEFFFFGGGGHHHH"));
        // Not a CountingSession, which shows itself online after every sync.
        cacheUser();
        auto session = std::make_unique<SessionController>(client.get(), environment());
        start(*session);
        waitIdle(*session);
        ASSERT_EQ(session->records().size(), 2);
        fake.scriptFault("/api/totp", FakeFault::drop().always());
        fake.scriptFault("/api/totp/*", FakeFault::drop().always());
        for (const QString &name : {u"kept"_s, u"also kept"_s})
            runSync(session->saveRecord(byName(session->records(), name)->copyWith({.notes = u"offline"_s})));
        ASSERT_EQ(session->pendingSyncCount(), 2);
        fake.clearFaults();
        blockEventStream();
        c.arrange();

        EXPECT_EQ(refreshMessage(*session), c.expected);
        EXPECT_TRUE(session->isOffline());

        waitUntilIdle(*session);
        session.reset();
        fake.clearFaults();
        blockEventStream();
        fake.setChangesEndpointAvailable(true);
        for (const Json &record : fake.records(account))
            fake.deleteRecord(account, record.at("id").get<int64_t>());
        runSync(local->clearVault());
        runSync(rows->clearAllRows());
    }
}

TEST_F(SessionSyncMessagesTest, ALockedVaultSaysItsChangesWaitForTheUnlock)
{
    auto session = startSession(true);
    runSync(session->saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    runSync(session->enableVaultEncryption(u"correct horse 1"_s));
    waitIdle(*session);
    fake.scriptFault("/api/totp", FakeFault::drop().always());
    fake.scriptFault("/api/totp/*", FakeFault::drop().always());
    runSync(session->saveRecord(byName(session->records(), u"ann"_s)->copyWith({.notes = u"waiting"_s})));
    ASSERT_EQ(session->pendingSyncCount(), 1);
    session->lockVault();
    fake.clearFaults();
    blockEventStream();

    EXPECT_EQ(refreshMessage(*session), "1 local change waits for the vault to be unlocked");
    EXPECT_EQ(session->pendingSyncCount(), 1);
    ASSERT_TRUE(runSync(session->unlockVaultWithPassword(u"correct horse 1"_s)));
    waitIdle(*session);
    EXPECT_EQ(session->pendingSyncCount(), 0);
    const auto stored = fake.records(account);
    ASSERT_EQ(stored.size(), 1u);
}

// The service answers a deletion with "not found" while it still holds the
// record (a proxy, a replica behind): the deletion is not taken as done. It
// waits, the message says so, and the next sync deletes the record there.
TEST_F(SessionSyncMessagesTest, ADeleteAnsweredNotFoundWhileTheServiceHoldsTheRecordWaits)
{
    const int64_t id = fake.addRecord(account, messagesRecord("doomed", "AAAABBBBCCCCDDDD")).at("id").get<int64_t>();
    fake.addRecord(account, messagesRecord("stays", "EEEEFFFFGGGGHHHH"));
    auto session = startSession(true);
    ASSERT_EQ(session->records().size(), 2);
    fake.scriptFault("/api/totp/" + std::to_string(id), FakeFault::error(404, "not found").onlyFor("DELETE"));

    runSync(session->deleteRecord(id));
    EXPECT_FALSE(byName(session->records(), u"doomed"_s));
    EXPECT_TRUE(fake.record(account, id));
    EXPECT_EQ(session->pendingSyncCount(), 1);

    // The fault answered once: the next sync deletes it there.
    EXPECT_EQ(refreshMessage(*session), "Sent 1 local change");
    EXPECT_FALSE(fake.record(account, id));
    EXPECT_EQ(session->pendingSyncCount(), 0);
    EXPECT_EQ(sortedNames(session->records()), QStringList{u"stays"_s});

    // Answered "not found" every time while the record stays there: it keeps
    // waiting, and the sync never says "up to date".
    const int64_t other =
        fake.addRecord(account, messagesRecord("stubborn", "IIIIJJJJKKKKLLLL")).at("id").get<int64_t>();
    runSync(session->refreshRecords());
    waitIdle(*session);
    ASSERT_TRUE(byName(session->records(), u"stubborn"_s));
    fake.scriptFault("/api/totp/" + std::to_string(other),
                     FakeFault::error(404, "not found").always().onlyFor("DELETE"));
    runSync(session->deleteRecord(other));
    EXPECT_EQ(refreshMessage(*session), "Nothing new; 1 local change not synced yet, will retry on the next sync");
    EXPECT_TRUE(fake.record(account, other));
    EXPECT_EQ(session->pendingSyncCount(), 1);
}

} // namespace
