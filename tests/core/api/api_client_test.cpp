// ApiClient against the HTTPS fake of the service over real TLS on loopback:
// base URL rules, headers, the session token and its wrapped storage, the
// cookie jar, reply unwrapping, failure messages and the one retry.

#include "api_test_support.h"

#include "core/utils/platform_utils.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <random>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using namespace apitest;

namespace {

// Adds two shortcuts to the shared fixture. signInAlice() makes the account and its token on the
// service alone; the client stays signed out until a test passes the token to setAuthToken().
class ApiClientTest : public ApiTest
{
protected:
    // This path needs a session: without one the call throws an ApiException with status 401.
    ApiResponseEnvelope getMe() { return runSync(client->get(u"/api/auth/me"_s)); }

    std::string signInAlice()
    {
        const int64_t id = addAlice();
        return fake.issueToken(id);
    }
};

// ---- creation ------------------------------------------------------------

TEST_F(ApiClientTest, BaseUrlIsTrimmedAndMustBeHttps)
{
    struct Case
    {
        QString configured;
        QString expectedError; // empty: accepted
    };
    // The plain HTTP case points at the port the fake listens on, so its refusal comes from the
    // scheme rule and not from a dead address.
    const QString port = QString::number(fake.port());
    const Case cases[] = {
        {QString(), u"Server base URL is empty"_s},
        {u"  /// "_s, u"Server base URL is empty"_s},
        {u"no scheme here"_s, u"Invalid server base URL: no scheme here"_s},
        {u"https://"_s, u"Invalid server base URL: https:"_s},
        {u"http://127.0.0.1:"_s + port, u"Insecure non-HTTPS server URL rejected: http://127.0.0.1:"_s + port},
        {u"ftp://files.example"_s, u"Insecure non-HTTPS server URL rejected: ftp://files.example"_s},
    };
    for (const Case &c : cases) {
        ApiClientOptions o = options();
        o.baseUrl = c.configured;
        const ApiException e = apiFailure(ApiClient::create(o));
        EXPECT_EQ(text(e.message()), text(c.expectedError));
        // No reply was received, so there is no HTTP status to report.
        EXPECT_EQ(e.statusCode(), std::nullopt);
    }

    ApiClientOptions o = options();
    // The same trimming on a good address. Request paths begin with a slash, so slashes left at
    // the end of the base would be doubled.
    o.baseUrl = u"  "_s + QString::fromStdString(fake.baseUrlText()) + u"///  "_s;
    auto trimmed = runSync(ApiClient::create(o));
    EXPECT_EQ(text(trimmed->baseUrl()), fake.baseUrlText());
    addAlice();
    EXPECT_NO_THROW(runSync(trimmed->get(u"/api/auth/captcha/config?scene=mobile"_s)));
}

TEST_F(ApiClientTest, ClientIdIsMadeOnceAndKept)
{
    const QString id = client->clientId();
    EXPECT_TRUE(QRegularExpression(u"^flt_[0-9a-f]{24}$"_s).match(id).hasMatch()) << text(id);
    EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::clientIdV1), id);
    // A second client on the same storage reads the id back and does not make its own.
    EXPECT_EQ(newClient()->clientId(), id);

    // A stored id is trimmed and then kept even if it does not have the generated form: "flt_kept"
    // has no 24 hexadecimal digits.
    AppStorage::instance().setStringSync(StorageKeys::clientIdV1, u"  flt_kept  "_s);
    EXPECT_EQ(newClient()->clientId(), u"flt_kept"_s);
    // A blank entry counts as none, so a new id is made and written over it.
    AppStorage::instance().setStringSync(StorageKeys::clientIdV1, u"   "_s);
    const QString fresh = newClient()->clientId();
    EXPECT_NE(fresh, id);
    EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::clientIdV1), fresh);
}

// ---- headers ----------------------------------------------------------------

TEST_F(ApiClientTest, EveryRequestCarriesTheDefaultHeaders)
{
    // The token exists on the service but is not handed to the client yet, so the first request
    // goes out anonymous.
    const std::string token = signInAlice();
    EXPECT_THROW(getMe(), ApiException); // no session yet
    auto anonymous = fake.lastRequest("/api/auth/me");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->header("Content-Type"), "application/json");
    EXPECT_EQ(anonymous->header("X-App-Version"), "3.3.0");
    EXPECT_EQ(anonymous->header("X-Vault-Encryption-Supported"), "1");
    EXPECT_EQ(anonymous->header("X-Client-Id"), text(client->clientId()));
    EXPECT_EQ(anonymous->header("Accept-Language"), "en-US,en;q=0.9,zh-CN;q=0.5");
    EXPECT_EQ(anonymous->header("X-Client-Platform"), "linux");
    // The header is left out altogether, not sent empty.
    EXPECT_FALSE(anonymous->hasHeader("Authorization"));

    runSync(client->setAuthToken(QString::fromStdString(token)));
    // The language is read for each request: the same client sends a different Accept-Language
    // once the locale changes.
    AppLocaleState::setOverrideLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(getMe().data()["username"], "alice");
    const auto signedIn = fake.lastRequest("/api/auth/me");
    EXPECT_EQ(signedIn->header("Authorization"), "Bearer " + token);
    EXPECT_EQ(signedIn->header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
}

TEST_F(ApiClientTest, ClientPlatformHeaderOnlyOnDesktopAndHarmonyOs)
{
    // An empty expectation means that the header is not sent. The value need not equal the
    // system's name: "ohos" goes out as "harmonyos".
    const std::pair<QString, std::string> cases[] = {
        {u"macos"_s, "macos"}, {u"windows"_s, "windows"}, {u"ohos"_s, "harmonyos"}, {u"android"_s, ""}, {u"ios"_s, ""}};
    for (const auto &[os, expected] : cases) {
        PlatformUtils::setOperatingSystemOverride(os);
        runSync(client->get(u"/api/auth/captcha/config"_s));
        EXPECT_EQ(fake.lastRequest("/api/auth/captcha/config")->header("X-Client-Platform"), expected) << text(os);
    }
    // The override is static, so it is removed before other tests run.
    PlatformUtils::setOperatingSystemOverride(std::nullopt);
}

TEST_F(ApiClientTest, JsonBodiesKeepTheirKeyOrderAndQueriesAreAdded)
{
    // The calls in this test fail on purpose, as the fake does not accept them. It records
    // requests it refuses as well, and what was sent is all that matters here.
    addAlice();
    Json body = {{"zeta", 1}, {"alpha", "两"}, {"mid", nullptr}};
    EXPECT_THROW(runSync(client->post(u"/api/echo"_s, body)), ApiException);
    // Sorted keys would put alpha first. The null member stays in the body, and the Chinese
    // character is sent as it is, not as an escape.
    EXPECT_EQ(fake.lastRequest("/api/echo")->body, R"({"zeta":1,"alpha":"两","mid":null})");

    QUrlQuery query;
    query.addQueryItem(u"since"_s, u"42"_s);
    EXPECT_THROW(runSync(client->get(u"/api/totp/changes"_s, query)), ApiException);
    EXPECT_EQ(fake.lastRequest("/api/totp/changes")->query, "since=42");
    EXPECT_EQ(fake.lastRequest("/api/totp/changes")->method, "GET");

    EXPECT_THROW(runSync(client->put(u"/api/totp/7"_s, Json{{"b", 2}, {"a", 1}})), ApiException);
    EXPECT_EQ(fake.lastRequest("/api/totp/7")->method, "PUT");
    EXPECT_EQ(fake.lastRequest("/api/totp/7")->body, R"({"b":2,"a":1})");
    EXPECT_THROW(runSync(client->del(u"/api/totp/8"_s)), ApiException);
    EXPECT_EQ(fake.lastRequest("/api/totp/8")->method, "DELETE");
    // A DELETE goes out without even an empty JSON object.
    EXPECT_TRUE(fake.lastRequest("/api/totp/8")->body.empty());
}

// ---- session token -------------------------------------------------------------

TEST_F(ApiClientTest, TokenIsStoredOnlyWrappedAndSurvivesARestart)
{
    const std::string token = signInAlice();
    // Blanks around the token are dropped before it is kept or wrapped; the next check expects the
    // bare token.
    runSync(client->setAuthToken(u"  "_s + QString::fromStdString(token) + u" "_s));
    EXPECT_EQ(client->token(), QString::fromStdString(token));
    const auto stored = storedToken();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(DeviceSecretWrapper::isNativeWrapped(*stored));
    // The marker alone would not prove much, so the stored text is also searched for the token
    // itself.
    EXPECT_FALSE(stored->contains(QString::fromStdString(token)));
    EXPECT_EQ(host.wraps, 1);

    // A new client on the same storage stands for a restart. It gets the token by asking the host
    // to unwrap once, and the request that follows shows that the result is usable.
    auto restarted = newClient();
    EXPECT_EQ(restarted->token(), QString::fromStdString(token));
    EXPECT_EQ(host.unwraps, 1);
    runSync(restarted->get(u"/api/auth/me"_s));
    EXPECT_EQ(fake.lastRequest("/api/auth/me")->header("Authorization"), "Bearer " + token);
}

TEST_F(ApiClientTest, WithoutTheHostsWrapTheTokenLivesInMemoryOnly)
{
    for (const auto mode : {FakeHostWrap::Mode::Absent, FakeHostWrap::Mode::AnswersNull, FakeHostWrap::Mode::Fails}) {
        // Each round first stores a wrapped token with a working host. Otherwise the store would
        // be empty anyway, and the test could not show that the old entry is removed.
        host.setMode(FakeHostWrap::Mode::Wraps);
        runSync(client->setAuthToken(u"old-token"_s));
        ASSERT_TRUE(storedToken());

        host.setMode(mode);
        runSync(client->setAuthToken(u"new-token"_s));
        EXPECT_EQ(client->token(), u"new-token"_s);
        EXPECT_EQ(storedToken(), std::nullopt); // neither in plain nor the older token
        // With nothing stored, the session ends with the process: a new client starts signed out.
        EXPECT_EQ(newClient()->token(), std::nullopt);
    }
}

TEST_F(ApiClientTest, BlankTokenClearsTokenAndStore)
{
    runSync(client->setAuthToken(u"abc"_s));
    ASSERT_TRUE(storedToken());
    runSync(client->setAuthToken(u"   "_s));
    EXPECT_EQ(client->token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);

    // The sync form changes the token in memory at once and leaves the wrapping to run in the
    // background, so the store is polled for. Clearing needs no wrap, so after the empty token
    // below the store is checked straight away.
    client->setAuthTokenSync(u"def"_s);
    EXPECT_EQ(client->token(), u"def"_s);
    EXPECT_TRUE(storedTokenBecomes(FakeHostWrap::wrapped(u"def"_s)));
    client->setAuthTokenSync(u""_s);
    EXPECT_EQ(client->token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(ApiClientTest, AStaleBackgroundWrapNeverOverwritesANewerToken)
{
    // Two wraps are now under way and may end in either order; the result of the first must be
    // thrown away.
    client->setAuthTokenSync(u"first"_s);
    client->setAuthTokenSync(u"second"_s);
    EXPECT_TRUE(storedTokenBecomes(FakeHostWrap::wrapped(u"second"_s)));
    runSync(client->clearSession());
    // The same race against a sign-out: the wrap of "third" may finish after the token was cleared
    // and must not bring it back.
    client->setAuthTokenSync(u"third"_s);
    runSync(client->setAuthToken(std::nullopt));
    // Gives the wraps time to reach the host before the store is checked. The outcome of the wait
    // is not asserted, since the empty store is what counts.
    FakeService::waitFor([&] { return host.wraps >= 3; });
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(ApiClientTest, StoredTokensFromEarlierVersionsAreReadAndWrapped)
{
    // A bare token without the wrapped form's prefix. It is trimmed and usable at once, and the
    // background wrap then replaces the plain entry.
    AppStorage::instance().setStringSync(StorageKeys::authToken, u"  plain-token "_s);
    auto upgraded = newClient();
    EXPECT_EQ(upgraded->token(), u"plain-token"_s);
    EXPECT_TRUE(storedTokenBecomes(FakeHostWrap::wrapped(u"plain-token"_s)));

    // Without a host that wraps, the plain copy is not left on disk.
    host.setMode(FakeHostWrap::Mode::Absent);
    AppStorage::instance().setStringSync(StorageKeys::authToken, u"plain-token"_s);
    // The token still serves this client from memory; only the stored copy goes away.
    EXPECT_EQ(newClient()->token(), u"plain-token"_s);
    EXPECT_TRUE(storedTokenBecomes(std::nullopt));
}

TEST_F(ApiClientTest, AWrappedTokenThatDoesNotOpenLeavesTheClientSignedOut)
{
    struct Case
    {
        QString stored;
        FakeHostWrap::Mode mode;
    };
    // The first three cannot be opened by the host. The fourth opens to blanks and the fifth to
    // the bytes ff fe, which are not valid UTF-8. The last entry is blank itself. In each case the
    // client must start without a token and without an exception.
    const Case cases[] = {
        {FakeHostWrap::wrapped(u"tok"_s), FakeHostWrap::Mode::Absent},
        {FakeHostWrap::wrapped(u"tok"_s), FakeHostWrap::Mode::Fails},
        {FakeHostWrap::wrapped(u"tok"_s), FakeHostWrap::Mode::AnswersNull},
        {FakeHostWrap::wrapped(u"   "_s), FakeHostWrap::Mode::Wraps},
        {u"ls1:"_s + QString::fromLatin1(FakeHostWrap::mask("\xff\xfe").toBase64()), FakeHostWrap::Mode::Wraps},
        {u"   "_s, FakeHostWrap::Mode::Wraps},
    };
    for (const Case &c : cases) {
        // The mode is set before the client is made, because the stored token is opened during
        // creation.
        host.setMode(c.mode);
        AppStorage::instance().setStringSync(StorageKeys::authToken, c.stored);
        EXPECT_EQ(newClient()->token(), std::nullopt) << text(c.stored);
    }
}

// ---- token pick-up ---------------------------------------------------------------

TEST_F(ApiClientTest, SignInRepliesHandOverTheirToken)
{
    // The places where a sign-in reply can carry the token: inside data, at the top level, or in a
    // cookie. The client must find it in whichever is used.
    const std::pair<FakeService::TokenDelivery, const char *> deliveries[] = {
        {FakeService::TokenDelivery::DataAndCookie, "data and cookie"},
        {FakeService::TokenDelivery::DataOnly, "data"},
        {FakeService::TokenDelivery::TopLevelOnly, "top level"},
        {FakeService::TokenDelivery::CookieOnly, "cookie"},
    };
    const int64_t id = addAlice();
    for (const auto &[delivery, name] : deliveries) {
        // Clears both sides between rounds: a token left in the client could hide one that was not
        // picked up, and the service must list exactly the one just issued.
        runSync(client->clearSession());
        for (const std::string &old : fake.tokens(id))
            fake.revokeToken(old);
        fake.setTokenDelivery(delivery);
        runSync(client->post(u"/api/auth/login"_s, Json{{"identifier", "alice"}, {"password", " pass word "}}));
        const auto issued = fake.tokens(id);
        ASSERT_EQ(issued.size(), 1u);
        EXPECT_EQ(client->token(), QString::fromStdString(issued.back())) << name;
        // A token taken from a reply is wrapped and stored in the background just like one set by
        // hand.
        EXPECT_TRUE(storedTokenBecomes(FakeHostWrap::wrapped(QString::fromStdString(issued.back())))) << name;
    }
}

TEST_F(ApiClientTest, ATokenEqualToTheCurrentOneChangesNothing)
{
    const int64_t id = addAlice();
    runSync(client->post(u"/api/auth/login"_s, Json{{"identifier", "alice"}, {"password", " pass word "}}));
    // Waits for the first wrap to end, so that the count taken next already includes it.
    ASSERT_TRUE(storedTokenBecomes(FakeHostWrap::wrapped(QString::fromStdString(fake.tokens(id).back()))));
    const int wraps = host.wraps;
    // An ordinary reply that repeats the current token. Treating it as new would start another
    // wrap and raise the count.
    fake.scriptFault("/api/auth/me",
                     FakeFault::reply(200, R"({"success":true,"data":{"token":")" + fake.tokens(id).back() + R"("}})"));
    getMe();
    EXPECT_EQ(host.wraps, wraps);
}

TEST_F(ApiClientTest, FailedRepliesNeverHandOverATokenAndCookiesFollowTheJar)
{
    addAlice();
    // The refused reply offers a token in both body places, and neither may be adopted.
    fake.scriptFault("/api/auth/me", FakeFault::reply(401, R"({"error":"no","data":{"token":"sneaky"},"token":"x"})"));
    EXPECT_THROW(getMe(), ApiException);
    EXPECT_EQ(client->token(), std::nullopt);

    runSync(client->post(u"/api/auth/login"_s, Json{{"identifier", "alice"}, {"password", " pass word "}}));
    const auto cookies = client->cookieJar()->allCookies();
    ASSERT_EQ(cookies.size(), 1);
    EXPECT_EQ(cookies[0].name(), "auth_token");
    EXPECT_EQ(QString::fromLatin1(cookies[0].value()), client->token());

    // The sign-out reply deletes the cookie; its empty value is no token.
    const auto token = client->token();
    // Signing out at the service empties the jar through the reply's cookie but leaves the
    // client's own token alone. Dropping that is a separate step, such as clearSession().
    runSync(client->post(u"/api/auth/logout"_s));
    EXPECT_TRUE(client->cookieJar()->allCookies().isEmpty());
    EXPECT_EQ(client->token(), token);
}

TEST_F(ApiClientTest, ClearSessionDropsCookiesAndTheStoredTokenEvenWithoutAToken)
{
    addAlice();
    runSync(client->post(u"/api/auth/login"_s, Json{{"identifier", "alice"}, {"password", " pass word "}}));
    ASSERT_FALSE(client->cookieJar()->allCookies().isEmpty());
    runSync(client->clearSession());
    EXPECT_TRUE(client->cookieJar()->allCookies().isEmpty());
    EXPECT_EQ(client->token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);

    // An entry in the store while memory holds no token. clearSession() must not skip the store
    // because there seems to be nothing to clear.
    AppStorage::instance().setStringSync(StorageKeys::authToken, u"ls1:left-over"_s);
    runSync(client->clearSession());
    EXPECT_EQ(storedToken(), std::nullopt);
}

// ---- replies and failures -----------------------------------------------------------

TEST_F(ApiClientTest, SuccessfulRepliesMustBeJsonObjects)
{
    // Valid JSON that is not an object, broken JSON, an empty body and HTML all end in the same
    // message. The reply's own status is kept with it, so a success code can appear in an
    // exception.
    const FakeFault faults[] = {FakeFault::nonObjectBody(), FakeFault::nonObjectBody(200, R"("text")"),
                                FakeFault::malformedBody(), FakeFault::reply(200, ""),
                                FakeFault::reply(201, "<html>hi</html>", "text/html")};
    for (const FakeFault &fault : faults) {
        fake.scriptFault("/api/auth/captcha/config", fault);
        const ApiException e = apiFailure(client->get(u"/api/auth/captcha/config"_s));
        EXPECT_EQ(text(e.message()), "Unexpected response payload");
        EXPECT_EQ(e.statusCode(), fault.status);
    }
    // The scripted faults are used up by now, so the fake gives its regular answer.
    const ApiResponseEnvelope ok = runSync(client->get(u"/api/auth/captcha/config"_s));
    EXPECT_EQ(ok.json()["success"], true);
    EXPECT_TRUE(ok.data().is_object());
}

TEST_F(ApiClientTest, FailureRepliesGiveTheServerTextOrTheStatusText)
{
    struct Case
    {
        FakeFault fault;
        bool chinese;
        std::string message;
    };
    // A string in "error" is shown exactly as sent, outer spaces included. If it is blank, not a
    // string, or the body is no JSON object, a text in the user's language with the status takes
    // its place.
    const Case cases[] = {
        {FakeFault::error(409, "  Already there  "), false, "  Already there  "},
        {FakeFault::error(400, "号码无效"), false, "号码无效"},
        {FakeFault::reply(418, R"({"error":"   ","code":"X"})"), false,
         "Server returned error (418). Please try again later."},
        {FakeFault::reply(418, R"({"error":"   "})"), true, "服务器响应异常 (418)，请稍后重试"},
        {FakeFault::reply(500, R"({"error":12})"), false, "Server returned error (500). Please try again later."},
        {FakeFault::reply(502, "<html>bad gateway</html>", "text/html"), false,
         "Server returned error (502). Please try again later."},
        {FakeFault::reply(404, R"(["error"])"), false, "Server returned error (404). Please try again later."},
    };
    for (const Case &c : cases) {
        AppLocaleState::setOverrideLocale(c.chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                                    : QLocale(QLocale::English, QLocale::UnitedStates));
        fake.scriptFault("/api/totp", FakeFault(c.fault).always());
        // A POST to this path is not retried, so even the 502 case makes a single request.
        const ApiException e = apiFailure(client->post(u"/api/totp"_s, Json::object()));
        EXPECT_EQ(text(e.message()), c.message);
        EXPECT_EQ(e.statusCode(), c.fault.status);
        fake.clearFaults();
    }
}

TEST_F(ApiClientTest, UnknownPathsAndMissingSessionsAreOrdinaryFailures)
{
    // These replies are the fake's own and not scripted: an unknown path gives 404, a call without
    // a session 401, each with the service's text.
    ApiException e = apiFailure(client->get(u"/nowhere"_s));
    EXPECT_EQ(text(e.message()), "Endpoint not found");
    EXPECT_EQ(e.statusCode(), 404);
    e = apiFailure(client->get(u"/api/auth/me"_s));
    EXPECT_EQ(text(e.message()), "Not signed in or the session has expired");
    EXPECT_EQ(e.statusCode(), 401);
}

TEST_F(ApiClientTest, AnUntrustedCertificateIsRefusedBeforeAnythingIsSent)
{
    ApiClientOptions o = options();
    // Without the test authority just the system's certificates remain, and they do not vouch for
    // the fake, so the TLS handshake fails.
    o.extraCaCertificates.clear();
    auto systemOnly = runSync(ApiClient::create(o));
    for (const bool chinese : {false, true}) {
        AppLocaleState::setOverrideLocale(chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                                  : QLocale(QLocale::English, QLocale::UnitedStates));
        const ApiException e = apiFailure(systemOnly->get(u"/api/auth/me"_s));
        EXPECT_EQ(text(e.message()),
                  chinese ? "安全证书验证失败，请检查系统时间与网络环境"
                          : "SSL certificate verification failed. Please check your system date and network.");
        EXPECT_EQ(e.statusCode(), std::nullopt);
    }
    // A recorded request would mean that headers had gone out before the certificate was checked.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ApiClientTest, ADroppedOrRefusedConnectionIsAConnectionError)
{
    // The fault has to persist: a GET is sent a second time after a dropped connection, and that
    // attempt would otherwise get an ordinary answer.
    fake.scriptFault("/api/auth/me", FakeFault::drop().always());
    ApiException e = apiFailure(client->get(u"/api/auth/me"_s));
    EXPECT_EQ(text(e.message()), "Unable to connect to the server. Please check your network connection.");
    EXPECT_EQ(e.statusCode(), std::nullopt);

    // Now nothing listens on the port, so the connection is refused rather than dropped. Both give
    // the same kind of message.
    fake.stop();
    AppLocaleState::setOverrideLocale(QLocale(QLocale::Chinese, QLocale::China));
    e = apiFailure(client->post(u"/api/totp"_s, Json::object()));
    EXPECT_EQ(text(e.message()), "无法连接到服务器，请检查网络连接");
}

// ---- retry ---------------------------------------------------------------------------

TEST_F(ApiClientTest, RetriesOnceOnlyWhereAndWhenAllowed)
{
    struct Case
    {
        QByteArray method;
        std::string path;
        int status;
        // Counts the first attempt too: 2 means one retry, 1 means none.
        int expectedRequests;
    };
    // Of the statuses tried, 502, 503 and 504 lead to a retry, while 500 and 429 do not. A GET
    // qualifies here by its method, but a POST does so by its path: sign-in, captcha configuration
    // and the account query are repeated; creating an entry or signing out is not, nor are PUT and
    // DELETE.
    const Case cases[] = {
        {"GET", "/api/totp", 503, 2},
        {"GET", "/api/totp", 502, 2},
        {"GET", "/api/totp", 504, 2},
        {"GET", "/api/totp", 500, 1},
        {"GET", "/api/totp", 429, 1},
        {"POST", "/api/auth/login", 503, 2},
        {"POST", "/api/auth/captcha/config", 503, 2},
        {"POST", "/api/auth/me", 504, 2},
        {"POST", "/api/totp", 503, 1},
        {"PUT", "/api/totp/1", 503, 1},
        {"DELETE", "/api/totp/1", 503, 1},
        {"POST", "/api/auth/logout", 503, 1},
    };
    for (const Case &c : cases) {
        fake.clearRequests();
        // Scripted to persist, so that a forbidden second or third attempt would also fail and
        // show up in the count.
        fake.scriptFault(c.path, FakeFault::error(c.status, "busy").always());
        const QString path = QString::fromStdString(c.path);
        ApiException e = c.method == "GET"    ? apiFailure(client->get(path))
                         : c.method == "PUT"  ? apiFailure(client->put(path, Json::object()))
                         : c.method == "POST" ? apiFailure(client->post(path))
                                              : apiFailure(client->del(path));
        EXPECT_EQ(text(e.message()), "busy");
        EXPECT_EQ(fake.requests(c.path).size(), size_t(c.expectedRequests)) << c.method.toStdString() << c.path;
        fake.clearFaults();
    }
}

TEST_F(ApiClientTest, ARetryThatSucceedsAnswersTheCallAfterTheDelay)
{
    auto defaults = [&] {
        ApiClientOptions o = options();
        // Puts the built-in delay in place of whatever the fixture's options use, since this test
        // measures it.
        o.retryDelay = ApiClientOptions().retryDelay;
        return runSync(ApiClient::create(o));
    }();
    EXPECT_EQ(ApiClientOptions().retryDelay, 600ms);
    // One fault only: the first attempt gets the 503 and the second the regular reply.
    fake.scriptFault("/api/auth/captcha/config", FakeFault::error(503, "busy"));
    QElapsedTimer timer;
    timer.start();
    const ApiResponseEnvelope reply = runSync(defaults->get(u"/api/auth/captcha/config"_s));
    EXPECT_GE(timer.elapsed(), 600);
    EXPECT_EQ(reply.json()["success"], true);
    EXPECT_EQ(fake.requests("/api/auth/captcha/config").size(), 2u);
    // The retried request goes through every step again.
    EXPECT_EQ(fake.requests("/api/auth/captcha/config")[1].header("X-Client-Id"), text(defaults->clientId()));
}

TEST_F(ApiClientTest, ASecondTransportFailureReplacesTheFirst)
{
    // Scripted faults are served in order. The 503 allows the retry, the 404 answers it, and the
    // caller sees the 404 with its text; the first failure is dropped.
    fake.scriptFault("/api/totp", FakeFault::error(503, "first"));
    fake.scriptFault("/api/totp", FakeFault::error(404, "second"));
    const ApiException e = apiFailure(client->get(u"/api/totp"_s));
    EXPECT_EQ(text(e.message()), "second");
    EXPECT_EQ(e.statusCode(), 404);
    EXPECT_EQ(fake.requests("/api/totp").size(), 2u);
}

// A listener that accepts connections and never answers, so no TLS handshake
// ever completes.
class SilentServer
{
public:
    SilentServer()
    {
        // No port is given, so the system picks a free one, which url() then reports.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One signal can stand for several waiting connections, so the loop takes them all.
            // The sockets stay open, owned by the server, and nothing is ever written to them.
            while (QTcpSocket *socket = server.nextPendingConnection())
                socket->setParent(&server);
        });
    }
    // Must be https, or the client would refuse the address before it tried to connect.
    QString url() const { return u"https://127.0.0.1:"_s + QString::number(server.serverPort()); }

    QTcpServer server;
};

TEST_F(ApiClientTest, AConnectionThatNeverCompletesTimesOutAndGetsOneRetry)
{
    // The engine may keep trying on the same socket, so the attempts show in
    // the time taken: two time-outs for a GET, one for a POST.
    SilentServer silent;
    ApiClientOptions o = options();
    o.baseUrl = silent.url();
    o.connectTimeout = 300ms;
    auto slow = runSync(ApiClient::create(o));

    QElapsedTimer timer;
    timer.start();
    const ApiException e = apiFailure(slow->get(u"/api/totp"_s));
    // One time-out takes 300 ms and two take 600, so 650 ms divides the cases: the GET with its
    // retry and the pause between must pass it, and the POST below must stay under it.
    EXPECT_GE(timer.elapsed(), 2 * 300 + 50);
    EXPECT_EQ(text(e.message()), "Connection timed out. Please check your network and try again.");
    EXPECT_EQ(e.statusCode(), std::nullopt);

    AppLocaleState::setOverrideLocale(QLocale(QLocale::Chinese, QLocale::China));
    // start() also restarts a running timer, so the POST is measured from zero.
    timer.start();
    const ApiException notRetried = apiFailure(slow->post(u"/api/totp"_s, Json::object()));
    EXPECT_GE(timer.elapsed(), 300);
    EXPECT_LT(timer.elapsed(), 2 * 300 + 50);
    EXPECT_EQ(text(notRetried.message()), "网络连接超时，请检查网络后重试");
}

// ---- bounds -----------------------------------------------------------------

TEST_F(ApiClientTest, ASentRequestThatIsNeverAnsweredTimesOut)
{
    // TLS completes and the request goes out, but no reply ever comes.
    fake.scriptFault("/api/auth/me", FakeFault::hang().always());
    fake.scriptFault("/api/totp", FakeFault::hang().always());
    ApiClientOptions o = options();
    // Bounds the whole exchange, unlike the connect time-out: here the connection succeeds and the
    // reply is what fails to come.
    o.transferTimeout = 300ms;
    auto bounded = runSync(ApiClient::create(o));

    QElapsedTimer timer;
    timer.start();
    const ApiException e = apiFailure(bounded->get(u"/api/auth/me"_s));
    EXPECT_EQ(text(e.message()), "Connection timed out. Please check your network and try again.");
    EXPECT_EQ(e.statusCode(), std::nullopt);
    // A GET gets its one retry, a POST does not.
    EXPECT_GE(timer.elapsed(), 2 * 300);
    EXPECT_LT(timer.elapsed(), 5000);

    timer.start();
    const ApiException posted = apiFailure(bounded->post(u"/api/totp"_s, Json::object()));
    EXPECT_EQ(text(posted.message()), "Connection timed out. Please check your network and try again.");
    EXPECT_GE(timer.elapsed(), 300);
    // Two attempts would need at least 600 ms, so staying below that shows that the POST was sent
    // once.
    EXPECT_LT(timer.elapsed(), 2 * 300);
}

// Hexadecimal text from a fixed seed: it codes to about half its size, so a
// long one stays long on the wire.
std::string noise(std::size_t size)
{
    // The standard fixes this generator's output for a given seed, so the text is the same on each
    // run.
    std::mt19937 random(11);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(size, '0');
    for (char &c : text)
        c = kDigits[random() % 16];
    return text;
}

TEST_F(ApiClientTest, AStalledReplyFailsAfterTheIdleIntervalLongBeforeTheWholeBound)
{
    // A refresh over a reply that never moves must fail within a minute,
    // not after two whole bounds of two minutes: one that never starts, and
    // one that stops halfway through its gzip-coded body.
    const struct
    {
        const char *name;
        FakeFault fault;
    } cases[] = {
        {"no reply", FakeFault::hang().always()},
        {"coded body cut halfway",
         FakeFault::stallMidway(200, R"({"success":true,"data":{"pad":")" + noise(200'000) + R"("}})").always()},
    };
    ApiClientOptions o = options();
    // The whole bound is set far above the idle one. Ended by the whole bound, the two attempts
    // would take 120 s; the limit of 20 s below therefore shows that the idle interval of 300 ms
    // ended them.
    o.transferTimeout = 60s;
    o.idleTimeout = 300ms;
    auto stalled = runSync(ApiClient::create(o));
    for (const auto &c : cases) {
        fake.scriptFault("/api/totp/changes", c.fault);
        QElapsedTimer timer;
        timer.start();
        const ApiException e = apiFailure(stalled->get(u"/api/totp/changes"_s));
        EXPECT_EQ(text(e.message()), "Connection timed out. Please check your network and try again.") << c.name;
        EXPECT_GE(timer.elapsed(), 2 * 300) << c.name; // the GET's one retry stalls as well
        EXPECT_LT(timer.elapsed(), 20000) << c.name;
        fake.clearFaults();
    }
}

TEST_F(ApiClientTest, CodedRepliesReachTheCallerAsTheServiceWroteThem)
{
    // The fake codes JSON of 1 KB or more with gzip, as a service does. Small
    // or big (inflated on a worker), a success or a failure: the caller gets
    // the body as written.
    const std::string path = "/api/auth/captcha/config";
    // 100 characters stay under the size at which the fake starts coding, while 20,000 and 600,000
    // are above it. The noise keeps them large even when coded, which a run of one letter would
    // not.
    for (const std::size_t size : {std::size_t(100), std::size_t(20'000), std::size_t(600'000)}) {
        const std::string pad = noise(size);
        fake.scriptFault(path, FakeFault::reply(200, R"({"success":true,"data":{"pad":")" + pad + R"("}})"));
        const ApiResponseEnvelope ok = runSync(client->get(QString::fromStdString(path)));
        EXPECT_EQ(ok.data()["pad"], pad) << size;
        EXPECT_EQ(fake.lastRequest(path)->header("Accept-Encoding"), "gzip");

        // The same sizes as a failure: the error text has to be read from the inflated body too,
        // or the caller would get the general status text.
        fake.scriptFault(path, FakeFault::reply(400, R"({"success":false,"error":"refused )" + pad + R"("})"));
        const ApiException e = apiFailure(client->get(QString::fromStdString(path)));
        EXPECT_EQ(text(e.message()), "refused " + pad) << size;
        EXPECT_EQ(e.statusCode(), 400);
    }
}

TEST_F(ApiClientTest, AReplyBodyBeyondTheCapFailsAsABadResponse)
{
    ApiClientOptions o = options();
    // The JSON around the padding takes 34 characters, so 3000 letters give a body of 3034 bytes,
    // under the cap, and 5000 give 5034, over it. One repeated letter shrinks to very little under
    // gzip, so for a coded reply the cap has to count inflated bytes.
    o.maxReplyBytes = 4096;
    auto capped = runSync(ApiClient::create(o));
    const auto body = [](std::size_t size) {
        return R"({"success":true,"data":{"pad":")" + std::string(size, 'x') + R"("}})";
    };

    fake.scriptFault("/api/totp", FakeFault::reply(200, body(3000)));
    EXPECT_NO_THROW(runSync(capped->get(u"/api/totp"_s)));

    // Too large a body is treated like an unreadable failure: the status text is used even when
    // the status is 200, and the service's own error text is not shown.
    const struct
    {
        const char *name;
        FakeFault fault;
        const char *message;
    } cases[] = {
        {"success", FakeFault::reply(200, body(5000)), "Server returned error (200). Please try again later."},
        {"large", FakeFault::reply(200, body(200000)), "Server returned error (200). Please try again later."},
        // An error reply's text is not read from a body that big.
        {"failure", FakeFault::reply(400, R"({"success":false,"error":")" + std::string(8000, 'e') + R"("})"),
         "Server returned error (400). Please try again later."},
    };
    for (const auto &c : cases) {
        fake.scriptFault("/api/totp", c.fault);
        const ApiException e = apiFailure(capped->get(u"/api/totp"_s));
        EXPECT_EQ(text(e.message()), c.message) << c.name;
    }
}

TEST_F(ApiClientTest, DestroyingTheClientCancelsItsPendingRequests)
{
    fake.scriptFault("/api/auth/me", FakeFault::hang().always());
    bool done = false;
    std::optional<QString> failure;
    // A plain pointer, because the fixture's owner of the client is reset while the coroutine is
    // still waiting.
    ApiClient *api = client.get();
    // The coroutine reaches its captures through this lambda object, so the lambda is kept in a
    // named variable that outlives the task.
    auto waiter = [&]() -> QCoro::Task<> {
        try {
            co_await api->get(u"/api/auth/me"_s);
        } catch (const ApiException &e) {
            failure = e.message();
        }
        done = true;
    };
    QCoro::Task<> pending = waiter();
    // Makes sure that the request has reached the service; otherwise the reset could come before
    // there was anything pending to cancel.
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.lastRequest("/api/auth/me").has_value(); }));
    EXPECT_FALSE(done);

    client.reset();
    // Resumed with a cancellation, not left waiting on a freed client.
    ASSERT_TRUE(FakeService::waitFor([&] { return done; }));
    EXPECT_EQ(failure, u"Request was cancelled."_s);
    // The body is already done, and this runs the task itself to its end before the locals it
    // refers to go away.
    runSync(std::move(pending));
}

} // namespace

// A 401 to a request that carried the session says the service no longer
// knows it: the client tells its listeners once the caller has its failure.
// A sign-in's 401 checks the password it carries, and a token replaced while
// the request ran was not the one refused: neither is announced.
TEST_F(ApiClientTest, ARefusedSessionIsAnnouncedButNotAWrongSignInOrAReplacedToken)
{
    addAlice();
    QStringList refused;
    QObject::connect(client.get(), &ApiClient::sessionRefused, client.get(),
                     [&refused](const QString &token) { refused << token; });
    // The announcement is made later from the event loop, and handling one event may queue
    // another, so the loop is turned three times.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };

    // Without a session nothing is refused.
    EXPECT_EQ(apiFailure(client->get(u"/api/auth/me"_s)).statusCode(), 401);
    // This 401 answers a request that carried no token, so there is no session to announce as
    // refused.
    settle();
    EXPECT_TRUE(refused.isEmpty());

    runSync(client->post(u"/api/auth/login"_s, Json{{"identifier", "alice"}, {"password", " pass word "}}));
    const QString token = *client->token();
    // A wrong password while signed in (a second sign-in) is no refusal of the session.
    EXPECT_EQ(apiFailure(client->post(u"/api/auth/login"_s, Json{{"identifier", "alice"}, {"password", "wrong"}}))
                  .statusCode(),
              401);
    settle();
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(client->token(), token);

    // The service forgets the token while the client still holds it, so the next request carries a
    // session that is no longer known.
    fake.revokeToken(token.toStdString());
    // The caller hears the failure first; the announcement follows.
    EXPECT_EQ(apiFailure(client->get(u"/api/vault/security-info"_s)).statusCode(), 401);
    // Checked before the loop is turned again: the caller has its exception, and the signal has
    // not been sent yet.
    EXPECT_TRUE(refused.isEmpty());
    settle();
    EXPECT_EQ(refused, QStringList{token});

    // Replaced while on its way: the newer token was not refused.
    refused.clear();
    // The task starts on the call, so the request is on its way with the revoked token when the
    // next line replaces it in memory. The 401 then belongs to the old token, and announcing it
    // could sign the user out of the newer session.
    QCoro::Task<ApiResponseEnvelope> asking = client->get(u"/api/auth/me"_s);
    client->setAuthTokenSync(u"a-newer-token"_s);
    EXPECT_EQ(apiFailure(std::move(asking)).statusCode(), 401);
    settle();
    EXPECT_TRUE(refused.isEmpty());
}
