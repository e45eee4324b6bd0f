/*
 * Maps the event model to the JSON the crash service reads, and makes ids and timestamps.
 * SentryEvent::toJson calls the toJson of its message, exceptions, breadcrumbs, request and user
 * and nests the results. Fields without a value are mostly left out, while event_id, timestamp and
 * level are written whatever they hold. Nothing here redacts, so the privacy filter has to run
 * first.
 */
#include "core/services/crash/sentry_event.h"

#include <QUuid>

using json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

void putIfNotEmpty(json &object, const char *key, const QString &value)
{
    if (!value.isEmpty()) object[key] = utf8(value);
}

// An empty object counts as absent, just like null, but an empty text or list still counts as
// present.
bool isPresent(const json &value)
{
    return !value.is_null() && !(value.is_object() && value.empty());
}

} // namespace

QString sentryLevelName(SentryLevel level)
{
    switch (level) {
    case SentryLevel::Debug:
        return QStringLiteral("debug");
    case SentryLevel::Info:
        return QStringLiteral("info");
    case SentryLevel::Warning:
        return QStringLiteral("warning");
    case SentryLevel::Error:
        return QStringLiteral("error");
    case SentryLevel::Fatal:
        return QStringLiteral("fatal");
    }
    // Reached only when the value is none of the named levels, for example through a cast from a
    // number.
    return QStringLiteral("error");
}

json SentryException::toJson() const
{
    json out = json::object();
    putIfNotEmpty(out, "type", type);
    putIfNotEmpty(out, "value", value);
    putIfNotEmpty(out, "module", module);
    if (mechanism) {
        json m = json::object();
        m["type"] = utf8(mechanism->type);
        // An unset handled is left out, so that unknown stays different from false.
        if (mechanism->handled) m["handled"] = *mechanism->handled;
        out["mechanism"] = std::move(m);
    }
    return out;
}

json SentryMessage::toJson() const
{
    json out = json::object();
    out["formatted"] = utf8(formatted);
    if (templateText) out["message"] = utf8(*templateText);
    if (!params.isEmpty()) {
        json list = json::array();
        for (const QString &param : params)
            list.push_back(utf8(param));
        out["params"] = std::move(list);
    }
    return out;
}

json SentryBreadcrumb::toJson() const
{
    json out = json::object();
    out["timestamp"] = utf8(sentryTimestamp(timestamp));
    putIfNotEmpty(out, "type", type);
    putIfNotEmpty(out, "category", category);
    // A message that is set but empty is still written, unlike an empty type or category above.
    if (message) out["message"] = utf8(*message);
    if (level) out["level"] = utf8(sentryLevelName(*level));
    if (isPresent(data)) out["data"] = data;
    return out;
}

json SentryRequest::toJson() const
{
    json out = json::object();
    putIfNotEmpty(out, "url", url);
    putIfNotEmpty(out, "method", method);
    putIfNotEmpty(out, "query_string", queryString);
    if (!headers.isEmpty()) {
        json h = json::object();
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            h[utf8(it.key())] = utf8(it.value());
        out["headers"] = std::move(h);
    }
    if (isPresent(cookies)) out["cookies"] = cookies;
    // Uses a plain null check where the cookies use isPresent: an empty object as a body is
    // written as {}, while empty cookies are dropped.
    if (!data.is_null()) out["data"] = data;
    return out;
}

json SentryUser::toJson() const
{
    json out = json::object();
    putIfNotEmpty(out, "id", id);
    putIfNotEmpty(out, "username", username);
    putIfNotEmpty(out, "email", email);
    putIfNotEmpty(out, "ip_address", ipAddress);
    if (isPresent(data)) out["data"] = data;
    return out;
}

json SentryEvent::toJson(const json &sdk) const
{
    json out = json::object();
    out["event_id"] = utf8(eventId);
    out["timestamp"] = utf8(sentryTimestamp(timestamp));
    out["level"] = utf8(sentryLevelName(level));
    putIfNotEmpty(out, "platform", platform);
    putIfNotEmpty(out, "logger", logger);
    putIfNotEmpty(out, "release", release);
    putIfNotEmpty(out, "environment", environment);
    if (!sdk.is_null()) out["sdk"] = sdk;
    if (message) out["message"] = message->toJson();
    if (!exceptions.isEmpty()) {
        json values = json::array();
        for (const SentryException &exception : exceptions)
            values.push_back(exception.toJson());
        // Wraps the list as {"values":[...]}; the inner pair of a text and a value makes nlohmann
        // build an object here rather than an array.
        out["exception"] = json{{"values", std::move(values)}};
    }
    if (!breadcrumbs.isEmpty()) {
        json values = json::array();
        for (const SentryBreadcrumb &crumb : breadcrumbs)
            values.push_back(crumb.toJson());
        out["breadcrumbs"] = json{{"values", std::move(values)}};
    }
    if (!tags.isEmpty()) {
        json t = json::object();
        for (auto it = tags.cbegin(); it != tags.cend(); ++it)
            t[utf8(it.key())] = utf8(it.value());
        out["tags"] = std::move(t);
    }
    if (request) out["request"] = request->toJson();
    if (user) out["user"] = user->toJson();
    if (isPresent(contexts)) out["contexts"] = contexts;
    if (isPresent(extra)) out["extra"] = extra;
    return out;
}

json SentryUserFeedback::toJson() const
{
    json out = json::object();
    out["event_id"] = utf8(eventId);
    // An unset name or email is written as an empty text, so the four keys are present in each
    // report.
    out["name"] = name ? utf8(*name) : std::string();
    out["email"] = email ? utf8(*email) : std::string();
    out["comments"] = utf8(comments);
    return out;
}

QString newSentryEventId()
{
    // Id128 leaves out the braces and dashes of a UUID, which gives the 32 digits of an event id.
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString sentryTimestamp(const QDateTime &time)
{
    // An invalid time is replaced by the current one, since formatting it would give an empty
    // text. Local times are converted first because the Z in the format is a fixed character and
    // converts nothing.
    const QDateTime utc = time.isValid() ? time.toUTC() : QDateTime::currentDateTimeUtc();
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}
