/*
 * Turns the loosely typed maps that come from the host into status and event values. The helpers
 * in the anonymous namespace settle what counts as a bool, a number or an absent value, and both
 * fromMap() readers apply them key by key. A status is produced from whatever the map holds, while
 * an event is refused for a blank id or an unknown type. An accepted event may still lack the data
 * its type needs, so hasRequiredField() is a separate question for the caller to ask afterwards.
 */
#include "core/services/passkey/native_passkey_types.h"

#include "core/utils/platform_utils.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using Json = nlohmann::ordered_json;

// The channel's plain values as JSON, for the model readers that take JSON.
Json toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QVariantList: {
        Json list = Json::array();
        for (const QVariant &element : value.toList())
            list.push_back(toJson(element));
        return list;
    }
    case QMetaType::QVariantMap: {
        Json object = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object[it.key().toStdString()] = toJson(it.value());
        return object;
    }
    // Other types go through QVariant's own string conversion; one that has none becomes an empty
    // string.
    default:
        return value.toString().toStdString();
    }
}

// QVariant would also convert 1 or "true" to a bool; here both give none, so the caller can tell a
// real false from a value of the wrong type.
std::optional<bool> exactBool(const QVariant &value)
{
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. NaN and infinity are turned away
// before the cast, because converting them to an integer is undefined. Negative counts pass
// through.
qint64 truncatedCount(const QVariant &value)
{
    if (!isNumber(value)) return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number)) return 0;
    return qint64(std::trunc(number));
}

// QVariantMap::value() gives an invalid variant for a missing key, so a missing key and an
// explicit null look the same here. An empty string that is not null counts as present.
bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QString textOf(const QVariant &value)
{
    return isAbsent(value) ? QString() : value.toString();
}

std::optional<QString> trimmedOrNull(const QVariant &value)
{
    const QString text = textOf(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace

NativePasskeyStatus NativePasskeyStatus::fromMap(const QVariantMap &map)
{
    NativePasskeyStatus status;
    status.supported = exactBool(map.value(QStringLiteral("supported"))).value_or(false);
    status.osVersionOk = exactBool(map.value(QStringLiteral("osVersionOk"))).value_or(false);
    // Left unset unless the host sent a real bool, which keeps "not known" apart from "off".
    status.enabled = exactBool(map.value(QStringLiteral("enabled")));
    status.autofillEnabled = exactBool(map.value(QStringLiteral("autofillEnabled")));
    // A missing key takes over `supported`, which therefore has to be read first. A key that is
    // there but holds no bool gives false instead.
    status.autofillSupported = map.contains(QStringLiteral("autofillSupported"))
                                   ? exactBool(map.value(QStringLiteral("autofillSupported"))).value_or(false)
                                   : status.supported;
    status.romDesync = exactBool(map.value(QStringLiteral("romDesync"))).value_or(false);
    status.passkeyCount = truncatedCount(map.value(QStringLiteral("passkeyCount")));
    status.passwordCount = truncatedCount(map.value(QStringLiteral("passwordCount")));
    const QVariant label = map.value(QStringLiteral("minOsLabel"));
    if (!isAbsent(label)) status.minOsLabel = label.toString();
    return status;
}

// Despite the name, Android, iOS and macOS come out as supported, with autofill support set on
// Android alone. `enabled` and `autofillEnabled` stay unset everywhere, and other platforms keep
// the false defaults and no label.
NativePasskeyStatus NativePasskeyStatus::unsupportedFallback(qint64 passkeyCount, qint64 passwordCount)
{
    NativePasskeyStatus status;
    status.passkeyCount = passkeyCount;
    status.passwordCount = passwordCount;
    if (PlatformUtils::isAndroid()) {
        status.supported = status.osVersionOk = status.autofillSupported = true;
        status.minOsLabel = QStringLiteral("Android 14");
    } else if (PlatformUtils::isIOS()) {
        status.supported = status.osVersionOk = true;
        status.minOsLabel = QStringLiteral("iOS 17");
    } else if (PlatformUtils::isMacOS()) {
        status.supported = status.osVersionOk = true;
        status.minOsLabel = QStringLiteral("macOS 14");
    }
    return status;
}

bool NativePasskeyPendingEvent::isKnownType(const QString &type)
{
    return type == QLatin1String("created") || type == QLatin1String("used") ||
           type == QLatin1String("password_saved") || type == QLatin1String("app_binding_added");
}

std::optional<NativePasskeyPendingEvent> NativePasskeyPendingEvent::fromMap(const QVariantMap &map,
                                                                            const QDateTime &now)
{
    NativePasskeyPendingEvent event;
    event.eventId = textOf(map.value(QStringLiteral("eventId"))).trimmed();
    event.type = textOf(map.value(QStringLiteral("type"))).trimmed();
    // The comparison is case-sensitive but comes after trimming: " used " is accepted, "Used" is
    // not.
    if (event.eventId.isEmpty() || !isKnownType(event.type)) return std::nullopt;

    const QVariant credential = map.value(QStringLiteral("credential"));
    if (credential.typeId() == QMetaType::QVariantMap) {
        PasskeyCredential passkey = PasskeyCredential::fromJson(toJson(credential));
        // A credential without an id is dropped, so a "created" event that carried it then fails
        // hasRequiredField().
        if (!passkey.credentialId().isEmpty()) event.credential = std::move(passkey);
    }
    const QVariant credentialId = map.value(QStringLiteral("credentialId"));
    // The id inside the credential is used only when the map gives none of its own. An explicit id
    // wins, and a blank one leaves the field unset even if the credential has an id.
    if (isAbsent(credentialId)) {
        if (event.credential) event.credentialId = event.credential->credentialId();
    } else {
        event.credentialId = trimmedOrNull(credentialId);
    }
    event.rpName = trimmedOrNull(map.value(QStringLiteral("rpName")));
    event.websiteUrl = trimmedOrNull(map.value(QStringLiteral("websiteUrl")));
    const QVariant recordId = map.value(QStringLiteral("recordId"));
    // The host may send the id as a number or as text: 12.7 gives 12 and " 42 " gives 42, but the
    // text "12.7" does not parse as an integer and leaves the field unset.
    if (isNumber(recordId)) {
        event.recordId = qint64(std::trunc(recordId.toDouble()));
    } else if (!isAbsent(recordId)) {
        bool ok = false;
        const qint64 parsed = recordId.toString().trimmed().toLongLong(&ok);
        if (ok) event.recordId = parsed;
    }
    event.title = trimmedOrNull(map.value(QStringLiteral("title")));
    event.username = trimmedOrNull(map.value(QStringLiteral("username")));
    // Not trimmed, since spaces can be part of a password; one made only of spaces is kept.
    const QString password = textOf(map.value(QStringLiteral("password")));
    if (!password.isEmpty()) event.password = password;
    event.androidPackage = trimmedOrNull(map.value(QStringLiteral("androidPackage")));
    const QVariant timestamp = map.value(QStringLiteral("timestamp"));
    // Text from the map is trimmed but not parsed, so a blank timestamp stays empty rather than
    // becoming `now`.
    event.timestamp = isAbsent(timestamp) ? nativeEventTimestamp(now) : timestamp.toString().trimmed();
    if (event.credentialId && event.credentialId->isEmpty()) event.credentialId.reset();
    return event;
}

bool NativePasskeyPendingEvent::hasRequiredField() const
{
    if (type == QLatin1String("created")) return credential.has_value();
    if (type == QLatin1String("used")) return credentialId.has_value();
    if (type == QLatin1String("password_saved")) return password.has_value();
    // Presence is what counts, so a record id of 0 passes.
    if (type == QLatin1String("app_binding_added")) return recordId.has_value() && androidPackage.has_value();
    return false;
}

// Converts to UTC before adding the "Z": 10:15:30.007 at UTC+2 ends in T08:15:30.007Z.
QString nativeEventTimestamp(const QDateTime &time)
{
    // QDateTime keeps milliseconds only, so the microsecond form never arises.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}
