// The account operations of SessionController against the HTTPS fake:
// sign-in by password and SMS code with the cooldown, the account switch
// (merge, load only, cancel), password reset, sign-out, account deletion,
// clearing local data and feedback.

#include "support/session_fixture.h"

#include "core/api/api_exception.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace synctest;
using namespace sessiontest;

namespace {

using namespace std::chrono_literals;

class SessionAccountTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        bert = fake.addAccount({"bert", "pass2", "bert@example.com", "13900139000", std::nullopt});
        Json payload = Json::object();
        payload["name"] = "bert-rec";
        payload["secret"] = "MFRGGZDFMZTWQ2LK";
        fake.addRecord(bert, payload);
    }

    // This device holds two of alice's records (on her service too), a queued
    // deletion and a cursor; nobody is signed in.
    std::unique_ptr<CountingSession> signedOutWithAliceData()
    {
        save(draft(u"ann"_s), true);
        save(draft(u"amy"_s), true);
        runSync(local->addPendingDeletedId(424242));
        runSync(rows->saveSyncCursor(777));
        // Saves leave the stamps to the next sync; this one took alice's.
        AppStorage::instance().setIntSync(StorageKeys::lastVaultUpdatedAt, fake.vaultStamp(account));
        AppStorage::instance().setIntSync(StorageKeys::lastSyncedUserId, account);
        runSync(client->clearSession());
        auto session = makeSession();
        start(*session);
        return session;
    }

    std::unique_ptr<CountingSession> signedIn(bool encrypted = false)
    {
        cacheUser(encrypted);
        AppStorage::instance().setIntSync(StorageKeys::lastSyncedUserId, account);
        auto session = makeSession();
        start(*session);
        return session;
    }

    static ConfirmSwitchAccount answer(AccountSwitchChoice choice, int *asked)
    {
        return [choice, asked]() -> QCoro::Task<AccountSwitchChoice> {
            ++*asked;
            co_return choice;
        };
    }

    std::optional<qint64> lastSyncedUser() const
    {
        return AppStorage::instance().getIntSync(StorageKeys::lastSyncedUserId);
    }

    void endTheAccountDuringASync(bool deleting)
    {
        save(draft(u"ann"_s), true);
        auto session = signedIn();
        waitIdle(*session);
        const std::size_t listingsBefore = fake.requests("/api/totp").size();
        // A full download, held up as on a slow line, is the sync under way.
        fake.setChangesEndpointAvailable(false);
        fake.scriptFault("/api/totp", FakeFault::delayed(800ms).onlyFor("GET"));
        QCoro::Task<> syncing = session->syncWithServer(true, false);
        ASSERT_TRUE(FakeService::waitFor([&] { return fake.requests("/api/totp").size() > listingsBefore; }));
        ASSERT_TRUE(session->isSyncing());
        if (deleting)
            runSync(session->deleteAccount(u"pass"_s));
        else
            runSync(session->logout());
        EXPECT_FALSE(session->isSyncing());
        runSync(std::move(syncing));
        waitIdle(*session);
        EXPECT_FALSE(session->user());
        EXPECT_FALSE(runSync(local->readUser()));
        EXPECT_TRUE(sortedNames(session->records()).contains(u"ann"_s));
        if (deleting) {
            EXPECT_TRUE(syncedIds().isEmpty());
            EXPECT_EQ(cursor(), 0);
            EXPECT_FALSE(lastSyncedUser());
        }
    }

    int64_t bert = 0;
};

TEST_F(SessionAccountTest, PasswordSignInLoadsTheAccountsRecords)
{
    runSync(client->clearSession());
    auto session = makeSession();
    start(*session);
    runSync(session->login(u" bert@example.com "_s, u"pass2"_s));
    ASSERT_TRUE(session->user());
    EXPECT_EQ(session->user()->username(), u"bert"_s);
    EXPECT_EQ(session->lastIdentifier(), u"bert@example.com"_s);
    EXPECT_EQ(sortedNames(session->records()), QStringList{u"bert-rec"_s});
    EXPECT_EQ(lastSyncedUser(), bert);
    EXPECT_TRUE(session->isRealtimeActive());
    EXPECT_FALSE(session->isOffline());
    EXPECT_EQ(runSync(local->readUser())->username(), u"bert"_s);

    EXPECT_THROW(runSync(session->login(u"bert"_s, u"wrong"_s)), ApiException);
    ASSERT_TRUE(session->lastError());
    EXPECT_FALSE(session->isBusy());
}

TEST_F(SessionAccountTest, SmsCodesKeepASixtySecondCooldownOnTheSteadyClock)
{
    runSync(client->clearSession());
    auto session = makeSession();
    start(*session);
    const QString phone = u"13900139000"_s;
    runSync(session->sendSmsCode(phone));
    ASSERT_EQ(fake.sentSms().size(), 1u);
    EXPECT_EQ(fake.sentSms().front().purpose, "login");

    struct Step
    {
        qint64 atMs;
        std::optional<QString> phone;
        int remaining;
    };
    const qint64 sentAt = steadyMs;
    for (const Step &step :
         {Step{0, phone, 60}, Step{0, std::nullopt, 60}, Step{0, u"13800138000"_s, 0}, Step{0, u" 13900139000 "_s, 60},
          Step{59'000, phone, 1}, Step{59'999, phone, 1}, Step{60'000, phone, 0}}) {
        steadyMs = sentAt + step.atMs;
        EXPECT_EQ(session->getSmsCooldownRemaining(step.phone), step.remaining) << step.atMs;
    }

    steadyMs = sentAt + 30'000;
    int changes = 0;
    QObject::connect(session.get(), &SessionController::changed, [&] { ++changes; });
    try {
        runSync(session->sendSmsCode(phone));
        ADD_FAILURE() << "a second code within the cooldown was sent";
    } catch (const ApiException &error) {
        EXPECT_EQ(error.statusCode(), 429);
        EXPECT_EQ(error.message(), u"SMS code sent too frequently, please retry after 30 seconds"_s);
    }
    EXPECT_EQ(fake.sentSms().size(), 1u);
    EXPECT_FALSE(session->lastError());
    // The ticker notifies each second and stops once the time is up.
    timers.advance(1s);
    EXPECT_GE(changes, 1);
    steadyMs = sentAt + 60'000;
    timers.advance(1s);
    const int settled = changes;
    timers.advance(5s);
    EXPECT_EQ(changes, settled);

    runSync(session->sendSmsCode(phone));
    EXPECT_EQ(fake.sentSms().size(), 2u);
    runSync(session->loginBySms(phone, QString::fromStdString(fake.sentSms().back().code)));
    ASSERT_TRUE(session->user());
    EXPECT_EQ(session->user()->username(), u"bert"_s);
    EXPECT_EQ(session->lastIdentifier(), phone);
}

TEST_F(SessionAccountTest, SigningInToTheSameAccountNeverAsks)
{
    auto session = signedOutWithAliceData();
    int asked = 0;
    runSync(session->login(u"alice"_s, u"pass"_s, answer(AccountSwitchChoice::cancel, &asked)));
    EXPECT_EQ(asked, 0);
    ASSERT_TRUE(session->user());
    EXPECT_EQ(session->user()->username(), u"alice"_s);
    // Nothing of the account was forgotten: the sync after the sign-in
    // carried out the queued deletion.
    EXPECT_EQ(requestCount("DELETE", "/api/totp/424242"), 1u);
    EXPECT_TRUE(queuedDeletions().isEmpty());
}

TEST_F(SessionAccountTest, CancellingASwitchChangesNothing)
{
    struct Case
    {
        const char *name;
        ConfirmSwitchAccount confirm;
    };
    int asked = 0;
    const ConfirmSwitchAccount throwing = []() -> QCoro::Task<AccountSwitchChoice> {
        throw std::runtime_error("the sign-in page is gone");
        co_return AccountSwitchChoice::merge;
    };
    auto session = signedOutWithAliceData();
    const QList<qint64> syncedBefore = syncedIds();
    ASSERT_EQ(syncedBefore.size(), 2);
    for (const Case &c :
         {Case{"cancel", answer(AccountSwitchChoice::cancel, &asked)}, Case{"prompt failed", throwing}}) {
        SCOPED_TRACE(c.name);
        runSync(session->login(u"bert"_s, u"pass2"_s, c.confirm));
        EXPECT_FALSE(session->user());
        EXPECT_FALSE(runSync(local->readUser()));
        EXPECT_FALSE(client->token());
        EXPECT_TRUE(fake.tokens(bert).empty()); // the service session was ended again
        EXPECT_EQ(sortedNames(session->records()), (QStringList{u"amy"_s, u"ann"_s}));
        EXPECT_EQ(syncedIds(), syncedBefore);
        EXPECT_EQ(queuedDeletions(), QList<qint64>{424242});
        EXPECT_EQ(cursor(), 777);
        EXPECT_EQ(lastSyncedUser(), account);
    }
    EXPECT_EQ(asked, 1);
}

TEST_F(SessionAccountTest, LoadingOnlyTheNewAccountReplacesTheLocalRecords)
{
    auto session = signedOutWithAliceData();
    int asked = 0;
    runSync(session->login(u"bert"_s, u"pass2"_s, answer(AccountSwitchChoice::loadOnly, &asked)));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sortedNames(session->records()), QStringList{u"bert-rec"_s});
    EXPECT_EQ(session->syncMessage(), u"Loaded new account cloud data (1 token)"_s);
    EXPECT_EQ(syncedIds(), QList<qint64>{fake.records(bert).front()["id"].get<qint64>()});
    EXPECT_TRUE(queuedDeletions().isEmpty());
    EXPECT_EQ(cursor(), fake.vaultStamp(bert));
    EXPECT_EQ(lastSyncedUser(), bert);
    // Alice's service copy is untouched.
    EXPECT_EQ(fake.records(account).size(), 2u);
}

TEST_F(SessionAccountTest, MergingHandsTheLocalRecordsToTheFullSync)
{
    auto session = signedOutWithAliceData();
    int asked = 0;
    const int syncsBefore = session->syncs;
    runSync(session->login(u"bert"_s, u"pass2"_s, answer(AccountSwitchChoice::merge, &asked)));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(session->user()->username(), u"bert"_s);
    // The old account's bookkeeping was cleared before the full sync, so the
    // merge deleted nothing: the local records join the new account's.
    EXPECT_TRUE(queuedDeletions().isEmpty());
    EXPECT_EQ(session->syncs, syncsBefore + 1);
    EXPECT_TRUE(session->lastSyncForced);
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"amy"_s, u"ann"_s, u"bert-rec"_s}));
    EXPECT_EQ(fake.records(bert).size(), 3u);
    EXPECT_EQ(syncedIds().size(), 3);
}

namespace {

std::string nameOf(const Json &record)
{
    return record.value("name", std::string());
}

std::vector<std::string> sortedServerNames(const std::vector<Json> &records)
{
    std::vector<std::string> names;
    for (const Json &record : records)
        names.push_back(nameOf(record));
    std::sort(names.begin(), names.end());
    return names;
}

struct SwitchMergeCase
{
    const char *label;
    bool oneSecret; // every local record carries the same secret (else each its own)
};

void PrintTo(const SwitchMergeCase &c, std::ostream *out)
{
    *out << c.label;
}

std::string switchMergeCaseName(const ::testing::TestParamInfo<SwitchMergeCase> &caseInfo)
{
    return caseInfo.param.label;
}

class SessionSwitchMergeTest : public SessionAccountTest, public ::testing::WithParamInterface<SwitchMergeCase>
{
};

} // namespace

// Every shape of record alice's vault leaves on the device joins bert's
// account exactly once, and nothing is sent under an id of alice's records.
TEST_P(SessionSwitchMergeTest, EveryLocalRecordJoinsTheNewAccountOnce)
{
    const QStringList ownSecrets{u"GEZDGNBVGY3TQOJQ"_s, u"KRSXG5CTMVRXEZLU"_s, u"ONSWG4TFOQYTEMZU"_s,
                                 u"MZXW6YTBOI2DKNRX"_s};
    auto secret = [&](int i) { return GetParam().oneSecret ? kSecret : ownSecrets.at(i); };

    // On alice's service and unchanged here.
    save(draft(u"ann"_s, secret(0)), true);
    // On alice's service, edited here and not pushed yet.
    const TotpRecord amy = save(draft(u"amy"_s, secret(1)), true).record;
    save(amy.copyWith({.notes = u"edited here"_s}), false);
    // Made here and never pushed.
    save(draft(u"ada"_s, secret(2)), false);
    // On alice's service and deleted here, the deletion not pushed yet.
    const TotpRecord gone = save(draft(u"gone"_s, secret(3)), true).record;
    const std::string gonePath = "/api/totp/" + std::to_string(gone.id());
    fake.scriptFault(gonePath, FakeFault::error(503, "off").always().onlyFor("DELETE"));
    runSync(coordinator->deleteLocalAndPush(gone.id(), true, false));
    fake.clearFaults();
    ASSERT_EQ(runSync(rows->getDirtyRows()).size(), 3); // amy, ada and the tombstone

    std::set<int64_t> aliceIds;
    for (const Json &record : fake.records(account))
        aliceIds.insert(record["id"].get<int64_t>());
    ASSERT_EQ(aliceIds.size(), 3u);
    AppStorage::instance().setIntSync(StorageKeys::lastSyncedUserId, account);
    runSync(client->clearSession());
    auto session = makeSession();
    start(*session);
    const size_t requestsBefore = fake.requests().size();

    int asked = 0;
    runSync(session->login(u"bert"_s, u"pass2"_s, answer(AccountSwitchChoice::merge, &asked)));
    ASSERT_EQ(asked, 1);
    const QStringList expected{u"ada"_s, u"amy"_s, u"ann"_s, u"bert-rec"_s};
    EXPECT_EQ(sortedNames(session->records()), expected);
    const std::vector<std::string> onService{"ada", "amy", "ann", "bert-rec"};
    EXPECT_EQ(sortedServerNames(fake.records(bert)), onService);
    for (const Json &record : fake.records(bert)) {
        if (nameOf(record) == "amy") {
            EXPECT_EQ(record.value("notes", std::string()), "edited here");
        }
    }
    // Every record is kept under its id in bert's account, and clean.
    for (const TotpRecord &record : session->records())
        EXPECT_TRUE(fake.record(bert, record.id())) << record.name().toStdString();
    EXPECT_TRUE(runSync(rows->getDirtyRows()).isEmpty());
    EXPECT_EQ(syncedIds().size(), 4);
    EXPECT_TRUE(queuedDeletions().isEmpty());

    // Alice's records were neither updated, deleted nor paired with.
    EXPECT_EQ(fake.records(account).size(), 3u);
    const std::vector<RecordedRequest> requests = fake.requests();
    for (size_t i = requestsBefore; i < requests.size(); ++i) {
        for (const int64_t id : aliceIds)
            EXPECT_NE(requests[i].path, "/api/totp/" + std::to_string(id)) << requests[i].method;
    }
}

INSTANTIATE_TEST_SUITE_P(Secrets, SessionSwitchMergeTest,
                         ::testing::Values(SwitchMergeCase{"OneSecret", true}, SwitchMergeCase{"OwnSecrets", false}),
                         switchMergeCaseName);

// A record the new account refuses for now stays on this device through
// later syncs and reaches the account once it is taken.
TEST_F(SessionAccountTest, ARecordTheNewAccountRefusesStaysUntilItIsTaken)
{
    auto session = signedOutWithAliceData();
    fake.rejectRecordsNamed("amy");
    int asked = 0;
    runSync(session->login(u"bert"_s, u"pass2"_s, answer(AccountSwitchChoice::merge, &asked)));
    EXPECT_EQ(sortedServerNames(fake.records(bert)), (std::vector<std::string>{"ann", "bert-rec"}));
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"amy"_s, u"ann"_s, u"bert-rec"_s}));

    runSync(session->refreshRecords());
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"amy"_s, u"ann"_s, u"bert-rec"_s}));

    fake.clearRecordRejections();
    runSync(session->refreshRecords());
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"amy"_s, u"ann"_s, u"bert-rec"_s}));
    EXPECT_EQ(sortedServerNames(fake.records(bert)), (std::vector<std::string>{"amy", "ann", "bert-rec"}));
    EXPECT_EQ(fake.records(account).size(), 2u);
}

// The sync right after the switch fails; a later ordinary sync still merges
// the records into the new account instead of taking the previous account's
// stamp as "nothing new".
TEST_F(SessionAccountTest, AMergeWhoseFirstSyncFailedHappensOnTheNextSync)
{
    auto session = signedOutWithAliceData();
    ASSERT_GT(lastStamp().value_or(0), fake.vaultStamp(bert));
    fake.scriptFault("/api/totp", FakeFault::error(503, "off").always().onlyFor("GET"));
    int asked = 0;
    runSync(session->login(u"bert"_s, u"pass2"_s, answer(AccountSwitchChoice::merge, &asked)));
    ASSERT_EQ(session->user()->username(), u"bert"_s);
    ASSERT_EQ(fake.records(bert).size(), 1u);

    fake.clearFaults();
    runSync(session->syncWithServer(false, false));
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"amy"_s, u"ann"_s, u"bert-rec"_s}));
    EXPECT_EQ(sortedServerNames(fake.records(bert)), (std::vector<std::string>{"amy", "ann", "bert-rec"}));
}

// A sign-in whose first download of the account's records fails (with
// nothing on the device, or with records made here to merge) stays signed
// in, offline, and says what failed rather than only "offline"; the next
// sync brings the records.
TEST_F(SessionAccountTest, ASignInWhoseFirstDownloadFailsSaysWhatFailed)
{
    struct Case
    {
        const char *name;
        bool localRecords;
        FakeFault fault;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"empty, cut", false, FakeFault::drop().always(),
         "Sync failed: the connection was cut before the server's reply came; nothing was changed here"},
        {"empty, server error", false, FakeFault::error(500, "boom").always(),
         "Sync failed: the server answered with an error (500); nothing was changed here"},
        {"records to merge, cut", true, FakeFault::drop().always(),
         "Sync failed: the connection was cut before the server's reply came; nothing was changed here"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runSync(client->clearSession());
        if (c.localRecords) save(draft(u"made here"_s, u"IIIIJJJJKKKKLLLL"_s), false);
        // Not a CountingSession, which shows itself online after every sync.
        auto session = std::make_unique<SessionController>(client.get(), environment());
        start(*session);
        // Every read of the records fails: the listing and the changes alike.
        FakeFault fault = c.fault;
        fake.scriptFault("/api/totp", fault.onlyFor("GET"));
        fake.scriptFault("/api/totp/*", fault);
        EXPECT_NO_THROW(runSync(session->login(u"bert"_s, u"pass2"_s)));
        waitIdle(*session);
        ASSERT_TRUE(session->user());
        EXPECT_EQ(session->user()->username(), u"bert"_s);
        EXPECT_TRUE(session->isOffline());
        EXPECT_EQ(session->syncMessage().value_or(u"(none)"_s).toStdString(), c.expected);

        fake.clearFaults();
        runSync(session->syncWithServer(true, false));
        waitIdle(*session);
        EXPECT_FALSE(session->isOffline());
        EXPECT_TRUE(sortedNames(session->records()).contains(u"bert-rec"_s));
        if (c.localRecords) {
            EXPECT_TRUE(sortedNames(session->records()).contains(u"made here"_s));
        }

        // The next case starts from a device that never held an account.
        runSync(session->logout());
        waitIdle(*session);
        waitUntilIdle(*session);
        session.reset();
        runSync(local->clearVault());
        runSync(rows->clearAllRows());
        AppStorage::instance().removeSync(QString(StorageKeys::lastSyncedUserId));
    }
}

TEST_F(SessionAccountTest, AResetThatSignsInAsAnotherAccountAsksLikeASwitch)
{
    auto session = signedOutWithAliceData();
    fake.primeSmsCode("13900139000", "reset_password", "135790");
    int asked = 0;
    runSync(session->resetPassword(u"13900139000"_s, u"135790"_s, u"new-pass-9"_s,
                                   answer(AccountSwitchChoice::cancel, &asked)));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(session->user());
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"amy"_s, u"ann"_s}));
    EXPECT_EQ(queuedDeletions(), QList<qint64>{424242});
}

TEST_F(SessionAccountTest, AWrongPasswordKeepsTheAccountSignedInAndListening)
{
    save(draft(u"ann"_s), true);
    auto session = signedIn();
    waitIdle(*session);
    ASSERT_TRUE(session->isRealtimeActive());
    EXPECT_THROW(runSync(session->deleteAccount(u"not it"_s)), ApiException);
    ASSERT_TRUE(session->user());
    EXPECT_TRUE(session->isRealtimeActive());
    EXPECT_TRUE(client->token());
    EXPECT_TRUE(runSync(local->readUser()));
    EXPECT_TRUE(fake.account(account));
    ASSERT_TRUE(session->lastError());

    runSync(session->deleteAccount(u"pass"_s));
    EXPECT_FALSE(fake.account(account));
    EXPECT_FALSE(session->user());
    EXPECT_FALSE(session->isRealtimeActive());
    EXPECT_TRUE(session->isOffline());
    EXPECT_TRUE(session->hasEnteredOfflineMode());
    EXPECT_TRUE(session->lastIdentifier().isEmpty());
    EXPECT_FALSE(lastSyncedUser());
    EXPECT_EQ(sortedNames(session->records()), QStringList{u"ann"_s});
    EXPECT_TRUE(steps.contains(u"unregister push token"_s));
    // The deleted account's synced ids would make the next sign-in's merge
    // delete these records as "removed on the service".
    EXPECT_TRUE(syncedIds().isEmpty());
    EXPECT_EQ(cursor(), 0);

    int asked = 0;
    runSync(session->login(u"bert"_s, u"pass2"_s, answer(AccountSwitchChoice::cancel, &asked)));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(session->user()->username(), u"bert"_s);
    // Ann survives the sign-in and joins bert's records.
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"bert-rec"_s}));
    // Nobody was asked: the result says what joined the account.
    EXPECT_EQ(session->syncMessage(),
              u"Merged 1 local token into this account; Two-way sync complete, total 2 tokens"_s);
}

// A sync whose listing is still on its way when the account is signed out or
// deleted: the operation waits for it, so nothing of that account is written
// back after it is gone.
TEST_F(SessionAccountTest, SigningOutWaitsForASyncUnderWay)
{
    endTheAccountDuringASync(false);
}

TEST_F(SessionAccountTest, DeletingTheAccountWaitsForASyncUnderWay)
{
    endTheAccountDuringASync(true);
}

TEST_F(SessionAccountTest, SigningOutKeepsPlainRecordsAndHidesSealedOnes)
{
    save(draft(u"ann"_s), true);
    auto session = signedIn();
    runSync(session->logout());
    EXPECT_FALSE(session->user());
    EXPECT_FALSE(client->token());
    EXPECT_TRUE(session->isOffline());
    EXPECT_TRUE(session->hasEnteredOfflineMode());
    EXPECT_FALSE(session->isRealtimeActive());
    EXPECT_EQ(sortedNames(session->records()), QStringList{u"ann"_s});
    EXPECT_EQ(session->lastIdentifier(), QString()); // never set in this run
    EXPECT_EQ(lastSyncedUser(), account);
    EXPECT_TRUE(steps.contains(u"unregister push token"_s));
}

TEST_F(SessionAccountTest, SigningOutOfAnEncryptedVaultEmptiesTheListButKeepsTheRows)
{
    unlockMasterKey();
    save(draft(u"ann"_s), false, true);
    auto session = signedIn(true);
    ASSERT_EQ(sortedNames(session->records()), QStringList{u"ann"_s});
    runSync(session->logout());
    EXPECT_TRUE(session->records().isEmpty());
    EXPECT_FALSE(keys.hasMasterKey());
    EXPECT_EQ(runSync(rows->getAllRows()).size(), 1);
}

TEST_F(SessionAccountTest, ClearingLocalDataSignedInKeepsTheSession)
{
    save(draft(u"ann"_s), true);
    auto session = signedIn();
    runSync(session->clearLocalData());
    EXPECT_TRUE(session->records().isEmpty());
    EXPECT_TRUE(runSync(rows->getAllRows()).isEmpty());
    EXPECT_EQ(cursor(), 0);
    EXPECT_EQ(lastStamp(), 0);
    ASSERT_TRUE(session->user());
    EXPECT_TRUE(client->token());
    EXPECT_TRUE(runSync(local->readUser()));
    EXPECT_TRUE(session->isRealtimeActive());
    EXPECT_TRUE(steps.contains(u"delete rescue"_s));
}

TEST_F(SessionAccountTest, ClearingLocalDataSignedOutForgetsEverything)
{
    auto session = signedOutWithAliceData();
    runSync(security.setBiometricEnabled(true));
    runSync(session->clearLocalData());
    EXPECT_TRUE(session->records().isEmpty());
    EXPECT_TRUE(runSync(rows->getAllRows()).isEmpty());
    EXPECT_TRUE(session->lastIdentifier().isEmpty());
    EXPECT_FALSE(lastSyncedUser());
    EXPECT_TRUE(queuedDeletions().isEmpty());
    EXPECT_TRUE(session->hasEnteredOfflineMode());
    EXPECT_FALSE(AppStorage::instance().getBoolSync(StorageKeys::isBiometricEnabled).value_or(false));
}

TEST_F(SessionAccountTest, FeedbackKeepsItsKeyOrderAndLeavesEmptyFieldsOut)
{
    auto session = signedIn();
    runSync(session->submitFeedback(u"  "_s, u"  great app "_s, QString(), QString()));
    runSync(session->submitFeedback(u" me@example.com "_s, u"bug"_s, u" linux 6.1 "_s, u" Bug "_s));
    const auto received = fake.feedback();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].dump(), R"({"content":"great app","type":"Feature Request"})");
    EXPECT_EQ(received[1].dump(),
              R"({"content":"bug","type":"Bug","contact":"me@example.com","device_info":"linux 6.1"})");

    runSync(session->setLocale(QLocale(QLocale::Chinese, QLocale::China)));
    runSync(session->submitFeedback(QString(), u"好"_s, QString(), QString()));
    EXPECT_EQ(fake.feedback().back()["type"], "功能建议");
}

TEST_F(SessionAccountTest, SigningOutPushesWaitingChangesAndASwitchCountsWhatCouldNotGo)
{
    const int64_t keptId =
        fake.addRecord(account, Json{{"name", "kept"}, {"secret", "AAAABBBBCCCCDDDD"}}).at("id").get<int64_t>();
    const int64_t goneId =
        fake.addRecord(account, Json{{"name", "gone"}, {"secret", "EEEEFFFFGGGGHHHH"}}).at("id").get<int64_t>();
    auto session = signedIn();
    FakeService::waitFor([&] { return !session->isSyncing() && !session->isBusy(); });
    ASSERT_EQ(session->records().size(), 2);

    // Offline: an add, an edit and a deletion wait.
    auto offline = [&] {
        fake.scriptFault("/api/totp", FakeFault::drop().always());
        fake.scriptFault("/api/totp/*", FakeFault::drop().always());
    };
    offline();
    runSync(session->saveRecord(draft(u"added"_s, u"IIIIJJJJKKKKLLLL"_s)));
    runSync(session->saveRecord(byName(session->records(), u"kept"_s)->copyWith({.notes = u"edited"_s})));
    runSync(session->deleteRecord(goneId));
    EXPECT_EQ(runSync(session->waitingChangeCount()), 3);

    // Reachable again: the sign-out sends all three to this account first.
    fake.clearFaults();
    runSync(session->logout());
    EXPECT_FALSE(session->user());
    EXPECT_EQ(fake.record(account, keptId)->value("notes", std::string()), "edited");
    EXPECT_FALSE(fake.record(account, goneId));
    EXPECT_EQ(fake.records(account).size(), 2u);
    EXPECT_EQ(runSync(session->waitingChangeCount()), 0);
}

TEST_F(SessionAccountTest, ASwitchAfterASignOutThatCouldNotPushTellsHowManyChangesItWouldLose)
{
    fake.addRecord(account, Json{{"name", "kept"}, {"secret", "AAAABBBBCCCCDDDD"}});
    auto session = signedIn();
    FakeService::waitFor([&] { return !session->isSyncing() && !session->isBusy(); });
    ASSERT_EQ(session->records().size(), 1);
    fake.scriptFault("/api/totp", FakeFault::drop().always());
    fake.scriptFault("/api/totp/*", FakeFault::drop().always());
    runSync(session->saveRecord(byName(session->records(), u"kept"_s)->copyWith({.notes = u"again"_s})));
    runSync(session->saveRecord(draft(u"late"_s, u"MMMMNNNNOOOOPPPP"_s)));
    runSync(session->logout());
    fake.clearFaults();
    int seen = -1;
    SessionController *raw = session.get();
    const ConfirmSwitchAccount cancelling = [raw, &seen]() -> QCoro::Task<AccountSwitchChoice> {
        seen = raw->unsentChangesAtSwitch();
        co_return AccountSwitchChoice::cancel;
    };
    runSync(session->login(u"bert"_s, u"pass2"_s, cancelling));
    EXPECT_EQ(seen, 2);
    EXPECT_FALSE(session->user());
    EXPECT_EQ(session->pendingSyncCount(), 2);
    EXPECT_EQ(byName(session->records(), u"kept"_s)->notes(), u"again"_s);
}

} // namespace

// A view setting the store cannot keep still applies for this run; the caller
// learns that it was not stored, and the log says which setting and why.
TEST_F(SessionAccountTest, AViewSettingThatCannotBeStoredIsReportedAndHoldsForTheRun)
{
    auto session = startSession(false);
    auto faulty = std::make_unique<storage_test::FaultyBackend>();
    faulty->failWrites = true;
    AppStorage::resetForTesting(std::move(faulty));
    struct Case
    {
        const char *setting;
        std::function<QCoro::Task<StorageStatus>()> change;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        {"主题设置", [&] { return session->setThemeMode(SessionThemeMode::dark); },
         [&] { return session->themeMode() == SessionThemeMode::dark; }},
        {"语言设置", [&] { return session->setLocale(QLocale(QLocale::Chinese, QLocale::China)); },
         [&] { return session->locale() == QLocale(QLocale::Chinese, QLocale::China); }},
        {"屏幕方向设置", [&] { return session->setOrientationMode(AppOrientationMode::landscape); },
         [&] { return session->orientationMode() == AppOrientationMode::landscape; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        storage_test::DebugLog log;
        const StorageStatus status = runSync(c.change());
        EXPECT_FALSE(status.ok());
        EXPECT_TRUE(c.applied());
        const QString warning = log.joined();
        EXPECT_TRUE(warning.contains(QString::fromUtf8(c.setting) + u"未能保存"_s)) << warning.toStdString();
        EXPECT_TRUE(warning.contains(u"No space left"_s)) << warning.toStdString();
    }
}

// Another device's record that lands while a sign-in loads the account:
// whether the listing holds it or not, a later sync brings it, because the
// cursor never lies past what the listing held.
TEST_F(SessionAccountTest, ARecordLandingWhileASignInLoadsTheAccountIsNeverSkipped)
{
    runSync(client->clearSession());
    auto session = makeSession();
    start(*session);
    blockEventStream();
    const std::size_t checksBefore = fake.requests("/api/totp/sync-check").size();
    fake.scriptFault("/api/totp/sync-check", FakeFault::delayed(std::chrono::milliseconds(800)));
    QCoro::Task<> signingIn = session->login(u"bert"_s, u"pass2"_s);
    // The other device's record lands while the service's vault time is
    // asked for.
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.requests("/api/totp/sync-check").size() > checksBefore; }));
    Json payload = Json::object();
    payload["name"] = "bert-late";
    payload["secret"] = "NBSWY3DPEHPK3PXP";
    fake.addRecord(bert, payload);
    runSync(std::move(signingIn));
    waitIdle(*session);

    runSync(session->syncWithServer(false, true));
    waitIdle(*session);
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"bert-late"_s, u"bert-rec"_s}));
}
