/*
 * Converts passkey, password and pending event records between method channel maps, typed structs
 * and the JSON of the snapshot file. Channel maps are read leniently: kinds are checked, but a
 * wrong one usually falls back to another key or a default, and text is cleaned up on the way in.
 * JSON is read strictly: a present value of the wrong kind throws SnapshotFormatError, and text is
 * taken exactly as stored. Clean-up therefore happens once, at the channel, and the file carries
 * its result.
 */
#include "passkey_host_records.h"

#include "host_domain_rules.h"

#include "core/utils/iso_date_time.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <QDateTime>
#include <QRegularExpression>

#include <climits>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;
using JsonRead::toQString;
using JsonRead::toUtf8;

namespace {

// Tests the stored type, not whether a conversion would work, so the number 5 is not taken as the
// text "5".
bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

// A bool counts as a number and reads as 0 or 1; integerOrDecimalText excludes it again.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The integer value of a number, truncated toward zero; none when out of range.
std::optional<qint64> integerOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // The bounds are plus and minus 2^63. The lower one fits a qint64 and the upper one does
        // not, hence ">=" against "<". The test has to precede the cast, which is undefined for
        // values out of range. Inside the range 3.9 gives 3 and -3.9 gives -3.
        if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    // An unsigned value above the signed maximum would otherwise come out negative.
    if (v.typeId() == QMetaType::ULongLong && v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return v.toLongLong();
}

// camelCase first; absent or another kind falls back to snake_case.
std::optional<QString> recordTextOf(const QVariantMap &map, const QString &camel, const QString &snake = {})
{
    const QVariant a = map.value(camel);
    // An empty camelCase text still counts as present and keeps the snake_case key from being
    // asked.
    if (isText(a)) return a.toString();
    if (!snake.isEmpty()) {
        const QVariant b = map.value(snake);
        if (isText(b)) return b.toString();
    }
    return std::nullopt;
}

// A key whose value is no number or is out of range is passed over, and the next spelling gets its
// turn.
std::optional<qint64> numberOf(const QVariantMap &map, const QString &camel, const QString &snake)
{
    for (const QString &key : {camel, snake}) {
        const QVariant v = map.value(key);
        if (isNumber(v))
            if (const auto n = integerOf(v)) return n;
    }
    return std::nullopt;
}

// A number, or a decimal text of an optional sign and digits only.
std::optional<qint64> integerOrDecimalText(const QVariant &v)
{
    if (isNumber(v) && v.typeId() != QMetaType::Bool) return integerOf(v);
    if (isText(v)) {
        // "+30" and "-5" pass, "30.0" and an empty text do not. Digits too long for a qint64 match
        // here but fail in the conversion below and give nothing.
        static const QRegularExpression decimal(u"^[+-]?[0-9]+$"_s);
        const QString text = v.toString();
        if (!decimal.match(text).hasMatch()) return std::nullopt;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (ok) return value;
    }
    return std::nullopt;
}

// A value that is not a list gives an empty list. Elements that are not text or are blank are
// dropped one by one; order and duplicates stay.
QStringList textElements(const QVariant &v, bool lower)
{
    QStringList out;
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList) return out;
    for (const QVariant &element : v.toList()) {
        if (!isText(element)) continue;
        QString text = TextUtils::trimmed(element.toString());
        if (lower) text = text.toLower();
        if (!text.isEmpty()) out.append(text);
    }
    return out;
}

QString nowIso()
{
    return IsoDateTime::format(QDateTime::currentDateTimeUtc());
}

// --- strict JSON reads of the snapshot file --------------------------------

[[noreturn]] void bad(const char *key)
{
    // Names the key alone; the value, which may be a password, stays out of the message.
    throw SnapshotFormatError(std::string("snapshot record: bad key ") + key);
}

// Absent, null and non-text values all throw; an empty text is accepted.
QString requiredText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) bad(key);
    return toQString(it->get<std::string>());
}

// Absent and null mean the same, but a value of another kind throws instead of passing as absent.
std::optional<QString> optionalText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) bad(key);
    return toQString(it->get<std::string>());
}

// A JSON number written with a fraction, even 3.0, is not an integer here and throws.
qint64 requiredInteger(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer()) bad(key);
    return it->get<qint64>();
}

std::optional<qint64> optionalInteger(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) bad(key);
    return it->get<qint64>();
}

// Accepts true and false alone; 0 and 1, which the channel side takes for a flag, throw.
std::optional<bool> optionalBool(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) bad(key);
    return it->get<bool>();
}

// One element that is not text fails the whole list, where textElements would drop it.
QStringList optionalTextList(const Json &json, const char *key)
{
    QStringList out;
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return out;
    if (!it->is_array()) bad(key);
    for (const Json &element : *it) {
        if (!element.is_string()) bad(key);
        out.append(toQString(element.get<std::string>()));
    }
    return out;
}

Json textList(const QStringList &list)
{
    // Starts as an array, so that an empty list is written as [] and not as null.
    Json out = Json::array();
    for (const QString &text : list)
        out.push_back(toUtf8(text));
    return out;
}

} // namespace

// --- PasskeyStoredRecord ------------------------------------------------------

PasskeyStoredRecord PasskeyStoredRecord::fromChannelMap(const QVariantMap &map)
{
    // A passkey is useless without these fields, so an absent or blank one throws and no
    // half-filled record leaves this function.
    const auto required = [&](const QString &camel, const QString &snake) {
        const auto text = recordTextOf(map, camel, snake);
        const QString trimmed = text ? TextUtils::trimmed(*text) : QString();
        if (trimmed.isEmpty()) throw PasskeyCryptoError(PasskeyCryptoError::Kind::InvalidCredentialPayload);
        return trimmed;
    };
    const auto optional = [&](const QString &camel, const QString &snake) {
        const auto text = recordTextOf(map, camel, snake);
        return text ? std::optional<QString>(TextUtils::trimmed(*text)) : std::nullopt;
    };
    PasskeyStoredRecord r;
    r.credentialId = required(u"credentialId"_s, u"credential_id"_s);
    r.rpId = required(u"rpId"_s, u"rp_id"_s);
    r.privateKey = required(u"privateKey"_s, u"private_key"_s);
    r.rpName = optional(u"rpName"_s, u"rp_name"_s).value_or(QString());
    // Runs after the trim, so a blank name also falls back to the rpId. The display name below
    // falls back to userName in the same way and has to be read after it.
    if (r.rpName.isEmpty()) r.rpName = r.rpId;
    r.userName = optional(u"userName"_s, u"user_name"_s).value_or(QString());
    r.userDisplayName = optional(u"userDisplayName"_s, u"user_display_name"_s).value_or(QString());
    if (r.userDisplayName.isEmpty()) r.userDisplayName = r.userName;
    r.userHandle = optional(u"userHandle"_s, u"user_handle"_s).value_or(QString());
    r.keyAlgorithm = numberOf(map, u"keyAlgorithm"_s, u"key_algorithm"_s).value_or(-7);
    r.signCount = numberOf(map, u"signCount"_s, u"sign_count"_s).value_or(0);
    // A bool is taken directly and a number by its integer part: 0 and 0.5 give false, 2 gives
    // true, and one out of range counts as true. With another kind or no value the field keeps its
    // initial value.
    const QVariant discoverable = map.value(u"discoverable"_s);
    if (discoverable.typeId() == QMetaType::Bool)
        r.discoverable = discoverable.toBool();
    else if (isNumber(discoverable))
        r.discoverable = integerOf(discoverable).value_or(1) != 0;
    const auto created = optional(u"createdAt"_s, u"created_at"_s);
    // A record that brings no creation time is stamped with the current UTC time.
    r.createdAt = created ? *created : nowIso();
    r.lastUsedAt = TextUtils::blankToNull(optional(u"lastUsedAt"_s, u"last_used_at"_s));
    return r;
}

// Writes the camelCase spelling, which fromChannelMap tries first, so a record survives the round
// trip.
QVariantMap PasskeyStoredRecord::toChannelMap() const
{
    QVariantMap map;
    map[u"credentialId"_s] = credentialId;
    map[u"rpId"_s] = rpId;
    map[u"rpName"_s] = rpName;
    map[u"userHandle"_s] = userHandle;
    map[u"userName"_s] = userName;
    map[u"userDisplayName"_s] = userDisplayName;
    map[u"keyAlgorithm"_s] = keyAlgorithm;
    map[u"privateKey"_s] = privateKey;
    map[u"signCount"_s] = signCount;
    map[u"discoverable"_s] = discoverable;
    map[u"createdAt"_s] = createdAt;
    // The key is sent with a null value when the passkey has not been used, while toJson leaves it
    // out.
    map[u"lastUsedAt"_s] = lastUsedAt ? QVariant(*lastUsedAt) : QVariant();
    return map;
}

Json PasskeyStoredRecord::toJson() const
{
    // The ordered JSON type keeps insertion order, so the order of these lines is the order of the
    // keys in the file.
    Json j = Json::object();
    j["credentialId"] = toUtf8(credentialId);
    j["rpId"] = toUtf8(rpId);
    j["rpName"] = toUtf8(rpName);
    j["userHandle"] = toUtf8(userHandle);
    j["userName"] = toUtf8(userName);
    j["userDisplayName"] = toUtf8(userDisplayName);
    j["keyAlgorithm"] = keyAlgorithm;
    j["privateKey"] = toUtf8(privateKey);
    j["signCount"] = signCount;
    j["discoverable"] = discoverable;
    j["createdAt"] = toUtf8(createdAt);
    if (lastUsedAt) j["lastUsedAt"] = toUtf8(*lastUsedAt);
    return j;
}

// The counterpart of toJson: each key it writes unconditionally is required here, and lastUsedAt
// alone may be absent or null. The first bad key throws, so the caller gets a complete record or
// none.
PasskeyStoredRecord PasskeyStoredRecord::fromJson(const Json &json)
{
    if (!json.is_object()) bad("passkey");
    PasskeyStoredRecord r;
    r.credentialId = requiredText(json, "credentialId");
    r.rpId = requiredText(json, "rpId");
    r.rpName = requiredText(json, "rpName");
    r.userHandle = requiredText(json, "userHandle");
    r.userName = requiredText(json, "userName");
    r.userDisplayName = requiredText(json, "userDisplayName");
    r.keyAlgorithm = requiredInteger(json, "keyAlgorithm");
    r.privateKey = requiredText(json, "privateKey");
    r.signCount = requiredInteger(json, "signCount");
    const auto discoverable = json.find("discoverable");
    if (discoverable == json.end() || !discoverable->is_boolean()) bad("discoverable");
    r.discoverable = discoverable->get<bool>();
    r.createdAt = requiredText(json, "createdAt");
    r.lastUsedAt = optionalText(json, "lastUsedAt");
    return r;
}

// --- PasswordStoredRecord -------------------------------------------------------

std::optional<PasswordStoredRecord> PasswordStoredRecord::fromChannelMap(const QVariantMap &map)
{
    PasswordStoredRecord r;
    // Zero stands for "no id" and also replaces a value that is no integer; the id may arrive as a
    // number or as decimal text.
    r.recordId = integerOrDecimalText(map.value(u"recordId"_s)).value_or(0);
    r.title = TextUtils::trimmed(recordTextOf(map, u"title"_s).value_or(QString()));
    r.username = TextUtils::trimmed(recordTextOf(map, u"username"_s).value_or(QString()));
    // The one text kept untrimmed, since spaces at its ends may belong to the password.
    r.password = recordTextOf(map, u"password"_s).value_or(QString());
    r.urls = textElements(map.value(u"urls"_s), false);
    // Package names are lower-cased on entry, unlike the addresses above, which keep their case.
    r.androidPackages = textElements(map.value(u"androidPackages"_s), true);
    r.issuer = TextUtils::trimmed(recordTextOf(map, u"issuer"_s).value_or(QString()));
    // Inner spaces go as well, so a secret typed in groups, "ABCD EFGH", is stored as "ABCDEFGH".
    r.totpSecret = TextUtils::removeAllWhitespace(recordTextOf(map, u"totpSecret"_s).value_or(QString()));
    const auto digits = integerOrDecimalText(map.value(u"totpDigits"_s));
    // Comparing the optional itself covers the absent case: nothing, 7 or 10 all give 6.
    r.totpDigits = digits == 8 ? 8 : 6;
    const auto period = integerOrDecimalText(map.value(u"totpPeriod"_s));
    // The range is checked before the value is narrowed to int; 0, negative, oversized and absent
    // periods become 30.
    r.totpPeriod = period && *period >= 1 && *period <= std::numeric_limits<int>::max() ? int(*period) : 30;
    const QString algorithm = TextUtils::trimmed(recordTextOf(map, u"totpAlgorithm"_s).value_or(QString())).toUpper();
    r.totpAlgorithm = algorithm.isEmpty() ? u"SHA1"_s : algorithm;
    const QVariant favorite = map.value(u"isFavorite"_s);
    if (favorite.typeId() == QMetaType::Bool)
        r.isFavorite = favorite.toBool();
    else if (isNumber(favorite))
        r.isFavorite = favorite.toDouble() != 0.0;
    // An entry with neither a password nor a one-time code secret has nothing to fill in. It is
    // reported as no record rather than as an error, and the caller has to expect that.
    if (r.password.isEmpty() && r.totpSecret.isEmpty()) return std::nullopt;
    return r;
}

// Takes the first non-empty choice: title, issuer, the host of the first address that parses, then
// the user name. The fixed text at the end means the result is never empty.
QString PasswordStoredRecord::displayTitle() const
{
    if (!title.isEmpty()) return title;
    if (!issuer.isEmpty()) return issuer;
    for (const QString &url : urls) {
        const QString host = HostDomainRules::normalizedHost(url);
        if (!host.isEmpty()) return host;
    }
    if (!username.isEmpty()) return username;
    return u"Orvane"_s;
}

// Writes each key even when its value is empty, although fromJson could do without them.
Json PasswordStoredRecord::toJson() const
{
    Json j = Json::object();
    j["recordId"] = recordId;
    j["title"] = toUtf8(title);
    j["username"] = toUtf8(username);
    j["password"] = toUtf8(password);
    j["urls"] = textList(urls);
    j["androidPackages"] = textList(androidPackages);
    j["issuer"] = toUtf8(issuer);
    j["totpSecret"] = toUtf8(totpSecret);
    j["totpDigits"] = totpDigits;
    j["totpPeriod"] = totpPeriod;
    j["totpAlgorithm"] = toUtf8(totpAlgorithm);
    j["isFavorite"] = isFavorite;
    return j;
}

// Absent or null keys get defaults here, unlike in a passkey record; a key of the wrong kind still
// throws. It does not repeat the channel's test for an empty entry.
PasswordStoredRecord PasswordStoredRecord::fromJson(const Json &json)
{
    if (!json.is_object()) bad("password");
    PasswordStoredRecord r;
    r.recordId = optionalInteger(json, "recordId").value_or(0);
    r.title = optionalText(json, "title").value_or(QString());
    r.username = optionalText(json, "username").value_or(QString());
    r.password = optionalText(json, "password").value_or(QString());
    r.urls = optionalTextList(json, "urls");
    r.androidPackages = optionalTextList(json, "androidPackages");
    r.issuer = optionalText(json, "issuer").value_or(QString());
    r.totpSecret = optionalText(json, "totpSecret").value_or(QString());
    const auto digits = optionalInteger(json, "totpDigits");
    const auto period = optionalInteger(json, "totpPeriod");
    // The file holds 64-bit integers. A value that does not fit an int is refused before the casts
    // below could change it.
    if ((digits && (*digits < INT_MIN || *digits > INT_MAX)) || (period && (*period < INT_MIN || *period > INT_MAX)))
        bad("totp");
    r.totpDigits = digits ? int(*digits) : 6;
    r.totpPeriod = period ? int(*period) : 30;
    r.totpAlgorithm = optionalText(json, "totpAlgorithm").value_or(u"SHA1"_s);
    r.isFavorite = optionalBool(json, "isFavorite").value_or(false);
    return r;
}

// --- PendingPasskeyEventRecord ----------------------------------------------------

QVariantMap PendingPasskeyEventRecord::toChannelMap() const
{
    QVariantMap map;
    map[u"eventId"_s] = eventId;
    map[u"type"_s] = type;
    map[u"timestamp"_s] = timestamp;
    // The passkey travels as a nested map of its own, in the form its own toChannelMap gives.
    if (credential) map[u"credential"_s] = credential->toChannelMap();
    if (credentialId) map[u"credentialId"_s] = *credentialId;
    if (rpName) map[u"rpName"_s] = *rpName;
    if (websiteUrl) map[u"websiteUrl"_s] = *websiteUrl;
    // Ids of zero or less mean "no record" and are left out for the receiver; toJson writes the id
    // whenever one is set.
    if (recordId && *recordId > 0) map[u"recordId"_s] = *recordId;
    if (title) map[u"title"_s] = *title;
    if (username) map[u"username"_s] = *username;
    if (password) map[u"password"_s] = *password;
    if (androidPackage) map[u"androidPackage"_s] = *androidPackage;
    return map;
}

Json PendingPasskeyEventRecord::toJson() const
{
    Json j = Json::object();
    j["eventId"] = toUtf8(eventId);
    j["type"] = toUtf8(type);
    if (credential) j["credential"] = credential->toJson();
    // An unset field leaves no key behind, while a set but empty text is written, so the two stay
    // distinct after a reload.
    const auto put = [&](const char *key, const std::optional<QString> &value) {
        if (value) j[key] = toUtf8(*value);
    };
    put("credentialId", credentialId);
    put("rpName", rpName);
    put("websiteUrl", websiteUrl);
    if (recordId) j["recordId"] = *recordId;
    put("title", title);
    put("username", username);
    put("password", password);
    put("androidPackage", androidPackage);
    j["timestamp"] = toUtf8(timestamp);
    return j;
}

// Id, type and timestamp are required; the other fields depend on the kind of event and may be
// absent. Whether they fit the type is not checked here.
PendingPasskeyEventRecord PendingPasskeyEventRecord::fromJson(const Json &json)
{
    if (!json.is_object()) bad("event");
    PendingPasskeyEventRecord e;
    e.eventId = requiredText(json, "eventId");
    e.type = requiredText(json, "type");
    e.timestamp = requiredText(json, "timestamp");
    const auto credential = json.find("credential");
    // A malformed nested passkey throws through this call and fails the whole event, instead of
    // yielding one without its credential.
    if (credential != json.end() && !credential->is_null()) e.credential = PasskeyStoredRecord::fromJson(*credential);
    e.credentialId = optionalText(json, "credentialId");
    e.rpName = optionalText(json, "rpName");
    e.websiteUrl = optionalText(json, "websiteUrl");
    e.recordId = optionalInteger(json, "recordId");
    e.title = optionalText(json, "title");
    e.username = optionalText(json, "username");
    e.password = optionalText(json, "password");
    e.androidPackage = optionalText(json, "androidPackage");
    return e;
}
