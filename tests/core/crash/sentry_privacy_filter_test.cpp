#include "core/crash/envelope_test_support.h"
#include "core/services/crash/sentry_privacy_filter.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <ostream>

using json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every field name under which this system sends a secret.
const QStringList kAllSecretKeys = {
    u"secret"_s,
    u"password"_s,
    u"notes"_s,
    u"token"_s,
    u"auth_token"_s,
    u"vaultAuthHash"_s,
    u"recoveryAuthHash"_s,
    u"currentVaultAuthHash"_s,
    u"encrypted_payload"_s,
    u"encryptedPayload"_s,
    u"recoveryEncryptedKey"_s,
    u"ciphertext"_s,
    u"privateKey"_s,
    u"private_key"_s,
    u"passkeys"_s,
    u"userHandle"_s,
    u"user_handle"_s,
    u"newPassword"_s,
    u"oldPassword"_s,
    u"smsCode"_s,
    u"code"_s,
    u"newVaultAuthHash"_s,
    u"newRecoveryAuthHash"_s,
    u"newRecoveryEncryptedKey"_s,
    u"agentToken"_s,
    u"encryptedGrantBundle"_s,
    u"deviceToken"_s,
};

const QString kSecretValue = u"S3cr3tV4lue"_s;

class FilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SentryPrivacyFilter::resetForTesting();
        SentryPrivacyFilter::setClockForTesting([this] { return m_now; });
    }
    void TearDown() override
    {
        SentryPrivacyFilter::setClockForTesting({});
        SentryPrivacyFilter::resetForTesting();
    }

    QDateTime m_now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
};

SentryEvent errorEvent(const QString &type, const QString &value)
{
    SentryEvent event;
    event.exceptions.append(SentryException{type, value, {}, std::nullopt});
    return event;
}

SentryEvent messageEvent(const QString &text)
{
    SentryEvent event;
    event.message = SentryMessage{text, std::nullopt, {}};
    return event;
}

std::string dump(const SentryEvent &event)
{
    return event.toJson().dump();
}

} // namespace

// --- redact: secrets that must come out -------------------------------------

struct RedactCase
{
    const char *name;
    QString input;
    QString expected;
};

static void PrintTo(const RedactCase &c, std::ostream *os)
{
    *os << c.name;
}

class RedactTable : public ::testing::TestWithParam<RedactCase>
{
};

TEST_P(RedactTable, ReplacesSecrets)
{
    EXPECT_EQ(SentryPrivacyFilter::redact(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, RedactTable,
    ::testing::Values(
        RedactCase{"OtpauthLinkKeepsOtherParameters",
                   u"scanned otpauth://totp/GitHub:alice?secret=JBSWY3DPEHPK3PXP&issuer=GitHub&digits=6 ok"_s,
                   u"scanned otpauth://totp/GitHub:alice?secret=[REDACTED]&issuer=GitHub&digits=6 ok"_s},
        RedactCase{"OtpauthLinkInUpperCase", u"OTPAUTH://TOTP/x?SECRET=GEZDGNBVGY3TQOJQ"_s,
                   u"OTPAUTH://TOTP/x?SECRET=[REDACTED]"_s},
        RedactCase{"MigrationLinkData", u"otpauth-migration://offline?data=CjEKCkhlbGxvId%2B%2BEgVhbGljZQ%3D%3D"_s,
                   u"otpauth-migration://offline?data=[REDACTED]"_s},
        RedactCase{"MigrationLinkInsideText", u"bad link: otpauth-migration://offline?data=Cj+/EhI= (batch 1)"_s,
                   u"bad link: otpauth-migration://offline?data=[REDACTED] (batch 1)"_s},
        RedactCase{"Base32SecretParameter", u"secret=JBSWY3DPEHPK3PXP"_s, u"secret=[REDACTED]"_s},
        RedactCase{"Base32SecretWithPadding", u"key=GEZDGNBVGY3TQOJQ====&period=30"_s, u"key=[REDACTED]&period=30"_s},
        RedactCase{"NameInCapitalsKeepsCapitals", u"PASSWORD=hunter2&user=bob"_s, u"PASSWORD=[REDACTED]&user=bob"_s},
        RedactCase{"NameAsSuffix", u"?api_key=abc123&access_token=xyz"_s,
                   u"?api_key=[REDACTED]&access_token=[REDACTED]"_s},
        RedactCase{"BearerLowerCaseWithDotsAndHyphens", u"auth failed: bearer eyJhbGci.OiJ-IUz_I1 rejected"_s,
                   u"auth failed: Bearer [REDACTED] rejected"_s},
        RedactCase{"BearerStandardBase64", u"Authorization: Bearer dGVzdC+/dG9rZW4+Zm9v=="_s,
                   u"Authorization: Bearer [REDACTED]"_s},
        RedactCase{"JsonPasswordWithSpaces", uR"({"password" :  "my pass", "name":"x"})"_s,
                   uR"({"password":"[REDACTED]", "name":"x"})"_s},
        RedactCase{"JsonValueWithEscapedQuotes", uR"({"password":"a\"b\" c\\","user":"x"})"_s,
                   uR"({"password":"[REDACTED]","user":"x"})"_s},
        RedactCase{"JsonKeyCaseInsensitive", uR"({"Secret":"abc"})"_s, uR"({"Secret":"[REDACTED]"})"_s},
        RedactCase{"JsonPasskeysListUnchanged", uR"({"passkeys":[{"rpId":"example.com"}]})"_s,
                   uR"({"passkeys":[{"rpId":"example.com"}]})"_s},
        RedactCase{
            "PercentEncodedOtpauthLink",
            u"open /scan?uri=otpauth%3A%2F%2Ftotp%2FGitHub%3Aalice%3Fsecret%3DJBSWY3DPEHPK3PXP%26issuer%3DGitHub"_s,
            u"open /scan?uri=otpauth://totp/GitHub:alice?secret=[REDACTED]&issuer=GitHub"_s},
        RedactCase{"PercentEncodedMigrationLink", u"otpauth-migration%3A%2F%2Foffline%3Fdata%3DCjEKCkhl%2B%2B"_s,
                   u"otpauth-migration://offline?data=[REDACTED]"_s},
        RedactCase{"JsonInsideAJsonString", uR"({"body":"{\"password\":\"pw 1\",\"name\":\"x\"}"})"_s,
                   uR"({"body":"{\"password\":\"[REDACTED]\",\"name\":\"x\"}"})"_s},
        RedactCase{"CamelCaseTokenInsideAJsonString", uR"({"body":"{\"accessToken\":\"at-1\"}"})"_s,
                   uR"({"body":"{\"accessToken\":\"[REDACTED]\"}"})"_s},
        RedactCase{"PasswordWithColon", u"login failed, password: hunter2 (retry)"_s,
                   u"login failed, password: [REDACTED] (retry)"_s},
        RedactCase{"PasswordWithSpacedEquals", u"password = hunter2"_s, u"password = [REDACTED]"_s},
        RedactCase{"CamelCaseTokenWithColon", u"authToken: tk-42, retry"_s, u"authToken: [REDACTED], retry"_s},
        RedactCase{
            "HiddenCustomFieldValue",
            uR"({"custom_fields":[{"id":"f1","name":"PIN","value":"4321","type":"hidden"},{"id":"f2","name":"Team","value":"blue","type":"text"}]})"_s,
            uR"({"custom_fields":[{"id":"f1","name":"PIN","value":"[REDACTED]","type":"hidden"},{"id":"f2","name":"Team","value":"blue","type":"text"}]})"_s},
        RedactCase{"HiddenCustomFieldTypeFirst", uR"([{"type":"password","value":"a\"b"}])"_s,
                   uR"([{"type":"password","value":"[REDACTED]"}])"_s},
        RedactCase{
            "CamelCaseJsonKeys", uR"({"authToken":"t1","accessToken":"t2","secretKey":"k3","apiKey":"k4"})"_s,
            uR"({"authToken":"[REDACTED]","accessToken":"[REDACTED]","secretKey":"[REDACTED]","apiKey":"[REDACTED]"})"_s},
        RedactCase{"RecoveryKeyAsShown", u"recovery with ABCD-EFGH-JKLM-NPQR-STUV-2345 failed"_s,
                   u"recovery with [REDACTED] failed"_s},
        RedactCase{"RecoveryKeyTypedInLowerCase", u"abcd-efgh-jklm-npqr-stuv-2345"_s, u"[REDACTED]"_s},
        RedactCase{"RecoveryKeyWithoutDashes", u"key ABCDEFGHJKLMNPQRSTUV2345 rejected"_s,
                   u"key [REDACTED] rejected"_s},
        RedactCase{"BasicCredentials", u"Authorization: Basic dXNlcjpwYXNz"_s, u"Authorization: Basic [REDACTED]"_s},
        RedactCase{"BasicCredentialsWithDigits", u"proxy said basic YWxpY2U6MTIzNDU2 no"_s,
                   u"proxy said Basic [REDACTED] no"_s},
        RedactCase{"CookieHeaderLine", u"Cookie: sid=abc123; theme=dark\nAccept: */*"_s,
                   u"Cookie: [REDACTED]\nAccept: */*"_s},
        RedactCase{"SetCookieHeaderInLowerCase", u"set-cookie: session=xyz; HttpOnly"_s, u"set-cookie: [REDACTED]"_s}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(RedactKeys, EveryKnownSecretKeyInJsonText)
{
    for (const QString &key : kAllSecretKeys) {
        const QString input = u"{\"id\":7,\""_s + key + u"\": \""_s + kSecretValue + u"\"}"_s;
        const QString out = SentryPrivacyFilter::redact(input);
        EXPECT_EQ(out, u"{\"id\":7,\""_s + key + u"\":\"[REDACTED]\"}"_s) << key.toStdString();
    }
}

TEST(RedactKeys, EveryKnownSecretKeyInQueryString)
{
    for (const QString &key : kAllSecretKeys) {
        const QString input = u"/api/x?page=2&"_s + key + u"="_s + kSecretValue + u"&limit=5"_s;
        EXPECT_EQ(SentryPrivacyFilter::redact(input), u"/api/x?page=2&"_s + key + u"=[REDACTED]&limit=5"_s)
            << key.toStdString();
    }
}

TEST(RedactKeys, EveryKnownSecretKeyIsASecretMapKey)
{
    for (const QString &key : kAllSecretKeys) {
        EXPECT_TRUE(SentryPrivacyFilter::isSecretKey(key)) << key.toStdString();
        EXPECT_TRUE(SentryPrivacyFilter::isSecretKey(key.toUpper())) << key.toStdString();
    }
    for (const char *header : {"Authorization", "Cookie", "Set-Cookie", "X-Auth-Token"})
        EXPECT_TRUE(SentryPrivacyFilter::isSecretKey(QString::fromLatin1(header))) << header;
    for (const char *plain : {"url", "method", "status_code", "statusCode", "issuer", "digits", "Accept-Language"})
        EXPECT_FALSE(SentryPrivacyFilter::isSecretKey(QString::fromLatin1(plain))) << plain;
}

// --- redact: texts that must pass unchanged ----------------------------------

class PassTable : public ::testing::TestWithParam<QString>
{
};

TEST_P(PassTable, LeavesTextAlone)
{
    EXPECT_EQ(SentryPrivacyFilter::redact(GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Ordinary, PassTable,
    ::testing::Values(QString(), u"Failed to load the record list"_s, u"同步失败：网络错误，请稍后重试"_s,
                      u"https://api.example.com/api/records?page=2&limit=50"_s,
                      u"otpauth://totp/GitHub:alice?issuer=GitHub&digits=6"_s, u"12345678"_s, u"3.14 -42 1e9"_s,
                      u"statusCode=500&errorcode=E1"_s, u"The session token expired"_s,
                      uR"({"name":"GitHub","digits":6,"period":30})"_s, uR"({"code":429})"_s, u"status code of 500"_s,
                      u"Basic settings were saved"_s, u"Basic Auth is not supported"_s, u"error code: 429"_s,
                      u"the token expired: sign in again"_s,
                      uR"({"custom_fields":[{"name":"Team","value":"blue","type":"text"}]})"_s,
                      u"ABCD-EFGH is a short code"_s, u"record 1700000000000001 saved"_s, u"scan done"_s));

// --- the event filter ---------------------------------------------------------

TEST_F(FilterTest, CleansEveryPartOfAnEvent)
{
    SentryEvent event;
    event.message = SentryMessage{u"login failed for password=hunter2"_s, u"login failed for %s"_s, {u"hunter2"_s}};
    event.exceptions.append(SentryException{u"ApiException"_s, uR"(reply {"smsCode":"482913"})"_s, {}, std::nullopt});

    SentryBreadcrumb crumb;
    crumb.message = u"open otpauth://totp/a?secret=JBSWY3DPEHPK3PXP"_s;
    crumb.data = json{{"authHeader", "Bearer abc"},
                      {"note", "token=q1w2e3"},
                      {"count", 3},
                      {"nested", {{"deviceToken", "dt-991"}, {"list", {"newPassword=pw-77"}}}}};
    event.breadcrumbs.append(crumb);

    event.tags = {{u"api_key"_s, u"k-123"_s}, {u"oauth_provider"_s, u"auth=zzz-1"_s}, {u"screen"_s, u"home"_s}};

    SentryRequest request;
    request.url = u"https://api.example.com/api/auth/login?token=tok-555"_s;
    request.method = u"POST"_s;
    request.queryString = u"code=771133&lang=zh"_s;
    request.headers = {{u"Authorization"_s, u"Bearer tok-666"_s},
                       {u"Cookie"_s, u"auth_token=ck-1"_s},
                       {u"Set-Cookie"_s, u"session=ck-2"_s},
                       {u"X-Client-Secret"_s, u"cs-3"_s},
                       {u"Referer"_s, u"https://x.example/?password=rf-4"_s},
                       {u"Accept-Language"_s, u"zh-CN"_s}};
    request.cookies = json{{"auth_token", "ck-5"}, {"theme", "dark"}};
    request.data = json{{"phone", "13800000000"},
                        {"oldPassword", "op-6"},
                        {"newVaultAuthHash", "vh-7"},
                        {"profile", {{"encryptedGrantBundle", "gb-8"}}}};
    event.request = request;

    event.user = SentryUser{u"42"_s, u"alice"_s, u"alice@example.com"_s, u"10.0.0.1"_s, json{{"plan", "plan-gold"}}};
    event.extra = json{{"body", R"({"agentToken":"at-9"})"}, {"newRecoveryAuthHash", "rh-10"}, {"attempt", 2}};
    event.contexts = json{{"response", {{"status_code", 500}, {"headers", {{"Set-Cookie", "auth_token=ck-11"}}}}},
                          {"app", {{"last_link", "otpauth-migration://offline?data=md-12"}}}};

    const auto filtered = SentryPrivacyFilter::filterEvent(event);
    ASSERT_TRUE(filtered.has_value());

    const std::string text = dump(*filtered);
    for (const char *secret : {"hunter2",    "482913",    "JBSWY3DPEHPK3PXP",
                               "Bearer abc", "q1w2e3",    "dt-991",
                               "pw-77",      "k-123",     "zzz-1",
                               "tok-555",    "771133",    "tok-666",
                               "ck-1",       "ck-2",      "cs-3",
                               "rf-4",       "ck-5",      "op-6",
                               "vh-7",       "gb-8",      "alice",
                               "10.0.0.1",   "plan-gold", "at-9",
                               "rh-10",      "ck-11",     "md-12"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " leaked in " << text;
    }

    EXPECT_EQ(filtered->message->formatted, u"login failed for password=[REDACTED]"_s);
    EXPECT_FALSE(filtered->message->templateText.has_value());
    EXPECT_TRUE(filtered->message->params.isEmpty());
    EXPECT_EQ(filtered->exceptions.first().type, u"ApiException"_s);
    EXPECT_EQ(filtered->exceptions.first().value, uR"(reply {"smsCode":"[REDACTED]"})"_s);

    const SentryBreadcrumb &cleanCrumb = filtered->breadcrumbs.first();
    EXPECT_EQ(cleanCrumb.data["authHeader"], "[REDACTED]");
    EXPECT_EQ(cleanCrumb.data["note"], "token=[REDACTED]");
    EXPECT_EQ(cleanCrumb.data["count"], 3);

    // A tag key with "key" goes whole; one with only "auth" is pattern-redacted.
    EXPECT_EQ(filtered->tags.value(u"api_key"_s), u"[REDACTED]"_s);
    EXPECT_EQ(filtered->tags.value(u"oauth_provider"_s), u"auth=[REDACTED]"_s);
    EXPECT_EQ(filtered->tags.value(u"screen"_s), u"home"_s);

    const SentryRequest &cleanRequest = *filtered->request;
    EXPECT_EQ(cleanRequest.headers.value(u"Authorization"_s), u"[REDACTED]"_s);
    EXPECT_EQ(cleanRequest.headers.value(u"Cookie"_s), u"[REDACTED]"_s);
    EXPECT_EQ(cleanRequest.headers.value(u"Set-Cookie"_s), u"[REDACTED]"_s);
    EXPECT_EQ(cleanRequest.headers.value(u"X-Client-Secret"_s), u"[REDACTED]"_s);
    EXPECT_EQ(cleanRequest.headers.value(u"Referer"_s), u"https://x.example/?password=[REDACTED]"_s);
    EXPECT_EQ(cleanRequest.headers.value(u"Accept-Language"_s), u"zh-CN"_s);
    EXPECT_EQ(cleanRequest.url, u"https://api.example.com/api/auth/login?token=[REDACTED]"_s);
    EXPECT_EQ(cleanRequest.queryString, u"code=[REDACTED]&lang=zh"_s);
    EXPECT_EQ(cleanRequest.method, u"POST"_s);
    EXPECT_EQ(cleanRequest.cookies["theme"], "[REDACTED]");
    EXPECT_EQ(cleanRequest.data["phone"], "13800000000");

    EXPECT_EQ(filtered->user->id, u"42"_s);
    EXPECT_TRUE(filtered->user->email.isEmpty());
    EXPECT_EQ(filtered->extra["attempt"], 2);
    EXPECT_EQ(filtered->contexts["response"]["status_code"], 500);
}

TEST_F(FilterTest, CleansLoggerModuleHiddenFieldsAndSessionHeaders)
{
    SentryEvent event = errorEvent(u"E"_s, u"v"_s);
    event.logger = u"sync password: lg-1"_s;
    event.exceptions.first().module = u"otpauth://totp/a?secret=MDLSECRET2"_s;
    event.extra = json{{"record",
                        {{"custom_fields", json::array({{{"name", "PIN"}, {"value", "hf-3"}, {"type", "hidden"}},
                                                        {{"name", "Team"}, {"value", "blue"}, {"type", "text"}}})}}}};
    SentryRequest request;
    request.headers = {{u"X-Session-Id"_s, u"sid-4"_s}, {u"Accept"_s, u"*/*"_s}};
    event.request = request;

    const auto filtered = SentryPrivacyFilter::filterEvent(event);
    ASSERT_TRUE(filtered.has_value());
    const std::string text = dump(*filtered);
    for (const char *secret : {"lg-1", "MDLSECRET2", "hf-3", "sid-4"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " leaked in " << text;
    EXPECT_EQ(filtered->logger, u"sync password: [REDACTED]"_s);
    EXPECT_EQ(filtered->extra["record"]["custom_fields"][1]["value"], "blue");
    EXPECT_EQ(filtered->request->headers.value(u"Accept"_s), u"*/*"_s);
}

TEST_F(FilterTest, RedactsTextBodiesAndCookieTexts)
{
    SentryEvent event = errorEvent(u"E"_s, u"v"_s);
    SentryRequest request;
    request.data = "smsCode=123456&phone=138";
    request.cookies = "auth_token=abc; theme=dark";
    event.request = request;
    const auto filtered = SentryPrivacyFilter::filterEvent(event);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->request->data, "smsCode=[REDACTED]&phone=138");
    EXPECT_EQ(filtered->request->cookies, "[REDACTED]");
}

TEST_F(FilterTest, BreadcrumbFilter)
{
    EXPECT_FALSE(SentryPrivacyFilter::filterBreadcrumb(std::nullopt).has_value());

    SentryBreadcrumb crumb;
    crumb.category = u"http"_s;
    crumb.message = u"GET /api/me Bearer abc.def"_s;
    crumb.data = json{{"url", "https://x/api?password=p1"}, {"auth_mode", "sms"}, {"status_code", 200}};
    const auto out = SentryPrivacyFilter::filterBreadcrumb(crumb);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out->message, u"GET /api/me Bearer [REDACTED]"_s);
    EXPECT_EQ(out->data["url"], "https://x/api?password=[REDACTED]");
    // Unlike a tag, a breadcrumb entry whose key holds "auth" goes whole.
    EXPECT_EQ(out->data["auth_mode"], "[REDACTED]");
    EXPECT_EQ(out->data["status_code"], 200);
    EXPECT_EQ(out->category, u"http"_s);

    SentryBreadcrumb bare;
    bare.message = u"plain"_s;
    const auto bareOut = SentryPrivacyFilter::filterBreadcrumb(bare);
    ASSERT_TRUE(bareOut);
    EXPECT_TRUE(bareOut->data.is_null());
}

TEST_F(FilterTest, DropsRepeatsWithinThirtySeconds)
{
    const SentryEvent event = errorEvent(u"StateError"_s, u"Bad state: token=abc"_s);
    EXPECT_TRUE(SentryPrivacyFilter::filterEvent(event));
    m_now = m_now.addSecs(10);
    EXPECT_FALSE(SentryPrivacyFilter::filterEvent(event));
    // The dropped repeat did not refresh the time: 35 s after the first passes.
    m_now = m_now.addSecs(25);
    EXPECT_TRUE(SentryPrivacyFilter::filterEvent(event));

    // Same signature once redacted: the secret differs, the event is the same.
    m_now = m_now.addSecs(1);
    EXPECT_FALSE(SentryPrivacyFilter::filterEvent(errorEvent(u"StateError"_s, u"Bad state: token=xyz"_s)));
    EXPECT_TRUE(SentryPrivacyFilter::filterEvent(errorEvent(u"OtherError"_s, u"Bad state: token=xyz"_s)));
}

TEST_F(FilterTest, EventsWithoutSignatureAreNeverBursts)
{
    SentryEvent empty;
    EXPECT_TRUE(SentryPrivacyFilter::filterEvent(empty));
    EXPECT_TRUE(SentryPrivacyFilter::filterEvent(empty));
}

TEST_F(FilterTest, ManySignaturesStillDetectRecentRepeats)
{
    for (int i = 0; i < 70; ++i)
        EXPECT_TRUE(SentryPrivacyFilter::filterEvent(messageEvent(u"old %1"_s.arg(i))));
    m_now = m_now.addSecs(31);
    EXPECT_TRUE(SentryPrivacyFilter::filterEvent(messageEvent(u"fresh"_s)));
    m_now = m_now.addSecs(1);
    EXPECT_FALSE(SentryPrivacyFilter::filterEvent(messageEvent(u"fresh"_s)));
    EXPECT_TRUE(SentryPrivacyFilter::filterEvent(messageEvent(u"old 3"_s)));
}

// --- noise ----------------------------------------------------------------------

struct NoiseCase
{
    const char *name;
    SentryEvent event;
    bool ignored;
};

static void PrintTo(const NoiseCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoiseTable : public ::testing::TestWithParam<NoiseCase>
{
};

TEST_P(NoiseTable, Decides)
{
    EXPECT_EQ(SentryPrivacyFilter::shouldIgnore(GetParam().event), GetParam().ignored);
}

namespace {

SentryEvent httpFailure(int status, const QString &url = u"https://api.example.com/api/records"_s)
{
    SentryEvent event = errorEvent(QString::fromLatin1(kHttpEngineFailureType), u"request failed"_s);
    SentryRequest request;
    request.url = url;
    event.request = request;
    event.contexts = json{{"response", {{"status_code", status}}}};
    return event;
}

SentryEvent integrationFailure(const QString &value)
{
    SentryEvent event;
    event.exceptions.append(SentryException{
        u"SocketException"_s, value, {}, SentryMechanism{QString::fromLatin1(kHttpIntegrationMechanism), false}});
    return event;
}

SentryEvent throwableWithUrlTag()
{
    SentryEvent event = messageEvent(u"background request failed"_s);
    event.throwableText = QString::fromLatin1(kHttpEngineFailureType) + u": connection reset"_s;
    event.tags.insert(u"url"_s, u"https://api.example.com/api/stats/app-launch"_s);
    return event;
}

SentryEvent withThrowable(const QString &text)
{
    SentryEvent event;
    event.throwableText = text;
    return event;
}

SentryEvent status503NotFromEngine()
{
    SentryEvent event = errorEvent(u"StateError"_s, u"upstream said status code of 503"_s);
    event.contexts = json{{"response", {{"status_code", 503}}}};
    return event;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Rules, NoiseTable,
    ::testing::Values(
        NoiseCase{"LaunchReportFailure", httpFailure(500, u"https://api.example.com/api/stats/app-launch"_s), true},
        NoiseCase{"Gateway503", httpFailure(503), true}, NoiseCase{"Gateway502", httpFailure(502), true},
        NoiseCase{"Gateway504", httpFailure(504), true}, NoiseCase{"ServerError500", httpFailure(500), false},
        NoiseCase{"IntegrationStatusText",
                  integrationFailure(u"This exception was thrown because the response has a status code of 504"_s),
                  true},
        NoiseCase{"IntegrationOtherStatus", integrationFailure(u"status code of 401"_s), false},
        NoiseCase{"ThrowableAndUrlTag", throwableWithUrlTag(), true},
        NoiseCase{"GatewayStatusNotFromEngine", status503NotFromEngine(), false},
        NoiseCase{"NoActiveStream", errorEvent(u"PlatformException"_s, u"No active stream to cancel"_s), true},
        NoiseCase{"ScannerInitializing", errorEvent(SentryPrivacyFilter::kScannerInitializingCode, u"x"_s), true},
        NoiseCase{"ScannerAlreadyInitialized",
                  errorEvent(u"ScannerException"_s, SentryPrivacyFilter::kScannerAlreadyInitializedCode), true},
        NoiseCase{"ScannerInitMessage", messageEvent(SentryPrivacyFilter::kScannerInitializingMessage), true},
        NoiseCase{"UnsupportedQr", messageEvent(u"Unsupported QR code: EAN-13"_s), true},
        NoiseCase{"ScanFormatFailure", messageEvent(u"QR scan or parse failure: FormatException: bad link"_s), true},
        NoiseCase{"ScanOtherFailure", messageEvent(u"QR scan or parse failure: StateError"_s), false},
        NoiseCase{"NoTwoFactorCode", withThrowable(u"未识别到有效的两步验证二维码"_s), true},
        NoiseCase{"PlatformView", messageEvent(u"Trying to create a platform view of unregistered type: x"_s), true},
        NoiseCase{"OrdinaryError", errorEvent(u"StateError"_s, u"Bad state"_s), false},
        NoiseCase{"EmptyEvent", SentryEvent{}, false}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(FilterTest, IgnoredEventsAreDropped)
{
    EXPECT_FALSE(SentryPrivacyFilter::filterEvent(httpFailure(503)));
    EXPECT_TRUE(SentryPrivacyFilter::filterEvent(httpFailure(500)));
}

TEST(IgnorePattern, EmptyTextNeverMatches)
{
    EXPECT_FALSE(SentryPrivacyFilter::matchesIgnorePattern(QString()));
    EXPECT_TRUE(SentryPrivacyFilter::matchesIgnorePattern(u"x No active stream to cancel y"_s));
}
