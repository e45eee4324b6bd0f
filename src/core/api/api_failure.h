#pragma once

#include "core/api/api_exception.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// How a request through ApiClient failed, as far as the retry and the user
// message care.
enum class ApiFailureKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse, // a reply whose status is outside 200 to 299
    Cancelled,
    ConnectionError,
    Other,
};

// One failed exchange: its kind, the reply's status and body when a reply
// came, and the engine's own description.
struct ApiFailure
{
    ApiFailureKind kind = ApiFailureKind::Other;
    std::optional<int> statusCode;
    QByteArray body;
    QString engineMessage;

    // Time-outs, connection errors and the statuses 502, 503 and 504.
    bool isRetryable() const;
};

// The ApiException for a failure: the server's non-blank "error" text when the
// body is a JSON object carrying one, else the transport message of the kind
// in the language of AppLocaleState. The reply's status is kept either way.
ApiException apiExceptionFor(const ApiFailure &failure);

// The bilingual transport message alone (no server text considered).
QString transportFailureMessage(ApiFailureKind kind, std::optional<int> statusCode, const QString &engineMessage);
