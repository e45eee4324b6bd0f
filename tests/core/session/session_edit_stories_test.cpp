// Edits that meet on the service, told step by step over the HTTPS fake: a
// save of a stale copy (another device's edit came first, or an editor was
// held open while a newer version arrived), two offline edits settled by
// when each was made, records whose identity must survive a lost reply, an id
// change or a deletion, and edits of one device that are never a conflict
// with themselves. Each device has its own data folder; they run one after
// another, as separate starts of the app.

#include "support/edited_elsewhere.h"
#include "support/editor_copy.h"
#include "support/session_fixture.h"
#include "support/wait_until.h"

#include "core/models/record_sync_mark.h"
#include "core/models/vault_record_items.h"

#include <array>
#include <map>

using namespace sessiontest;

namespace {

class SessionEditStoriesTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        blockEventStream();
        for (auto &folder : m_storyDirs)
            ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override
    {
        m_running.reset();
        useStoryStore(m_dir.path());
        SessionFixture::TearDown();
    }

    void useStoryStore(const QString &folder)
    {
        coordinator.reset();
        rows.reset();
        local.reset();
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(storage_test::environmentWith(folder)));
        makeVault();
    }

    // Starts device `index` (a new start of the app on its own folder).
    // Offline, nothing of the record endpoints answers; the event stream is
    // up only when `stream` says so.
    CountingSession &device(int index, bool online, bool stream = false, const std::function<void()> &faults = {})
    {
        m_running.reset();
        useStoryStore(m_storyDirs[size_t(index)].path());
        fake.clearFaults();
        if (!stream) blockEventStream();
        if (!online) offline();
        if (faults) faults();
        m_running = startSession(true);
        // Up before anything is saved: a save then fetches nothing past it.
        if (stream && online) {
            EXPECT_TRUE(FakeService::waitFor([this] { return realtimeClient.isConnected(); }));
        }
        return *m_running;
    }

    void offline()
    {
        fake.scriptFault("/api/totp", FakeFault::drop().always());
        fake.scriptFault("/api/totp/*", FakeFault::drop().always());
        fake.scriptFault("/api/auth/me", FakeFault::drop().always());
    }

    void online()
    {
        fake.clearFaults();
        blockEventStream();
    }

    void syncNow(SessionController &session)
    {
        runSync(session.syncWithServer(true, false));
        waitIdle(session);
    }

    // Another installation of this version edits record `id` on the
    // service at `when`: its edit carries its own time and identity, and the
    // version it read (`readVersion`, else the one the service holds now).
    void editElsewhere(int64_t id, const std::function<void(Json &)> &change, const QDateTime &when,
                       std::optional<int64_t> readVersion = std::nullopt)
    {
        Json record = *fake.record(account, id);
        const int64_t base = readVersion.value_or(record.value("sync_version", int64_t(0)));
        change(record);
        if (record.contains("passkeys") && record.at("passkeys").is_array()) {
            for (Json &element : record["passkeys"]) {
                if (element.is_object() && element.contains("syncOrigin")) {
                    element["syncEditedAt"] = when.toMSecsSinceEpoch();
                    element["syncEditedBy"] = "another-installation";
                    element["syncBase"] = base;
                }
            }
        }
        fake.updateRecord(account, id, record);
    }

    std::vector<Json> onService(const QString &name) const
    {
        std::vector<Json> out;
        for (const Json &record : fake.records(account)) {
            if (record.value("name", std::string()) == name.toStdString()) out.push_back(record);
        }
        return out;
    }

    static std::string text(const Json &record, const char *key)
    {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    static QString copyOf(const QString &name) { return name + u" (conflict copy)"_s; }

    // Sends what waits with the create's reply lost on its way back, then
    // renames the record `name` to "renamed" and syncs again.
    void loseTheCreateReplyThenRename(CountingSession &session, const QString &name)
    {
        online();
        fake.scriptFault("/api/totp", FakeFault::lostReply().times(1).onlyFor("POST"));
        syncNow(session);
        ASSERT_EQ(onService(name).size(), 1u);
        ASSERT_FALSE(isServerRecordId(byName(session.records(), name)->id()));
        wall = wall.addSecs(5);
        runSync(session.saveRecord(editorCopy(*byName(session.records(), name), {.name = u"renamed"_s})));
        syncNow(session);
    }

    std::array<QTemporaryDir, 3> m_storyDirs;
    std::unique_ptr<CountingSession> m_running;
};

TEST_F(SessionEditStoriesTest, ASaveOverAnEditMadeElsewhereMeanwhileKeepsBothVersions)
{
    // Story: this device's event stream is down; another device edits the
    // record's notes; a second later this device saves a password change to
    // the copy it shows.
    CountingSession &b = device(0, true);
    runSync(b.saveRecord(draft(u"mail"_s, u"AAAABBBBCCCCDDDD"_s)));
    const TotpRecord shown = *byName(b.records(), u"mail"_s);
    ASSERT_TRUE(isServerRecordId(shown.id()));

    wall = wall.addSecs(60);
    editElsewhere(
        shown.id(), [](Json &record) { record["notes"] = "their notes"; }, wall);
    wall = wall.addSecs(1);
    // Every message the sync and the save leave, in turn (a sync after the
    // first save may still run: the save is then sent by the sync after it).
    QStringList messages;
    QObject::connect(&b, &SessionController::changed, &b, [&b, &messages] {
        if (b.syncMessage() && (messages.isEmpty() || messages.last() != *b.syncMessage()))
            messages.append(*b.syncMessage());
    });
    runSync(b.saveRecord(editorCopy(shown, {.password = u"new password"_s})));
    waitIdle(b);

    // The later edit is the record; the other is an archived copy beside it,
    // on the service and here, and the message says so.
    const auto record = onService(u"mail"_s);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(text(record.front(), "password"), "new password");
    const auto copy = onService(copyOf(u"mail"_s));
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(text(copy.front(), "notes"), "their notes");
    EXPECT_TRUE(copy.front().value("is_archived", false));
    ASSERT_TRUE(byName(b.records(), copyOf(u"mail"_s)));
    EXPECT_TRUE(messages.join(u'\n').contains(u"changed on two devices"_s)) << messages.join(u'\n').toStdString();
    EXPECT_EQ(b.pendingSyncCount(), 0);
}

TEST_F(SessionEditStoriesTest, AnEditorHeldOpenAcrossANewerVersionKeepsThatVersion)
{
    // Story: the editor is open on a record; another device changes its
    // password; this device's event and sync arrive while the editor is
    // open; then the editor saves.
    CountingSession &a = device(0, true);
    runSync(a.saveRecord(draft(u"bank"_s, u"EEEEFFFFGGGGHHHH"_s)));
    const TotpRecord opened = *byName(a.records(), u"bank"_s);

    wall = wall.addSecs(60);
    editElsewhere(
        opened.id(), [](Json &record) { record["password"] = "their password"; }, wall);
    syncNow(a);
    ASSERT_EQ(byName(a.records(), u"bank"_s)->password(), u"their password"_s);

    wall = wall.addSecs(5);
    runSync(a.saveRecord(editorCopy(opened, {.notes = u"my notes"_s})));
    waitIdle(a);

    const auto record = onService(u"bank"_s);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(text(record.front(), "notes"), "my notes");
    const auto copy = onService(copyOf(u"bank"_s));
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(text(copy.front(), "password"), "their password");
    ASSERT_TRUE(a.syncMessage());
    EXPECT_TRUE(a.syncMessage()->contains(u"changed on two devices"_s)) << a.syncMessage()->toStdString();
}

TEST_F(SessionEditStoriesTest, AStaleSaveInAnEncryptedVaultKeepsBothVersionsSealed)
{
    // The same story with end-to-end encryption: the service's copy is only
    // a sealed payload, opened here to be weighed.
    CountingSession &b = device(0, true);
    runSync(b.saveRecord(draft(u"vault"_s, u"SSSSTTTTUUUUVVVV"_s)));
    runSync(b.enableVaultEncryption(u"correct horse 1"_s));
    ASSERT_TRUE(b.vaultEncrypted());
    const TotpRecord shown = *byName(b.records(), u"vault"_s);
    const auto shownMark = RecordSyncMarks::of(shown);
    ASSERT_TRUE(shownMark);

    wall = wall.addSecs(60);
    const auto sealed = keys.encryptRecord(editedElsewhere(shown, {.notes = u"their notes"_s}, wall));
    ASSERT_TRUE(sealed);
    fake.updateRecord(account, shown.id(), sealed->toCreatePayload());
    wall = wall.addSecs(1);
    runSync(b.saveRecord(editorCopy(shown, {.password = u"new password"_s})));
    waitIdle(b);

    QList<TotpRecord> onServiceSealed;
    for (const Json &record : fake.records(account)) {
        EXPECT_FALSE(text(record, "encrypted_payload").empty());
        onServiceSealed.append(TotpRecord::fromJson(record));
    }
    const auto opened = keys.decryptRecords(onServiceSealed);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->size(), 2);
    ASSERT_TRUE(byName(*opened, u"vault"_s));
    EXPECT_EQ(byName(*opened, u"vault"_s)->password(), u"new password"_s);
    ASSERT_TRUE(byName(*opened, copyOf(u"vault"_s)));
    EXPECT_EQ(byName(*opened, copyOf(u"vault"_s))->notes(), u"their notes"_s);
    EXPECT_EQ(b.pendingSyncCount(), 0);
}

TEST_F(SessionEditStoriesTest, TwoOfflineEditsAreSettledByWhenEachWasMade)
{
    // Story: A edits offline at t1, B edits the same record offline three
    // seconds later; A comes back first, then B.
    {
        CountingSession &a = device(0, true);
        runSync(a.saveRecord(draft(u"shop"_s, u"IIIIJJJJKKKKLLLL"_s)));
    }
    device(1, true);
    const QDateTime t1 = wall.addSecs(60);

    CountingSession &a = device(0, false);
    wall = t1;
    runSync(a.saveRecord(editorCopy(*byName(a.records(), u"shop"_s), {.notes = u"older notes"_s})));
    CountingSession &b = device(1, false);
    wall = t1.addSecs(3);
    runSync(b.saveRecord(editorCopy(*byName(b.records(), u"shop"_s), {.notes = u"newer notes"_s})));

    wall = t1.addSecs(600);
    syncNow(device(0, true));
    CountingSession &back = device(1, true);
    syncNow(back);

    const auto record = onService(u"shop"_s);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(text(record.front(), "notes"), "newer notes");
    const auto copy = onService(copyOf(u"shop"_s));
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(text(copy.front(), "notes"), "older notes");
    EXPECT_EQ(byName(back.records(), u"shop"_s)->notes(), u"newer notes"_s);
}

TEST_F(SessionEditStoriesTest, ADuplicateFoldedIntoARecordIsWeighedAgainstAnEditOfThatRecord)
{
    // Story: C, offline, adds the record A made once more, with a website
    // the first one lacks; the first is then edited elsewhere (later than
    // C's add). B pulls that version and edits it offline. C comes back: its
    // add is folded into the record, website and all. B comes back last.
    {
        CountingSession &a = device(0, true);
        runSync(a.saveRecord(draft(u"shop"_s, u"IIIIJJJJKKKKLLLL"_s)));
    }
    device(2, true);
    CountingSession &c = device(2, false);
    wall = wall.addSecs(60);
    runSync(c.saveRecord(draft(u"shop"_s, u"IIIIJJJJKKKKLLLL"_s).copyWith({.websiteUrl = u"https://c.example"_s})));
    ASSERT_EQ(c.pendingSyncCount(), 1);

    const auto first = onService(u"shop"_s);
    ASSERT_EQ(first.size(), 1u);
    wall = wall.addSecs(10);
    editElsewhere(
        first.front().at("id").get<int64_t>(), [](Json &record) { record["folder"] = "Work"; }, wall);

    device(1, true);
    CountingSession &b = device(1, false);
    wall = wall.addSecs(10);
    runSync(b.saveRecord(editorCopy(*byName(b.records(), u"shop"_s), {.notes = u"from B"_s})));

    wall = wall.addSecs(10);
    syncNow(device(2, true));
    ASSERT_EQ(onService(u"shop"_s).size(), 1u);
    ASSERT_EQ(text(onService(u"shop"_s).front(), "website_url"), "https://c.example");

    wall = wall.addSecs(10);
    CountingSession &back = device(1, true);
    syncNow(back);
    const auto record = onService(u"shop"_s);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(text(record.front(), "notes"), "from B");
    // What the fold brought stays: in the record or in the copy beside it.
    const auto copy = onService(copyOf(u"shop"_s));
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(text(copy.front(), "website_url"), "https://c.example");
    EXPECT_EQ(back.pendingSyncCount(), 0);
}

TEST_F(SessionEditStoriesTest, EditsOfOneDeviceAreNeverAConflictWithThemselves)
{
    // Story: one device adds four records online, edits two offline through
    // the editor (which resets the version), then syncs.
    // (The account holds a record already, so the device keeps a cursor and
    // its own four records come back in the next delta.)
    fake.addRecord(account, Json{{"name", "older"}, {"secret", "QQQQRRRRSSSSTTTT"}});
    CountingSession &only = device(0, true);
    const QStringList secrets{u"MMMMNNNNOOOOPPPA"_s, u"MMMMNNNNOOOOPPPB"_s, u"MMMMNNNNOOOOPPPC"_s,
                              u"MMMMNNNNOOOOPPPD"_s};
    const QStringList names{u"one"_s, u"two"_s, u"three"_s, u"four"_s};
    for (int i = 0; i < 4; ++i)
        runSync(only.saveRecord(draft(names.at(i), secrets.at(i))));
    offline();
    for (const QString &name : {u"two"_s, u"four"_s}) {
        wall = wall.addSecs(1);
        runSync(only.saveRecord(editorCopy(*byName(only.records(), name), {.notes = u"edited "_s + name})));
    }
    online();
    syncNow(only);

    EXPECT_EQ(sortedNames(only.records()), QStringList({u"four"_s, u"older"_s, u"one"_s, u"three"_s, u"two"_s}));
    EXPECT_EQ(fake.records(account).size(), 5u);
    EXPECT_EQ(text(onService(u"two"_s).front(), "notes"), "edited two");
    EXPECT_EQ(text(onService(u"four"_s).front(), "notes"), "edited four");
    EXPECT_FALSE(only.syncMessage() && only.syncMessage()->contains(u"changed on two devices"_s))
        << only.syncMessage()->toStdString();
    EXPECT_EQ(only.pendingSyncCount(), 0);
}

TEST_F(SessionEditStoriesTest, AnEditOfOwnUnansweredEditIsNoConflict)
{
    // The reply to an update is lost after the service stored it; the same
    // device edits the record again before it hears of it.
    CountingSession &only = device(0, true);
    runSync(only.saveRecord(draft(u"lost"_s, u"RRRRSSSSTTTTUUUU"_s)));
    fake.scriptFault("/api/totp/*", FakeFault::lostReply().times(1).onlyFor("PUT"));
    wall = wall.addSecs(1);
    runSync(only.saveRecord(editorCopy(*byName(only.records(), u"lost"_s), {.notes = u"first"_s})));
    wall = wall.addSecs(1);
    runSync(only.saveRecord(editorCopy(*byName(only.records(), u"lost"_s), {.notes = u"second"_s})));
    syncNow(only);

    ASSERT_EQ(fake.records(account).size(), 1u);
    EXPECT_EQ(text(onService(u"lost"_s).front(), "notes"), "second");
    EXPECT_EQ(only.records().size(), 1);
}

TEST_F(SessionEditStoriesTest, ARecordMadeOfflineAndSavedFromAnEditorOpenedBeforeItsPushIsOneRecord)
{
    CountingSession &only = device(0, false);
    runSync(only.saveRecord(draft(u"draft"_s, u"VVVVWWWWXXXXYYYY"_s)));
    const TotpRecord opened = *byName(only.records(), u"draft"_s);
    ASSERT_FALSE(isServerRecordId(opened.id()));
    online();
    syncNow(only);
    ASSERT_TRUE(isServerRecordId(byName(only.records(), u"draft"_s)->id()));

    wall = wall.addSecs(1);
    runSync(only.saveRecord(editorCopy(opened, {.notes = u"saved later"_s})));
    syncNow(only);

    ASSERT_EQ(onService(u"draft"_s).size(), 1u);
    EXPECT_EQ(text(onService(u"draft"_s).front(), "notes"), "saved later");
    EXPECT_EQ(fake.records(account).size(), 1u);
    EXPECT_EQ(only.records().size(), 1);
}

TEST_F(SessionEditStoriesTest, ADeletedRecordWhoseCreateReplyWasLostStaysDeleted)
{
    CountingSession &only = device(0, true);
    runSync(only.saveRecord(draft(u"keep"_s, u"ZZZZAAAABBBBCCCC"_s)));
    // The sync that follows the first save (the event stream is down) ends
    // first: a save made during it would be sent only after it.
    waitIdle(only);
    fake.scriptFault("/api/totp", FakeFault::lostReply().times(1).onlyFor("POST"));
    runSync(only.saveRecord(draft(u"ghost"_s, u"DDDDEEEEFFFFGGGG"_s)));
    ASSERT_EQ(onService(u"ghost"_s).size(), 1u);
    const TotpRecord ghost = *byName(only.records(), u"ghost"_s);
    ASSERT_FALSE(isServerRecordId(ghost.id()));
    runSync(only.deleteRecord(ghost.id()));
    syncNow(only);

    EXPECT_TRUE(onService(u"ghost"_s).empty());
    EXPECT_EQ(sortedNames(only.records()), QStringList({u"keep"_s}));
    EXPECT_EQ(only.pendingSyncCount(), 0);
    // Another device that starts now does not bring it back either.
    CountingSession &other = device(1, true);
    EXPECT_EQ(sortedNames(other.records()), QStringList({u"keep"_s}));
}

TEST_F(SessionEditStoriesTest, ARenameAndAnEditOfARecordDeletedElsewhereEndAsOneRecord)
{
    // Story: B renames a record and C edits it, both offline, while A
    // deletes it.
    int64_t id = 0;
    {
        CountingSession &a = device(0, true);
        runSync(a.saveRecord(draft(u"team"_s, u"HHHHIIIIJJJJKKKK"_s)));
        id = byName(a.records(), u"team"_s)->id();
    }
    device(1, true);
    device(2, true);
    CountingSession &b = device(1, false);
    wall = wall.addSecs(10);
    runSync(b.saveRecord(editorCopy(*byName(b.records(), u"team"_s), {.name = u"team renamed"_s})));
    CountingSession &c = device(2, false);
    wall = wall.addSecs(10);
    runSync(c.saveRecord(editorCopy(*byName(c.records(), u"team"_s), {.notes = u"c notes"_s})));
    CountingSession &a = device(0, true);
    runSync(a.deleteRecord(id));
    ASSERT_TRUE(fake.records(account).empty());

    syncNow(device(1, true));
    syncNow(device(2, true));
    syncNow(device(1, true));

    // One record, the later edit (C's); B's rename, the earlier one, is
    // its archived conflict copy, not a second record.
    std::vector<Json> active;
    std::vector<Json> archived;
    for (const Json &record : fake.records(account))
        (record.value("is_archived", false) ? archived : active).push_back(record);
    ASSERT_EQ(active.size(), 1u) << nlohmann::ordered_json(fake.records(account)).dump();
    EXPECT_EQ(text(active.front(), "name"), "team");
    EXPECT_EQ(text(active.front(), "notes"), "c notes");
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_EQ(text(archived.front(), "name"), "team renamed (conflict copy)");
    for (int index = 0; index < 3; ++index) {
        CountingSession &d = device(index, true);
        syncNow(d);
        EXPECT_EQ(sortedNames(d.activeRecords()), QStringList({u"team"_s})) << "device " << index;
        EXPECT_EQ(d.records().size(), 2) << "device " << index;
    }
}

TEST_F(SessionEditStoriesTest, TwoDevicesCopiesOfOneRecordStayTwoCopies)
{
    // Story: B and C both edit a record offline, each changing other fields;
    // a later edit, which gives the account a new secret, reaches the
    // service meanwhile. Each comes back and keeps its own version as an
    // archived copy: both copies have the record's name and its old secret,
    // and neither may swallow the other, also when one is pushed a sync
    // later than it was made.
    int64_t id = 0;
    {
        CountingSession &a = device(0, true);
        runSync(a.saveRecord(draft(u"site"_s, u"LLLLMMMMNNNNOOOO"_s)));
        id = byName(a.records(), u"site"_s)->id();
    }
    device(1, true);
    device(2, true);
    CountingSession &b = device(1, false);
    wall = wall.addSecs(10);
    runSync(b.saveRecord(
        editorCopy(*byName(b.records(), u"site"_s), {.websiteUrl = u"https://b.example"_s, .notes = u"b notes"_s})));
    CountingSession &c = device(2, false);
    wall = wall.addSecs(10);
    runSync(c.saveRecord(
        editorCopy(*byName(c.records(), u"site"_s), {.password = u"c password"_s, .notes = u"c notes"_s})));
    wall = wall.addSecs(10);
    editElsewhere(
        id,
        [](Json &record) {
            record["notes"] = "their notes";
            record["secret"] = "PPPPQQQQRRRRSSSS";
        },
        wall);

    wall = wall.addSecs(10);
    syncNow(device(1, true));
    // C's copy does not reach the service at its first try: the next sync
    // pushes it while B's copy is already among the records C pulled.
    wall = wall.addSecs(10);
    CountingSession &back = device(2, false);
    online();
    fake.scriptFault("/api/totp", FakeFault::error(502, "unavailable").times(1).onlyFor("POST"));
    syncNow(back);
    ASSERT_EQ(onService(copyOf(u"site"_s)).size(), 1u);
    syncNow(back);

    const auto record = onService(u"site"_s);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(text(record.front(), "notes"), "their notes");
    const auto copies = onService(copyOf(u"site"_s));
    ASSERT_EQ(copies.size(), 2u) << nlohmann::ordered_json(fake.records(account)).dump();
    std::map<std::string, const Json *> byNotes;
    for (const Json &copy : copies) {
        EXPECT_TRUE(copy.value("is_archived", false));
        byNotes[text(copy, "notes")] = &copy;
    }
    ASSERT_EQ(byNotes.count("b notes"), 1u);
    ASSERT_EQ(byNotes.count("c notes"), 1u);
    EXPECT_EQ(text(*byNotes["b notes"], "website_url"), "https://b.example");
    EXPECT_EQ(text(*byNotes["b notes"], "password"), "pw-site");
    EXPECT_EQ(text(*byNotes["c notes"], "password"), "c password");
    EXPECT_EQ(text(*byNotes["c notes"], "website_url"), "");

    for (int index = 0; index < 3; ++index) {
        CountingSession &d = device(index, true);
        syncNow(d);
        QStringList copyNotes;
        for (const TotpRecord &kept : d.records()) {
            if (kept.name() == copyOf(u"site"_s)) copyNotes.append(kept.notes().value_or(QString()));
        }
        copyNotes.sort();
        EXPECT_EQ(copyNotes, QStringList({u"b notes"_s, u"c notes"_s})) << "device " << index;
        EXPECT_EQ(d.records().size(), 3) << "device " << index;
        EXPECT_EQ(d.pendingSyncCount(), 0) << "device " << index;
    }
}

} // namespace

TEST_F(SessionEditStoriesTest, ACreateAnEarlierVersionLeftWaitingKeepsOneIdentityAcrossALostReply)
{
    // Story: an earlier version saved a record offline; its waiting row
    // carries no identity. This version sends it, the reply is lost, the
    // user renames it, and the next sync must still know it is that record.
    qint64 localId = 0;
    {
        CountingSession &before = device(0, false);
        runSync(before.saveRecord(draft(u"old"_s, u"HHHHIIIIJJJJKKKK"_s)));
        localId = byName(before.records(), u"old"_s)->id();
    }
    m_running.reset();
    const SecureBytes deviceKey(32, 'd');
    const auto stored = runSync(rows->getRow(localId));
    ASSERT_TRUE(stored && stored->dirty());
    const LocalRowDecryptResult opened = keys.decryptLocalRow(*stored, deviceKey);
    ASSERT_TRUE(opened.success);
    const auto bare = keys.encryptLocalRow(RecordSyncMarks::without(opened.record), deviceKey, false, 0, 0, true,
                                           VaultPendingOp::create);
    ASSERT_TRUE(bare);
    VaultStoreCommit earlier;
    earlier.putRows.append(*bare);
    runSync(rows->commit(std::move(earlier)));

    CountingSession &now = device(0, false);
    const auto given = RecordSyncMarks::of(*byName(now.records(), u"old"_s));
    EXPECT_TRUE(given);
    ASSERT_NO_FATAL_FAILURE(loseTheCreateReplyThenRename(now, u"old"_s));

    EXPECT_EQ(fake.records(account).size(), 1u) << nlohmann::ordered_json(fake.records(account)).dump();
    ASSERT_EQ(onService(u"renamed"_s).size(), 1u);
    EXPECT_EQ(onService(u"renamed"_s).front()["passkeys"][0].value("syncOrigin", std::string()),
              given ? given->origin.toStdString() : std::string());
    EXPECT_EQ(sortedNames(now.records()), QStringList({u"renamed"_s}));
    EXPECT_EQ(now.pendingSyncCount(), 0);
}

TEST_F(SessionEditStoriesTest, ARecordRenamedAfterItsFirstCreateLostItsReplyStaysOneRecord)
{
    // Story: a record made offline goes out with the first sync into an
    // empty account, the reply is lost, the user renames it. The next sync
    // must find the copy that landed, though nothing it pulled held it.
    CountingSession &only = device(0, false);
    runSync(only.saveRecord(draft(u"first"_s, u"HHHHIIIIJJJJKKKK"_s)));
    ASSERT_NO_FATAL_FAILURE(loseTheCreateReplyThenRename(only, u"first"_s));

    EXPECT_EQ(fake.records(account).size(), 1u) << nlohmann::ordered_json(fake.records(account)).dump();
    EXPECT_EQ(onService(u"renamed"_s).size(), 1u);
    EXPECT_EQ(sortedNames(only.records()), QStringList({u"renamed"_s}));
    EXPECT_EQ(only.pendingSyncCount(), 0);
    // Another device sees the one record too.
    EXPECT_EQ(sortedNames(device(1, true).records()), QStringList({u"renamed"_s}));
}

// Two devices that read a record before either wrote (they came back online
// together): the service takes the second update over the first, unweighed.
// The device whose edit was replaced finds it at its next sync (or event):
// the later edit is the record, the other a conflict copy.
TEST_F(SessionEditStoriesTest, AnEditReplacedByOneSentOverAnOlderVersionComesBack)
{
    struct Row
    {
        const char *what;
        bool theirsLater;
        bool byEvent;
    };
    const Row rows[] = {
        {"the replaced edit is the later one, found by a sync", false, false},
        {"the replaced edit is the earlier one, found by a sync", true, false},
        {"the replaced edit is the later one, found by the event", false, true},
        {"the replaced edit is the earlier one, found by the event", true, true},
    };
    int run = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString name = u"mail%1"_s.arg(++run);
        CountingSession &a = device(run % 3, true, row.byEvent);
        runSync(a.saveRecord(draft(name, u"AAAABBBBCCCCDDDD"_s)));
        syncNow(a);
        const TotpRecord shown = *byName(a.records(), name);
        ASSERT_TRUE(isServerRecordId(shown.id()));
        const int64_t read = fake.record(account, shown.id())->value("sync_version", int64_t(0));

        // Both read version `read`; this device's edit lands first.
        wall = wall.addSecs(60);
        runSync(a.saveRecord(editorCopy(shown, {.notes = u"mine"_s})));
        syncNow(a);
        ASSERT_EQ(text(onService(name).front(), "notes"), "mine");
        const QDateTime theirs = row.theirsLater ? wall.addSecs(1) : wall.addSecs(-1);
        editElsewhere(
            shown.id(), [](Json &record) { record["notes"] = "theirs"; }, theirs, read);
        if (row.byEvent) {
            ASSERT_EVENTUALLY(onService(copyOf(name)).size() == 1u && !a.isSyncing());
        } else {
            syncNow(a);
        }
        waitIdle(a);

        const char *later = row.theirsLater ? "theirs" : "mine";
        const char *earlier = row.theirsLater ? "mine" : "theirs";
        ASSERT_EQ(onService(name).size(), 1u);
        EXPECT_EQ(text(onService(name).front(), "notes"), later);
        ASSERT_EQ(onService(copyOf(name)).size(), 1u);
        EXPECT_EQ(text(onService(copyOf(name)).front(), "notes"), earlier);
        ASSERT_TRUE(byName(a.records(), name));
        EXPECT_EQ(byName(a.records(), name)->notes(), QString::fromLatin1(later));
        ASSERT_TRUE(byName(a.records(), copyOf(name)));
        EXPECT_EQ(a.pendingSyncCount(), 0);
        ASSERT_TRUE(a.syncMessage());
        EXPECT_TRUE(a.syncMessage()->contains(u"changed on two devices"_s)) << a.syncMessage()->toStdString();
    }
}

// A full merge (here a service without the changes endpoint, as after a
// sign-in or a restore that cleared the cursor) weighs a clean copy by its
// version: the newer version on the service stays, whatever the clock of the
// device that made it said.
TEST_F(SessionEditStoriesTest, AFullMergeKeepsANewerVersionMadeByADeviceWhoseClockIsBehind)
{
    struct Row
    {
        const char *what;
        qint64 behindSecs;
    };
    const Row rows[] = {{"10 minutes behind", 10 * 60}, {"2 hours behind", 2 * 60 * 60}};
    int run = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString name = u"shop%1"_s.arg(++run);
        CountingSession &a = device(run, true);
        runSync(a.saveRecord(draft(name, u"IIIIJJJJKKKKLLLL"_s)));
        syncNow(a);
        const TotpRecord shown = *byName(a.records(), name);

        wall = wall.addSecs(60);
        editElsewhere(
            shown.id(), [](Json &record) { record["notes"] = "newer version"; }, wall.addSecs(-row.behindSecs));
        fake.setChangesEndpointAvailable(false);
        syncNow(a);
        fake.setChangesEndpointAvailable(true);

        ASSERT_EQ(onService(name).size(), 1u);
        EXPECT_EQ(text(onService(name).front(), "notes"), "newer version");
        EXPECT_TRUE(onService(copyOf(name)).empty());
        ASSERT_TRUE(byName(a.records(), name));
        EXPECT_EQ(byName(a.records(), name)->notes(), u"newer version"_s);
        EXPECT_FALSE(byName(a.records(), copyOf(name)));
    }
}

// An edit is never older than the version it was made on: this device's
// clock steps back an hour between two of its own edits, the first of which
// reached the service without an answer, and the second is still the record.
TEST_F(SessionEditStoriesTest, AnEditAfterTheClockSteppedBackIsStillTheLaterOne)
{
    CountingSession &a = device(0, true);
    runSync(a.saveRecord(draft(u"bank"_s, u"EEEEFFFFGGGGHHHH"_s)));
    syncNow(a);
    wall = wall.addSecs(60);
    fake.scriptFault("/api/totp/*", FakeFault::lostReply().times(1).onlyFor("PUT"));
    runSync(a.saveRecord(editorCopy(*byName(a.records(), u"bank"_s), {.notes = u"first"_s})));
    ASSERT_EQ(text(onService(u"bank"_s).front(), "notes"), "first");
    online();

    wall = wall.addSecs(-60 * 60);
    runSync(a.saveRecord(editorCopy(*byName(a.records(), u"bank"_s), {.notes = u"second"_s})));
    syncNow(a);

    ASSERT_EQ(onService(u"bank"_s).size(), 1u);
    EXPECT_EQ(text(onService(u"bank"_s).front(), "notes"), "second");
    EXPECT_TRUE(onService(copyOf(u"bank"_s)).empty());
    EXPECT_EQ(byName(a.records(), u"bank"_s)->notes(), u"second"_s);
    EXPECT_EQ(a.pendingSyncCount(), 0);
}

// The same at the first sync of an empty account (the cursor still 0, since
// the event stream tells of nothing this device did): the full merge sends
// what waits before it lists, and a record made here, deleted before its
// create was answered, may already be on the service. It stays deleted there
// and everywhere, whether it went alone or in a batch, and when the device
// restarts offline after the lost reply and deletes it there.
class DeletedGhostStoryTest : public SessionEditStoriesTest
{
protected:
    void tell(bool batch, bool restartOffline, bool withoutChanges = false)
    {
        // A service without the changes endpoint: every sync is a full merge,
        // whatever the cursor.
        if (withoutChanges) fake.setChangesEndpointAvailable(false);
        CountingSession *only = nullptr;
        if (batch) {
            // Made offline, sent together by the first sync, into the empty
            // account (no event stream: nothing but that sync runs).
            only = &device(0, false);
            runSync(only->saveRecord(draft(u"keep"_s, u"ZZZZAAAABBBBCCCC"_s)));
            runSync(only->saveRecord(draft(u"ghost"_s, u"DDDDEEEEFFFFGGGG"_s)));
            only = &device(0, true, false, [this] {
                fake.scriptFault("/api/totp/batch", FakeFault::lostReply().times(1).onlyFor("POST"));
            });
        } else {
            only = &device(0, true, true);
            runSync(only->saveRecord(draft(u"keep"_s, u"ZZZZAAAABBBBCCCC"_s)));
            fake.scriptFault("/api/totp", FakeFault::lostReply().times(1).onlyFor("POST"));
            runSync(only->saveRecord(draft(u"ghost"_s, u"DDDDEEEEFFFFGGGG"_s)));
        }
        waitIdle(*only);
        ASSERT_EQ(onService(u"ghost"_s).size(), 1u);
        if (restartOffline) only = &device(0, false);
        ASSERT_TRUE(byName(only->records(), u"ghost"_s));
        ASSERT_FALSE(isServerRecordId(byName(only->records(), u"ghost"_s)->id()));
        if (!withoutChanges) {
            ASSERT_EQ(cursor(), 0);
        }
        runSync(only->deleteRecord(byName(only->records(), u"ghost"_s)->id()));
        if (restartOffline)
            only = &device(0, true, !batch);
        else
            syncNow(*only);
        waitIdle(*only);

        EXPECT_TRUE(onService(u"ghost"_s).empty());
        const QStringList expected{u"keep"_s};
        EXPECT_EQ(sortedNames(only->records()), expected);
        EXPECT_EQ(only->pendingSyncCount(), 0);
        EXPECT_EQ(fake.records(account).size(), size_t(expected.size()));
        CountingSession &other = device(1, true);
        EXPECT_EQ(sortedNames(other.records()), expected);
    }
};

TEST_F(DeletedGhostStoryTest, AfterALostCreateReply)
{
    tell(false, false);
}

TEST_F(DeletedGhostStoryTest, AfterALostCreateReplyAndARestartOffline)
{
    tell(false, true);
}

TEST_F(DeletedGhostStoryTest, AfterALostBatchReply)
{
    tell(true, false);
}

TEST_F(DeletedGhostStoryTest, AfterALostBatchReplyAndARestartOffline)
{
    tell(true, true);
}

TEST_F(DeletedGhostStoryTest, AfterALostCreateReplyOnAServiceWithoutChanges)
{
    tell(false, false, true);
}

// Two devices that bring back one deleted record at the same moment each
// create it anew: the service holds one identity twice. Any device's next
// sync folds them: the later edit is the record, the other its conflict copy
// when it holds an edit of its own, and nothing is twice anywhere.
TEST_F(SessionEditStoriesTest, ARecordBroughtBackTwiceAtOnceIsFoldedIntoOne)
{
    struct Row
    {
        const char *what;
        bool sameContent;
        bool fullMerge;
    };
    const Row rows[] = {
        {"two edits, settled by a delta", false, false},
        {"two edits, settled by a full merge", false, true},
        {"the same content twice", true, false},
    };
    int run = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString name = u"bank%1"_s.arg(++run);
        CountingSession &a = device(0, true);
        runSync(a.saveRecord(draft(name, u"EEEEFFFFGGGGHHHH"_s)));
        syncNow(a);
        const TotpRecord original = *byName(a.records(), name);
        const auto mark = RecordSyncMarks::of(original);
        ASSERT_TRUE(mark);
        CountingSession &deleting = device(1, true);
        runSync(deleting.deleteRecord(byName(deleting.records(), name)->id()));

        // Brought back by two devices at once, each with its edit.
        wall = wall.addSecs(60);
        for (const auto &[editor, notes, when] :
             {std::tuple{"device-b", row.sameContent ? "same" : "from b", wall.addSecs(1)},
              std::tuple{"device-c", row.sameContent ? "same" : "from c", wall.addSecs(2)}}) {
            const TotpRecord brought = RecordSyncMarks::with(
                original.copyWith({.notes = QString::fromLatin1(notes)}),
                RecordSyncMark{mark->origin, when.toMSecsSinceEpoch(), QString::fromLatin1(editor)});
            fake.addRecord(account, brought.toCreatePayload());
        }
        ASSERT_EQ(onService(name).size(), 2u);

        if (row.fullMerge) fake.setChangesEndpointAvailable(false);
        CountingSession &b = device(2, true);
        syncNow(b);
        fake.setChangesEndpointAvailable(true);

        ASSERT_EQ(onService(name).size(), 1u);
        EXPECT_EQ(text(onService(name).front(), "notes"), row.sameContent ? "same" : "from c");
        if (row.sameContent) {
            EXPECT_TRUE(onService(copyOf(name)).empty());
        } else {
            ASSERT_EQ(onService(copyOf(name)).size(), 1u);
            EXPECT_EQ(text(onService(copyOf(name)).front(), "notes"), "from b");
            EXPECT_TRUE(onService(copyOf(name)).front().value("is_archived", false));
        }
        const size_t onTheService = fake.records(account).size();
        EXPECT_EQ(size_t(b.records().size()), onTheService);
        EXPECT_EQ(b.pendingSyncCount(), 0);
        // The others follow.
        for (int index : {0, 1}) {
            CountingSession &other = device(index, true);
            syncNow(other);
            EXPECT_EQ(size_t(other.records().size()), onTheService) << index;
            EXPECT_EQ(byName(other.records(), name)->notes(), QString::fromLatin1(row.sameContent ? "same" : "from c"));
        }
        EXPECT_EQ(fake.records(account).size(), onTheService);
    }
}

// One device renames a record offline; another deletes it and restores it
// from a backup file (whose entry carries no identity: the restore gives it
// a new one). When the first comes back, its rename finds the record gone
// and the restored one in its place: the two share the secret and the
// account, so they are paired and merged as duplicates (the later edit's
// name stays) instead of a second record with the same secret being made.
TEST_F(SessionEditStoriesTest, ARenameOfARecordRestoredElsewhereFromABackupEndsAsOneRecord)
{
    struct Row
    {
        const char *what;
        bool archive;
        bool renameLater;
    };
    const Row rows[] = {
        {"renamed after the restore", false, true},
        {"renamed and archived after the restore", true, true},
        {"renamed before the restore", false, false},
    };
    int run = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString name = u"mail%1"_s.arg(++run);
        const QString secret =
            QStringList{u"KKKKLLLLMMMMNNNN"_s, u"OOOOPPPPQQQQRRRR"_s, u"SSSSTTTTUUUUVVVV"_s}.at(run - 1);
        CountingSession &first = device(0, true);
        runSync(first.saveRecord(draft(name, secret)));
        syncNow(first);
        const QDateTime start = wall;
        {
            CountingSession &offlineFirst = device(0, false);
            wall = start.addSecs(row.renameLater ? 120 : 60);
            runSync(offlineFirst.saveRecord(editorCopy(*byName(offlineFirst.records(), name),
                                                       {.name = name + u" renamed"_s, .isArchived = row.archive})));
        }
        CountingSession &second = device(1, true);
        wall = start.addSecs(row.renameLater ? 60 : 120);
        runSync(second.deleteRecord(byName(second.records(), name)->id()));
        EXPECT_EQ(runSync(second.importBackupRecords({draft(name, secret)}, true)), 1);
        waitIdle(second);
        ASSERT_EQ(onService(name).size(), 1u);

        wall = start.addSecs(180);
        CountingSession &back = device(0, true);
        syncNow(back);

        int withSecret = 0;
        for (const Json &record : fake.records(account)) {
            if (text(record, "secret") == secret.toStdString()) ++withSecret;
        }
        EXPECT_EQ(withSecret, 1);
        const QString kept = row.renameLater ? name + u" renamed"_s : name;
        EXPECT_EQ(onService(kept).size(), 1u);
        EXPECT_EQ(size_t(back.records().size()), fake.records(account).size());
        CountingSession &again = device(1, true);
        EXPECT_EQ(size_t(again.records().size()), fake.records(account).size());
    }
}

// The editor holds a record while this same device toggles its favourite or
// archives it, online or offline; then the editor saves. Both are edits of
// this installation: no conflict copy, no word of two devices, and the flags
// the editor never showed stay as the list set them.
TEST_F(SessionEditStoriesTest, AnEditorSavedAfterAnOwnFavouriteToggleIsNoConflict)
{
    struct Row
    {
        const char *what;
        bool online;
        bool archive;
    };
    const Row rows[] = {
        {"favourite, online", true, false},
        {"favourite, offline", false, false},
        {"archived, online", true, true},
        {"archived, offline", false, true},
    };
    int run = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString name = u"fav%1"_s.arg(++run);
        CountingSession &a = device(run % 3, true);
        runSync(a.saveRecord(draft(name, u"MMMMNNNNOOOOPPP"_s + QChar(u'A' + run))));
        syncNow(a);
        if (!row.online) offline();
        const TotpRecord opened = *byName(a.records(), name);
        wall = wall.addSecs(1);
        if (row.archive)
            runSync(a.archiveRecord(opened.id()));
        else
            runSync(a.toggleFavoriteRecord(opened.id()));
        waitIdle(a);
        wall = wall.addSecs(1);
        runSync(a.saveRecord(editorCopy(opened, {.notes = u"from the editor"_s})));
        waitIdle(a);
        if (!row.online) {
            online();
            syncNow(a);
        }

        const auto kept = byName(a.records(), name);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->notes(), u"from the editor"_s);
        EXPECT_EQ(kept->isFavorite(), !row.archive);
        EXPECT_EQ(kept->isArchived(), row.archive);
        EXPECT_FALSE(byName(a.records(), copyOf(name)));
        ASSERT_EQ(onService(name).size(), 1u);
        EXPECT_EQ(text(onService(name).front(), "notes"), "from the editor");
        EXPECT_EQ(onService(name).front().value("is_favorite", false), !row.archive);
        EXPECT_EQ(onService(name).front().value("is_archived", false), row.archive);
        EXPECT_TRUE(onService(copyOf(name)).empty());
        EXPECT_FALSE(a.syncMessage() && a.syncMessage()->contains(u"changed on two devices"_s))
            << a.syncMessage()->toStdString();
        EXPECT_EQ(a.pendingSyncCount(), 0);
    }
}
