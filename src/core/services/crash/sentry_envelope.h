#pragma once

#include "core/services/crash/sentry_event.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The parts of a crash-report DSN ("https://<public key>@<host>/<project id>").
struct SentryDsn
{
    QString raw;
    QString publicKey;
    QString host;
    QString projectId;

    // None when the text is blank, not http(s), or lacks the key, host or a
    // numeric project id. Never throws.
    static std::optional<SentryDsn> parse(const QString &text);
};

struct SentryEnvelopeItem
{
    // "event", "user_report", ...
    QString type;
    QByteArray payload;
    QString contentType = QStringLiteral("application/json");
};

// What the tunnel carries: one JSON header line (event_id, dsn, sdk, sent_at),
// then for each item a JSON item header line (type, length in bytes,
// content_type) and the payload line.
struct SentryEnvelope
{
    QString eventId;
    QString dsn;
    nlohmann::ordered_json sdk;
    // Set by the transport just before the envelope leaves.
    std::optional<QDateTime> sentAt;
    QList<SentryEnvelopeItem> items;

    static SentryEnvelope forEvent(const SentryEvent &event, const QString &dsn, const nlohmann::ordered_json &sdk);
    static SentryEnvelope forUserFeedback(const SentryUserFeedback &feedback, const QString &dsn,
                                          const nlohmann::ordered_json &sdk);

    nlohmann::ordered_json headerJson() const;
    QByteArray serialize() const;
};

// Compact JSON text; invalid UTF-8 is replaced, never thrown.
QByteArray sentryJsonBytes(const nlohmann::ordered_json &value);
