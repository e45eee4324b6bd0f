/*
 * Decides whether a failed exchange may be tried again and turns it into the exception the user
 * reads. apiExceptionFor tries the reply body first; only when that gives no usable text does it
 * word the failure from its kind, status and engine message. One function holds the wording and
 * takes the language as an argument, so it serves both the language on screen and the pair kept
 * for a later switch.
 */
#include "core/api/api_failure.h"

#include "core/api/api_response.h"
#include "core/localization/app_locale_state.h"
#include "core/utils/json_depth.h"
#include "core/utils/text_utils.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

bool ApiFailure::isRetryable() const
{
    switch (kind) {
    case ApiFailureKind::ConnectionTimeout:
    case ApiFailureKind::SendTimeout:
    case ApiFailureKind::ReceiveTimeout:
    case ApiFailureKind::ConnectionError:
        return true;
    case ApiFailureKind::BadResponse:
        // The status is tested for presence before it is read, so a bad response without one is
        // final, as are 500 and 404.
        return statusCode && (*statusCode == 502 || *statusCode == 503 || *statusCode == 504);
    case ApiFailureKind::BadCertificate:
    case ApiFailureKind::Cancelled:
    case ApiFailureKind::Other:
        return false;
    }
    return false;
}

namespace {

// Engine messages that describe a time-out or a socket failure without the
// engine having classified it as one.
bool looksLikeConnectionTrouble(const QString &message)
{
    static const std::array<QLatin1StringView, 7> markers = {
        "RequestOptions"_L1,
        "timed out"_L1,
        "SocketException"_L1,
        "HttpException"_L1,
        "Network is unreachable"_L1,
        "Connection refused"_L1,
        "Software caused connection abort"_L1,
    };
    // The match is a case-sensitive substring search: "Operation timed out" counts, "Timed Out"
    // does not.
    for (const QLatin1StringView marker : markers)
        if (message.contains(marker)) return true;
    return false;
}

} // namespace

namespace {

// The transport messages of one language.
struct TransportTexts
{
    bool zh;
    QString pick(const QString &zhText, const QString &enText) const { return zh ? zhText : enText; }
};

QString transportFailureMessageIn(bool zh, ApiFailureKind kind, std::optional<int> statusCode,
                                  const QString &engineMessage)
{
    const TransportTexts texts{zh};
    switch (kind) {
    case ApiFailureKind::ConnectionTimeout:
    case ApiFailureKind::SendTimeout:
    case ApiFailureKind::ReceiveTimeout:
        return texts.pick(u"网络连接超时，请检查网络后重试"_s,
                          u"Connection timed out. Please check your network and try again."_s);
    case ApiFailureKind::BadCertificate:
        return texts.pick(u"安全证书验证失败，请检查系统时间与网络环境"_s,
                          u"SSL certificate verification failed. Please check your system date and network."_s);
    case ApiFailureKind::BadResponse: {
        // A missing status is shown as the word "null"; with 502 the English text starts "Server
        // returned error (502)".
        const QString status = statusCode ? QString::number(*statusCode) : u"null"_s;
        return texts.pick(u"服务器响应异常 ("_s + status + u")，请稍后重试"_s,
                          u"Server returned error ("_s + status + u"). Please try again later."_s);
    }
    case ApiFailureKind::Cancelled:
        return texts.pick(u"请求已取消"_s, u"Request was cancelled."_s);
    case ApiFailureKind::ConnectionError:
        return texts.pick(u"无法连接到服务器，请检查网络连接"_s,
                          u"Unable to connect to the server. Please check your network connection."_s);
    case ApiFailureKind::Other:
        // Only this kind goes on to the checks below, where the engine's text decides: known
        // markers first, then blank, and otherwise that text itself, identical for both languages.
        break;
    }
    if (looksLikeConnectionTrouble(engineMessage))
        return texts.pick(u"网络请求超时或连接失败，请稍后重试"_s,
                          u"Network request timed out or connection failed. Please try again."_s);
    if (TextUtils::isBlank(engineMessage))
        return texts.pick(u"网络请求失败，请稍后重试"_s, u"Network request failed. Please try again."_s);
    return engineMessage;
}

} // namespace

QString transportFailureMessage(ApiFailureKind kind, std::optional<int> statusCode, const QString &engineMessage)
{
    return transportFailureMessageIn(AppLocaleState::isZh(), kind, statusCode, engineMessage);
}

ApiException apiExceptionFor(const ApiFailure &failure)
{
    if (!failure.body.isEmpty()) {
        const auto json = JsonDepth::parseOrDiscarded(failure.body);
        // A body that is no JSON object, such as `[1]`, gives no errorBody and falls through to
        // the transport wording. The dereference in the branch relies on isBlank counting an
        // absent text as blank. The server's text travels without Forms, so messageIn returns it
        // unchanged in either language.
        if (const auto errorBody = ApiErrorBody::fromJson(json); errorBody && !TextUtils::isBlank(errorBody->error))
            return ApiException(*errorBody->error, failure.statusCode);
    }
    // Both languages go with it, so that a view still showing it after a
    // language switch can say it again in the new one.
    ApiException::Forms forms{
        transportFailureMessageIn(true, failure.kind, failure.statusCode, failure.engineMessage),
        transportFailureMessageIn(false, failure.kind, failure.statusCode, failure.engineMessage)};
    // Copied, not moved, because forms must still hold both texts when it is handed over next.
    QString message = AppLocaleState::isZh() ? forms.zh : forms.en;
    return ApiException(std::move(message), failure.statusCode, std::move(forms));
}
