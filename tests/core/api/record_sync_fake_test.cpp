// What the sync driver meets on the record endpoints, scripted on the HTTPS
// fake and read through the real repositories: refused creates inside and
// outside a batch, the batch reply shapes, change sets (delta, full snapshot
// after pruned history, deleted ids) and a service without the changes
// endpoint.

#include "api_test_support.h"

#include "core/repositories/totp_repository.h"
#include "core/repositories/vault_repository.h"

using namespace Qt::Literals::StringLiterals;
using namespace apitest;

namespace {

// Each test signs in one account on the fake service and drives it through a real TotpRepository
// over the client. Changes are made either through the repository or straight on the fake, which
// plays another device, and the outcome is read from both sides: the parsed reply and the records
// the service holds. The account's vault stamp links the steps, since a stamp taken as cursor at
// one point decides what a later getChanges returns.
class RecordSyncFakeTest : public ApiTest
{
protected:
    void SetUp() override
    {
        // Runs first because the rest builds on the fake and the client. The token then has to
        // belong to the new account, as the stored records are looked up under that account later.
        ApiTest::SetUp();
        account = addAlice();
        runSync(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));
        repo = std::make_unique<TotpRepository>(client.get());
    }

    static QList<TotpRecord> drafts(std::initializer_list<QString> names)
    {
        QList<TotpRecord> out;
        for (const QString &name : names)
            out.append(TotpRecord().copyWith({.name = name, .issuer = u"Acme"_s}));
        return out;
    }

    static QStringList names(const QList<TotpRecord> &records)
    {
        QStringList out;
        for (const TotpRecord &r : records)
            out.append(r.name());
        return out;
    }

    // Reads the fake's store directly, so a test can tell what was stored from what the reply
    // claimed.
    std::vector<std::string> serverNames() const
    {
        std::vector<std::string> out;
        for (const Json &r : fake.records(account))
            out.push_back(r["name"].get<std::string>());
        return out;
    }

    int64_t account = 0;
    std::unique_ptr<TotpRepository> repo;
};

} // namespace

TEST_F(RecordSyncFakeTest, ARefusedRecordFailsTheWholeBatchButOnlyItselfAlone)
{
    fake.rejectRecordsNamed("bad");
    // The refused record sits in the middle on purpose: "one" comes before it and must still not
    // be stored when the batch fails.
    const ApiException batch = apiFailure(repo->createRecordsBatch(drafts({u"one"_s, u"bad"_s, u"two"_s})));
    EXPECT_EQ(batch.statusCode(), 422);
    EXPECT_EQ(text(batch.message()), "Record rejected");
    EXPECT_TRUE(fake.records(account).empty());

    // One by one, as the fallback sends them: only the refused one fails.
    EXPECT_EQ(runSync(repo->createRecord(drafts({u"one"_s})[0])).name(), u"one"_s);
    EXPECT_EQ(apiFailure(repo->createRecord(drafts({u"bad"_s})[0])).statusCode(), 422);
    EXPECT_EQ(runSync(repo->createRecord(drafts({u"two"_s})[0])).name(), u"two"_s);
    EXPECT_EQ(serverNames(), (std::vector<std::string>{"one", "two"}));

    // With the rule lifted the same draft goes through, so the 422 came from the rule and not from
    // the draft.
    fake.clearRecordRejections();
    EXPECT_EQ(runSync(repo->createRecord(drafts({u"bad"_s})[0])).name(), u"bad"_s);
}

TEST_F(RecordSyncFakeTest, BatchReplyShapes)
{
    struct Row
    {
        const char *shape;
        FakeService::BatchReply reply;
        QStringList expectedReply;
        std::vector<std::string> expectedOnServer;
    };
    // The repository hands on the records as the reply lists them, without matching them to the
    // drafts. In the second row three drafts give four records, "two" twice, while the service
    // stores three; in the first, three drafts give two. A caller therefore can't pair drafts and
    // results by position or count.
    const Row rows[] = {
        {"partial: refused records are left out of the reply",
         FakeService::BatchReply::SkipRejected,
         {u"one"_s, u"two"_s},
         {"one", "two"}},
        {"more records than were sent",
         FakeService::BatchReply::ExtraRecord,
         {u"one"_s, u"bad"_s, u"two"_s, u"two"_s},
         {"one", "bad", "two"}},
        {"records inside an object",
         FakeService::BatchReply::RecordsObject,
         {u"one"_s, u"bad"_s, u"two"_s},
         {"one", "bad", "two"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shape);
        // The rows share one account, so what the row before stored has to go first, or
        // serverNames would list it too.
        for (const Json &r : fake.records(account))
            fake.deleteRecord(account, r["id"].get<int64_t>());
        fake.clearRecordRejections();
        // Only the first row wants a refusal; the other two expect "bad" to be stored, which is
        // why the rule is cleared at the start of each round.
        if (row.reply == FakeService::BatchReply::SkipRejected) fake.rejectRecordsNamed("bad", 400);
        fake.setBatchReply(row.reply);

        const QList<TotpRecord> created = runSync(repo->createRecordsBatch(drafts({u"one"_s, u"bad"_s, u"two"_s})));
        EXPECT_EQ(names(created), row.expectedReply);
        EXPECT_EQ(serverNames(), row.expectedOnServer);
        for (const TotpRecord &r : created)
            EXPECT_GE(r.id(), 1);
    }
}

TEST_F(RecordSyncFakeTest, ChangeSetsFromDeltaToFullSnapshot)
{
    const QList<TotpRecord> created = runSync(repo->createRecordsBatch(drafts({u"a"_s, u"b"_s, u"c"_s})));
    ASSERT_EQ(created.size(), 3);

    // Without a cursor there is nothing to compare with, so the answer is the whole vault.
    const VaultChangesResult first = runSync(repo->getChanges(std::nullopt));
    EXPECT_TRUE(first.isFullSnapshot());
    EXPECT_EQ(names(first.records()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    const qint64 cursor = first.latestSyncVersion();
    EXPECT_EQ(cursor, fake.vaultStamp(account));

    // Another device renames one record and deletes another.
    fake.updateRecord(account, created[0].id(), Json{{"name", "a2"}, {"issuer", "Acme"}});
    fake.deleteRecord(account, created[1].id());

    const VaultChangesResult delta = runSync(repo->getChanges(cursor));
    EXPECT_FALSE(delta.isFullSnapshot());
    // "c" was not touched after the cursor and stays out; the renamed record comes whole, the
    // deleted one as a bare id.
    EXPECT_EQ(names(delta.records()), QStringList{u"a2"_s});
    EXPECT_EQ(delta.deletedIds(), QList<qint64>{created[1].id()});
    EXPECT_EQ(delta.latestSyncVersion(), fake.vaultStamp(account));
    EXPECT_EQ(fake.lastRequest("/api/totp/changes")->queryValue("since"), std::to_string(cursor));

    // The service forgets its history: the old cursor gets everything again.
    fake.pruneChangeHistory(account);
    // Same cursor as before, but now a full snapshot without deleted ids: that "b" is gone shows
    // only in its absence from the records, so a reader has to drop what a snapshot doesn't list.
    const VaultChangesResult snapshot = runSync(repo->getChanges(cursor));
    EXPECT_TRUE(snapshot.isFullSnapshot());
    EXPECT_EQ(names(snapshot.records()), (QStringList{u"a2"_s, u"c"_s}));
    EXPECT_TRUE(snapshot.deletedIds().isEmpty());

    // A cursor at the current stamp is still a (empty) delta.
    const VaultChangesResult upToDate = runSync(repo->getChanges(fake.vaultStamp(account)));
    // Pruning doesn't matter here, as a cursor at the current stamp needs no older history.
    EXPECT_FALSE(upToDate.isFullSnapshot());
    EXPECT_TRUE(upToDate.records().isEmpty());
    EXPECT_TRUE(upToDate.deletedIds().isEmpty());
}

TEST_F(RecordSyncFakeTest, AServiceWithoutTheChangesEndpointAnswers404)
{
    runSync(repo->createRecord(drafts({u"a"_s})[0]));
    fake.setChangesEndpointAvailable(false);
    // The 404 reaches the caller as an ApiException with its status, so it can be told apart from
    // an empty change set.
    const ApiException missing = apiFailure(repo->getChanges(5));
    EXPECT_EQ(missing.statusCode(), 404);
    // The rest of the sync still works: the check and the full listing.
    EXPECT_TRUE(runSync(repo->checkSync(std::nullopt)).hasUpdates());
    EXPECT_EQ(runSync(repo->listRecords()).size(), 1);

    fake.setChangesEndpointAvailable(true);
    // The same cursor works once the endpoint is back, so the 404 was due to the endpoint and not
    // to the value 5.
    EXPECT_EQ(runSync(repo->getChanges(5)).records().size(), 1);
}

TEST_F(RecordSyncFakeTest, ReEncryptingTheVaultShowsAsChangesAndDeletions)
{
    const QList<TotpRecord> created = runSync(repo->createRecordsBatch(drafts({u"kept"_s, u"left out"_s})));
    // Taken after the creates and before the encryption, so the delta below holds what the
    // encryption did and nothing else.
    const qint64 cursor = runSync(repo->getChanges(std::nullopt)).latestSyncVersion();

    VaultRepository vault(client.get());
    // Two records exist but only the first is passed in. The service removes the one left out,
    // which the delta then reports as a deletion.
    const auto stamp = runSync(vault.setupVaultEncryption(u"vs"_s, u"vh"_s, u"rs"_s, u"rh"_s, u"rk"_s,
                                                          {EncryptedRecordItem(created[0].id(), 0, false, u"v1:x"_s)}));

    const VaultChangesResult delta = runSync(repo->getChanges(cursor));
    EXPECT_FALSE(delta.isFullSnapshot());
    ASSERT_EQ(delta.records().size(), 1);
    EXPECT_EQ(delta.records()[0].id(), created[0].id());
    EXPECT_EQ(delta.records()[0].encryptedPayload(), u"v1:x"_s);
    EXPECT_EQ(delta.deletedIds(), QList<qint64>{created[1].id()});
    // The stamp returned by the setup is the vault's newest, so a caller may go on from it as its
    // next cursor.
    EXPECT_EQ(delta.latestSyncVersion(), stamp);

    // From now on plaintext creates are refused, in a batch as singly.
    EXPECT_EQ(apiFailure(repo->createRecordsBatch(drafts({u"x"_s, u"y"_s}))).statusCode(), 409);
}
