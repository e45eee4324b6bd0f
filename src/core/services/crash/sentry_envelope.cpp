/*
 * Turns events and user feedback into the bytes the crash service takes in, and splits a DSN into
 * its parts. The two builders serialise their payload at once, so later changes to the event do
 * not reach the envelope. The header is built anew in each serialize call and so picks up a sentAt
 * set in between.
 */
#include "core/services/crash/sentry_envelope.h"

#include <QUrl>

using json = nlohmann::ordered_json;

std::optional<SentryDsn> SentryDsn::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    const QString key = url.userName();
    const QString host = url.host();
    const QString path = url.path();
    // Takes the text after the last slash, so a path of "/prefix/42" gives "42"; an empty path or
    // a trailing slash gives an empty text, which fails the number check below.
    const QString projectId = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    bool numeric = false;
    projectId.toULongLong(&numeric);
    if (key.isEmpty() || host.isEmpty() || !numeric) return std::nullopt;
    return SentryDsn{trimmed, key, host, projectId};
}

QByteArray sentryJsonBytes(const json &value)
{
    // With an indent of -1 the dump has no raw line breaks, and those inside strings are escaped,
    // so a JSON text fills just one envelope line.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

SentryEnvelope SentryEnvelope::forEvent(const SentryEvent &event, const QString &dsn, const json &sdk)
{
    SentryEnvelope envelope;
    envelope.eventId = event.eventId;
    envelope.dsn = dsn;
    envelope.sdk = sdk;
    envelope.items.append(SentryEnvelopeItem{QStringLiteral("event"), sentryJsonBytes(event.toJson(sdk))});
    return envelope;
}

SentryEnvelope SentryEnvelope::forUserFeedback(const SentryUserFeedback &feedback, const QString &dsn, const json &sdk)
{
    SentryEnvelope envelope;
    envelope.eventId = feedback.eventId;
    envelope.dsn = dsn;
    envelope.sdk = sdk;
    envelope.items.append(SentryEnvelopeItem{QStringLiteral("user_report"), sentryJsonBytes(feedback.toJson())});
    return envelope;
}

json SentryEnvelope::headerJson() const
{
    json header = json::object();
    if (!eventId.isEmpty()) header["event_id"] = eventId.toStdString();
    if (!dsn.isEmpty()) header["dsn"] = dsn.toStdString();
    if (!sdk.is_null()) header["sdk"] = sdk;
    if (sentAt) header["sent_at"] = sentryTimestamp(*sentAt).toStdString();
    return header;
}

QByteArray SentryEnvelope::serialize() const
{
    QByteArray out = sentryJsonBytes(headerJson());
    out.append('\n');
    for (const SentryEnvelopeItem &item : items) {
        json itemHeader = json::object();
        itemHeader["type"] = item.type.toStdString();
        // Counts bytes, not characters, because the payload is already UTF-8 here; the newline
        // added after it is not included.
        itemHeader["length"] = item.payload.size();
        if (!item.contentType.isEmpty()) itemHeader["content_type"] = item.contentType.toStdString();
        out.append(sentryJsonBytes(itemHeader));
        out.append('\n');
        out.append(item.payload);
        out.append('\n');
    }
    return out;
}
