// AuthRepository against the HTTPS fake: request shapes, the sign-in rule,
// session clearing and the replies it refuses.

#include "api_test_support.h"

#include "core/repositories/auth_repository.h"

using namespace Qt::Literals::StringLiterals;
using namespace apitest;

namespace {

// Runs AuthRepository against the local HTTPS fake and checks both ends: the JSON text the fake
// received, and what the client then holds in memory, in storage and in its cookie jar. SetUp adds
// alice and builds the repository on the fixture's client, so a test starts signed out and calls
// signIn() when it needs a session. runSync drives a coroutine to its result, while apiFailure
// hands back the ApiException a call must raise. Bodies are compared as text, so key order and
// spaces count. Replies the fake would not give by itself are scripted with scriptFault before the
// call.
class AuthRepositoryTest : public ApiTest
{
protected:
    // The base SetUp has to run first: it starts the fake and creates the client whose raw pointer
    // the repository gets. The base TearDown frees that client, so repo must not be called
    // afterwards.
    void SetUp() override
    {
        ApiTest::SetUp();
        aliceId = addAlice();
        repo = std::make_unique<AuthRepository>(client.get());
    }

    // The outer spaces belong to the password, as addAlice() registers it with them; without them
    // the fake answers 401.
    AuthUser signIn() { return runSync(repo->login(u"alice"_s, u" pass word "_s)); }

    int64_t aliceId = 0;
    std::unique_ptr<AuthRepository> repo;
};

TEST_F(AuthRepositoryTest, LoginSendsTheTrimmedIdentifierAndStoresTheTokenWrapped)
{
    // The spaces and the tab around the identifier must go, while those around the password must
    // arrive.
    const AuthUser user = runSync(repo->login(u"  alice@example.com \t"_s, u" pass word "_s));
    EXPECT_EQ(user.id(), aliceId);
    EXPECT_EQ(user.username(), u"alice"_s);

    const auto sent = fake.lastRequest("/api/auth/login");
    EXPECT_EQ(sent->method, "POST");
    EXPECT_EQ(sent->body, R"({"identifier":"alice@example.com","password":" pass word "})");

    const QString token = QString::fromStdString(fake.tokens(aliceId).at(0));
    EXPECT_EQ(client->token(), token);
    // Read without waiting, unlike storedTokenBecomes(): once login() has returned, the wrapped
    // form must already be in storage.
    EXPECT_EQ(storedToken(), FakeHostWrap::wrapped(token));
    // A second client has only the stored text to start from, so it reports this token only if
    // unwrapping gives back what was wrapped.
    EXPECT_EQ(newClient()->token(), token);
}

TEST_F(AuthRepositoryTest, AWrongPasswordIsTheServersMessage)
{
    // Set before the call because the Chinese text is expected; the base TearDown removes the
    // override.
    AppLocaleState::setOverrideLocale(QLocale(QLocale::Chinese, QLocale::China));
    // Only the missing outer spaces make this password wrong.
    const ApiException e = apiFailure(repo->login(u"alice"_s, u"pass word"_s));
    EXPECT_EQ(text(e.message()), "账号或密码错误");
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_EQ(client->token(), std::nullopt);
}

TEST_F(AuthRepositoryTest, ASignInReplyWithoutAUserLeavesNoTokenBehind)
{
    struct Case
    {
        std::string path;
        std::string body;
        std::string message;
    };
    // Data that is an object without a user object gives the "Missing user payload" text, even
    // when user is a plain string. Data that is null, a list or a string gives the "Invalid" text.
    // Every body also carries a token, inside data or beside it, to show that a token from a
    // refused reply does not stay.
    const Case cases[] = {
        {"/api/auth/login", R"({"success":true,"data":{"token":"half-open"}})",
         "Missing user payload in login response"},
        {"/api/auth/login", R"({"success":true,"data":{"token":"half-open","user":"alice"}})",
         "Missing user payload in login response"},
        {"/api/auth/login", R"({"success":true,"data":null,"token":"half-open"})", "Invalid login response"},
        {"/api/auth/sms/login", R"({"success":true,"data":{"token":"half-open"}})",
         "Missing user payload in SMS login response"},
        {"/api/auth/sms/login", R"({"success":true,"data":[],"token":"half-open"})", "Invalid SMS login response"},
        {"/api/auth/password/reset", R"({"success":true,"data":{"token":"half-open"}})",
         "Missing user payload in reset password response"},
        {"/api/auth/password/reset", R"({"success":true,"data":"ok","token":"half-open"})",
         "Invalid reset password response"},
    };
    for (const Case &c : cases) {
        // host.wraps keeps counting from case to case, so the count is taken before the call;
        // otherwise a wrap from an earlier case would end the wait below at once.
        const int wrapsBefore = host.wraps;
        fake.scriptFault(c.path, FakeFault::reply(200, c.body));
        // The reply is scripted, so the credentials do not matter. The path picks the method, and
        // a path not named here goes to resetPassword.
        const ApiException e = c.path == "/api/auth/login" ? apiFailure(repo->login(u"alice"_s, u"pw"_s))
                               : c.path == "/api/auth/sms/login"
                                   ? apiFailure(repo->loginBySms(u"1"_s, u"2"_s))
                                   : apiFailure(repo->resetPassword(u"1"_s, u"2"_s, u"3"_s));
        EXPECT_EQ(text(e.message()), c.message) << c.body;
        // The HTTP status was 200 and the refusal comes from the content of the reply, so the
        // exception carries no status.
        EXPECT_EQ(e.statusCode(), std::nullopt);
        EXPECT_EQ(client->token(), std::nullopt) << c.body;
        // The pick-up's background wrap has run and stored nothing.
        EXPECT_TRUE(FakeService::waitFor([&] { return host.wraps > wrapsBefore; }));
        EXPECT_EQ(storedToken(), std::nullopt) << c.body;
        EXPECT_TRUE(client->cookieJar()->allCookies().isEmpty());
    }
}

TEST_F(AuthRepositoryTest, SmsSignInAndPasswordResetFollowTheSignInRule)
{
    fake.primeSmsCode("13800138000", "login", "111111");
    // Phone and code both lose their outer spaces before they are sent.
    const AuthUser user = runSync(repo->loginBySms(u" 13800138000 "_s, u" 111111 "_s));
    EXPECT_EQ(user.id(), aliceId);
    EXPECT_EQ(fake.lastRequest("/api/auth/sms/login")->body, R"({"phone":"13800138000","code":"111111"})");
    ASSERT_TRUE(client->token());

    fake.primeSmsCode("13800138000", "reset_password", "222222");
    // The new password is not trimmed: its spaces show up in the request and in the account the
    // fake keeps.
    const AuthUser reset = runSync(repo->resetPassword(u"13800138000"_s, u"222222"_s, u" new pass "_s));
    EXPECT_EQ(reset.id(), aliceId);
    EXPECT_EQ(fake.lastRequest("/api/auth/password/reset")->body,
              R"({"phone":"13800138000","code":"222222","newPassword":" new pass "})");
    EXPECT_EQ(fake.account(aliceId)->password, " new pass ");
    // The list is read after the reset, so the check fails if the client still holds the SMS
    // sign-in's token while the fake now lists another one first.
    EXPECT_EQ(client->token(), QString::fromStdString(fake.tokens(aliceId).at(0)));
}

TEST_F(AuthRepositoryTest, SmsCodeRequestsCarryTheirFixedKeysInOrder)
{
    // Without a captcha the key is still sent, as null, and the purpose is "login" when the caller
    // gives none.
    runSync(repo->sendSmsCode(std::nullopt, u" 13800138000 "_s));
    EXPECT_EQ(fake.lastRequest("/api/auth/sms/send")->body,
              R"({"phone":"13800138000","captcha":null,"captchaScene":"mobile","purpose":"login",)"
              R"("platform":"linux","appVersion":"3.3.0"})");

    // The verification text is trimmed and nested under captchaVerifyParam.
    runSync(repo->sendSmsCode(CaptchaValidate(u" verify-me "_s), u"13800138000"_s, u"change_password"_s));
    EXPECT_EQ(fake.lastRequest("/api/auth/sms/send")->body,
              R"({"phone":"13800138000","captcha":{"captchaVerifyParam":"verify-me"},"captchaScene":"mobile",)"
              R"("purpose":"change_password","platform":"linux","appVersion":"3.3.0"})");
    EXPECT_EQ(fake.sentSms().back().captcha, Json({{"captchaVerifyParam", "verify-me"}}));

    // A POST here is never retried.
    fake.scriptFault("/api/auth/sms/send", FakeFault::error(503, "busy").always());
    EXPECT_EQ(text(apiFailure(repo->sendSmsCode(std::nullopt, u"13800138000"_s)).message()), "busy");
    // Two sends above and the failed one make 3; a retry would make it 4, since always() keeps the
    // fault in place.
    EXPECT_EQ(fake.requests("/api/auth/sms/send").size(), 3u);
}

TEST_F(AuthRepositoryTest, CaptchaConfigIsReadOrNone)
{
    fake.setCaptchaConfig({{"scene", "mobile"}, {"version", "v2"}, {"verificationPagePath", " /captcha "}});
    const auto config = runSync(repo->getCaptchaConfig());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->version(), u"v2"_s);
    // The path was configured as " /captcha ", so the value is trimmed on reading.
    EXPECT_EQ(config->verificationPagePath(), u"/captcha"_s);
    const auto sent = fake.lastRequest("/api/auth/captcha/config");
    EXPECT_EQ(sent->method, "GET");
    EXPECT_EQ(sent->query, "scene=mobile");

    // A null config is a valid answer and reads as none, not as an error.
    fake.setCaptchaConfig(nullptr);
    EXPECT_EQ(runSync(repo->getCaptchaConfig()), std::nullopt);
}

TEST_F(AuthRepositoryTest, RegistrationReadsItsResultWithoutSigningIn)
{
    fake.primeSmsCode("13700137000", "register", "333333");
    const RegisterResult result = runSync(repo->registerByPhone(u" 13700137000"_s, u"333333 "_s, u" pw "_s));
    EXPECT_EQ(fake.lastRequest("/api/auth/sms/register")->body,
              R"({"phone":"13700137000","code":"333333","password":" pw "})");
    EXPECT_EQ(result.userId(), fake.findAccount("13700137000"));
    EXPECT_EQ(result.phone(), u"13700137000"_s);
    EXPECT_EQ(result.message(), u"Registration successful"_s);
    // Unlike a sign-in or a password reset, a registration leaves the client signed out.
    EXPECT_EQ(client->token(), std::nullopt);

    fake.scriptFault("/api/auth/sms/register", FakeFault::reply(200, R"({"success":true,"data":null})"));
    const ApiException e = apiFailure(repo->registerByPhone(u"1"_s, u"2"_s, u"3"_s));
    EXPECT_EQ(text(e.message()), "Invalid SMS registration response");
}

TEST_F(AuthRepositoryTest, PasswordChangeSendsOnlyTheGivenProofs)
{
    signIn();
    fake.primeSmsCode("13800138000", "change_password", "444444");
    // The arguments are new password, old password, SMS code. An empty old password counts as not
    // given, so its key is left out rather than sent empty.
    runSync(repo->changePassword(u"next pass"_s, u""_s, u"444444"_s));
    EXPECT_EQ(fake.lastRequest("/api/auth/password/change")->body, R"({"smsCode":"444444","newPassword":"next pass"})");

    // The old password is the one set just before, so this passes only if the first change took
    // effect.
    runSync(repo->changePassword(u"third pass"_s, u"next pass"_s, std::nullopt));
    EXPECT_EQ(fake.lastRequest("/api/auth/password/change")->body,
              R"({"oldPassword":"next pass","newPassword":"third pass"})");
    EXPECT_EQ(fake.account(aliceId)->password, "third pass");

    // With both proofs given, both are sent, the old password first.
    const ApiException wrong = apiFailure(repo->changePassword(u"x"_s, u"wrong"_s, u"555555"_s));
    EXPECT_EQ(text(wrong.message()), "The current password is wrong");
    EXPECT_EQ(wrong.statusCode(), 403);
    EXPECT_EQ(fake.lastRequest("/api/auth/password/change")->body,
              R"({"oldPassword":"wrong","smsCode":"555555","newPassword":"x"})");
}

TEST_F(AuthRepositoryTest, AccountDeletionWithAWrongPasswordKeepsTheSession)
{
    signIn();
    const auto token = client->token();
    const auto stored = storedToken();
    // Without this, the later comparison of the stored token would also pass if nothing had been
    // stored at all.
    ASSERT_TRUE(stored);

    // A 403 refuses the password, not the session, so token, stored text and cookies must all
    // survive it.
    const ApiException e = apiFailure(repo->deleteAccount(u"wrong"_s));
    EXPECT_EQ(text(e.message()), "The password is wrong");
    EXPECT_EQ(e.statusCode(), 403);
    EXPECT_EQ(client->token(), token);
    EXPECT_EQ(storedToken(), stored);
    EXPECT_FALSE(client->cookieJar()->allCookies().isEmpty());
    EXPECT_TRUE(fake.account(aliceId));

    runSync(repo->deleteAccount(u" pass word "_s));
    EXPECT_EQ(fake.lastRequest("/api/auth/account/delete")->body, R"({"password":" pass word "})");
    EXPECT_FALSE(fake.account(aliceId));
    EXPECT_EQ(client->token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_TRUE(client->cookieJar()->allCookies().isEmpty());
}

TEST_F(AuthRepositoryTest, AccountDeletionOfAnExpiredSessionClearsItAndReports)
{
    signIn();
    // Only the fake forgets the token; the client still holds it and finds out from the reply.
    fake.revokeToken(client->token()->toStdString());
    const ApiException e = apiFailure(repo->deleteAccount(u" pass word "_s));
    EXPECT_EQ(e.statusCode(), 401);
    // A 401 means the session is gone, so it is cleared locally although the call still throws.
    EXPECT_EQ(client->token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(AuthRepositoryTest, SignOutClearsTheSessionEvenWhenTheRequestFails)
{
    signIn();
    runSync(repo->logout());
    EXPECT_TRUE(fake.lastRequest("/api/auth/logout")->body.empty());
    EXPECT_TRUE(fake.tokens(aliceId).empty());
    EXPECT_EQ(client->token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);

    // The first logout ended the session, so a new one is needed to show the failing case.
    signIn();
    // The fault stays in place for every attempt, so a repeated request could not succeed either.
    fake.scriptFault("/api/auth/logout", FakeFault::drop().always());
    const ApiException e = apiFailure(repo->logout());
    EXPECT_EQ(text(e.message()), "Unable to connect to the server. Please check your network connection.");
    // The error reaches the caller, yet the local session is gone: clearing does not depend on the
    // server's answer.
    EXPECT_EQ(client->token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_TRUE(client->cookieJar()->allCookies().isEmpty());
}

TEST_F(AuthRepositoryTest, CurrentUserIsReadOrNone)
{
    const ApiException anonymous = apiFailure(repo->getCurrentUser());
    EXPECT_EQ(anonymous.statusCode(), 401);

    signIn();
    const auto me = runSync(repo->getCurrentUser());
    ASSERT_TRUE(me);
    EXPECT_EQ(me->id(), aliceId);
    EXPECT_EQ(me->email(), u"alice@example.com"_s);

    // Data that is not an object reads as no user, whereas the object below with an id of the
    // wrong type throws.
    fake.scriptFault("/api/auth/me", FakeFault::reply(200, R"({"success":true,"data":[1]})"));
    EXPECT_EQ(runSync(repo->getCurrentUser()), std::nullopt);
    fake.scriptFault("/api/auth/me", FakeFault::reply(200, R"({"success":true,"data":{"id":"seven"}})"));
    EXPECT_THROW(runSync(repo->getCurrentUser()), ApiException);
}

TEST_F(AuthRepositoryTest, SignInAndTheUserAreRetriedOnceOnAGatewayFailure)
{
    // The fault hits one request only: the first login gets 503 and the second is answered
    // normally, which makes 2 requests.
    fake.scriptFault("/api/auth/login", FakeFault::error(503, "busy"));
    EXPECT_EQ(signIn().id(), aliceId);
    EXPECT_EQ(fake.requests("/api/auth/login").size(), 2u);

    fake.scriptFault("/api/auth/me", FakeFault::error(502, "busy"));
    EXPECT_TRUE(runSync(repo->getCurrentUser()));
    EXPECT_EQ(fake.requests("/api/auth/me").size(), 2u);
}

} // namespace
