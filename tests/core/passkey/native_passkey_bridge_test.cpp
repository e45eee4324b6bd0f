// NativePasskeyBridge against a scriptable host with an event queue: the
// merge of every event type, repeated and overlapping merges, events that
// can never apply, the snapshot and a host that offers nothing.

#include "core/services/passkey/native_autofill_payload_builder.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/fake_passkey_host.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The default user handle makes two calls with the same rpId describe the same account, which the
// replacement tests depend on. Pass another handle to get a second passkey for the same site.
QVariantMap credentialMap(const QString &id, const QString &rpId, const QString &userHandle = u"uh-1"_s)
{
    return QVariantMap{{u"credentialId"_s, id},
                       {u"rpId"_s, rpId},
                       {u"rpName"_s, u"Example"_s},
                       {u"userHandle"_s, userHandle},
                       {u"userName"_s, u"alice"_s},
                       {u"userDisplayName"_s, u"Alice"_s},
                       {u"keyAlgorithm"_s, -7},
                       {u"privateKey"_s, QString(u"pk-"_s + id)},
                       {u"signCount"_s, 0},
                       {u"discoverable"_s, true},
                       {u"createdAt"_s, u"2026-01-01T00:00:00Z"_s}};
}

QVariantMap event(const QString &id, const QString &type, QVariantMap fields = {})
{
    // insert replaces an existing key, so the id, type and timestamp set here win over the same
    // keys in fields. The fixed timestamp is the value that the merge test later expects in
    // lastUsedAt.
    fields.insert(u"eventId"_s, id);
    fields.insert(u"type"_s, type);
    fields.insert(u"timestamp"_s, u"2026-02-02T10:00:00Z"_s);
    return fields;
}

// A vault in memory standing in for the session's save: new records get
// ids, saves can be made to fail or to wait.
struct MemoryVault
{
    QList<TotpRecord> records;
    // Raised after the wait and before a forced failure, so a save that throws is counted too.
    int saves = 0;
    // Number of coming saves that throw. Each failure takes one off, so a retry succeeds once it
    // is back at zero.
    int failNext = 0;
    // Above zero, a save suspends for this long before it touches the records, which gives a
    // second merge time to start.
    int waitMs = 0;
    // Starts far above the small ids the tests write by hand, so a generated id cannot hit one of
    // them.
    qint64 nextId = 1'000'000'000'000;

    NativePasskeyBridge::RecordsProvider provider()
    {
        // Returns the list as it is at the moment of the call, so a merge that asks again sees
        // what earlier saves have stored.
        return [this] { return records; };
    }
    NativePasskeyBridge::SaveOperation saver()
    {
        // The record is taken by value because the coroutine may suspend before using it. The
        // captured this lives in the closure and not in the coroutine frame, so the closure must
        // stay alive until the task ends.
        return [this](TotpRecord record) -> QCoro::Task<TotpRecord> {
            if (waitMs > 0) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(waitMs);
                co_await timer;
            }
            ++saves;
            if (failNext > 0) {
                --failNext;
                throw std::runtime_error("disk full");
            }
            // Id 0 means not stored yet. Such a record gets the next id, is then not found in the
            // list and goes to the front, while a known id is replaced in its place. The position
            // of a record therefore depends on the order of saves, and tests with several records
            // look them up by id.
            if (record.id() == 0) record = record.copyWith({.id = nextId++});
            const auto at = std::find_if(records.begin(), records.end(),
                                         [&](const TotpRecord &r) { return r.id() == record.id(); });
            if (at == records.end())
                records.prepend(record);
            else
                *at = record;
            // The returned record carries the new id, the only way the caller learns it without
            // reading the list again.
            co_return record;
        };
    }
};

class NativePasskeyBridgeTest : public ::testing::Test
{
protected:
    // The override is set through a static call and outlives the fixture object, so TearDown has
    // to clear it. Otherwise later tests in the same process would still run as linux.
    void SetUp() override { PlatformUtils::setOperatingSystemOverride(u"linux"_s); }
    void TearDown() override { PlatformUtils::setOperatingSystemOverride(std::nullopt); }

    int merge() { return runSync(bridge.mergePendingEventsIntoVault(vault.provider(), vault.saver())); }

    FakePasskeyHost host;
    // Must stay below host, since members are built in declaration order and this one takes the
    // host's messenger. The fixed clock differs from the event timestamps, so a test can tell
    // which of the two ended up in a record.
    NativePasskeyBridge bridge{host.messenger(), [] { return QDateTime(QDate(2026, 3, 3), QTime(9, 0)); }};
    MemoryVault vault;
};

TEST_F(NativePasskeyBridgeTest, MergeTableOfEventTypes)
{
    vault.records = {TotpRecord().copyWith({.id = 7,
                                            .name = u"bob"_s,
                                            .issuer = u"Shop"_s,
                                            .password = u"old"_s,
                                            .websiteUrl = u"https://shop.example"_s})};
    host.enqueue(event(
        u"e1"_s, u"created"_s,
        {{u"credential"_s, credentialMap(u"cred-1"_s, u"login.example.com"_s)}, {u"rpName"_s, u"Example Login"_s}}));
    host.enqueue(event(u"e2"_s, u"used"_s, {{u"credentialId"_s, u"cred-1"_s}}));
    host.enqueue(event(u"e3"_s, u"password_saved"_s,
                       {{u"username"_s, u"bob"_s},
                        {u"password"_s, u"  new pass  "_s},
                        {u"websiteUrl"_s, u"https://www.shop.example/login"_s}}));
    host.enqueue(
        event(u"e4"_s, u"app_binding_added"_s, {{u"recordId"_s, u"7"_s}, {u"androidPackage"_s, u"Com.Shop"_s}}));
    host.enqueue(event(u"e5"_s, u"used"_s, {{u"credentialId"_s, u"unknown"_s}}));

    // Five events are queued but four count as applied, because e5 names a credential that no
    // record has. It is acknowledged with the rest all the same, otherwise it would come back on
    // every drain.
    EXPECT_EQ(merge(), 4);
    EXPECT_EQ(host.state().acks, (QList<QStringList>{{u"e1"_s, u"e2"_s, u"e3"_s, u"e4"_s, u"e5"_s}}));
    EXPECT_TRUE(host.state().queue.isEmpty());
    ASSERT_EQ(vault.records.size(), 2);

    // Created, then used within the same batch: one record, not two.
    const TotpRecord passkeyRecord = vault.records.at(0).id() == 7 ? vault.records.at(1) : vault.records.at(0);
    EXPECT_EQ(passkeyRecord.name(), u"alice"_s);
    // The rpName of the event wins over the "Example" inside the credential, and the web address
    // is made from the rpId with https in front.
    EXPECT_EQ(passkeyRecord.issuer(), u"Example Login"_s);
    EXPECT_EQ(passkeyRecord.websiteUrl(), u"https://login.example.com"_s);
    ASSERT_EQ(passkeyRecord.passkeys().size(), 1);
    // This is the timestamp of the used event e2, not the time of the bridge's clock, which stands
    // at 3 March.
    EXPECT_EQ(passkeyRecord.passkeys().first().lastUsedAt(), u"2026-02-02T10:00:00Z"_s);

    const TotpRecord shop = vault.records.at(0).id() == 7 ? vault.records.at(0) : vault.records.at(1);
    EXPECT_EQ(shop.password(), u"  new pass  "_s); // exactly as saved
    // The event carried the record id as the text "7" and the package as "Com.Shop". The id is
    // matched as a number and the package is stored in lower case.
    EXPECT_EQ(NativeAutofillPayloadBuilder::extractAndroidPackages(shop), QStringList{u"com.shop"_s});
}

TEST_F(NativePasskeyBridgeTest, TheSameEventsAgainChangeNothingMore)
{
    host.state().failAck = true; // the acknowledgement is lost: the events come back
    host.enqueue(event(u"e1"_s, u"created"_s, {{u"credential"_s, credentialMap(u"cred-1"_s, u"site.example"_s)}}));
    host.enqueue(
        event(u"e2"_s, u"password_saved"_s,
              {{u"username"_s, u"carol"_s}, {u"password"_s, u"pw"_s}, {u"websiteUrl"_s, u"https://site.example"_s}}));
    // The count is of events applied to the vault, so a lost acknowledgement does not lower it.
    EXPECT_EQ(merge(), 2);
    const QList<TotpRecord> once = vault.records;

    EXPECT_EQ(merge(), 1); // the registration replaces its passkey; the password is already there
    // The second run must find the records of the first one again. A repeated registration that
    // was appended instead of replaced would show up here as a second record or below as a second
    // passkey.
    ASSERT_EQ(vault.records.size(), once.size());
    for (const TotpRecord &record : vault.records)
        EXPECT_LE(record.passkeys().size(), 1);
}

TEST_F(NativePasskeyBridgeTest, ASecondRegistrationOfTheSameUserReplacesThePasskey)
{
    // A passkey is replaced when site and user handle are the same, with the case of the site
    // ignored. So cred-2 for "site.example" takes the place of cred-1 for "Site.Example", while
    // cred-3 has another handle and is added beside it. All three events count as applied and end
    // in one record.
    host.enqueue(event(u"e1"_s, u"created"_s, {{u"credential"_s, credentialMap(u"cred-1"_s, u"Site.Example"_s)}}));
    host.enqueue(event(u"e2"_s, u"created"_s, {{u"credential"_s, credentialMap(u"cred-2"_s, u"site.example"_s)}}));
    host.enqueue(event(u"e3"_s, u"created"_s,
                       {{u"credential"_s, credentialMap(u"cred-3"_s, u"site.example"_s, u"uh-other"_s)}}));
    EXPECT_EQ(merge(), 3);
    ASSERT_EQ(vault.records.size(), 1);
    QStringList ids;
    for (const PasskeyCredential &passkey : vault.records.first().passkeys())
        ids.append(passkey.credentialId());
    EXPECT_EQ(ids, (QStringList{u"cred-2"_s, u"cred-3"_s}));
}

TEST_F(NativePasskeyBridgeTest, AnEmptyUserNameNeverOverwritesAnotherAccountsPassword)
{
    vault.records = {TotpRecord().copyWith(
        {.id = 5, .name = u"dave"_s, .password = u"daves"_s, .websiteUrl = u"https://mail.example"_s})};
    // The event has no username key, and its site is the one of dave's record. Matching on the
    // site alone would write "anon" over his password, so the event has to create a second record.
    host.enqueue(event(u"e1"_s, u"password_saved"_s,
                       {{u"password"_s, u"anon"_s}, {u"websiteUrl"_s, u"https://mail.example"_s}}));
    EXPECT_EQ(merge(), 1);
    ASSERT_EQ(vault.records.size(), 2);
    const auto dave =
        std::find_if(vault.records.cbegin(), vault.records.cend(), [](const TotpRecord &r) { return r.id() == 5; });
    EXPECT_EQ(dave->password(), u"daves"_s);
}

TEST_F(NativePasskeyBridgeTest, EventsThatCanNeverApplyAreAcknowledgedOnce)
{
    vault.records = {TotpRecord().copyWith({.id = 9, .name = u"eve"_s, .isArchived = true})};
    host.enqueue(event(u"bad-1"_s, u"created"_s));    // no credential
    host.enqueue(event(u"bad-2"_s, u"teleported"_s)); // unknown type
    host.enqueue(event(u"bad-3"_s, u"app_binding_added"_s,
                       {{u"recordId"_s, u"9"_s}, // archived record
                        {u"androidPackage"_s, u"a.b"_s}}));
    // Built by hand because the event helper writes an id each time. Without an id there is
    // nothing to acknowledge, so this entry is the one that remains in the host's queue.
    host.enqueue(QVariantMap{{u"type"_s, u"used"_s}, {u"credentialId"_s, u"x"_s}}); // no id: cannot be named
    EXPECT_EQ(merge(), 0);
    ASSERT_EQ(host.state().acks.size(), 1);
    // Compared as sets: the three ids must go out in one acknowledgement, but their order within
    // it is left open.
    EXPECT_EQ(QSet<QString>(host.state().acks.first().cbegin(), host.state().acks.first().cend()),
              (QSet<QString>{u"bad-1"_s, u"bad-2"_s, u"bad-3"_s}));
    EXPECT_EQ(host.state().queue.size(), 1);
    EXPECT_EQ(vault.saves, 0);
}

TEST_F(NativePasskeyBridgeTest, AFailedSaveStaysQueuedAndTheOthersGoOn)
{
    host.enqueue(event(u"e1"_s, u"password_saved"_s, {{u"username"_s, u"f"_s}, {u"password"_s, u"1"_s}}));
    host.enqueue(event(u"e2"_s, u"password_saved"_s, {{u"username"_s, u"g"_s}, {u"password"_s, u"2"_s}}));
    // The first save throws, which hits e1. The merge has to absorb the exception, carry on with
    // e2 and acknowledge only e2, so that the lost password is offered again by the host.
    vault.failNext = 1;
    EXPECT_EQ(merge(), 1);
    EXPECT_EQ(host.state().acks, (QList<QStringList>{{u"e2"_s}}));
    ASSERT_EQ(host.state().queue.size(), 1);
    EXPECT_EQ(host.state().queue.first().toMap().value(u"eventId"_s), u"e1"_s);
    // The forced failure is used up, so the retry saves e1 and empties the queue.
    EXPECT_EQ(merge(), 1);
    EXPECT_TRUE(host.state().queue.isEmpty());
}

TEST_F(NativePasskeyBridgeTest, TwoMergesAtOnceApplyEachEventOnce)
{
    // Keeps the first merge suspended inside a save, so that the second call arrives while the
    // first is still at work.
    vault.waitMs = 20;
    host.enqueue(event(u"e1"_s, u"password_saved"_s, {{u"username"_s, u"h"_s}, {u"password"_s, u"1"_s}}));
    host.enqueue(event(u"e2"_s, u"created"_s, {{u"credential"_s, credentialMap(u"cred-1"_s, u"x.example"_s)}}));
    // A QCoro task starts running when it is called, so both merges are under way before runSync
    // waits for either.
    QCoro::Task<int> first = bridge.mergePendingEventsIntoVault(vault.provider(), vault.saver());
    QCoro::Task<int> second = bridge.mergePendingEventsIntoVault(vault.provider(), vault.saver());
    // Only the sum is checked. Which of the two calls reports the events is left open, but none
    // may be counted or saved twice.
    const int applied = runSync(std::move(first)) + runSync(std::move(second));
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(vault.saves, 2);
    EXPECT_EQ(vault.records.size(), 2);
    EXPECT_GE(host.state().drains, 2); // the waiting merge made the first look again
    EXPECT_FALSE(bridge.isMerging());
}

TEST_F(NativePasskeyBridgeTest, TheHostsAnnouncementRunsTheListener)
{
    int calls = 0;
    bridge.attachListener([&]() -> QCoro::Task<> {
        ++calls;
        co_return;
    });
    EXPECT_TRUE(runSync(host.announce()).isSuccess());
    EXPECT_EQ(calls, 1);
    // Any other method on the same channel is still answered with success but must not start the
    // listener, so the count stays at 1.
    EXPECT_TRUE(runSync(host.messenger()->send(ChannelMessenger::Side::Host, ChannelNames::passkeyProvider(),
                                               u"somethingElse"_s, {}))
                    .isSuccess());
    EXPECT_EQ(calls, 1);
}

TEST_F(NativePasskeyBridgeTest, SnapshotFormsAndTheLinuxHost)
{
    const TotpRecord record =
        TotpRecord().copyWith({.id = 3,
                               .name = u"ivy"_s,
                               .issuer = u"Site"_s,
                               .secret = u"JBSW Y3DP"_s,
                               .password = u" spaced "_s,
                               .passkeys = QList<PasskeyCredential>{PasskeyCredential::fromJson(nlohmann::ordered_json{
                                   {"credentialId", "c"}, {"rpId", "site.example"}, {"privateKey", "k"}})}});
    // The last flag tells whether the vault is locked. It is false here, so the entries are sent.
    // The next push passes the same record with true and must send empty lists.
    runSync(bridge.syncVault(u"13800138000"_s, true, false, true, false, {record}));
    ASSERT_EQ(host.state().snapshots.size(), 1);
    const QVariantMap open = host.state().snapshots.last();
    EXPECT_EQ(open.value(u"passkeys"_s).toList().size(), 1);
    const QVariantMap password = open.value(u"passwords"_s).toList().first().toMap();
    // The password keeps its outer spaces because they may be part of it, while the spaces in the
    // TOTP secret are only grouping: "JBSW Y3DP" is sent as "JBSWY3DP".
    EXPECT_EQ(password.value(u"password"_s), u" spaced "_s);
    EXPECT_EQ(password.value(u"totpSecret"_s), u"JBSWY3DP"_s);
    EXPECT_FALSE(open.value(u"isVaultLocked"_s).toBool());
    EXPECT_EQ(bridge.cachedPasswordCount(), 1);

    runSync(bridge.syncVault(std::nullopt, true, false, true, true, {record}));
    const QVariantMap locked = host.state().snapshots.last();
    EXPECT_TRUE(locked.value(u"passkeys"_s).toList().isEmpty());
    EXPECT_TRUE(locked.value(u"passwords"_s).toList().isEmpty());
    EXPECT_TRUE(locked.value(u"isVaultLocked"_s).toBool());
    // An account label that is not set goes out as an empty string.
    EXPECT_EQ(locked.value(u"accountLabel"_s), u""_s);
    // The cached counts follow the last push, so locking also brings them to zero.
    EXPECT_EQ(bridge.cachedPasskeyCount(), 0);

    // The Linux host offers nothing: no snapshot is kept, drains are empty.
    host.state().implemented = false;
    // This event could be applied by a working host, so the merge result of 0 below shows that the
    // drain itself came back empty.
    host.enqueue(event(u"e1"_s, u"password_saved"_s, {{u"password"_s, u"1"_s}}));
    runSync(bridge.syncVault(std::nullopt, false, true, false, false, {record}));
    // Still the two snapshots from before: the push to a host without the method must return
    // quietly and leave nothing behind.
    EXPECT_EQ(host.state().snapshots.size(), 2);
    EXPECT_EQ(merge(), 0);
    EXPECT_EQ(vault.saves, 0);
    const NativePasskeyStatus status = runSync(bridge.getStatus());
    EXPECT_FALSE(status.supported);
    EXPECT_FALSE(status.minOsLabel.has_value());
}

// The entries of an open vault are built on a worker: a lock or a sign-out
// that comes meanwhile must be the last word the host gets, never followed
// by the passwords of the vault it shut.
TEST_F(NativePasskeyBridgeTest, APushOvertakenWhileItsEntriesAreBuiltSendsNothing)
{
    QList<TotpRecord> records;
    for (int i = 0; i < 200; ++i)
        records.append(TotpRecord().copyWith({.id = 10 + i,
                                              .name = u"user"_s + QString::number(i),
                                              .password = u"pw-"_s + QString::number(i),
                                              .websiteUrl = u"https://site"_s + QString::number(i) + u".example"_s}));
    // overtaker only labels a failure, run starts the call that comes in between, and methods is
    // the full list of calls the host may see, in order.
    struct Case
    {
        const char *overtaker;
        std::function<QCoro::Task<>(NativePasskeyBridge &)> run;
        QStringList methods;
    };
    const QList<Case> cases{
        {"lock",
         [](NativePasskeyBridge &b) { return b.syncVault(std::nullopt, true, false, true, true, {}); },
         {u"syncSnapshot"_s}},
        {"clear", [](NativePasskeyBridge &b) { return b.clearNativeStore(); }, {u"clearSnapshot"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.overtaker);
        // Each case gets its own host and bridge, which hide the fixture's, so the recorded
        // methods start empty.
        FakePasskeyHost fresh;
        NativePasskeyBridge bridge(fresh.messenger());
        // Every worker is held, so the entries cannot be done before the
        // overtaking call starts.
        QThreadPool *pool = QThreadPool::globalInstance();
        // Starts with no permits, so a holder blocks its worker thread until the release further
        // down. One holder per thread of the pool leaves no worker free.
        QSemaphore hold;
        QList<QFuture<void>> holders;
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            holders.append(QtConcurrent::run(pool, [&hold] { hold.acquire(); }));
        // This push runs up to the point where it waits for its entries, which are queued behind
        // the holders.
        QCoro::Task<> open = bridge.syncVault(u"ivy"_s, true, false, true, false, records);
        // The overtaking call has to finish without a pool worker. If it needed one, this wait
        // would not end, because the workers are released only on the next line.
        runSync(c.run(bridge));
        hold.release(int(holders.size()));
        // The holders refer to the semaphore on this stack frame, so they must be finished before
        // it is destroyed.
        for (QFuture<void> &holder : holders)
            holder.waitForFinished();
        // The overtaken push must still complete normally. It finds that a later call has taken
        // over and drops its entries instead of sending them.
        runSync(std::move(open));
        // A late push would appear here as an extra syncSnapshot. In the clear case no snapshot is
        // sent at all, so this line and not the loop below carries the check.
        EXPECT_EQ(fresh.state().methods, c.methods);
        for (const QVariantMap &snapshot : fresh.state().snapshots)
            EXPECT_TRUE(snapshot.value(u"passwords"_s).toList().isEmpty());
        EXPECT_EQ(bridge.cachedPasswordCount(), 0);
    }

    // Left alone, the same push sends every entry.
    FakePasskeyHost fresh;
    NativePasskeyBridge bridge(fresh.messenger());
    runSync(bridge.syncVault(u"ivy"_s, true, false, true, false, records));
    ASSERT_EQ(fresh.state().snapshots.size(), 1);
    const QVariantList sent = fresh.state().snapshots.last().value(u"passwords"_s).toList();
    // The expected entries come from calling the builder directly on the same records, so building
    // on a worker must neither change nor reorder them.
    const QVariantList built = NativeAutofillPayloadBuilder::buildPasswordPayloads(records);
    ASSERT_EQ(sent.size(), built.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const QVariantMap got = sent.at(i).toMap();
        const QVariantMap want = built.at(i).toMap();
        for (const QString &key : {u"recordId"_s, u"username"_s, u"password"_s})
            EXPECT_EQ(got.value(key).toString(), want.value(key).toString()) << i;
        EXPECT_EQ(got.value(u"urls"_s).toStringList(), want.value(u"urls"_s).toStringList()) << i;
    }
    EXPECT_EQ(bridge.cachedPasswordCount(), 200);
}

TEST_F(NativePasskeyBridgeTest, EventMapReading)
{
    // The odd milliseconds are there for the timestamp check at the end: 6 ms must be written as
    // ".006".
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    struct Case
    {
        const char *name;
        QVariantMap map;
        bool readable;
    };
    const Case cases[] = {
        {"blank id", QVariantMap{{u"eventId"_s, u"  "_s}, {u"type"_s, u"used"_s}}, false},
        {"unknown type", QVariantMap{{u"eventId"_s, u"a"_s}, {u"type"_s, u"x"_s}}, false},
        {"used", QVariantMap{{u"eventId"_s, u" a "_s}, {u"type"_s, u"used"_s}}, true},
    };
    // A blank id or an unknown type gives no event at all, while the id " a " with spaces around
    // it is still readable.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NativePasskeyPendingEvent::fromMap(c.map, now).has_value(), c.readable);
    }
    // The map leaves out the top-level credentialId and the timestamp on purpose. The id is then
    // taken from the nested credential, and the time comes from now, written in UTC with
    // milliseconds.
    const auto used =
        NativePasskeyPendingEvent::fromMap(QVariantMap{{u"eventId"_s, u"a"_s},
                                                       {u"type"_s, u"created"_s},
                                                       {u"recordId"_s, u"12x"_s},
                                                       {u"credential"_s, credentialMap(u"cid"_s, u"r.example"_s)},
                                                       {u"password"_s, u" p "_s}},
                                           now);
    ASSERT_TRUE(used);
    EXPECT_EQ(used->eventId, u"a"_s);
    EXPECT_EQ(used->credentialId, u"cid"_s);
    // The whole text has to be a number: "12x" gives no record id rather than 12.
    EXPECT_FALSE(used->recordId.has_value());
    EXPECT_EQ(used->password, u" p "_s);
    EXPECT_EQ(used->timestamp, u"2026-01-02T03:04:05.006Z"_s);
}

} // namespace
