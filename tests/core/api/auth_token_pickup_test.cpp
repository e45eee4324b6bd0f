// Where a successful reply may carry a new session token.

#include "core/api/api_failure.h"
#include "core/api/api_transport_fault.h"
#include "core/api/auth_token_pickup.h"
#include "core/localization/app_locale_state.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Checks, without any network, how a session token is found in a reply and how a failed request is
// worded and judged for a retry. The token tests feed JSON bodies and header lists straight to
// AuthTokenPickup. The message tests build ApiFailure values by hand and compare the texts in
// Chinese and English. The language comes from the AppLocaleState override, which is shared state,
// so the tests that set it clear it at their end.
TEST(AuthTokenPickup, BodyTokenInsideDataWinsOverTheTopLevelOne)
{
    struct Case
    {
        const char *body;
        QString expected;
    };
    // A string token inside data decides the result even when it is blank: "   " trims to nothing
    // and "outer" is not used. A token of another type, such as 42, is passed over and the
    // top-level one counts. Bodies that are not objects give an empty result, not an error.
    const Case cases[] = {
        {R"({"data":{"token":"  inner  "},"token":"outer"})", u"inner"_s},
        {R"({"data":{"user":{}},"token":" outer "})", u"outer"_s},
        {R"({"data":"text","token":"outer"})", u"outer"_s},
        {R"({"data":{"token":"   "},"token":"outer"})", QString()},
        {R"({"data":{"token":42},"token":"outer"})", u"outer"_s},
        {R"({"token":null})", QString()},
        {R"({"data":null})", QString()},
        {R"(["token"])", QString()},
        {R"("token")", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AuthTokenPickup::tokenFromBody(Json::parse(c.body)), c.expected) << c.body;
}

TEST(AuthTokenPickup, OnlyALiveCookieNamedExactlyAuthTokenCounts)
{
    // Expiry is judged against a time passed in, so one value serves all the cases.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    struct Case
    {
        Headers headers;
        // An empty list means that no header offers a usable token.
        QList<QString> expected;
    };
    // An expiry this far off keeps the "kept" case alive whatever the clock says when the test
    // runs.
    const QByteArray future = QDateTime(QDate(2999, 1, 1), QTime(0, 0), Qt::UTC).toString(Qt::RFC2822Date).toLatin1();
    // Values are percent-decoded, so %2B becomes a plus, but a literal plus stays and does not
    // turn into a space. A value that is blank after decoding, or whose bytes are not UTF-8 such
    // as %FF%FE, is dropped. Max-Age=0 or a past Expires rules a cookie out. The header name
    // matches in any case, the cookie name only as a whole. One header value may hold several
    // cookies split by a newline, and a dead cookie does not hide a live one after it.
    const Case cases[] = {
        {{{"Set-Cookie", "auth_token=abc; Path=/; HttpOnly; Secure"}}, {u"abc"_s}},
        {{{"set-cookie", "auth_token=a%20b%2Bc%E4%BD%A0; Path=/"}}, {u"a b+c你"_s}},
        {{{"Set-Cookie", "auth_token=plus+stays"}}, {u"plus+stays"_s}},
        {{{"Set-Cookie", "auth_token=%20%20"}}, {}},
        {{{"Set-Cookie", "auth_token=; Path=/; Max-Age=0"}}, {}},
        {{{"Set-Cookie", "auth_token=deleted; Max-Age=0"}}, {}},
        {{{"Set-Cookie", "auth_token=gone; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}}, {}},
        {{{"Set-Cookie", "auth_token=kept; Expires=" + future}}, {u"kept"_s}},
        {{{"Set-Cookie", "xauth_token=nope; Path=/"}}, {}},
        {{{"Set-Cookie", "auth_tokens=nope"}}, {}},
        {{{"Set-Cookie", "session=x; comment=auth_token=nope"}}, {}},
        {{{"X-Note", "auth_token=nope"}}, {}},
        {{{"Set-Cookie", "auth_token=%FF%FE"}}, {}},
        {{{"Set-Cookie", "other=1\nauth_token=second; Path=/"}}, {u"second"_s}},
        {{{"Set-Cookie", "auth_token=; Max-Age=0"}, {"Set-Cookie", "auth_token=new"}}, {u"new"_s}},
    };
    // The failure note prints the first header's value, which relies on each case having at least
    // one header.
    for (const Case &c : cases)
        EXPECT_EQ(AuthTokenPickup::tokensFromSetCookies(c.headers, now), c.expected)
            << c.headers[0].second.toStdString();
}

TEST(ApiFailureMessages, EachKindHasItsBilingualText)
{
    struct Case
    {
        ApiFailureKind kind;
        std::optional<int> status;
        // The network layer's own error text; the cases of kind Other are told apart by it alone.
        QString engine;
        const char *zh;
        const char *en;
    };
    // The three timeout kinds share one text. A bad response without a status shows "null" in its
    // place. For Other, a text about a timeout or a refused connection gives the connection
    // message, a blank one gives the general message, and anything else, such as "Protocol error",
    // is passed through the same in both languages.
    const Case cases[] = {
        {ApiFailureKind::ConnectionTimeout,
         {},
         {},
         "网络连接超时，请检查网络后重试",
         "Connection timed out. Please check your network and try again."},
        {ApiFailureKind::SendTimeout,
         {},
         {},
         "网络连接超时，请检查网络后重试",
         "Connection timed out. Please check your network and try again."},
        {ApiFailureKind::ReceiveTimeout,
         {},
         {},
         "网络连接超时，请检查网络后重试",
         "Connection timed out. Please check your network and try again."},
        {ApiFailureKind::BadResponse,
         503,
         {},
         "服务器响应异常 (503)，请稍后重试",
         "Server returned error (503). Please try again later."},
        {ApiFailureKind::BadResponse,
         {},
         {},
         "服务器响应异常 (null)，请稍后重试",
         "Server returned error (null). Please try again later."},
        {ApiFailureKind::Cancelled, {}, {}, "请求已取消", "Request was cancelled."},
        {ApiFailureKind::Other,
         {},
         u"Socket operation timed out"_s,
         "网络请求超时或连接失败，请稍后重试",
         "Network request timed out or connection failed. Please try again."},
        {ApiFailureKind::Other,
         {},
         u"Connection refused by peer"_s,
         "网络请求超时或连接失败，请稍后重试",
         "Network request timed out or connection failed. Please try again."},
        {ApiFailureKind::Other, {}, u"  "_s, "网络请求失败，请稍后重试", "Network request failed. Please try again."},
        {ApiFailureKind::Other, {}, u"Protocol error"_s, "Protocol error", "Protocol error"},
    };
    for (const bool zh : {true, false}) {
        // Set before the inner loop because transportFailureMessage takes no language argument and
        // follows the current locale.
        AppLocaleState::setOverrideLocale(zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
        for (const Case &c : cases)
            EXPECT_EQ(transportFailureMessage(c.kind, c.status, c.engine).toStdString(), zh ? c.zh : c.en);
    }
    // The override would otherwise outlive this test and change the texts in later ones of the
    // same process.
    AppLocaleState::setOverrideLocale(std::nullopt);
}

// A view that still shows a failure after a language switch says it again in
// the new language: the app's own transport texts go with both, the
// service's own text is the one it sent.
TEST(ApiFailureMessages, AThrownFailureKeepsBothLanguagesOfTheAppsOwnText)
{
    AppLocaleState::setOverrideLocale(QLocale(QLocale::English));
    // The body "{}" has no error text of its own, so the wording comes from the app and can be
    // given in either language later, whatever the locale was when the exception was made.
    const ApiTransportException transport =
        transportExceptionFor(ApiFailure{ApiFailureKind::BadResponse, 500, QByteArray("{}"), {}});
    EXPECT_EQ(transport.message().toStdString(), "Server returned error (500). Please try again later.");
    EXPECT_EQ(transport.messageIn(true).toStdString(), "服务器响应异常 (500)，请稍后重试");
    EXPECT_EQ(transport.messageIn(false).toStdString(), "Server returned error (500). Please try again later.");
    EXPECT_EQ(transport.statusCode(), 500);
    EXPECT_EQ(transport.fault(), ApiTransportFault::serverError);

    // Here the body brings an error text, which replaces the app's wording for status 401 and is
    // the same whichever language is asked for.
    const ApiException service = apiExceptionFor(
        ApiFailure{ApiFailureKind::BadResponse, 401, QByteArray(R"({"success":false,"error":"Wrong password"})"), {}});
    for (const bool zh : {true, false})
        EXPECT_EQ(service.messageIn(zh).toStdString(), "Wrong password");
    AppLocaleState::setOverrideLocale(std::nullopt);
}

TEST(ApiFailureMessages, OnlyTimeoutsConnectionErrorsAndGatewayStatusesRetry)
{
    // The extra parentheses are needed: the preprocessor would otherwise split the macro argument
    // at the commas inside the braces.
    EXPECT_TRUE((ApiFailure{ApiFailureKind::ConnectionTimeout, {}, {}, {}}).isRetryable());
    EXPECT_TRUE((ApiFailure{ApiFailureKind::ConnectionError, {}, {}, {}}).isRetryable());
    for (const int status : {502, 503, 504})
        EXPECT_TRUE((ApiFailure{ApiFailureKind::BadResponse, status, {}, {}}).isRetryable());
    // Not every 5xx status qualifies: 500, 501 and 505 are final, as are the 4xx ones listed.
    for (const int status : {400, 401, 404, 500, 501, 505})
        EXPECT_FALSE((ApiFailure{ApiFailureKind::BadResponse, status, {}, {}}).isRetryable());
    // The remaining kinds carry no status and must be refused on their kind alone.
    EXPECT_FALSE((ApiFailure{ApiFailureKind::BadCertificate, {}, {}, {}}).isRetryable());
    EXPECT_FALSE((ApiFailure{ApiFailureKind::Cancelled, {}, {}, {}}).isRetryable());
    EXPECT_FALSE((ApiFailure{ApiFailureKind::Other, {}, {}, {}}).isRetryable());
}

} // namespace
