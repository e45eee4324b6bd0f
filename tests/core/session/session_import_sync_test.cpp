// Imports while signed in, over the HTTPS fake: the records an import adds
// carry an identity of their own from the start, so that a batch create whose
// reply was lost is settled by who each record is, not by what it holds.
// Records of equal content stay apart, an imported record edited before the
// next sync is still the one the service took, and the vault's own records
// keep their identities when a backup is merged into them.

#include "support/editor_copy.h"
#include "support/session_fixture.h"

#include "core/models/record_sync_mark.h"
#include "core/models/vault_record_items.h"

using namespace sessiontest;

namespace {

constexpr const char *kElsewhereOrigin = "identity-made-elsewhere";

class SessionImportSyncTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        blockEventStream();
    }

    void syncNow(SessionController &session)
    {
        runSync(session.syncWithServer(true, false));
        waitIdle(session);
    }

    static Json importPayload(const std::string &name, const std::string &secret, const std::string &notes)
    {
        return Json{{"name", name}, {"issuer", "Acme"},    {"secret", secret}, {"digits", 6},
                    {"period", 30}, {"algorithm", "SHA1"}, {"notes", notes}};
    }

    // Another installation adds a record this one has not heard of yet
    // (sealed, in an encrypted vault).
    void addedElsewhere(const std::string &name, const std::string &secret, const std::string &notes, bool sealed)
    {
        Json payload = importPayload(name, secret, notes);
        payload["passkeys"] = Json::array({Json{{"syncOrigin", kElsewhereOrigin},
                                                {"syncEditedAt", wall.addSecs(-60).toMSecsSinceEpoch()},
                                                {"syncEditedBy", "another-installation"}}});
        if (sealed) {
            const auto record = keys.encryptRecord(TotpRecord::fromJson(payload));
            ASSERT_TRUE(record);
            payload = record->toCreatePayload();
        }
        fake.addRecord(account, payload);
    }

    static TotpRecord backupRecord(const QString &name, const QString &secret, const QString &notes)
    {
        return draft(name, secret).copyWith({.issuer = u"Acme"_s, .notes = notes});
    }

    static std::string text(const Json &record, const char *key)
    {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // "name/notes" of every record on the service (opened when sealed), sorted.
    std::string onService() const
    {
        QList<TotpRecord> listed;
        bool sealed = false;
        for (const Json &record : fake.records(account)) {
            listed.append(TotpRecord::fromJson(record));
            sealed = sealed || listed.constLast().encryptedPayload().has_value();
        }
        if (!sealed) return namesAndNotes(listed);
        const auto opened = keys.decryptRecords(listed);
        return opened ? namesAndNotes(*opened) : std::string("(sealed)");
    }

    static std::string namesAndNotes(const QList<TotpRecord> &records)
    {
        QStringList out;
        for (const TotpRecord &record : records)
            out.append(record.name() + u'/' + record.notes().value_or(QString()));
        out.sort();
        return out.join(u" | "_s).toStdString();
    }

    static QString originOf(const TotpRecord &record)
    {
        const auto mark = RecordSyncMarks::of(record);
        return mark ? mark->origin : QString();
    }
};

TEST_F(SessionImportSyncTest, ImportedRecordsWhoseBatchReplyWasLostLandOnceEach)
{
    // Story: another installation adds "shared"; this one, not yet told,
    // imports a backup holding a record of the same content with notes of its
    // own and two more. The service stores the batch but its answer is lost;
    // before the next sync the user renames one of the imported records.
    struct Case
    {
        const char *name;
        bool merge;
        bool encrypted;
    };
    for (const Case &c : {Case{"merged into the vault", true, false}, Case{"replacing the vault", false, false},
                          Case{"merged into an encrypted vault", true, true}}) {
        SCOPED_TRACE(c.name);
        auto session = startSession(true);
        runSync(session->saveRecord(draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s)));
        waitIdle(*session);
        if (c.encrypted) {
            runSync(session->enableVaultEncryption(u"correct horse 1"_s));
            ASSERT_TRUE(session->vaultEncrypted());
        }
        addedElsewhere("shared", "SSSSHHHHAAAARRRR", "theirs", c.encrypted);

        fake.clearRequests();
        fake.scriptFault("/api/totp/batch", FakeFault::lostReply().times(1).onlyFor("POST"));
        const QList<TotpRecord> backup = {backupRecord(u"shared"_s, u"SSSSHHHHAAAARRRR"_s, u"mine"_s),
                                          backupRecord(u"bo"_s, u"EEEEFFFFGGGGHHHH"_s, u"b"_s),
                                          backupRecord(u"cy"_s, u"IIIIJJJJKKKKLLLL"_s, u"c"_s)};
        EXPECT_EQ(runSync(session->importBackupRecords(backup, c.merge)), 3);
        ASSERT_EQ(fake.requests("/api/totp/batch").size(), 1u);
        ASSERT_EQ(fake.records(account).size(), 5u);
        const auto bo = byName(session->records(), u"bo"_s);
        ASSERT_TRUE(bo);
        ASSERT_FALSE(isServerRecordId(bo->id()));
        wall = wall.addSecs(5);
        runSync(session->saveRecord(editorCopy(*bo, {.name = u"bo renamed"_s})));
        waitIdle(*session);
        syncNow(*session);

        const std::string expected = "ada/ | bo renamed/b | cy/c | shared/mine | shared/theirs";
        EXPECT_EQ(onService(), expected);
        EXPECT_EQ(namesAndNotes(session->records()), expected);
        for (const TotpRecord &record : session->records())
            EXPECT_TRUE(isServerRecordId(record.id())) << record.name().toStdString();
        EXPECT_EQ(session->pendingSyncCount(), 0);

        // The next case starts on an empty account; the encrypted one comes
        // last and leaves its vault as it is.
        if (c.encrypted) break;
        session.reset();
        for (const Json &record : fake.records(account))
            fake.deleteRecord(account, record.at("id").get<int64_t>());
        fake.clearFaults();
        blockEventStream();
        runSync(rows->clearAllRows());
        runSync(local->clearVault());
    }
}

TEST_F(SessionImportSyncTest, AnImportGivesAddedRecordsIdentitiesOfTheirOwnAndKeepsTheVaultsOwn)
{
    auto session = startSession(true);
    const TotpRecord ada = runSync(session->saveRecord(draft(u"ada"_s, u"AAAABBBBCCCCDDDD"_s)));
    waitIdle(*session);
    const QString adaOrigin = originOf(ada);
    ASSERT_FALSE(adaOrigin.isEmpty());
    const QString editor = session->syncCoordinator().editorId();

    // The file's records carry identities of the vault they came from: one
    // the same as ada's, one of another vault.
    const auto carrying = [](const TotpRecord &record, const QString &origin) {
        return RecordSyncMarks::with(record, RecordSyncMark{origin, 1'000, u"elsewhere"_s});
    };
    wall = wall.addSecs(30);
    const QList<TotpRecord> backup = {
        carrying(backupRecord(u"ada"_s, u"AAAABBBBCCCCDDDD"_s, u"from backup"_s), u"another-vault"_s),
        carrying(backupRecord(u"eve"_s, u"QQQQRRRRSSSSTTTT"_s, u"e"_s), adaOrigin),
        backupRecord(u"fay"_s, u"UUUUVVVVWWWWXXXX"_s, u"f"_s),
        backupRecord(u"gus"_s, u"YYYYZZZZ22223333"_s, u"g"_s),
    };
    EXPECT_EQ(runSync(session->importBackupRecords(backup, true)), 3);
    syncNow(*session);

    const qint64 importedAt = wall.toMSecsSinceEpoch();
    QSet<QString> origins;
    for (const TotpRecord &record : session->records()) {
        SCOPED_TRACE(record.name().toStdString());
        const auto mark = RecordSyncMarks::of(record);
        ASSERT_TRUE(mark);
        origins.insert(mark->origin);
        // Each was changed or made here by the import, just now.
        EXPECT_EQ(mark->editedAtMs, std::optional<qint64>(importedAt));
        EXPECT_EQ(mark->editedBy, editor);
        const auto server = fake.record(account, record.id());
        ASSERT_TRUE(server);
        EXPECT_EQ(RecordSyncMarks::fromPasskeyList(server->value("passkeys", Json())), mark);
    }
    EXPECT_EQ(origins.size(), 4);
    EXPECT_EQ(originOf(*byName(session->records(), u"ada"_s)), adaOrigin);
    EXPECT_EQ(byName(session->records(), u"ada"_s)->notes(), u"from backup"_s);
    EXPECT_FALSE(origins.contains(u"another-vault"_s));
    EXPECT_EQ(fake.records(account).size(), 4u);
}

} // namespace
