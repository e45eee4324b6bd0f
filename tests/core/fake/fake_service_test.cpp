// The HTTPS fake of the service, driven by a plain Qt client that trusts only
// the fake's test authority (no verification switched off).

#include "support/fake/fake_service.h"

#include "core/api/reply_body.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Values copied out of a QNetworkReply, so that they outlive the reply object, which finish()
// deletes.
struct Reply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when the connection failed before an HTTP status came, because the missing attribute
    // converts to 0.
    int status = 0;
    QByteArray body;
    QByteArray setCookie;
    QByteArray contentEncoding;

    // The last argument turns exceptions off: a malformed body gives a discarded value, which the
    // fault test looks for with is_discarded().
    Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
};

// GoogleTest builds a new fixture for each test, so accounts, scripted faults and logged requests
// start afresh. Tests go through request(), then send() or finish(), and compare the returned
// Reply with what the fake itself holds.
class FakeServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake.start();
        trusted = QSslConfiguration::defaultConfiguration();
        // Replaces the system's authorities instead of adding to them, so only certificates issued
        // under the fake's authority pass.
        trusted.setCaCertificates(QSslCertificate::fromData(fake.caCertificatePem(), QSsl::Pem));
    }

    QNetworkRequest request(const QString &pathAndQuery, const std::string &token = {}) const
    {
        QNetworkRequest req(QUrl(QString::fromStdString(fake.baseUrlText()) + pathAndQuery));
        req.setSslConfiguration(trusted);
        // Sessions travel only where a test puts them.
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        // With automatic cookies the login reply's auth_token would land in the manager's jar and
        // go out with later requests, and the check that an anonymous request gets 401 would no
        // longer hold.
        req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // RecordsEveryRequestAsSent compares this exact value, so the two must change together.
        req.setRawHeader("X-Client-Id", "flt_00112233445566778899aabb");
        // An empty token sends no Authorization header at all, which is how the tests make
        // anonymous requests.
        if (!token.empty()) req.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token));
        return req;
    }

    // Takes ownership of `raw` and deletes it on return, so the caller must not use the pointer
    // afterwards.
    Reply finish(QNetworkReply *raw)
    {
        std::unique_ptr<QNetworkReply> reply(raw);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one. After a timeout the fields below hold whatever has arrived.
        EXPECT_TRUE(FakeService::waitFor([&] { return reply->isFinished(); }, 10s));
        Reply out;
        // Qt also sets an error for HTTP statuses such as 401, so the tests compare `status` for
        // answers and use `error` for connection failures.
        out.error = reply->error();
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.setCookie = reply->rawHeader("Set-Cookie");
        out.contentEncoding = reply->rawHeader("Content-Encoding");
        return out;
    }

    Reply send(const QByteArray &method, const QString &path, const QByteArray &body = {},
               const std::string &token = {})
    {
        return finish(nam.sendCustomRequest(request(path, token), method, body));
    }

    // Creates the session directly in the fake rather than by a login request, so the request log
    // stays free of it; the test that counts exactly three requests relies on that.
    std::string signedInToken(int64_t &accountId)
    {
        accountId = fake.addAccount({"alice", "s3cret pass", "alice@example.com", "13800138000", std::nullopt});
        return fake.issueToken(accountId);
    }

    // Declared before `nam` and so destroyed after it: the client side goes away while the service
    // still exists.
    FakeService fake;
    QNetworkAccessManager nam;
    QSslConfiguration trusted;
};

TEST_F(FakeServiceTest, SignsInAndChecksTheSessionOverVerifiedTls)
{
    // The password begins and ends with a space on purpose. The same words without the outer
    // spaces are refused further down, so neither side may trim it.
    const int64_t id = fake.addAccount({"alice", " pass word ", "alice@example.com", "13800138000", std::nullopt});

    const Reply login = send("POST", QStringLiteral("/api/auth/login"),
                             R"({"identifier":"alice@example.com","password":" pass word "})");
    ASSERT_EQ(login.status, 200) << login.body.toStdString();
    const Json data = login.json()["data"];
    const std::string token = data["token"].get<std::string>();
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(data["user"]["id"], id);
    EXPECT_EQ(data["user"]["username"], "alice");
    EXPECT_EQ(data["user"]["isVaultEncrypted"], false);
    // Only the start is compared, which leaves the cookie's attributes open.
    EXPECT_TRUE(login.setCookie.startsWith(QByteArray::fromStdString("auth_token=" + token)));

    EXPECT_EQ(send("GET", QStringLiteral("/api/auth/me"), {}, token).json()["data"]["id"], id);

    QNetworkRequest byCookie = request(QStringLiteral("/api/auth/me"));
    // The same session must be accepted from a cookie alone; this request has no Authorization
    // header.
    byCookie.setRawHeader("Cookie", QByteArray("auth_token=") + QByteArray::fromStdString(token));
    EXPECT_EQ(finish(nam.get(byCookie)).status, 200);

    const Reply anonymous = send("GET", QStringLiteral("/api/auth/me"));
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.json()["code"], "UNAUTHORIZED");
    EXPECT_EQ(send("GET", QStringLiteral("/api/auth/me"), {}, "not-a-token").status, 401);

    QNetworkRequest wrong = request(QStringLiteral("/api/auth/login"));
    // The header prefers Chinese, and the refusal text compared below is the Chinese one.
    wrong.setRawHeader("Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8");
    const Reply refused = finish(nam.post(wrong, QByteArray(R"({"identifier":"alice","password":"pass word"})")));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.json()["error"], "账号或密码错误");

    EXPECT_EQ(send("POST", QStringLiteral("/api/auth/logout"), {}, token).status, 200);
    // The token worked before the logout, so this 401 shows that logging out ended the session on
    // the service's side.
    EXPECT_EQ(send("GET", QStringLiteral("/api/auth/me"), {}, token).status, 401);
}

TEST_F(FakeServiceTest, ClientsWithoutTheTestAuthorityAreRefused)
{
    // Built by hand because request() would install the trusted configuration. This one keeps the
    // default authorities, which do not know the test authority.
    QNetworkRequest untrusted(QUrl(QString::fromStdString(fake.baseUrlText()) + QStringLiteral("/api/auth/me")));
    const Reply reply = finish(nam.get(untrusted));
    EXPECT_EQ(reply.error, QNetworkReply::SslHandshakeFailedError);
    // The handshake fails before any HTTP is sent, so the log must be empty.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(FakeServiceTest, RecordChangesAdvanceTheOneVaultStamp)
{
    int64_t account = 0;
    const std::string token = signedInToken(account);
    ASSERT_EQ(fake.vaultStamp(account), 0);

    const Reply created = send("POST", QStringLiteral("/api/totp"),
                               R"({"name":"bob","issuer":"Acme","secret":"JBSWY3DPEHPK3PXP","digits":6,)"
                               R"("period":30,"algorithm":"SHA1","iconKey":"acme","is_archived":false})",
                               token);
    ASSERT_EQ(created.status, 200) << created.body.toStdString();
    const Json record = created.json()["data"];
    const int64_t recordId = record["id"].get<int64_t>();
    const int64_t createStamp = record["sync_version"].get<int64_t>();
    EXPECT_GE(recordId, 1);
    EXPECT_GT(createStamp, 0);
    // The record's own version and the vault's stamp are one number after a change, here and in
    // the fake's state below.
    EXPECT_EQ(record["vaultUpdatedAt"], createStamp);
    // The request said iconKey; the stored record answers with icon_key.
    EXPECT_EQ(record["icon_key"], "acme");
    EXPECT_EQ(fake.vaultStamp(account), createStamp);

    // `since` equal to the current stamp must mean up to date, so the comparison has to be
    // strictly newer. The total still counts the one record.
    const Json check = send("GET", QStringLiteral("/api/totp/sync-check?since=%1").arg(createStamp), {}, token).json();
    EXPECT_EQ(check["data"]["hasUpdates"], false);
    EXPECT_EQ(check["data"]["totalRecords"], 1);

    const Reply removed = send("DELETE", QStringLiteral("/api/totp/%1").arg(recordId), {}, token);
    ASSERT_EQ(removed.status, 200);
    const int64_t deleteStamp = removed.json()["data"]["vaultUpdatedAt"].get<int64_t>();
    // A deletion moves the stamp forward as well; otherwise a client holding createStamp could not
    // tell that anything had changed.
    EXPECT_GT(deleteStamp, createStamp);
    EXPECT_EQ(fake.vaultStamp(account), deleteStamp);

    const Json changes = send("GET", QStringLiteral("/api/totp/changes?since=%1").arg(createStamp), {}, token).json();
    EXPECT_EQ(changes["data"]["isFullSnapshot"], false);
    EXPECT_TRUE(changes["data"]["records"].empty());
    // The record is gone, so its id in deletedIds is the only way a client asking from createStamp
    // learns of the deletion.
    EXPECT_EQ(changes["data"]["deletedIds"], Json::array({recordId}));
    EXPECT_EQ(changes["data"]["latestSyncVersion"], deleteStamp);
    EXPECT_EQ(send("GET", QStringLiteral("/api/totp/%1").arg(recordId), {}, token).status, 404);
}

TEST_F(FakeServiceTest, StreamDeliversReadyPushedAndRecordEvents)
{
    int64_t account = 0;
    const std::string token = signedInToken(account);
    // Added before the stream opens, so that the ready event has a nonzero stamp to report.
    const int64_t seeded = fake.addRecord(account, {{"name", "seed"}})["sync_version"].get<int64_t>();

    QNetworkRequest req = request(QStringLiteral("/api/events/stream"), token);
    req.setRawHeader("accept", "text/event-stream");
    std::unique_ptr<QNetworkReply> stream(nam.get(req));
    QByteArray received;
    // Collects the bytes as they come, because the stream stays open and finish() would wait for
    // an end that does not arrive.
    QObject::connect(stream.get(), &QNetworkReply::readyRead, stream.get(), [&] { received += stream->readAll(); });

    // A blank line ends a server-sent event, so "\n\n" means the first event is complete.
    ASSERT_TRUE(FakeService::waitFor([&] { return received.contains("\n\n"); }));
    // A prefix on purpose: it ends in a comma, and the fields after it are not compared.
    const QByteArray ready = "event: ready\ndata: {\"vaultUpdatedAt\":" + QByteArray::number(seeded) +
                             ",\"aiUpdatedAt\":0,\"pendingAiCount\":0,";
    EXPECT_TRUE(received.startsWith(ready)) << received.toStdString();
    EXPECT_EQ(stream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(fake.openStreamCount(), 1);

    fake.pushEvent("ai_changed", {{"op", "request_created"}, {"requestId", "r1"}});
    ASSERT_TRUE(FakeService::waitFor([&] { return received.contains("event: ai_changed\n"); }));
    EXPECT_TRUE(received.contains("event: ai_changed\ndata: {\"op\":\"request_created\",\"requestId\":\"r1\"}\n\n"));

    // The last argument names another client as the origin, and the event must pass it on as
    // originClientId.
    const int64_t id = fake.addRecord(account, {{"name", "other"}}, "flt_other")["id"].get<int64_t>();
    ASSERT_TRUE(FakeService::waitFor([&] { return received.contains("event: vault_changed\n"); }));
    // prevSyncVersion is the stamp from before the change, here the seed record's, and syncVersion
    // is the one after it. A single record appears both as recordId and as the one-element list
    // recordIds.
    const QByteArray expected =
        "event: vault_changed\ndata: {\"op\":\"upsert\",\"recordId\":" + QByteArray::number(id) + ",\"recordIds\":[" +
        QByteArray::number(id) + "],\"prevSyncVersion\":" + QByteArray::number(seeded) +
        ",\"syncVersion\":" + QByteArray::number(fake.vaultStamp(account)) + ",\"originClientId\":\"flt_other\"}\n\n";
    EXPECT_TRUE(received.contains(expected)) << received.toStdString();

    stream->abort();
    // The service notices the closed connection only some time after abort(), so the count is
    // awaited, not read once.
    EXPECT_TRUE(FakeService::waitFor([&] { return fake.openStreamCount() == 0; }));

    // The reply now ends by itself with status 200 and no event, so finish() can be used for it.
    fake.scriptFault("/api/events/stream", FakeFault::closeStream());
    const Reply closed = finish(nam.get(req));
    EXPECT_EQ(closed.status, 200);
    EXPECT_TRUE(closed.body.isEmpty());
    EXPECT_EQ(send("GET", QStringLiteral("/api/events/stream")).status, 401);
}

TEST_F(FakeServiceTest, ScriptedFaultsApplyAsOftenAsScripted)
{
    int64_t account = 0;
    const std::string token = signedInToken(account);

    // Without always(), a fault serves one request: the next call to the same path gets the normal
    // 200.
    fake.scriptFault("/api/auth/me", FakeFault::error(503, "busy", "MAINTENANCE"));
    const Reply faulted = send("GET", QStringLiteral("/api/auth/me"), {}, token);
    EXPECT_EQ(faulted.status, 503);
    EXPECT_EQ(faulted.json()["error"], "busy");
    EXPECT_EQ(send("GET", QStringLiteral("/api/auth/me"), {}, token).status, 200);

    // The pattern ends in a wildcard and the fault is limited to GET; other methods on matching
    // paths would not use it up.
    fake.scriptFault("/api/totp*", FakeFault::malformedBody().onlyFor("GET"));
    const Reply malformed = send("GET", QStringLiteral("/api/totp"), {}, token);
    EXPECT_EQ(malformed.status, 200);
    EXPECT_TRUE(malformed.json().is_discarded());
    EXPECT_EQ(send("GET", QStringLiteral("/api/totp"), {}, token).status, 200);

    // Qt resends a request whose connection closed before any reply byte, so
    // a client test needs the drop on every try.
    fake.scriptFault("/api/totp", FakeFault::drop().always());
    EXPECT_EQ(send("GET", QStringLiteral("/api/totp"), {}, token).error, QNetworkReply::RemoteHostClosedError);
    // A fault marked always() stays until it is cleared, so without this the last request would be
    // dropped too.
    fake.clearFaults();
    EXPECT_EQ(send("GET", QStringLiteral("/api/totp"), {}, token).status, 200);
}

TEST_F(FakeServiceTest, StopsPromptlyWithHungRequestsAndOpenStreams)
{
    int64_t account = 0;
    const std::string token = signedInToken(account);
    fake.scriptFault("/api/auth/me", FakeFault::hang());
    // Started with nam.get() directly, because finish() would block on a reply that is meant to
    // hang.
    std::unique_ptr<QNetworkReply> hung(nam.get(request(QStringLiteral("/api/auth/me"), token)));
    std::unique_ptr<QNetworkReply> stream(nam.get(request(QStringLiteral("/api/events/stream"), token)));
    // Waits until both requests have reached the service. Stopping earlier could catch them still
    // connecting, and the test would not show that open ones are ended.
    ASSERT_TRUE(
        FakeService::waitFor([&] { return fake.openStreamCount() == 1 && !fake.requests("/api/auth/me").empty(); }));

    QElapsedTimer timer;
    timer.start();
    fake.stop();
    EXPECT_LT(timer.elapsed(), 1000);
    // Stopping must also end both replies on the client's side. Only the hung one has to report an
    // error, as a stream may end cleanly.
    EXPECT_TRUE(FakeService::waitFor([&] { return hung->isFinished() && stream->isFinished(); }));
    EXPECT_NE(hung->error(), QNetworkReply::NoError);

    // Serving again keeps the port and the state.
    fake.start();
    // The old token and the old base address both still work. The hang does not return, because
    // the first request used it up.
    EXPECT_EQ(send("GET", QStringLiteral("/api/auth/me"), {}, token).status, 200);
}

TEST_F(FakeServiceTest, RecordsEveryRequestAsSent)
{
    int64_t account = 0;
    const std::string token = signedInToken(account);
    const QByteArray body = R"({"content":"It works","type":"Bug","device_info":"linux"})";
    EXPECT_EQ(send("POST", QStringLiteral("/api/feedback"), body).status, 200);
    EXPECT_EQ(send("GET", QStringLiteral("/api/totp/sync-check?since=0"), {}, token).status, 200);
    // An unknown path is answered with 404 but still has to be logged, as the third entry below
    // shows.
    EXPECT_EQ(send("GET", QStringLiteral("/nowhere")).status, 404);

    // Entries stand in the order of the calls above; each send() waits for its reply, so the order
    // is fixed.
    const auto all = fake.requests();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].method, "POST");
    EXPECT_EQ(all[0].path, "/api/feedback");
    EXPECT_EQ(all[0].body, body.toStdString());
    // Key order survives because the body is parsed as ordered_json; a plain nlohmann::json would
    // sort the keys.
    EXPECT_EQ(all[0].json().begin().key(), "content");
    EXPECT_FALSE(all[0].json().contains("contact"));
    // Header names are looked up without regard to case: sent as X-Client-Id, read here in lower
    // case.
    EXPECT_EQ(all[0].header("x-client-id"), "flt_00112233445566778899aabb");
    EXPECT_FALSE(all[0].hasHeader("Authorization"));
    // The query is kept apart from the path and without its question mark, so lastRequest() below
    // finds the request by path alone.
    EXPECT_EQ(all[1].query, "since=0");
    EXPECT_EQ(all[1].queryValue("since"), "0");
    EXPECT_EQ(all[1].header("authorization"), "Bearer " + token);
    EXPECT_EQ(all[2].path, "/nowhere");
    EXPECT_EQ(fake.feedback().at(0)["type"], "Bug");
    EXPECT_EQ(fake.lastRequest("/api/totp/sync-check")->method, "GET");
}

TEST_F(FakeServiceTest, AccountFlowsKeepTheirState)
{
    // The third field, the e-mail address, is left empty, so this account signs in by phone.
    const int64_t id = fake.addAccount({"carol", "old pass", std::nullopt, "13900139000", std::nullopt});

    // SMS sign-in needs a code sent for that purpose.
    EXPECT_EQ(send("POST", QStringLiteral("/api/auth/sms/login"), R"({"phone":"13900139000","code":"246810"})").status,
              400);
    EXPECT_EQ(send("POST", QStringLiteral("/api/auth/sms/send"),
                   R"({"phone":"13900139000","captcha":null,"captchaScene":"mobile","purpose":"login"})")
                  .status,
              200);
    ASSERT_EQ(fake.sentSms().size(), 1u);
    // The null captcha must be kept as sent, not turned into an empty object or text.
    EXPECT_TRUE(fake.sentSms()[0].captcha.is_null());
    const Reply sms = send("POST", QStringLiteral("/api/auth/sms/login"), R"({"phone":"13900139000","code":"246810"})");
    ASSERT_EQ(sms.status, 200);
    const std::string token = sms.json()["data"]["token"].get<std::string>();

    // A wrong old password gives 403, not 401: the session itself is fine, and the next call goes
    // on using it.
    EXPECT_EQ(
        send("POST", QStringLiteral("/api/auth/password/change"), R"({"oldPassword":"wrong","newPassword":"n"})", token)
            .status,
        403);
    EXPECT_EQ(send("POST", QStringLiteral("/api/auth/password/change"),
                   R"({"oldPassword":"old pass","newPassword":"new pass"})", token)
                  .status,
              200);
    EXPECT_EQ(fake.account(id)->password, "new pass");

    // Sets a code for one phone and one purpose directly, without a request to send it.
    fake.primeSmsCode("13900139000", "reset_password", "111111");
    const Reply reset = send("POST", QStringLiteral("/api/auth/password/reset"),
                             R"({"phone":"13900139000","code":"111111","newPassword":"reset pass"})");
    ASSERT_EQ(reset.status, 200);
    EXPECT_EQ(send("GET", QStringLiteral("/api/auth/me"), {}, token).status, 401); // a reset ends other sessions
    // The reset answers with a session of its own, which the account deletion at the end uses.
    const std::string resetToken = reset.json()["data"]["token"].get<std::string>();

    // No account has this number yet; registering creates one, as findAccount() confirms below.
    fake.primeSmsCode("13700137000", "register", "222222");
    const Reply registered = send("POST", QStringLiteral("/api/auth/sms/register"),
                                  R"({"phone":"13700137000","code":"222222","password":"pw"})");
    ASSERT_EQ(registered.status, 200);
    EXPECT_TRUE(registered.json()["data"].contains("userId"));
    // Registering does not sign in: the reply names the new user but holds no token.
    EXPECT_FALSE(registered.json()["data"].contains("token"));
    EXPECT_TRUE(fake.findAccount("13700137000").has_value());

    EXPECT_EQ(send("GET", QStringLiteral("/api/auth/captcha/config?scene=mobile")).json()["data"]["version"], "v2");

    // A wrong password is refused and the account stays, which the successful deletion after it
    // depends on.
    EXPECT_EQ(send("POST", QStringLiteral("/api/auth/account/delete"), R"({"password":"nope"})", resetToken).status,
              403);
    EXPECT_EQ(
        send("POST", QStringLiteral("/api/auth/account/delete"), R"({"password":"reset pass"})", resetToken).status,
        200);
    EXPECT_FALSE(fake.account(id).has_value());
    // Deleting the account also ends the session that asked for it.
    EXPECT_EQ(send("GET", QStringLiteral("/api/auth/me"), {}, resetToken).status, 401);
}

TEST_F(FakeServiceTest, VaultEncryptionLifeCycleReplacesRecordsInOneChange)
{
    int64_t account = 0;
    const std::string token = signedInToken(account);
    const Reply batch = send("POST", QStringLiteral("/api/totp/batch"), R"([{"name":"a"},{"name":"b"}])", token);
    ASSERT_EQ(batch.status, 200);
    const int64_t keptId = batch.json()["data"][0]["id"].get<int64_t>();
    const int64_t droppedId = batch.json()["data"][1]["id"].get<int64_t>();

    // The first entry names keptId and so updates that record; the second has no id and becomes a
    // new one. The other old record is named nowhere and is therefore deleted: two records remain
    // and one deleted id is reported.
    const Reply setup =
        send("POST", QStringLiteral("/api/vault/setup-encryption"),
             QByteArray::fromStdString(R"({"vaultSalt":"vs","vaultAuthHash":"vh","recoverySalt":"rs",)"
                                       R"("recoveryAuthHash":"rh","recoveryEncryptedKey":"rk",)"
                                       R"("vaultKdfIterations":60000,"initialEncryptedRecords":[)"
                                       R"({"id":)" +
                                       std::to_string(keptId) +
                                       R"(,"sort_order":0,"is_favorite":true,"encrypted_payload":"e1"},)"
                                       R"({"sort_order":1,"is_favorite":false,"encrypted_payload":"e2"}]})"),
             token);
    ASSERT_EQ(setup.status, 200) << setup.body.toStdString();
    EXPECT_EQ(setup.json()["data"]["vaultUpdatedAt"], fake.vaultStamp(account));
    EXPECT_EQ(fake.record(account, keptId)->value("encrypted_payload", ""), "e1");
    EXPECT_FALSE(fake.record(account, droppedId).has_value());
    EXPECT_EQ(fake.records(account).size(), 2u);
    EXPECT_EQ(fake.deletedIds(account), std::vector<int64_t>{droppedId});

    EXPECT_EQ(send("GET", QStringLiteral("/api/vault/security-info"), {}, token).json()["data"]["vaultSalt"], "vs");
    // Once the vault is encrypted, a record in plain text conflicts with it and is refused with
    // 409.
    EXPECT_EQ(send("POST", QStringLiteral("/api/totp"), R"({"name":"plain"})", token).status, 409);
    // A wrong hash is not an HTTP error here: both replies carry a `valid` flag, true only for the
    // hash given at setup.
    for (const auto &[hash, valid] : {std::pair{"vh", true}, std::pair{"xx", false}})
        EXPECT_EQ(send("POST", QStringLiteral("/api/vault/verify-password"),
                       QByteArray::fromStdString(std::string(R"({"vaultAuthHash":")") + hash + R"("})"), token)
                      .json()["data"]["valid"],
                  valid);

    // All other fields are filled in, so the 403 can only come from the wrong recovery hash.
    EXPECT_EQ(send("POST", QStringLiteral("/api/vault/reset-with-recovery"),
                   R"({"recoveryAuthHash":"bad","newVaultSalt":"a","newVaultAuthHash":"b","newRecoverySalt":"c",)"
                   R"("newRecoveryAuthHash":"d","newRecoveryEncryptedKey":"e","reEncryptedRecords":[]})",
                   token)
                  .status,
              403);
    // Succeeds with the hash from setup, so the refused reset above replaced nothing. The records
    // sent take the place of both encrypted ones.
    EXPECT_EQ(send("POST", QStringLiteral("/api/vault/disable-encryption"),
                   R"({"recoveryAuthHash":"rh","decryptedRecords":[{"name":"back","sort_order":0}]})", token)
                  .status,
              200);
    EXPECT_FALSE(fake.vaultSecurity(account).encrypted);
    ASSERT_EQ(fake.records(account).size(), 1u);
    EXPECT_EQ(fake.records(account)[0]["name"], "back");
    EXPECT_FALSE(fake.records(account)[0].contains("encrypted_payload"));
}

TEST_F(FakeServiceTest, BigRepliesGoOutGzipCodedToClientsThatAcceptIt)
{
    int64_t account = 0;
    const std::string token = signedInToken(account);
    Json records = Json::array();
    for (int i = 1; i <= 40; ++i)
        records.push_back({{"name", "user" + std::to_string(i) + "@example.com"},
                           {"secret", "JBFHX9CSUMMI2IFV"},
                           {"notes", "kept offline"},
                           {"folder", "Work"}});
    const Reply created =
        send("POST", QStringLiteral("/api/totp/batch"), QByteArray::fromStdString(records.dump()), token);
    ASSERT_EQ(created.status, 200) << created.body.toStdString();
    // The reply is written as text from the stored records: exactly what
    // dumping the reply gives, each record as stored plus the vault stamp.
    EXPECT_EQ(created.json().dump(), created.body.toStdString());
    // Held by name: a range over a temporary's member outlives the temporary.
    const Json createdReply = created.json();
    // Stops the test on a wrong count, as the loop below would pass without checking anything if
    // the list were empty.
    ASSERT_EQ(createdReply["data"].size(), 40u);
    for (const Json &record : createdReply["data"]) {
        Json stored = *fake.record(account, record["id"].get<int64_t>());
        // The vault stamp belongs to the reply and not to the stored record. It is appended last,
        // and comparing ordered_json objects also compares key order, so its place matters too.
        stored["vaultUpdatedAt"] = fake.vaultStamp(account);
        EXPECT_EQ(record, stored);
    }

    // A batch is taken whole or not at all, and nested values stay whole.
    const struct
    {
        const char *body;
        int status;
        const char *error;
    } batches[] = {
        {R"({"name":"not a list"})", 400, "Request body must be a JSON array"},
        {R"([{"name":"cut")", 400, "Request body must be a JSON array"},
        {R"([{"name":"a"},5])", 400, "Invalid record data: a record must be an object"},
        {R"([{"name":"a"},[{"name":"b"}]])", 400, "Invalid record data: a record must be an object"},
        {R"([{"name":"a"},{"digits":"six"}])", 400, "Invalid record data: digits has the wrong type"},
        {R"( [{"name":"nested","custom_fields":[{"label":"pin","value":"1234"}],"passkeys":[]}])", 200, ""},
    };
    for (const auto &b : batches) {
        // Read anew for each case, because accepted batches add records.
        const size_t before = fake.records(account).size();
        const Reply reply = send("POST", QStringLiteral("/api/totp/batch"), b.body, token);
        EXPECT_EQ(reply.status, b.status) << b.body;
        if (b.status != 200) {
            EXPECT_EQ(reply.json()["error"], b.error) << b.body;
            // In several cases the first element is valid by itself; the count shows that it was
            // not stored either.
            EXPECT_EQ(fake.records(account).size(), before) << b.body;
            continue;
        }
        const Json record = reply.json()["data"][0];
        EXPECT_EQ(record["custom_fields"], Json::parse(R"([{"label":"pin","value":"1234"}])"));
        // An empty passkeys list is left out of the record instead of being stored as [].
        EXPECT_FALSE(record.contains("passkeys"));
        EXPECT_EQ(fake.records(account).size(), before + 1);
    }

    for (const QString &path : {QStringLiteral("/api/totp"), QStringLiteral("/api/totp/changes"),
                                QStringLiteral("/api/totp/changes?since=1")}) {
        // The engine offers gzip itself and inflates what comes back.
        const Reply plain = send("GET", path, {}, token);
        ASSERT_EQ(plain.status, 200);
        // The body has to be large, since a small reply is not coded at all, as the last check of
        // this test shows.
        EXPECT_GT(plain.body.size(), 1024);
        EXPECT_EQ(plain.json().dump(), plain.body.toStdString());

        // Asked for by the client, the coding reaches it as sent.
        QNetworkRequest asked = request(path, token);
        // Setting this header by hand switches off Qt's own inflating, so the body holds the
        // compressed bytes.
        asked.setRawHeader("Accept-Encoding", "gzip");
        const Reply coded = finish(nam.get(asked));
        EXPECT_EQ(coded.contentEncoding, "gzip");
        EXPECT_LT(coded.body.size(), plain.body.size() / 2);
        ReplyBody body;
        body.append(coded.body);
        body.setCoding(coded.contentEncoding);
        // The coding is set after the bytes were appended; decoded() must still give the plain
        // text, byte for byte.
        EXPECT_EQ(body.decoded(1 << 24).bytes, plain.body);

        // Refused, or small: not coded.
        QNetworkRequest refused = request(path, token);
        // q=0 means "not acceptable", so merely finding the word gzip in the header must not lead
        // to a coded reply.
        refused.setRawHeader("Accept-Encoding", "gzip;q=0, identity");
        const Reply uncoded = finish(nam.get(refused));
        EXPECT_TRUE(uncoded.contentEncoding.isEmpty());
        EXPECT_EQ(uncoded.body, plain.body);
    }
    QNetworkRequest small = request(QStringLiteral("/api/auth/me"), token);
    small.setRawHeader("Accept-Encoding", "gzip");
    EXPECT_TRUE(finish(nam.get(small)).contentEncoding.isEmpty());
}

TEST_F(FakeServiceTest, StoresRecordsInTheServicesShapeWhateverKeysThePayloadUses)
{
    int64_t account = 0;
    const std::string token = signedInToken(account);
    // The stored record without its id and stamps, which change with each run.
    const auto shape = [](Json record) {
        for (const char *key : {"id", "created_at", "updated_at", "sync_version", "vaultUpdatedAt"}) {
            // vaultUpdatedAt is allowed to be missing because only replies have it; the other four
            // must be in stored records too.
            EXPECT_TRUE(record.contains(key) || std::string(key) == "vaultUpdatedAt") << key;
            record.erase(key);
        }
        return record.dump();
    };
    // The defaults that follow "secret" in a stored record, whatever the payload leaves out.
    const char *const fixed =
        R"("digits":6,"period":30,"algorithm":"SHA1","icon_key":null,"is_archived":false,"is_favorite":false,)";
    // When both spellings of a key hold a value, the one with underscores wins: client_version "a"
    // beats clientVersion "b". A null gives way to the other spelling, so is_archived null with
    // isArchived true is stored as true. An empty list still wins: custom_fields [] beats
    // customFields [1], and being empty it is then left out.
    const struct
    {
        const char *payload;
        // Compared as text, so the key order is part of the expectation: it is fixed, however the
        // payload orders its keys. Unknown keys and a blank payload disappear.
        std::string stored; // "" when refused
        // Types are checked in stored order and not payload order: {"notes":5,"name":5} complains
        // about name. A bad value is refused even if the other spelling is good, as with iconKey 5
        // beside icon_key "x".
        const char *error = "";
    } cases[] = {
        {"{}", std::string(R"({"name":"","issuer":null,"secret":null,)") + fixed +
                   R"("password":null,"client_version":null,"website_url":null,"notes":null,"folder":null})"},
        {R"({"folder":"F","encryptedPayload":"  ","passkeys":[],"customFields":[{"k":1}],"isFavorite":true,)"
         R"("iconKey":null,"icon_key":"gh","clientVersion":"3","websiteUrl":"w","period":45.5,"digits":8,)"
         R"("issuer":"I","name":"n","unknown":1,"secret":"S","password":"p","notes":"x","algorithm":"SHA256"})",
         R"({"name":"n","issuer":"I","secret":"S","digits":8,"period":45.5,"algorithm":"SHA256","icon_key":"gh",)"
         R"("is_archived":false,"is_favorite":true,"password":"p","client_version":"3","website_url":"w",)"
         R"("notes":"x","folder":"F","custom_fields":[{"k":1}]})"},
        {R"({"encrypted_payload":"e","encryptedPayload":"ignored","custom_fields":[],"customFields":[1],)"
         R"("is_archived":null,"isArchived":true,"client_version":"a","clientVersion":"b"})",
         R"({"name":"","issuer":null,"secret":null,"digits":6,"period":30,"algorithm":"SHA1","icon_key":null,)"
         R"("is_archived":true,"is_favorite":false,"password":null,"client_version":"a","website_url":null,)"
         R"("notes":null,"folder":null,"encrypted_payload":"e"})"},
        {R"({"notes":5,"name":5})", "", "name has the wrong type"},
        {R"({"icon_key":5,"iconKey":null})", "", "icon_key has the wrong type"},
        {R"({"iconKey":5,"icon_key":"x"})", "", "iconKey has the wrong type"},
        {R"({"passkeys":{"a":1}})", "", "passkeys has the wrong type"},
        {R"({"isFavorite":"yes"})", "", "isFavorite has the wrong type"},
    };
    for (const auto &c : cases) {
        // Each payload goes through the single and the batch route, which must store the same
        // record and give the same error.
        for (const char *path : {"/api/totp", "/api/totp/batch"}) {
            const bool batch = std::string(path).ends_with("batch");
            const QByteArray body = batch ? "[" + QByteArray(c.payload) + "]" : QByteArray(c.payload);
            const Reply reply = send("POST", QString::fromLatin1(path), body, token);
            if (c.stored.empty()) {
                EXPECT_EQ(reply.status, 400) << c.payload;
                EXPECT_EQ(reply.json()["error"], std::string("Invalid record data: ") + c.error) << c.payload;
                continue;
            }
            ASSERT_EQ(reply.status, 200) << c.payload << reply.body.toStdString();
            const Json data = batch ? reply.json()["data"][0] : reply.json()["data"];
            EXPECT_EQ(shape(data), c.stored) << c.payload;
            // Looks into the fake's own state as well, so that reply and stored record cannot
            // drift apart.
            EXPECT_EQ(shape(*fake.record(account, data["id"].get<int64_t>())), c.stored) << c.payload;
            const auto keys = data.items();
            // The stamps follow "folder".
            std::vector<std::string> order;
            // Key order is gathered from the reply because shape() has removed the stamps and
            // cannot show where they stood.
            for (const auto &item : keys)
                order.push_back(item.key());
            const auto folder = std::find(order.begin(), order.end(), "folder");
            // Must stop here on failure, as the next lines step forward from this position.
            ASSERT_NE(folder, order.end());
            EXPECT_EQ(*(folder + 1), "created_at");
            EXPECT_EQ(*(folder + 2), "updated_at");
            EXPECT_EQ(order.front(), "id");
        }
    }

    // An update keeps the record's creation time.
    const Reply created = send("POST", QStringLiteral("/api/totp"), R"({"name":"a"})", token);
    const Json first = created.json()["data"];
    const std::string path = "/api/totp/" + std::to_string(first["id"].get<int64_t>());
    const Reply updated = send("PUT", QString::fromStdString(path), R"({"name":"b","notes":"n"})", token);
    ASSERT_EQ(updated.status, 200) << updated.body.toStdString();
    // Both sides come from replies, so the test needs no knowledge of the clock.
    EXPECT_EQ(updated.json()["data"]["created_at"], first["created_at"]);
    EXPECT_EQ(updated.json()["data"]["notes"], "n");
}

TEST_F(FakeServiceTest, LongBatchesAnswerAsShortOnesDo)
{
    int64_t account = 0;
    const std::string token = signedInToken(account);
    // Long enough to be read in parallel; `odd` replaces element 700.
    const auto batch = [](const std::string &odd, const std::string &tail = "]") {
        std::string text = " [ ";
        for (int i = 0; i < 1200; ++i) {
            // Separators alternate between a bare comma and one with white space around it, and
            // the text opens with spaces. The names and notes hold brackets, commas, an escaped
            // quote and an escaped backslash, so splitting the text without tracking strings would
            // cut elements in the wrong place.
            if (i > 0) text += i % 2 ? "," : " ,\n";
            text += i == 700 && !odd.empty() ? odd
                                             : R"({"name":"n)" + std::to_string(i) +
                                                   R"( [,]{\"}\\","notes":"a,b]c","custom_fields":[{"k":[1,{}]}]})";
        }
        return text + tail;
    };
    // Damage to the JSON itself, in element 700 or after the last one, gives the array message; a
    // readable element of the wrong kind gives the record message. The final case is valid: its
    // name holds an escaped quote followed by a bracket, which must not end the string or the
    // list.
    const struct
    {
        std::string body;
        int status;
        const char *error;
    } cases[] = {
        {batch(""), 200, ""},
        {batch(R"({"name":"x","digits":"six"})"), 400, "Invalid record data: digits has the wrong type"},
        {batch("7"), 400, "Invalid record data: a record must be an object"},
        {batch(R"([{"name":"x"}])"), 400, "Invalid record data: a record must be an object"},
        {batch(R"({"name":"cut")"), 400, "Request body must be a JSON array"},
        {batch(R"({"name":"x"}})"), 400, "Request body must be a JSON array"},
        {batch("", "] x"), 400, "Request body must be a JSON array"},
        {batch("", ",]"), 400, "Request body must be a JSON array"},
        {batch("", ""), 400, "Request body must be a JSON array"},
        {batch(R"({"name":"\"]"})"), 200, ""},
    };
    for (const auto &c : cases) {
        const size_t before = fake.records(account).size();
        const Reply reply = send("POST", QStringLiteral("/api/totp/batch"), QByteArray::fromStdString(c.body), token);
        // Only the start of each text is printed on failure, since a body has 1200 elements.
        ASSERT_EQ(reply.status, c.status) << c.body.substr(0, 80) << reply.body.left(200).toStdString();
        if (c.status != 200) {
            EXPECT_EQ(reply.json()["error"], c.error);
            // Element 700 is refused after hundreds of good ones, yet none of those may be stored.
            EXPECT_EQ(fake.records(account).size(), before);
            continue;
        }
        const Json data = reply.json()["data"];
        ASSERT_EQ(data.size(), 1200u);
        EXPECT_EQ(fake.records(account).size(), before + 1200);
        const Json sent = Json::parse(c.body);
        for (size_t i = 0; i < data.size(); ++i) {
            // Elements are compared by position, so results of a parallel read must be put back in
            // the order sent.
            ASSERT_EQ(data[i]["name"], sent[i]["name"]) << i;
            ASSERT_EQ(data[i].value("custom_fields", Json()), sent[i].value("custom_fields", Json())) << i;
            // The missing value becomes null, which suits both sides: element 700 of the last case
            // sends no notes, and the stored record has null there.
            ASSERT_EQ(data[i].value("notes", Json()), sent[i].value("notes", Json())) << i;
            if (i > 0) {
                // Ids rise along the list, so they too follow the order sent and not the order in
                // which parts finished.
                ASSERT_GT(data[i]["id"].get<int64_t>(), data[i - 1]["id"].get<int64_t>());
            }
        }
    }
}

TEST_F(FakeServiceTest, KeepsLaunchReportsAndTunnelEnvelopes)
{
    // Sent without a token: launch reports need no session.
    EXPECT_EQ(
        send("POST", QStringLiteral("/api/stats/app-launch"), R"({"deviceId":"d1","channel":"linux_desktop"})").status,
        200);
    // Three JSON values on lines of their own, so the body as a whole is not one JSON document and
    // must be kept as plain text.
    const QByteArray envelope = "{\"event_id\":\"0123\"}\n{\"type\":\"event\"}\n{}";
    QNetworkRequest tunnel = request(QStringLiteral("/api/tunnel"));
    // Overrides the JSON content type that request() has set.
    tunnel.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-sentry-envelope"));
    EXPECT_EQ(finish(nam.post(tunnel, envelope)).status, 200);
    EXPECT_EQ(fake.launchReports().at(0)["channel"], "linux_desktop");
    EXPECT_EQ(fake.tunnelEnvelopes().at(0), envelope.toStdString());
}

} // namespace
