#include "core/models/totp_record.h"

#include "core/utils/folder_name_rules.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

using Json = nlohmann::ordered_json;
using JsonRead::textOrNull;
using JsonRead::toUtf8;
using TextUtils::blankToNull;
using TextUtils::trimmed;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isUnreservedByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isSubDelimiterByte(unsigned char c)
{
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

void appendEscaped(QString &out, unsigned char c)
{
    out += u'%';
    out += QLatin1Char(kHexDigits[c >> 4]);
    out += QLatin1Char(kHexDigits[c & 0x0F]);
}

// RFC 3986 path segment: unreserved, sub-delimiters, ":" and "@" stay.
QString encodePathSegment(const QString &text)
{
    QString out;
    for (const char byte : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if (isUnreservedByte(c) || isSubDelimiterByte(c) || c == ':' || c == '@') {
            out += QLatin1Char(byte);
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

// Form encoding of a query value: unreserved stay, a space is "+".
QString encodeFormValue(const QString &text)
{
    QString out;
    for (const char byte : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if (isUnreservedByte(c)) {
            out += QLatin1Char(byte);
        } else if (c == ' ') {
            out += u'+';
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

// An issuer that is really an account: an e-mail address or a phone number
// (optional "+", at least seven ASCII digits, nothing else).
bool looksLikeAccount(const QString &issuer)
{
    if (issuer.contains(u'@')) return true;
    QStringView digits(issuer);
    if (digits.startsWith(u'+')) digits = digits.sliced(1);
    if (digits.size() < 7) return false;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

std::optional<PreciseDateTime> readTime(const Json &map, const char *key)
{
    const std::optional<QString> text = JsonRead::text(map, {key});
    if (!text) return std::nullopt;
    return IsoDateTime::parse(trimmed(*text));
}

Json timeOrNull(const std::optional<PreciseDateTime> &time)
{
    if (!time || !time->isValid()) return nullptr;
    return toUtf8(IsoDateTime::format(*time));
}

// Trimmed, with spaces (U+0020 only) removed; none when nothing is left.
std::optional<QString> secretForMap(const std::optional<QString> &secret)
{
    if (!secret) return std::nullopt;
    QString compact = trimmed(*secret);
    compact.remove(u' ');
    if (compact.isEmpty()) return std::nullopt;
    return compact;
}

QString clientVersionForMap(const std::optional<QString> &clientVersion)
{
    return blankToNull(clientVersion).value_or(TotpRecord::defaultClientVersion());
}

Json customFieldsJson(const QList<VaultCustomField> &fields)
{
    Json list = Json::array();
    for (const VaultCustomField &field : fields)
        list.push_back(field.toJson());
    return list;
}

Json passkeysJson(const QList<PasskeyCredential> &passkeys)
{
    Json list = Json::array();
    for (const PasskeyCredential &passkey : passkeys)
        list.push_back(passkey.toJson());
    return list;
}

} // namespace

QString TotpRecord::defaultClientVersion()
{
    return QStringLiteral("3.3.0");
}

TotpRecord::TotpRecord() = default;

TotpRecord TotpRecord::fromJson(const Json &map)
{
    JsonRead::requireObject(map, QStringLiteral("record"));
    TotpRecord record;

    record.m_secret = blankToNull(JsonRead::text(map, {"secret"}));
    record.m_encryptedPayload = blankToNull(JsonRead::text(map, {"encrypted_payload", "encryptedPayload"}));

    if (const Json *fields = JsonRead::firstPresent(map, {"custom_fields", "customFields"});
        fields && fields->is_array()) {
        for (const Json &element : *fields) {
            if (element.is_object()) record.m_customFields.append(VaultCustomField::fromJson(element));
        }
    }

    if (const Json *id = JsonRead::firstPresent(map, {"id"})) {
        if (id->is_number()) {
            record.m_id = JsonRead::integerPart(*id).value_or(0);
        } else if (id->is_string()) {
            bool ok = false;
            const qint64 parsed = trimmed(JsonRead::toQString(id->get_ref<const std::string &>())).toLongLong(&ok, 10);
            record.m_id = ok ? parsed : 0;
        }
    }

    record.m_name = trimmed(JsonRead::text(map, {"name"})).value_or(QString());
    record.m_issuer = trimmed(JsonRead::text(map, {"issuer"}));

    if (const Json *digits = JsonRead::number(map, {"digits"})) {
        record.m_digits = JsonRead::integerPart(*digits) == 8 ? 8 : kDefaultDigits;
    }
    if (const Json *period = JsonRead::number(map, {"period"})) {
        record.m_period =
            static_cast<int>(JsonRead::clampedIntegerPart(*period, kMinPeriod, kMaxPeriod).value_or(kDefaultPeriod));
    }

    record.m_algorithm = parseTotpAlgorithm(trimmed(JsonRead::text(map, {"algorithm"})));
    record.m_iconKey = trimmed(JsonRead::text(map, {"iconKey", "icon_key"}));
    record.m_isArchived = JsonRead::isTrue(map, {"is_archived", "isArchived"});
    record.m_isFavorite = JsonRead::isTrue(map, {"is_favorite", "isFavorite"});
    record.m_password = trimmed(JsonRead::text(map, {"password"}));
    record.m_clientVersion = trimmed(JsonRead::text(map, {"client_version", "clientVersion"}));
    record.m_websiteUrl = trimmed(JsonRead::text(map, {"website_url", "websiteUrl"}));
    record.m_notes = trimmed(JsonRead::text(map, {"notes"}));
    record.m_folder = FolderUtils::sanitizeFolderName(JsonRead::text(map, {"folder"}));

    if (const auto passkeys = map.find("passkeys"); passkeys != map.end()) {
        record.m_passkeys = PasskeyCredential::parseList(*passkeys);
    }

    if (const Json *version = JsonRead::number(map, {"syncVersion", "sync_version"})) {
        record.m_syncVersion = JsonRead::integerPart(*version).value_or(0);
    }
    record.m_createdAt = readTime(map, "created_at");
    record.m_updatedAt = readTime(map, "updated_at");
    if (const Json *stamp = JsonRead::number(map, {"vaultUpdatedAt"})) {
        record.m_vaultUpdatedAt = JsonRead::integerPart(*stamp);
    }
    return record;
}

Json TotpRecord::toJson() const
{
    Json json = Json::object();
    json["id"] = m_id;
    json["name"] = toUtf8(trimmed(m_name));
    json["issuer"] = textOrNull(blankToNull(m_issuer));
    json["secret"] = textOrNull(secretForMap(m_secret));
    json["digits"] = m_digits;
    json["period"] = m_period;
    json["algorithm"] = toUtf8(totpAlgorithmWireName(m_algorithm));
    json["icon_key"] = textOrNull(blankToNull(m_iconKey));
    json["is_archived"] = m_isArchived;
    json["is_favorite"] = m_isFavorite;
    json["password"] = textOrNull(blankToNull(m_password));
    json["client_version"] = toUtf8(clientVersionForMap(m_clientVersion));
    json["website_url"] = textOrNull(blankToNull(m_websiteUrl));
    json["notes"] = textOrNull(blankToNull(m_notes));
    json["folder"] = textOrNull(blankToNull(m_folder));
    json["created_at"] = timeOrNull(m_createdAt);
    json["updated_at"] = timeOrNull(m_updatedAt);
    if (!m_customFields.isEmpty()) json["custom_fields"] = customFieldsJson(m_customFields);
    if (!m_passkeys.isEmpty()) json["passkeys"] = passkeysJson(m_passkeys);
    if (const auto payload = blankToNull(m_encryptedPayload)) json["encrypted_payload"] = toUtf8(*payload);
    if (m_syncVersion > 0) json["sync_version"] = m_syncVersion;
    return json;
}

Json TotpRecord::toCreatePayload() const
{
    const std::string clientVersion = toUtf8(clientVersionForMap(m_clientVersion));
    const Json website = textOrNull(blankToNull(m_websiteUrl));

    Json json = Json::object();
    json["name"] = toUtf8(trimmed(m_name));
    json["issuer"] = textOrNull(blankToNull(m_issuer));
    json["secret"] = textOrNull(secretForMap(m_secret));
    json["digits"] = m_digits;
    json["period"] = m_period;
    json["algorithm"] = toUtf8(totpAlgorithmWireName(m_algorithm));
    json["iconKey"] = textOrNull(blankToNull(m_iconKey));
    json["is_archived"] = m_isArchived;
    json["is_favorite"] = m_isFavorite;
    json["password"] = textOrNull(blankToNull(m_password));
    json["client_version"] = clientVersion;
    json["clientVersion"] = clientVersion;
    json["website_url"] = website;
    json["websiteUrl"] = website;
    json["notes"] = textOrNull(blankToNull(m_notes));
    json["folder"] = textOrNull(blankToNull(m_folder));
    if (!m_customFields.isEmpty()) json["custom_fields"] = customFieldsJson(m_customFields);
    if (!m_passkeys.isEmpty()) json["passkeys"] = passkeysJson(m_passkeys);
    if (const auto payload = blankToNull(m_encryptedPayload)) {
        json["encrypted_payload"] = toUtf8(*payload);
        json["encryptedPayload"] = toUtf8(*payload);
    }
    return json;
}

TotpRecord TotpRecord::copyWith(const TotpRecordChanges &c) const
{
    // A clear flag beats a value given for the same field.
    const auto pick = [](bool clear, const std::optional<QString> &given, const std::optional<QString> &current) {
        if (clear) return std::optional<QString>();
        return given ? given : current;
    };
    const auto pickTime = [](const std::optional<PreciseDateTime> &given,
                             const std::optional<PreciseDateTime> &current) {
        return given && given->isValid() ? given : current;
    };

    TotpRecord r = *this;
    r.m_id = c.id.value_or(m_id);
    r.m_name = c.name.value_or(m_name);
    r.m_issuer = pick(c.clearIssuer, c.issuer, m_issuer);
    r.m_secret = pick(c.clearSecret, c.secret, m_secret);
    r.m_digits = c.digits.value_or(m_digits);
    r.m_period = c.period.value_or(m_period);
    r.m_algorithm = c.algorithm.value_or(m_algorithm);
    r.m_iconKey = pick(c.clearIconKey, c.iconKey, m_iconKey);
    r.m_isArchived = c.isArchived.value_or(m_isArchived);
    r.m_isFavorite = c.isFavorite.value_or(m_isFavorite);
    r.m_password = pick(c.clearPassword, c.password, m_password);
    r.m_clientVersion = c.clientVersion ? c.clientVersion : m_clientVersion;
    r.m_websiteUrl = pick(c.clearWebsiteUrl, c.websiteUrl, m_websiteUrl);
    r.m_notes = pick(c.clearNotes, c.notes, m_notes);
    r.m_folder = pick(c.clearFolder, c.folder, m_folder);
    if (c.customFields) r.m_customFields = *c.customFields;
    if (c.passkeys) r.m_passkeys = *c.passkeys;
    if (c.unknownEnvelopeFields) {
        r.m_unknownEnvelopeFields = c.unknownEnvelopeFields->is_object() ? *c.unknownEnvelopeFields : Json::object();
    }
    r.m_encryptedPayload = pick(c.clearEncryptedPayload, c.encryptedPayload, m_encryptedPayload);
    r.m_syncVersion = c.syncVersion.value_or(m_syncVersion);
    r.m_createdAt = pickTime(c.createdAt, m_createdAt);
    r.m_updatedAt = pickTime(c.updatedAt, m_updatedAt);
    r.m_vaultUpdatedAt = c.vaultUpdatedAt ? c.vaultUpdatedAt : m_vaultUpdatedAt;
    return r;
}

bool TotpRecord::hasTotp() const
{
    return !TextUtils::isBlank(m_secret);
}
bool TotpRecord::hasPassword() const
{
    return !TextUtils::isBlank(m_password);
}
bool TotpRecord::hasWebsiteUrl() const
{
    return !TextUtils::isBlank(m_websiteUrl);
}
bool TotpRecord::hasFolder() const
{
    return !TextUtils::isBlank(m_folder);
}
bool TotpRecord::hasNotes() const
{
    return !TextUtils::isBlank(m_notes);
}

bool TotpRecord::isValid() const
{
    return !TextUtils::isBlank(m_name) || !TextUtils::isBlank(m_issuer) || hasTotp() || hasPassword() || hasNotes() ||
           hasWebsiteUrl() || hasCustomFields() || hasPasskeys();
}

QString TotpRecord::issuerOrName() const
{
    const QString issuer = trimmed(m_issuer.value_or(QString()));
    return issuer.isEmpty() ? m_name : issuer;
}

QString TotpRecord::displayTitle() const
{
    const QString issuer = trimmed(m_issuer.value_or(QString()));
    const QString name = trimmed(m_name);
    if (issuer.isEmpty()) return name;
    if (!looksLikeAccount(issuer)) return issuer;
    if (!name.isEmpty() && !name.contains(u'@')) return name;
    return issuer;
}

QString TotpRecord::displaySubtitle() const
{
    const QString issuer = trimmed(m_issuer.value_or(QString()));
    const QString name = trimmed(m_name);
    if (issuer.isEmpty()) return {};
    if (looksLikeAccount(issuer) && !name.isEmpty() && !name.contains(u'@')) return issuer;
    if (issuer.toLower() == name.toLower()) return {};
    return name;
}

QString TotpRecord::otpauthUrl() const
{
    if (!hasTotp()) return {};
    const QString secret = TextUtils::removeAllWhitespace(*m_secret);
    const QString issuer = trimmed(m_issuer.value_or(QString()));
    const QString name = trimmed(m_name);
    const QString label = issuer.isEmpty() ? name : issuer + u':' + name;

    QString url = QStringLiteral("otpauth://totp/") + encodePathSegment(label) + QStringLiteral("?secret=") +
                  encodeFormValue(secret);
    if (!issuer.isEmpty()) url += QStringLiteral("&issuer=") + encodeFormValue(issuer);
    url += QStringLiteral("&algorithm=") + totpAlgorithmWireName(m_algorithm);
    url += QStringLiteral("&digits=") + QString::number(m_digits);
    url += QStringLiteral("&period=") + QString::number(m_period);
    return url;
}
