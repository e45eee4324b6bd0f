// TotpRepository against the HTTPS fake: paths, queries, bodies, reply
// parsing and the malformed replies it refuses or tolerates.

#include "api_test_support.h"

#include "core/repositories/totp_repository.h"
#include "core/utils/json_split_parse.h"

#include <map>

using namespace Qt::Literals::StringLiterals;
using namespace apitest;

namespace {

// Calls go through a real TotpRepository and client to the fake service, and each test looks at
// one or both ends: the request the fake recorded and the value or ApiException the repository
// gave back. Where the fake's own logic would answer properly, scriptData replaces the reply with
// chosen JSON to reach the parsing of odd shapes. Large lists and batches get tests of their own,
// since they are written and read in blocks yet must give the same result as plain one-by-one
// work.
class TotpRepositoryTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        account = addAlice();
        runSync(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));
        repo = std::make_unique<TotpRepository>(client.get());
    }

    static TotpRecord record(const QString &name, const QString &secret = u"JBFHX9CSUMMI2IFV"_s)
    {
        return TotpRecord().copyWith({.name = name, .issuer = u"Acme"_s, .secret = secret, .isFavorite = true});
    }

    // `data` is spliced in as raw JSON, so a text must bring its own quotes, as "created" does in
    // the batch test. `method` matters where one path serves several operations: /api/totp lists
    // on GET and creates on POST.
    void scriptData(const std::string &path, const std::string &data, std::string method = {})
    {
        fake.scriptFault(path,
                         FakeFault::reply(200, R"({"success":true,"data":)" + data + "}").onlyFor(std::move(method)));
    }

    int64_t account = 0;
    std::unique_ptr<TotpRepository> repo;
};

TEST_F(TotpRepositoryTest, CreatesReadsUpdatesAndDeletesARecord)
{
    const TotpRecord draft = record(u"bob"_s);
    const TotpRecord created = runSync(repo->createRecord(draft));
    // Requests are looked up by path and the latest wins, so this has to be read before another
    // call to the same path.
    const auto sent = fake.lastRequest("/api/totp");
    EXPECT_EQ(sent->method, "POST");
    // Compared as text, so key order and escaping count as well as the values.
    EXPECT_EQ(sent->body, draft.toCreatePayload().dump());
    EXPECT_GE(created.id(), 1);
    EXPECT_EQ(created.name(), u"bob"_s);
    // The create was the vault's last change, so the record carries the vault's current stamp.
    EXPECT_EQ(created.syncVersion(), fake.vaultStamp(account));

    const auto fetched = runSync(repo->getRecord(created.id()));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->secret(), u"JBFHX9CSUMMI2IFV"_s);
    EXPECT_EQ(fake.lastRequest("/api/totp/" + std::to_string(created.id()))->method, "GET");

    const TotpRecord changed = created.copyWith({.name = u"bobby"_s});
    const TotpRecord updated = runSync(repo->updateRecord(changed));
    const auto put = fake.lastRequest("/api/totp/" + std::to_string(created.id()));
    EXPECT_EQ(put->method, "PUT");
    // An update sends the full payload of the record, not just the changed name; which record is
    // meant is told by the id in the path.
    EXPECT_EQ(put->body, changed.toCreatePayload().dump());
    EXPECT_EQ(updated.name(), u"bobby"_s);

    // The deletion changes the vault too, and the new stamp comes back so that the caller learns
    // it without another request.
    const auto stamp = runSync(repo->deleteRecord(created.id()));
    EXPECT_EQ(fake.lastRequest("/api/totp/" + std::to_string(created.id()))->method, "DELETE");
    EXPECT_EQ(stamp, fake.vaultStamp(account));

    // A missing record raises with the service's own message and status; nullopt is kept for a
    // successful reply that holds no record.
    const ApiException gone = apiFailure(repo->getRecord(created.id()));
    EXPECT_EQ(text(gone.message()), "Record not found");
    EXPECT_EQ(gone.statusCode(), 404);
}

TEST_F(TotpRepositoryTest, ListsAndBatchCreatesInOrder)
{
    // An empty batch is answered locally, and the fake confirms that no request was made.
    EXPECT_TRUE(runSync(repo->createRecordsBatch({})).isEmpty());
    EXPECT_TRUE(fake.requests("/api/totp/batch").empty());

    const QList<TotpRecord> drafts = {record(u"one"_s), record(u"two"_s), record(u"three"_s)};
    const QList<TotpRecord> created = runSync(repo->createRecordsBatch(drafts));
    Json expected = Json::array();
    for (const TotpRecord &draft : drafts)
        expected.push_back(draft.toCreatePayload());
    EXPECT_EQ(fake.lastRequest("/api/totp/batch")->body, expected.dump());
    ASSERT_EQ(created.size(), 3);
    EXPECT_EQ(created[2].name(), u"three"_s);

    const QList<TotpRecord> listed = runSync(repo->listRecords());
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].id(), created[0].id());
    EXPECT_EQ(fake.lastRequest("/api/totp")->method, "GET");
}

TEST_F(TotpRepositoryTest, ALongBatchIsSentAsTheDumpOfItsPayloads)
{
    // Written in blocks on the pool and joined: the text must be exactly
    // what dumping the list gives, whatever the count (blocks of 256).
    for (const int count : {256, 257, 700}) {
        // With blocks of 256, the counts give one exactly full block, a second block of a single
        // record, and 256 + 256 + 188. A comma lost or doubled where blocks join would show in the
        // comparison.
        QList<TotpRecord> drafts;
        Json expected = Json::array();
        for (int i = 0; i < count; ++i) {
            // Quotes, a backslash, a control character and letters outside ASCII, one of them a
            // surrogate pair in UTF-16, put the escaping to the test. Notes are set on each third
            // record and a folder on each fifth, so the payloads differ within a block.
            const TotpRecord draft =
                record(u"n\u00e9 \"%1\"\\ \u4e2d\U0001F600"_s.arg(i))
                    .copyWith({.notes = i % 3 == 0 ? std::optional<QString>(u"line\nnext\t\u0001"_s) : std::nullopt,
                               .folder = i % 5 == 0 ? std::optional<QString>(u"Work"_s) : std::nullopt});
            drafts.append(draft);
            expected.push_back(draft.toCreatePayload());
        }
        const QList<TotpRecord> created = runSync(repo->createRecordsBatch(drafts));
        EXPECT_EQ(fake.lastRequest("/api/totp/batch")->body, expected.dump()) << count;
        ASSERT_EQ(created.size(), count);
        EXPECT_EQ(created.back().name(), drafts.back().name());
    }
}

TEST_F(TotpRepositoryTest, BatchRepliesMayWrapTheirRecords)
{
    // The text between the two records is skipped without leaving a gap, so the record with id 6
    // moves up to index 1.
    scriptData("/api/totp/batch", R"({"records":[{"id":5,"name":"a"},"skip",{"id":6,"name":"b"}]})");
    const QList<TotpRecord> wrapped = runSync(repo->createRecordsBatch({record(u"a"_s), record(u"b"_s)}));
    ASSERT_EQ(wrapped.size(), 2);
    EXPECT_EQ(wrapped[1].id(), 6);

    // A null list inside the object reads as no records, whereas data that is neither list nor
    // object, as in the next reply, raises.
    scriptData("/api/totp/batch", R"({"records":null})");
    EXPECT_TRUE(runSync(repo->createRecordsBatch({record(u"a"_s)})).isEmpty());
    scriptData("/api/totp/batch", R"("created")");
    EXPECT_EQ(text(apiFailure(repo->createRecordsBatch({record(u"a"_s)})).message()),
              "Invalid TOTP batch create response");
}

TEST_F(TotpRepositoryTest, MalformedRepliesRaiseOrGiveNothingAsEachOperationSays)
{
    // A list of another shape must never read as a service without records.
    scriptData("/api/totp", R"({"records":[]})", "GET");
    EXPECT_EQ(apiFailure(repo->listRecords()).message().toStdString(), "Invalid TOTP list response");
    // Entries that aren't objects are dropped one by one, here 7 and null, and the list itself
    // still counts as valid.
    scriptData("/api/totp", R"([{"id":1,"name":"kept"},7,null])", "GET");
    EXPECT_EQ(runSync(repo->listRecords()).size(), 1);
    // A single read is milder than the list: data of the wrong shape gives nullopt, not an
    // exception.
    scriptData("/api/totp/9", "[]");
    EXPECT_EQ(runSync(repo->getRecord(9)), std::nullopt);
    // The deletion succeeded, so a reply without a usable stamp must not turn it into a failure;
    // the caller just gets no stamp.
    scriptData("/api/totp/9", R"({"id":9})", "DELETE");
    EXPECT_EQ(runSync(repo->deleteRecord(9)), std::nullopt);
    scriptData("/api/totp/9", "null", "DELETE");
    EXPECT_EQ(runSync(repo->deleteRecord(9)), std::nullopt);

    struct Case
    {
        std::string path;
        std::string method;
        // Held as a function because the request has to be made anew for each of the three
        // malformed replies, after that reply is scripted.
        std::function<ApiException()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"/api/totp", "POST", [&] { return apiFailure(repo->createRecord(record(u"x"_s))); },
         "Invalid TOTP create response"},
        {"/api/totp/3", "PUT", [&] { return apiFailure(repo->updateRecord(record(u"x"_s).copyWith({.id = 3}))); },
         "Invalid TOTP update response"},
        {"/api/totp/changes", "GET", [&] { return apiFailure(repo->getChanges(5)); }, "Invalid vault changes response"},
        {"/api/totp/sync-check", "GET", [&] { return apiFailure(repo->checkSync(5)); }, "Invalid sync check response"},
    };
    for (const Case &c : cases) {
        // Each is valid JSON but not an object, so the failure arises in the repository's check of
        // the shape and not in the JSON parser.
        for (const char *data : {"null", "[]", R"("text")"}) {
            scriptData(c.path, data, c.method);
            const ApiException e = c.call();
            EXPECT_EQ(text(e.message()), c.message) << data;
            // The HTTP status was 200, so none is reported; an ApiException without a status marks
            // a reply that arrived but could not be used.
            EXPECT_EQ(e.statusCode(), std::nullopt);
        }
    }

    // A record field of the wrong kind is refused, not half read.
    scriptData("/api/totp", R"({"id":1,"name":42})", "POST");
    EXPECT_THROW(runSync(repo->createRecord(record(u"x"_s))), ApiException);
}

TEST_F(TotpRepositoryTest, LongListsReadInOrderAndFailAsTheirFirstBadRecord)
{
    // Long enough to be read on a worker, in parallel ranges. `bad` gives
    // records a key of the wrong kind (a number where a text belongs).
    const auto listText = [](int count, const std::map<int, std::string> &bad) {
        std::string text = "[";
        for (int i = 1; i <= count; ++i) {
            if (i > 1) text += ',';
            // This test comes before the lookup in `bad`, so a bad key at a multiple of 97 would
            // have no effect; 1200 and 2900 are not multiples.
            if (i % 97 == 0) {
                text += R"("not a record")";
                continue;
            }
            text += R"({"id":)" + std::to_string(i) + R"(,"name":")" + std::to_string(i) + '"';
            if (const auto it = bad.find(i); it != bad.end()) text += ",\"" + it->second + "\":5";
            text += '}';
        }
        return text + "]";
    };
    scriptData("/api/totp", listText(3000, {}), "GET");
    const QList<TotpRecord> listed = runSync(repo->listRecords());
    // 3000 / 97 is 30 in whole numbers, so 30 entries are texts and 2970 records remain.
    ASSERT_EQ(listed.size(), 3000 - 3000 / 97);
    qint64 expected = 0;
    for (const TotpRecord &record : listed) {
        // Steps over the ids whose entries were texts: after 96 the count reaches 97 and moves on
        // to 98. One extra step is enough, as two multiples of 97 are never neighbours.
        if (++expected % 97 == 0) ++expected;
        ASSERT_EQ(record.id(), expected);
        ASSERT_EQ(record.name(), QString::number(expected));
    }

    // Bad records near the start and the end: the first one's failure is the
    // one reported, as a reading one by one would.
    scriptData("/api/totp", listText(3000, {{1200, "notes"}}), "GET");
    const QString first = apiFailure(repo->listRecords()).message();
    scriptData("/api/totp", listText(3000, {{2900, "issuer"}}), "GET");
    // The two failures must read differently, or the comparisons below would pass whichever record
    // was reported.
    ASSERT_NE(apiFailure(repo->listRecords()).message(), first);
    scriptData("/api/totp", listText(3000, {{1200, "notes"}, {2900, "issuer"}}), "GET");
    EXPECT_EQ(apiFailure(repo->listRecords()).message(), first);
    // The wrapped batch reply has to keep the same rule about which failure is reported as the
    // bare list does.
    scriptData("/api/totp/batch", R"({"records":)" + listText(3000, {{1200, "notes"}, {2900, "issuer"}}) + "}");
    EXPECT_EQ(apiFailure(repo->createRecordsBatch({record(u"a"_s)})).message(), first);
}

TEST_F(TotpRepositoryTest, BigRepliesReadInPiecesGiveEveryRecordAsStored)
{
    // Replies of a few megabytes are parsed in pieces on the pool: the batch
    // reply and the listing give every record whole, in order.
    constexpr int kCount = 4000;
    QList<TotpRecord> drafts;
    // Brackets, braces, commas, quotes and backslashes inside the texts look like the places where
    // JSON may be cut. A splitter that didn't track strings and escapes would break a record
    // there. The index in name and notes makes a swapped or lost record visible.
    for (int i = 0; i < kCount; ++i)
        drafts.append(record(u"n\u00e9 [%1], \"{q}\""_s.arg(i), u"JBSWY3DPEHPK3P%1"_s.arg(QChar(u'A' + i % 26)))
                          .copyWith({.notes = u"line, ] } \\ %1;"_s.arg(i).repeated(12),
                                     .folder = i % 7 == 0 ? std::optional<QString>(u"Work"_s) : std::nullopt}));
    const QList<TotpRecord> created = runSync(repo->createRecordsBatch(drafts));
    ASSERT_EQ(created.size(), kCount);
    const QList<TotpRecord> listed = runSync(repo->listRecords());
    ASSERT_EQ(listed.size(), kCount);
    // The replies hold more than what was sent: well past the size cut in pieces.
    ASSERT_GT(qsizetype(fake.lastRequest("/api/totp/batch")->body.size()), 2 * JsonSplitParse::Sizes().minSplitBytes);
    // Keyed by id, so the listing can be checked against the drafts without relying on its order.
    std::map<qint64, TotpRecord> byId;
    for (const TotpRecord &record : listed)
        byId.emplace(record.id(), record);
    for (int i = 0; i < kCount; ++i) {
        const TotpRecord &sent = drafts.at(i);
        // Position i ties the batch reply to its draft, which checks its order; the id found there
        // then leads to the same record in the listing, where at() throws if it is absent.
        for (const TotpRecord &got : {created.at(i), byId.at(created.at(i).id())}) {
            ASSERT_EQ(got.name(), sent.name()) << i;
            ASSERT_EQ(got.secret(), sent.secret()) << i;
            ASSERT_EQ(got.notes(), sent.notes()) << i;
            ASSERT_EQ(got.folder(), sent.folder()) << i;
        }
    }
}

TEST_F(TotpRepositoryTest, ChangesSendTheCursorOnlyWhenPositive)
{
    // Zero and negative cursors are left out of the query just like none at all, so they ask for
    // everything. The sync check differs: it does send since=0.
    const std::pair<std::optional<qint64>, std::string> cases[] = {
        {std::nullopt, ""}, {0, ""}, {-3, ""}, {42, "since=42"}};
    for (const auto &[since, query] : cases) {
        runSync(repo->getChanges(since));
        EXPECT_EQ(fake.lastRequest("/api/totp/changes")->query, query);
    }

    const TotpRecord first = runSync(repo->createRecord(record(u"first"_s)));
    // Taken between the two creates: the first record is older than the cursor, the second newer.
    const int64_t cursor = fake.vaultStamp(account);
    const TotpRecord second = runSync(repo->createRecord(record(u"second"_s)));
    runSync(repo->deleteRecord(first.id()));

    const VaultChangesResult full = runSync(repo->getChanges(std::nullopt));
    EXPECT_TRUE(full.isFullSnapshot());
    // Two records were created and the first deleted, so only the second is left to list.
    EXPECT_EQ(full.records().size(), 1);

    const VaultChangesResult delta = runSync(repo->getChanges(cursor));
    EXPECT_FALSE(delta.isFullSnapshot());
    ASSERT_EQ(delta.records().size(), 1);
    EXPECT_EQ(delta.records()[0].id(), second.id());
    // The first record was created before the cursor but deleted after it, so a client that
    // already holds it is told to remove it.
    EXPECT_EQ(delta.deletedIds(), QList<qint64>{first.id()});
    EXPECT_EQ(delta.latestSyncVersion(), fake.vaultStamp(account));
}

TEST_F(TotpRepositoryTest, ChangesReplyIsReadLeniently)
{
    scriptData("/api/totp/changes",
               R"({"isFullSnapshot":"true","records":[{"id":4,"name":"r"},"x"],"deletedIds":[1,2.9,"3",null],)"
               R"("latestSyncVersion":1.7e12,"isVaultEncrypted":true})");
    // Values of the wrong kind fall back instead of raising: the text "true" is no boolean and
    // reads as false. Among the ids, 2.9 is cut to 2, while "3" and null are skipped. The stamp
    // may be written with an exponent, 1.7e12 giving 1700000000000.
    const VaultChangesResult result = runSync(repo->getChanges(1));
    EXPECT_FALSE(result.isFullSnapshot());
    EXPECT_EQ(result.records().size(), 1);
    EXPECT_EQ(result.deletedIds(), (QList<qint64>{1, 2}));
    EXPECT_EQ(result.latestSyncVersion(), 1700000000000);

    // Without its record list the answer would read as "nothing changed".
    scriptData("/api/totp/changes", R"({"records":"none"})");
    EXPECT_EQ(apiFailure(repo->getChanges(1)).message().toStdString(), "Invalid vault changes response");
}

TEST_F(TotpRepositoryTest, SyncCheckSendsAnyGivenCursor)
{
    runSync(repo->createRecord(record(u"a"_s)));
    // Zero is a cursor like others here and goes into the query; leaving it out is reserved for
    // nullopt, as the last call shows.
    const VaultSyncCheckResult zero = runSync(repo->checkSync(0));
    EXPECT_EQ(fake.lastRequest("/api/totp/sync-check")->query, "since=0");
    EXPECT_TRUE(zero.hasUpdates());
    EXPECT_EQ(zero.totalRecords(), 1);

    const VaultSyncCheckResult current = runSync(repo->checkSync(fake.vaultStamp(account)));
    // A cursor equal to the vault's stamp is up to date: updates are reported for a stamp beyond
    // it, not for one that matches.
    EXPECT_FALSE(current.hasUpdates());
    EXPECT_EQ(current.vaultUpdatedAt(), fake.vaultStamp(account));

    runSync(repo->checkSync(std::nullopt));
    EXPECT_EQ(fake.lastRequest("/api/totp/sync-check")->query, "");
}

TEST_F(TotpRepositoryTest, AnExpiredSessionIsA401)
{
    // Revoked on the service alone: the client still holds the token and sends it, so the 401 is
    // the service's answer and not a local check for a missing token.
    fake.revokeToken(client->token()->toStdString());
    const ApiException e = apiFailure(repo->listRecords());
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_EQ(text(e.message()), "Not signed in or the session has expired");
}

} // namespace
