/*
 * Reads session tokens out of a reply, from its JSON body or from its Set-Cookie headers. The two
 * routes are independent and keep no state; input they cannot use gives an empty result, not an
 * error.
 */
#include "core/api/auth_token_pickup.h"

#include "core/utils/text_utils.h"

#include <QNetworkCookie>
#include <QStringDecoder>

namespace {

QString pickupTextMember(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    // get<std::string>() throws on a value of another type, so that case is turned away first.
    if (it == object.end() || !it->is_string()) return {};
    return TextUtils::trimmed(QString::fromStdString(it->get<std::string>()));
}

} // namespace

namespace AuthTokenPickup {

QString tokenFromBody(const nlohmann::ordered_json &body)
{
    if (!body.is_object()) return {};
    const auto data = body.find("data");
    if (data != body.end() && data->is_object()) {
        const auto token = data->find("token");
        // A text here wins even if it trims to nothing; the top-level token is read only when this
        // one is missing or not a text.
        if (token != data->end() && token->is_string()) return pickupTextMember(*data, "token");
    }
    return pickupTextMember(body, "token");
}

QList<QString> tokensFromSetCookies(const QList<QPair<QByteArray, QByteArray>> &headers, const QDateTime &now)
{
    QList<QString> tokens;
    for (const auto &[name, value] : headers) {
        if (name.compare("set-cookie", Qt::CaseInsensitive) != 0) continue;
        // Qt joins repeated Set-Cookie headers with line breaks.
        for (const QByteArray &line : value.split('\n')) {
            for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(line)) {
                if (cookie.name() != "auth_token") continue;
                if (cookie.value().isEmpty()) continue;
                if (!cookie.isSessionCookie() && cookie.expirationDate() <= now) continue;
                // Stateless makes a UTF-8 sequence cut off at the end count as an error, so
                // hasError() below catches it.
                QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                const QString decoded = utf8(QByteArray::fromPercentEncoding(cookie.value()));
                if (utf8.hasError()) continue;
                const QString token = TextUtils::trimmed(decoded);
                if (!token.isEmpty()) tokens.append(token);
            }
        }
    }
    return tokens;
}

} // namespace AuthTokenPickup
