#pragma once

#include "core/models/passkey_credential.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// What the host reports about the system autofill provider. An immutable value.
struct NativePasskeyStatus
{
    bool supported = false;
    bool osVersionOk = false;
    std::optional<bool> enabled;
    std::optional<bool> autofillEnabled;
    bool autofillSupported = false;
    bool romDesync = false;
    qint64 passkeyCount = 0;
    qint64 passwordCount = 0;
    std::optional<QString> minOsLabel;

    // Reads the host's status map; never fails.
    static NativePasskeyStatus fromMap(const QVariantMap &map);
    // The status used when the host gives none, by the running platform.
    static NativePasskeyStatus unsupportedFallback(qint64 passkeyCount, qint64 passwordCount);
};

// One event that the system autofill extension queued at the host.
struct NativePasskeyPendingEvent
{
    QString eventId;
    QString type; // "created", "used", "password_saved", "app_binding_added"
    std::optional<PasskeyCredential> credential;
    std::optional<QString> credentialId;
    std::optional<QString> rpName;
    std::optional<QString> websiteUrl;
    std::optional<qint64> recordId;
    std::optional<QString> title;
    std::optional<QString> username;
    std::optional<QString> password; // exactly as the host sent it
    std::optional<QString> androidPackage;
    QString timestamp;

    static bool isKnownType(const QString &type);
    // None when the id is blank or the type is not one of the four. `now`
    // gives the timestamp when the map has none.
    static std::optional<NativePasskeyPendingEvent> fromMap(const QVariantMap &map, const QDateTime &now);

    // The field the event's type cannot do without is present.
    bool hasRequiredField() const;
};

// The current time in UTC as ISO 8601 with milliseconds (microseconds when
// not 0) and "Z".
QString nativeEventTimestamp(const QDateTime &time);
