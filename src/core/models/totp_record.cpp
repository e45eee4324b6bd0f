#include "core/models/totp_record.h"

#include "core/models/record_sync_mark.h"
#include "core/utils/folder_name_rules.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <limits>

using Json = nlohmann::ordered_json;
using JsonRead::textOrNull;
using JsonRead::toUtf8;
using TextUtils::blankToNull;
using TextUtils::trimmed;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Plain ASCII ranges, independent of locale. Bytes from 0x80 up fail, so every byte of a
// multi-byte UTF-8 character gets escaped.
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

// Writes the high four bits and then the low four, so 0x2F becomes "%2F". The byte must be
// unsigned, or a negative value would index outside the digit table.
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
        // "/", "?", "#" and "%" are not in the kept set, so a label cannot end the path segment or
        // start the query. A space becomes "%20" here, not "+".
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
        // Sub-delimiters are escaped here, unlike in a path: a bare "&" would start another
        // parameter and a bare "+" would read as a space. "A&B C" becomes "A%26B+C".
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
    // The "+" is not counted: "+1234567" is an account, while "123456" is too short and stays an
    // issuer name.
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
    // An invalid time is written as null, just like a missing one.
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

// A missing or blank version takes the default, so both writers put out a text here and never
// null.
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

TotpRecord::TotpRecord()
{
    // Every draft shares one set of default fields.
    static const std::shared_ptr<const Fields> draft = std::make_shared<const Fields>();
    // m_d is set even for a default record, so the methods read through it without a null check.
    // The shared block is const and copyWith works on its own copy, so changing one draft does not
    // alter another.
    m_d = draft;
}

const Json &TotpRecord::unknownEnvelopeFields() const
{
    // A static empty object, because the method returns a reference that must stay valid after the
    // call.
    static const Json none = Json::object();
    return m_d->unknownEnvelopeFields ? *m_d->unknownEnvelopeFields : none;
}

TotpRecord TotpRecord::fromJson(const Json &map)
{
    // Comes first because the lookups below, map.find among them, need an object.
    JsonRead::requireObject(map, QStringLiteral("record"));
    auto record = std::make_shared<Fields>();

    record->secret = blankToNull(JsonRead::text(map, {"secret"}));
    record->encryptedPayload = blankToNull(JsonRead::text(map, {"encrypted_payload", "encryptedPayload"}));

    if (const Json *fields = JsonRead::firstPresent(map, {"custom_fields", "customFields"});
        fields && fields->is_array()) {
        for (const Json &element : *fields) {
            // Elements that are not objects are skipped; the rest keep their order.
            if (element.is_object()) record->customFields.append(VaultCustomField::fromJson(element));
        }
    }

    // The id may be a number or decimal text: " 42 " gives 42, while "abc" or a text too large for
    // 64 bits gives 0. A value of any other kind leaves the field's default.
    if (const Json *id = JsonRead::firstPresent(map, {"id"})) {
        if (id->is_number()) {
            record->id = JsonRead::integerPart(*id).value_or(0);
        } else if (id->is_string()) {
            bool ok = false;
            const qint64 parsed = trimmed(JsonRead::toQString(id->get_ref<const std::string &>())).toLongLong(&ok, 10);
            record->id = ok ? parsed : 0;
        }
    }

    record->name = trimmed(JsonRead::text(map, {"name"})).value_or(QString());
    record->issuer = trimmed(JsonRead::text(map, {"issuer"}));

    // As they came: bringing them into range would show a wrong code and
    // write the changed values back to every other device.
    if (const Json *digits = JsonRead::number(map, {"digits"})) {
        // Clamped only to what an int can hold, so the cast cannot change the value: 5000000000
        // becomes 2147483647. codeShownHere later refuses such a value.
        record->digits = static_cast<int>(
            JsonRead::clampedIntegerPart(*digits, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
                .value_or(kDefaultDigits));
    }
    if (const Json *period = JsonRead::number(map, {"period"})) {
        record->period = static_cast<int>(
            JsonRead::clampedIntegerPart(*period, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
                .value_or(kDefaultPeriod));
    }

    // A change set serves as the carrier so that the rule for unknown names stays in
    // readAlgorithmName alone. That method sets the algorithm in every case, which makes the
    // dereference below valid.
    TotpRecordChanges hash;
    readAlgorithmName(hash, JsonRead::text(map, {"algorithm"}));
    record->algorithm = *hash.algorithm;
    record->unsupportedAlgorithm = hash.unsupportedAlgorithm;
    record->iconKey = trimmed(JsonRead::text(map, {"iconKey", "icon_key"}));
    record->isArchived = JsonRead::isTrue(map, {"is_archived", "isArchived"});
    record->isFavorite = JsonRead::isTrue(map, {"is_favorite", "isFavorite"});
    record->password = trimmed(JsonRead::text(map, {"password"}));
    record->clientVersion = trimmed(JsonRead::text(map, {"client_version", "clientVersion"}));
    record->websiteUrl = trimmed(JsonRead::text(map, {"website_url", "websiteUrl"}));
    record->notes = trimmed(JsonRead::text(map, {"notes"}));
    record->folder = FolderUtils::sanitizeFolderName(JsonRead::text(map, {"folder"}));

    // The value is passed on as it came, because both readers also accept the JSON text of a list.
    // Without a mark the kept fields stay null and unknownEnvelopeFields gives an empty object.
    if (const auto passkeys = map.find("passkeys"); passkeys != map.end()) {
        record->passkeys = PasskeyCredential::parseList(*passkeys);
        // The sync mark rides in the list as an element no passkey reader takes.
        if (const auto mark = RecordSyncMarks::fromPasskeyList(*passkeys))
            record->unknownEnvelopeFields = std::make_shared<const Json>(RecordSyncMarks::fieldsOf(*mark));
    }

    if (const Json *version = JsonRead::number(map, {"syncVersion", "sync_version"})) {
        record->syncVersion = JsonRead::integerPart(*version).value_or(0);
    }
    record->createdAt = readTime(map, "created_at");
    record->updatedAt = readTime(map, "updated_at");
    if (const Json *stamp = JsonRead::number(map, {"vaultUpdatedAt"})) {
        // Stays unset when no integer can be read, whereas the sync version above falls back to 0.
        record->vaultUpdatedAt = JsonRead::integerPart(*stamp);
    }
    return TotpRecord(std::move(record));
}

// Writes snake_case keys only. Kept envelope fields, the sync mark among them, and vaultUpdatedAt
// are not part of this form. Empty lists, a blank encrypted payload and a sync version below 1
// leave out their keys, while the other blank optional texts are written as null.
Json TotpRecord::toJson() const
{
    Json json = Json::object();
    json["id"] = m_d->id;
    json["name"] = toUtf8(trimmed(m_d->name));
    json["issuer"] = textOrNull(blankToNull(m_d->issuer));
    json["secret"] = textOrNull(secretForMap(m_d->secret));
    json["digits"] = m_d->digits;
    json["period"] = m_d->period;
    // algorithmText gives back an unsupported name as it was read, so "MD5" is not rewritten as
    // "SHA1" for other devices.
    json["algorithm"] = toUtf8(algorithmText());
    json["icon_key"] = textOrNull(blankToNull(m_d->iconKey));
    json["is_archived"] = m_d->isArchived;
    json["is_favorite"] = m_d->isFavorite;
    json["password"] = textOrNull(blankToNull(m_d->password));
    json["client_version"] = toUtf8(clientVersionForMap(m_d->clientVersion));
    json["website_url"] = textOrNull(blankToNull(m_d->websiteUrl));
    json["notes"] = textOrNull(blankToNull(m_d->notes));
    json["folder"] = textOrNull(blankToNull(m_d->folder));
    json["created_at"] = timeOrNull(m_d->createdAt);
    json["updated_at"] = timeOrNull(m_d->updatedAt);
    if (!m_d->customFields.isEmpty()) json["custom_fields"] = customFieldsJson(m_d->customFields);
    if (!m_d->passkeys.isEmpty()) json["passkeys"] = passkeysJson(m_d->passkeys);
    if (const auto payload = blankToNull(m_d->encryptedPayload)) json["encrypted_payload"] = toUtf8(*payload);
    if (m_d->syncVersion > 0) json["sync_version"] = m_d->syncVersion;
    return json;
}

// Carries no id, times or sync version. The client version, website and encrypted payload go out
// under both spellings with the same value. RecordSyncMarks::sameContent compares this output, so
// a key added here also changes which versions count as equal.
Json TotpRecord::toCreatePayload() const
{
    const std::string clientVersion = toUtf8(clientVersionForMap(m_d->clientVersion));
    const Json website = textOrNull(blankToNull(m_d->websiteUrl));

    Json json = Json::object();
    json["name"] = toUtf8(trimmed(m_d->name));
    json["issuer"] = textOrNull(blankToNull(m_d->issuer));
    json["secret"] = textOrNull(secretForMap(m_d->secret));
    json["digits"] = m_d->digits;
    json["period"] = m_d->period;
    json["algorithm"] = toUtf8(algorithmText());
    json["iconKey"] = textOrNull(blankToNull(m_d->iconKey));
    json["is_archived"] = m_d->isArchived;
    json["is_favorite"] = m_d->isFavorite;
    json["password"] = textOrNull(blankToNull(m_d->password));
    json["client_version"] = clientVersion;
    json["clientVersion"] = clientVersion;
    json["website_url"] = website;
    json["websiteUrl"] = website;
    json["notes"] = textOrNull(blankToNull(m_d->notes));
    json["folder"] = textOrNull(blankToNull(m_d->folder));
    if (!m_d->customFields.isEmpty()) json["custom_fields"] = customFieldsJson(m_d->customFields);
    const auto mark = RecordSyncMarks::of(*this);
    // A mark alone is enough to write the list: a record without passkeys then sends a list of one
    // element. With passkeys present, the mark comes last.
    if (!m_d->passkeys.isEmpty() || mark) {
        Json passkeys = passkeysJson(m_d->passkeys);
        if (mark) passkeys.push_back(RecordSyncMarks::wireElement(*mark));
        json["passkeys"] = std::move(passkeys);
    }
    if (const auto payload = blankToNull(m_d->encryptedPayload)) {
        json["encrypted_payload"] = toUtf8(*payload);
        json["encryptedPayload"] = toUtf8(*payload);
    }
    return json;
}

// Builds a new record from this one, replacing only what the change set gives. An empty optional
// means "not given", which is why emptying an optional text takes a separate clear flag.
TotpRecord TotpRecord::copyWith(const TotpRecordChanges &c) const
{
    // A clear flag beats a value given for the same field.
    const auto pick = [](bool clear, const std::optional<QString> &given, const std::optional<QString> &current) {
        if (clear) return std::optional<QString>();
        return given ? given : current;
    };
    const auto pickTime = [](const std::optional<PreciseDateTime> &given,
                             const std::optional<PreciseDateTime> &current) {
        // An invalid time counts as not given, so a copy can replace a time but not remove it.
        return given && given->isValid() ? given : current;
    };

    // The new block starts as a full copy, so a member that no line below assigns keeps its value.
    auto r = std::make_shared<Fields>(*m_d);
    r->id = c.id.value_or(m_d->id);
    r->name = c.name.value_or(m_d->name);
    r->issuer = pick(c.clearIssuer, c.issuer, m_d->issuer);
    r->secret = pick(c.clearSecret, c.secret, m_d->secret);
    r->digits = c.digits.value_or(m_d->digits);
    r->period = c.period.value_or(m_d->period);
    r->algorithm = c.algorithm.value_or(m_d->algorithm);
    r->iconKey = pick(c.clearIconKey, c.iconKey, m_d->iconKey);
    r->isArchived = c.isArchived.value_or(m_d->isArchived);
    r->isFavorite = c.isFavorite.value_or(m_d->isFavorite);
    r->password = pick(c.clearPassword, c.password, m_d->password);
    r->clientVersion = c.clientVersion ? c.clientVersion : m_d->clientVersion;
    r->websiteUrl = pick(c.clearWebsiteUrl, c.websiteUrl, m_d->websiteUrl);
    r->notes = pick(c.clearNotes, c.notes, m_d->notes);
    r->folder = pick(c.clearFolder, c.folder, m_d->folder);
    if (c.customFields) r->customFields = *c.customFields;
    if (c.passkeys) r->passkeys = *c.passkeys;
    // The given object replaces the kept fields and is not merged with them, so a caller changing
    // one key must pass the others along, as RecordSyncMarks::with does. An empty object or a
    // non-object is stored as null.
    if (c.unknownEnvelopeFields) {
        const Json &given = *c.unknownEnvelopeFields;
        r->unknownEnvelopeFields = given.is_object() && !given.empty() ? std::make_shared<const Json>(given) : nullptr;
    }
    r->encryptedPayload = pick(c.clearEncryptedPayload, c.encryptedPayload, m_d->encryptedPayload);
    r->syncVersion = c.syncVersion.value_or(m_d->syncVersion);
    r->createdAt = pickTime(c.createdAt, m_d->createdAt);
    r->updatedAt = pickTime(c.updatedAt, m_d->updatedAt);
    r->vaultUpdatedAt = c.vaultUpdatedAt ? c.vaultUpdatedAt : m_d->vaultUpdatedAt;
    // Choosing a hash must drop an older unsupported name, or algorithmText would go on writing
    // "MD5" after a change to sha256. A blank name given here also clears it, and a change set
    // with neither member keeps the pair as it was.
    if (c.unsupportedAlgorithm)
        r->unsupportedAlgorithm = blankToNull(c.unsupportedAlgorithm);
    else if (c.algorithm)
        r->unsupportedAlgorithm.reset();
    return TotpRecord(std::move(r));
}

// Sets both members from one name: "sha-256" gives sha256 and no unsupported name, "MD5" gives
// sha1 with "MD5" kept, and an empty or missing name gives plain sha1.
void TotpRecord::readAlgorithmName(TotpRecordChanges &changes, const std::optional<QString> &name)
{
    const QString text = trimmed(name.value_or(QString()));
    const std::optional<TotpAlgorithm> known = readTotpAlgorithmName(text);
    changes.algorithm = known.value_or(TotpAlgorithm::sha1);
    changes.unsupportedAlgorithm = text.isEmpty() || known ? std::nullopt : std::optional<QString>(text);
}

QString TotpRecord::algorithmText() const
{
    return m_d->unsupportedAlgorithm ? *m_d->unsupportedAlgorithm : totpAlgorithmWireName(m_d->algorithm);
}

// fromJson lets unusual digits and periods through, so this is the check that stops a wrong code
// from being shown. Seven digits, a period outside the inclusive limits or an unsupported hash
// name each give false.
bool TotpRecord::codeShownHere() const
{
    return (m_d->digits == 6 || m_d->digits == 8) && m_d->period >= kMinPeriod && m_d->period <= kMaxPeriod &&
           !m_d->unsupportedAlgorithm;
}

// Tells only that a secret is there, not that it decodes or that codeShownHere holds.
bool TotpRecord::hasTotp() const
{
    return !TextUtils::isBlank(m_d->secret);
}
bool TotpRecord::hasPassword() const
{
    return !TextUtils::isBlank(m_d->password);
}
bool TotpRecord::hasWebsiteUrl() const
{
    return !TextUtils::isBlank(m_d->websiteUrl);
}
bool TotpRecord::hasFolder() const
{
    return !TextUtils::isBlank(m_d->folder);
}
bool TotpRecord::hasNotes() const
{
    return !TextUtils::isBlank(m_d->notes);
}

// One piece of content is enough. A folder, an icon or an encrypted payload alone does not make a
// record valid.
bool TotpRecord::isValid() const
{
    return !TextUtils::isBlank(m_d->name) || !TextUtils::isBlank(m_d->issuer) || hasTotp() || hasPassword() ||
           hasNotes() || hasWebsiteUrl() || hasCustomFields() || hasPasskeys();
}

QString TotpRecord::issuerOrName() const
{
    const QString issuer = trimmed(m_d->issuer.value_or(QString()));
    return issuer.isEmpty() ? m_d->name : issuer;
}

// An issuer that is really an account gives way to a name that is not an e-mail address: issuer
// "+1234567" with name "Mail" is titled "Mail". If the name is empty or contains "@", the issuer
// stays the title.
QString TotpRecord::displayTitle() const
{
    const QString issuer = trimmed(m_d->issuer.value_or(QString()));
    const QString name = trimmed(m_d->name);
    if (issuer.isEmpty()) return name;
    if (!looksLikeAccount(issuer)) return issuer;
    if (!name.isEmpty() && !name.contains(u'@')) return name;
    return issuer;
}

QString TotpRecord::displaySubtitle() const
{
    const QString issuer = trimmed(m_d->issuer.value_or(QString()));
    const QString name = trimmed(m_d->name);
    // Without an issuer the title is already the name, so there is nothing to add.
    if (issuer.isEmpty()) return {};
    // Mirrors the case in displayTitle where the name becomes the title. The two conditions must
    // change together, or one text would appear twice and the other not at all.
    if (looksLikeAccount(issuer) && !name.isEmpty() && !name.contains(u'@')) return issuer;
    // Issuer "Mail" with name "mail" would repeat the title, so the comparison ignores case.
    if (issuer.toLower() == name.toLower()) return {};
    return name;
}

// Counts the block itself, not the heap memory its texts and lists hold.
qsizetype TotpRecord::fieldBlockBytes()
{
    return qsizetype(sizeof(Fields));
}

QString TotpRecord::otpauthUrl() const
{
    // Also guards the dereference of the secret on the next line.
    if (!hasTotp()) return {};
    const QString secret = TextUtils::removeAllWhitespace(*m_d->secret);
    const QString issuer = trimmed(m_d->issuer.value_or(QString()));
    const QString name = trimmed(m_d->name);
    // The colon between issuer and name stays bare in encodePathSegment: issuer "A B" with name
    // "me" gives "A%20B:me".
    const QString label = issuer.isEmpty() ? name : issuer + u':' + name;

    QString url = QStringLiteral("otpauth://totp/") + encodePathSegment(label) + QStringLiteral("?secret=") +
                  encodeFormValue(secret);
    if (!issuer.isEmpty()) url += QStringLiteral("&issuer=") + encodeFormValue(issuer);
    // Encoded because an unsupported name is free text from the input. Digits and period also go
    // out as stored, even where codeShownHere is false.
    url += QStringLiteral("&algorithm=") + encodeFormValue(algorithmText());
    url += QStringLiteral("&digits=") + QString::number(m_d->digits);
    url += QStringLiteral("&period=") + QString::number(m_d->period);
    return url;
}
