#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

// Where a successful reply may carry a new session token. Neither function
// throws, whatever the reply holds.
namespace AuthTokenPickup {

// The trimmed "token" text inside "data" when "data" is an object holding one,
// else the trimmed top-level "token" text; empty when neither is a text.
QString tokenFromBody(const nlohmann::ordered_json &body);

// The session tokens that the reply's Set-Cookie headers set, in header order:
// only cookies named exactly "auth_token", their values percent-decoded (no
// "+" to space) and trimmed. A cookie that deletes the session (empty value,
// or an expiry at or before `now`) sets nothing and is skipped.
QList<QString> tokensFromSetCookies(const QList<QPair<QByteArray, QByteArray>> &headers, const QDateTime &now);

} // namespace AuthTokenPickup
