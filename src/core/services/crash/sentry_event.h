#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <optional>

// The event and breadcrumb model of our own crash-reporting client, in the
// shape the crash service reads. Plain values: the privacy filter and the
// client copy and change them freely. Free-form parts (breadcrumb data, extra,
// contexts, request body) are JSON values so that they serialise unchanged.

// The id the client reports for "nothing was sent": 32 zeros.
inline constexpr char kSentryEmptyEventId[] = "00000000000000000000000000000000";

// Exception type and mechanism type that the client's HTTP integration writes
// for a failed request of the API engine; the privacy filter recognises
// transient gateway failures by them.
inline constexpr char kHttpEngineFailureType[] = "HttpEngineException";
inline constexpr char kHttpIntegrationMechanism[] = "HttpClientIntegration";

enum class SentryLevel { Debug, Info, Warning, Error, Fatal };

// Wire text of a level ("debug", "info", "warning", "error", "fatal").
QString sentryLevelName(SentryLevel level);

// What the client's hooks receive beside the event or breadcrumb. Our client
// passes nothing in it today; the hooks accept it so their shape stays stable.
using SentryHint = QVariantMap;

struct SentryMechanism
{
    QString type;
    std::optional<bool> handled;
};

struct SentryException
{
    QString type;
    QString value;
    QString module;
    std::optional<SentryMechanism> mechanism;

    nlohmann::ordered_json toJson() const;
};

struct SentryMessage
{
    QString formatted;
    // The message before its parameters were put in, and those parameters.
    std::optional<QString> templateText;
    QStringList params;

    nlohmann::ordered_json toJson() const;
};

struct SentryBreadcrumb
{
    QDateTime timestamp;
    std::optional<QString> message;
    QString category;
    QString type;
    std::optional<SentryLevel> level;
    // A JSON object, or null when the breadcrumb carries no data.
    nlohmann::ordered_json data;

    nlohmann::ordered_json toJson() const;
};

struct SentryRequest
{
    QString url;
    QString method;
    QString queryString;
    QMap<QString, QString> headers;
    // Text or JSON object; null when absent.
    nlohmann::ordered_json cookies;
    // The request body: text, object or list; null when absent.
    nlohmann::ordered_json data;

    nlohmann::ordered_json toJson() const;
};

struct SentryUser
{
    QString id;
    QString username;
    QString email;
    QString ipAddress;
    nlohmann::ordered_json data;

    nlohmann::ordered_json toJson() const;
};

struct SentryEvent
{
    // 32 lowercase hexadecimal digits; the client fills it in when empty.
    QString eventId;
    QDateTime timestamp;
    SentryLevel level = SentryLevel::Error;
    QString platform;
    QString logger;
    QString release;
    QString environment;
    std::optional<SentryMessage> message;
    QList<SentryException> exceptions;
    QList<SentryBreadcrumb> breadcrumbs;
    QMap<QString, QString> tags;
    std::optional<SentryRequest> request;
    std::optional<SentryUser> user;
    // JSON objects; null when empty. contexts["response"]["status_code"] holds
    // the HTTP status of a failed request.
    nlohmann::ordered_json contexts;
    nlohmann::ordered_json extra;
    // Text form of the underlying error, already taken out of any mechanism
    // wrapper. Read by the filter's rules; never serialised.
    std::optional<QString> throwableText;

    // The event payload as the crash service reads it. `sdk` is put in as is.
    nlohmann::ordered_json toJson(const nlohmann::ordered_json &sdk = nullptr) const;
};

// A user's comment attached to an earlier event.
struct SentryUserFeedback
{
    QString eventId;
    QString comments;
    std::optional<QString> email;
    std::optional<QString> name;

    nlohmann::ordered_json toJson() const;
};

// A new random event id: 32 lowercase hexadecimal digits.
QString newSentryEventId();

// RFC 3339 UTC time with milliseconds ("2024-01-02T03:04:05.678Z").
QString sentryTimestamp(const QDateTime &time);
