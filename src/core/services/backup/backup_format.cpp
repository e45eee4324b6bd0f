// The backup text forms and the payload JSON of BackupRestoreService: pure
// functions, safe on any thread.
#include "core/services/backup/backup_payload_reader.h"
#include "core/services/backup/backup_restore_service.h"

#include "core/utils/work_progress.h"

#include "config/crypto_constants.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_types.h"
#include "core/utils/import/own_backup_entry.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"
#include "core/utils/strict_base64.h"
#include "core/utils/text_utils.h"
#include "core/utils/worker_call.h"

#include <QStringList>

#include <atomic>
#include <cstring>

#include <openssl/evp.h>

using Json = nlohmann::ordered_json;
using JsonRead::toUtf8;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kSaltSize = 16;
constexpr qsizetype kMinSaltSize = 8;
constexpr QLatin1StringView kV3Prefix("v3:");
constexpr QLatin1StringView kRescuePrefix("r3:");

QByteArrayView label()
{
    return QByteArrayView(CryptoConstants::kBackupV3MacLabel.data(),
                          static_cast<qsizetype>(CryptoConstants::kBackupV3MacLabel.size()));
}

SecureBytes pbkdf2(const QString &password, QByteArrayView salt, int iterations, qsizetype size)
{
    QByteArray utf8 = password.toUtf8();
    const SecureBytes secret = SecureBytes::takeFrom(std::move(utf8));
    SecureBytes key(size);
    const int ok = PKCS5_PBKDF2_HMAC(
        secret.constData(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char *>(salt.data()),
        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(key.size()), key.bytes());
    if (ok != 1) throw FormatException(ImportBackupTexts::current().backupWriteFailed());
    return key;
}

QString decodeUtf8Lenient(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

// `text` without its leading and trailing white space (TextUtils'), as a
// view: a backup's text is megabytes, and each trimmed copy costs as much.
QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && TextUtils::isWhitespace(text[begin]))
        ++begin;
    while (end > begin && TextUtils::isWhitespace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// Text that looks like JSON must be JSON. `utf8`, when given, holds the bytes
// `plaintext` was decoded from: when they are valid UTF-8 and nothing was
// trimmed they are the text's own UTF-8 form, checked as they stand rather
// than encoded again.
void requireJsonWhenShaped(const QString &plaintext, bool needBothEnds, QByteArrayView utf8 = {})
{
    const QStringView t = trimmedView(plaintext);
    const bool object = t.startsWith(u'{') && (!needBothEnds || t.endsWith(u'}'));
    const bool list = t.startsWith(u'[') && (!needBothEnds || t.endsWith(u']'));
    if (!object && !list) return;
    bool valid = false;
    if (!utf8.isNull() && t.size() == plaintext.size() && utf8.isValidUtf8()) {
        valid = Json::accept(utf8.begin(), utf8.end());
    } else {
        const QByteArray bytes = t.toUtf8();
        valid = Json::accept(bytes.cbegin(), bytes.cend());
    }
    if (!valid) throw FormatException(u"payload is not JSON"_s);
}

struct V3Parts
{
    QByteArray salt, iv, mac, ciphertext;
};

// The parts of a v3 text already split, their Base64 decoded and their sizes checked.
template <typename View> std::optional<V3Parts> decodeV3(const QList<View> &parts)
{
    try {
        const auto decode = [](View part) {
            if constexpr (std::is_same_v<View, QStringView>)
                return StrictBase64::decode(part);
            else
                return StrictBase64::decodeBytes(part);
        };
        V3Parts v3{decode(parts[1]), decode(parts[2]), decode(parts[3]), decode(parts[4])};
        // Sizes first: a malformed text costs no key derivation.
        if (v3.salt.size() < kMinSaltSize || v3.iv.size() != EnvelopeCipher::kIvSize ||
            v3.mac.size() != EnvelopeCipher::kMacSize || v3.ciphertext.isEmpty())
            return std::nullopt;
        return v3;
    } catch (const FormatException &) {
        return std::nullopt;
    }
}

std::optional<V3Parts> splitV3(const QString &text)
{
    // Views of the text: splitting copied megabytes.
    const QList<QStringView> parts = trimmedView(text).split(u':');
    if (parts.size() != 5 || parts[0] != u"v3") return std::nullopt;
    return decodeV3(parts);
}

// splitV3 of the text `bytes` hold, read from the bytes themselves: none where
// the trimmed bytes do not begin with "v3:" (or where TextUtils::trimmedAscii
// gives none).
std::optional<V3Parts> splitV3Bytes(QByteArrayView trimmed)
{
    if (!trimmed.startsWith("v3:")) return std::nullopt;
    QList<QByteArrayView> parts;
    qsizetype from = 0;
    for (;;) {
        const qsizetype colon = trimmed.indexOf(':', from);
        if (colon < 0 || parts.size() == 5) break;
        parts.append(trimmed.sliced(from, colon - from));
        from = colon + 1;
    }
    parts.append(trimmed.sliced(from));
    if (parts.size() != 5) return std::nullopt;
    return decodeV3(parts);
}

QString decryptLegacy(const QStringList &parts, const QString &password)
{
    const QByteArray salt = StrictBase64::decode(parts[0]);
    const QByteArray iv = StrictBase64::decode(parts[1]);
    const QByteArray ciphertext = StrictBase64::decode(parts[2]);
    if (iv.size() != EnvelopeCipher::kIvSize) throw FormatException(u"bad IV"_s);
    const SecureBytes key = pbkdf2(password, salt, BackupRestoreService::kLegacyIterations, EnvelopeCipher::kKeySize);
    const SecureBytes plain = EnvelopeCipher::decryptCbc(key.view(), iv, ciphertext);
    const QString text = decodeUtf8Lenient(plain.view());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u < 32 && u != 9 && u != 10 && u != 13) || u == 127) throw FormatException(u"control character"_s);
    }
    requireJsonWhenShaped(text, true);
    return text;
}

qsizetype backupBase64Size(QByteArrayView bytes)
{
    return (bytes.size() + 2) / 3 * 4;
}

// Standard Base64 with padding of `bytes` at `out`; the end of what it wrote.
char *writeBackupBase64(QByteArrayView bytes, char *out)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[v >> 12 & 0x3f];
        *out++ = kAlphabet[v >> 6 & 0x3f];
        *out++ = kAlphabet[v & 0x3f];
    }
    if (n - i == 1) {
        const unsigned v = unsigned(in[i]) << 16;
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[v >> 12 & 0x3f];
        *out++ = '=';
        *out++ = '=';
    } else if (n - i == 2) {
        const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8;
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[v >> 12 & 0x3f];
        *out++ = kAlphabet[v >> 6 & 0x3f];
        *out++ = '=';
    }
    return out;
}

// The keys of one entry at most (every optional one present).
constexpr size_t kEntryKeys = 28;

Json entryJson(const TotpRecord &r, qint64 exportedAtMs)
{
    const auto text = [](const std::optional<QString> &value) { return JsonRead::textOrNull(value); };
    const bool hasIcon = r.iconKey() && !r.iconKey()->isEmpty();
    Json e = Json::object();
    e.get_ref<Json::object_t &>().reserve(kEntryKeys);
    e["id"] = toUtf8(QString::number(r.id()));
    e["name"] = toUtf8(r.name());
    e["username"] = toUtf8(r.name());
    e["issuer"] = text(r.issuer());
    e["serviceProvider"] = toUtf8(r.issuer().value_or(QString()));
    e["secret"] = text(r.secret());
    e["password"] = text(r.password());
    e["website_url"] = text(r.websiteUrl());
    e["notes"] = text(r.notes());
    e["folder"] = text(r.folder());
    e["algorithm"] = toUtf8(r.algorithmText());
    e["digits"] = r.digits();
    e["period"] = r.period();
    e["icon"] = toUtf8(r.iconKey().value_or(QString()));
    e["icon_key"] = text(r.iconKey());
    e["isManualIcon"] = hasIcon;
    e["isArchived"] = r.isArchived();
    e["is_archived"] = r.isArchived();
    e["isFavorite"] = r.isFavorite();
    e["is_favorite"] = r.isFavorite();
    if (!r.customFields().isEmpty()) {
        Json fields = Json::array();
        for (const VaultCustomField &field : r.customFields())
            fields.push_back(field.toJson());
        e["custom_fields"] = std::move(fields);
    }
    if (!r.passkeys().isEmpty()) {
        Json passkeys = Json::array();
        for (const PasskeyCredential &passkey : r.passkeys())
            passkeys.push_back(passkey.toJson());
        e["passkeys"] = std::move(passkeys);
    }
    const auto ms = [exportedAtMs](const std::optional<QDateTime> &time) {
        return time && time->isValid() ? time->toMSecsSinceEpoch() : exportedAtMs;
    };
    e["createdAt"] = ms(r.createdAt());
    e["updatedAt"] = ms(r.updatedAt());
    return e;
}

} // namespace

BackupV3Keys BackupRestoreService::deriveV3Keys(const QString &password, QByteArrayView salt)
{
    const SecureBytes material = pbkdf2(password, salt, kV3Iterations, 2 * EnvelopeCipher::kKeySize);
    return BackupV3Keys{SecureBytes(material.view().first(EnvelopeCipher::kKeySize)),
                        SecureBytes(material.view().sliced(EnvelopeCipher::kKeySize))};
}

QString BackupRestoreService::sealV3(QByteArrayView plaintextUtf8, const BackupV3Keys &keys, QByteArrayView salt)
{
    return QString::fromLatin1(sealV3Bytes(plaintextUtf8, keys, salt));
}

QByteArray BackupRestoreService::sealV3Bytes(QByteArrayView plaintextUtf8, const BackupV3Keys &keys,
                                             QByteArrayView salt)
{
    const QByteArray iv = EnvelopeCipher::randomBytes(EnvelopeCipher::kIvSize);
    const QByteArray ciphertext = EnvelopeCipher::encryptCbc(keys.encryptionKey.view(), iv, plaintextUtf8);
    const EnvelopeCipher::Mac mac = EnvelopeCipher::hmacSha256(keys.macKey.view(), {label(), salt, iv, ciphertext});
    const QByteArrayView macBytes(mac.data(), qsizetype(mac.size()));
    // Only the salt, IV, MAC and ciphertext are encoded here, none of them
    // secret. The text is the file's bytes, encoded straight into one buffer
    // of its final size: a large vault's backup is megabytes long.
    QByteArray out(kV3Prefix.size() + backupBase64Size(salt) + backupBase64Size(iv) + backupBase64Size(macBytes) +
                       backupBase64Size(ciphertext) + 3,
                   Qt::Uninitialized);
    char *at = out.data();
    at = std::copy(kV3Prefix.begin(), kV3Prefix.end(), at);
    at = writeBackupBase64(salt, at);
    *at++ = ':';
    at = writeBackupBase64(iv, at);
    *at++ = ':';
    at = writeBackupBase64(macBytes, at);
    *at++ = ':';
    writeBackupBase64(ciphertext, at);
    return out;
}

std::optional<QByteArray> BackupRestoreService::v3Salt(const QString &text)
{
    const auto parts = splitV3(text);
    if (!parts) return std::nullopt;
    return parts->salt;
}

std::optional<QString> BackupRestoreService::openV3(const QString &text, const BackupV3Keys &keys)
{
    const auto parts = splitV3(text);
    if (!parts) return std::nullopt;
    try {
        const EnvelopeCipher::Mac expected =
            EnvelopeCipher::hmacSha256(keys.macKey.view(), {label(), parts->salt, parts->iv, parts->ciphertext});
        if (!EnvelopeCipher::macEquals(expected, parts->mac)) return std::nullopt;
        const SecureBytes plain = EnvelopeCipher::decryptCbc(keys.encryptionKey.view(), parts->iv, parts->ciphertext);
        QString opened = decodeUtf8Lenient(plain.view());
        requireJsonWhenShaped(opened, false, plain.view());
        return opened;
    } catch (const FormatException &) {
        return std::nullopt;
    }
}

QString BackupRestoreService::encryptAuthenticatedData(const QString &plaintext, const QString &password)
{
    if (password.isEmpty()) throw FormatException(ImportBackupTexts::current().backupEmptyPassword());
    const QByteArray salt = EnvelopeCipher::randomBytes(kSaltSize);
    const BackupV3Keys keys = deriveV3Keys(password, salt);
    QByteArray utf8 = plaintext.toUtf8();
    const SecureBytes plain = SecureBytes::takeFrom(std::move(utf8));
    return sealV3(plain.view(), keys, salt);
}

QString BackupRestoreService::decryptData(const QString &text, const QString &password, const AppLocalizations &texts)
{
    if (trimmedView(text).startsWith(kV3Prefix)) {
        const auto salt = v3Salt(text);
        std::optional<QString> plain;
        if (salt) plain = openV3(text, deriveV3Keys(password, *salt));
        if (!plain) throw FormatException(texts.backupV3Failed());
        return *plain;
    }
    const QString trimmed = TextUtils::trimmed(text);
    if (password.isEmpty()) return text;

    const QStringList parts = trimmed.split(u':');
    if (trimmed.startsWith(kRescuePrefix) || parts.size() == 2) {
        const SecureBytes key = RescueBackupService::deriveKey(password);
        const auto plain = RescueBackupService::instance().decryptPayload(trimmed, key.view());
        if (!plain || plain->isEmpty()) throw FormatException(texts.backupRescueFailed());
        return QString::fromUtf8(plain->view());
    }
    if (parts.size() == 3) {
        try {
            return decryptLegacy(parts, password);
        } catch (const FormatException &) {
            throw FormatException(texts.backupLegacyFailed());
        }
    }
    throw FormatException(texts.backupMissingSignature());
}

namespace {

// The payload's root as parsed, its two record lists ("entries", "records")
// taken out element by element as the parser finishes each one: built in the
// root, the list of ten thousand entries was copied whole whenever the root
// object grew (an ordered object is a vector of keys and values, and its
// elements are copied, not moved, when it grows).
struct PayloadTree
{
    Json root;
    // The objects of each list in their order (its other values are never
    // records); the root keeps the lists themselves, emptied.
    std::vector<Json> entries;
    std::vector<Json> records;
};

PayloadTree parsePayloadTree(QByteArrayView utf8, const AppLocalizations &texts)
{
    if (JsonDepth::exceeds(utf8)) throw FormatException(texts.invalidJsonPrefix() + texts.jsonNestedTooDeep());
    PayloadTree tree;
    bool rootIsObject = false;
    std::vector<Json> *list = nullptr;     // the root's list being read, if any
    std::vector<Json> *nextList = nullptr; // the list the root's last key names
    const Json::parser_callback_t take = [&](int depth, Json::parse_event_t event, Json &parsed) {
        using Event = Json::parse_event_t;
        if (depth == 0) {
            if (event == Event::object_start) rootIsObject = true;
            return true;
        }
        if (depth == 1) {
            if (!rootIsObject) return true;
            if (event == Event::key) {
                const std::string &key = parsed.get_ref<const std::string &>();
                nextList = key == "entries" ? &tree.entries : key == "records" ? &tree.records : nullptr;
                // A repeated key: the last value stands, as in the tree.
                if (nextList) nextList->clear();
            } else if (event == Event::array_start) {
                list = nextList;
            } else if (event == Event::array_end) {
                list = nullptr;
            } else if (event == Event::object_start || event == Event::value) {
                // Not a list: a value that is no array stays in the root.
                if (nextList) nextList->clear();
            }
            return true;
        }
        if (depth != 2 || !list) return true;
        switch (event) {
        case Event::object_start:
            return true;
        case Event::object_end:
            // Moved out, and left out of the list in the root.
            list->push_back(std::move(parsed));
            return false;
        default:
            // The list's other values: never records.
            return false;
        }
    };
    try {
        tree.root = Json::parse(utf8.begin(), utf8.end(), take);
    } catch (const Json::exception &error) {
        throw FormatException(texts.invalidJsonPrefix() + QString::fromUtf8(error.what()));
    }
    return tree;
}

// Every entry of `entries` read, in chunks on several threads (ten thousand
// took one thread a tenth of a second).
std::vector<OwnBackupEntry::Outcome> readEntries(const std::vector<Json> &entries)
{
    std::vector<OwnBackupEntry::Outcome> outcomes(entries.size());
    forEachRangeInParallel(qsizetype(entries.size()), 256, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            outcomes[size_t(i)] = OwnBackupEntry::read(entries[size_t(i)]);
    });
    return outcomes;
}

// The payload read from its root (its record lists emptied), as
// parsePayloadJson describes; `readList(fromRecords)` reads the elements of
// the list the root picks ("records" when true, else "entries"), one outcome
// for each element, none for elements that are no objects.
template <typename ReadList> BackupPayload payloadOf(const Json &root, const AppLocalizations &texts, ReadList readList)
{
    if (!root.is_object()) throw FormatException(texts.backupPayloadInvalid());
    try {
        BackupPayload payload;
        if (const auto version = root.find("version"); version != root.end() && !version->is_null())
            payload.version = JsonRead::textForm(*version);
        const Json *saved = JsonRead::number(root, {"exportedAt"});
        if (!saved) saved = JsonRead::number(root, {"savedAt"});
        payload.savedAt = saved ? JsonRead::integerPart(*saved).value_or(0) : QDateTime::currentMSecsSinceEpoch();

        const Json *listed = JsonRead::firstPresent(root, {"entries"});
        bool fromRecords = false;
        if (!listed) {
            listed = JsonRead::firstPresent(root, {"records"});
            fromRecords = true;
        }
        if (!listed) return payload;
        if (!listed->is_array()) throw FormatException(texts.backupPayloadInvalid());
        // An entry that cannot be read is left out with its reason: one odd
        // value must not cost the restore every other record.
        std::vector<OwnBackupEntry::Outcome> outcomes = readList(fromRecords);
        payload.records.reserve(qsizetype(outcomes.size()));
        ImportParseResult tally;
        for (OwnBackupEntry::Outcome &outcome : outcomes) {
            if (outcome.failure) {
                if (!OwnBackupEntry::isValueFailure(outcome.failure)) std::rethrow_exception(outcome.failure);
                tally.skip(ImportSkipReason::unreadableEntry);
            } else if (outcome.skip)
                tally.skip(*outcome.skip);
            else if (outcome.record)
                payload.records.append(std::move(*outcome.record));
        }
        payload.skipped = std::move(tally.skipped);
        return payload;
    } catch (const ImportRules::Json::exception &) {
        throw FormatException(texts.backupPayloadInvalid());
    } catch (const ImportValueError &) {
        throw FormatException(texts.backupPayloadInvalid());
    }
}

// Where the record list of a payload lies in its text, found by one pass
// over the bytes that follows strings and brackets and builds nothing.
struct PayloadLayout
{
    // The text with the list's elements cut out: parsed, it is the root as
    // the one-parse read leaves it (its lists emptied).
    std::string rest;
    // The elements of the root's one "entries" or "records" list, in order.
    std::vector<QByteArrayView> elements;
    bool fromRecords = false; // the list's key is "records"
    bool stands = false;      // no later value of the same key replaces it
};

// A cursor over payload text that skips values without reading them. It
// follows valid JSON exactly; on anything else it may stop anywhere or mark
// pieces that are no values, which the parse of each piece then refuses.
struct PayloadCursor
{
    const char *at;
    const char *end;
    int deepest = 0; // the most arrays and objects open at once

    static bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool endsValue(char c)
    {
        return isJsonSpace(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"';
    }

    void skipSpace()
    {
        while (at != end && isJsonSpace(*at))
            ++at;
    }

    bool take(char c)
    {
        if (at == end || *at != c) return false;
        ++at;
        return true;
    }

    // Past the string whose opening quote is at `at`.
    bool skipString()
    {
        const char *const first = ++at;
        for (;;) {
            const auto *quote = static_cast<const char *>(std::memchr(at, '"', size_t(end - at)));
            if (!quote) return false;
            qsizetype slashes = 0;
            while (quote - slashes > first && quote[-slashes - 1] == '\\')
                ++slashes;
            at = quote + 1;
            if (slashes % 2 == 0) return true;
        }
    }

    // Past the value at `at`, inside `depth` open arrays and objects.
    bool skipValue(int depth)
    {
        if (at == end) return false;
        if (*at == '"') return skipString();
        if (*at == '{' || *at == '[') {
            int open = 0;
            while (at != end) {
                const char c = *at;
                if (c == '"') {
                    if (!skipString()) return false;
                    continue;
                }
                if (c == '{' || c == '[') {
                    deepest = std::max(deepest, depth + ++open);
                } else if (c == '}' || c == ']') {
                    if (--open == 0) {
                        ++at;
                        return true;
                    }
                }
                ++at;
            }
            return false;
        }
        // A number or a literal: up to what may end a value.
        const char *const first = at;
        while (at != end && !endsValue(*at))
            ++at;
        return at != first;
    }
};

// The layout of `text`, or none when the text is not an object with exactly
// one list under "entries" or "records", a key of the root is escaped, it
// nests deeper than the parse allows, or the pass finds it malformed.
std::optional<PayloadLayout> scanPayloadLayout(QByteArrayView text)
{
    PayloadCursor cursor{text.begin(), text.end()};
    cursor.skipSpace();
    if (!cursor.take('{')) return std::nullopt;
    cursor.deepest = 1;
    PayloadLayout layout;
    const char *listOpen = nullptr;  // the list's '['
    const char *listClose = nullptr; // and its ']'
    cursor.skipSpace();
    if (!cursor.take('}')) {
        for (;;) {
            cursor.skipSpace();
            if (cursor.at == cursor.end || *cursor.at != '"') return std::nullopt;
            const char *const keyBegin = cursor.at + 1;
            if (!cursor.skipString()) return std::nullopt;
            const QByteArrayView key(keyBegin, cursor.at - 1 - keyBegin);
            if (key.contains('\\')) return std::nullopt; // escaped: only the parser reads it right
            const bool isEntries = key == "entries";
            const bool isRecords = key == "records";
            cursor.skipSpace();
            if (!cursor.take(':')) return std::nullopt;
            cursor.skipSpace();
            // A repeated key: its last value stands.
            if (listOpen && (isEntries || isRecords) && isRecords == layout.fromRecords) layout.stands = false;
            if ((isEntries || isRecords) && cursor.at != cursor.end && *cursor.at == '[') {
                if (listOpen) return std::nullopt;
                listOpen = cursor.at++;
                layout.fromRecords = isRecords;
                layout.stands = true;
                cursor.deepest = std::max(cursor.deepest, 2);
                cursor.skipSpace();
                if (!cursor.take(']')) {
                    for (;;) {
                        cursor.skipSpace();
                        const char *const first = cursor.at;
                        if (!cursor.skipValue(2)) return std::nullopt;
                        layout.elements.emplace_back(first, cursor.at - first);
                        cursor.skipSpace();
                        if (cursor.take(',')) continue;
                        if (cursor.take(']')) break;
                        return std::nullopt;
                    }
                }
                listClose = cursor.at - 1;
            } else if (!cursor.skipValue(1)) {
                return std::nullopt;
            }
            cursor.skipSpace();
            if (cursor.take(',')) continue;
            if (cursor.take('}')) break;
            return std::nullopt;
        }
    }
    cursor.skipSpace();
    if (cursor.at != cursor.end || !listOpen || cursor.deepest > JsonDepth::kMaxDepth) return std::nullopt;
    layout.rest.reserve(size_t(text.size() - (listClose - listOpen) + 1));
    layout.rest.append(text.begin(), listOpen + 1);
    layout.rest.append(listClose, text.end());
    return layout;
}

// The payload of an opened v3 text. None where openV3 gives none: text shaped
// as JSON that is not JSON. The plaintext is read as the bytes it is when they
// are UTF-8: decoding megabytes to text and encoding them again for the
// parser took longer than the parse, and a separate check that the text is
// JSON read it all once more. Only a parse that fails asks whether the text
// was shaped as JSON, so the answers are openV3's and parsePayloadJson's.
std::optional<BackupPayload> payloadOfV3(const V3Parts &parts, const BackupV3Keys &keys, const AppLocalizations &texts)
{
    SecureBytes plain;
    try {
        const EnvelopeCipher::Mac expected =
            EnvelopeCipher::hmacSha256(keys.macKey.view(), {label(), parts.salt, parts.iv, parts.ciphertext});
        if (!EnvelopeCipher::macEquals(expected, parts.mac)) return std::nullopt;
        plain = EnvelopeCipher::decryptCbc(keys.encryptionKey.view(), parts.iv, parts.ciphertext);
    } catch (const FormatException &) {
        return std::nullopt;
    }
    const auto asText = [&plain]() -> std::optional<QString> {
        QString opened = decodeUtf8Lenient(plain.view());
        try {
            requireJsonWhenShaped(opened, false, plain.view());
        } catch (const FormatException &) {
            return std::nullopt;
        }
        return opened;
    };
    if (!plain.view().isValidUtf8()) {
        // The lenient decoding stands in for what is not UTF-8: read as text.
        const std::optional<QString> opened = asText();
        if (!opened) return std::nullopt;
        return BackupRestoreService::parsePayloadJson(*opened, texts);
    }
    try {
        return BackupPayloadReader::read(plain.view(), texts);
    } catch (const FormatException &) {
        if (!asText()) return std::nullopt;
        throw;
    }
}

} // namespace

BackupPayload BackupPayloadReader::readWhole(QByteArrayView utf8, const AppLocalizations &texts)
{
    PayloadTree tree = parsePayloadTree(utf8, texts);
    BackupPayload payload = payloadOf(
        tree.root, texts, [&tree](bool fromRecords) { return readEntries(fromRecords ? tree.records : tree.entries); });
    // The tree of ten thousand entries is let go beside the restore.
    releaseOnWorker(std::move(tree));
    return payload;
}

BackupPayload BackupPayloadReader::read(QByteArrayView utf8, const AppLocalizations &texts)
{
    std::optional<PayloadLayout> layout = scanPayloadLayout(utf8);
    if (!layout) return readWhole(utf8, texts);
    const Json root = Json::parse(layout->rest.cbegin(), layout->rest.cend(), nullptr, false);
    if (root.is_discarded()) return readWhole(utf8, texts);
    // The list's elements are read only when the root picks that list; all
    // are parsed, as the text must be JSON as a whole.
    const bool picked = layout->stands && (!layout->fromRecords || !JsonRead::firstPresent(root, {"entries"}));
    const std::vector<QByteArrayView> &elements = layout->elements;
    const qsizetype count = qsizetype(elements.size());
    // Each record is read straight into its place in the list handed back:
    // a list of outcomes holding the records, moved into that list later,
    // touched megabytes of fresh memory twice (each fresh page costs a fault).
    QList<TotpRecord> records;
    std::vector<OwnBackupEntry::Outcome> outcomes; // each without its record
    std::vector<char> placed;                      // whether the place holds a record
    if (picked) {
        records.resize(count);
        outcomes.resize(elements.size());
        placed.resize(elements.size(), 0);
    }
    // Written through a pointer taken once: QList's write access checks for
    // sharing at every call.
    TotpRecord *const places = records.data();
    std::atomic<bool> unparsed = false;
    forEachRangeInParallel(count, 64, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end && !unparsed.load(std::memory_order_relaxed); ++i) {
            const QByteArrayView piece = elements[size_t(i)];
            const Json element = Json::parse(piece.begin(), piece.end(), nullptr, false);
            if (element.is_discarded()) {
                unparsed.store(true, std::memory_order_relaxed);
            } else if (picked && element.is_object()) {
                OwnBackupEntry::Outcome &outcome = outcomes[size_t(i)];
                outcome = OwnBackupEntry::read(element);
                if (outcome.record) {
                    places[i] = std::move(*outcome.record);
                    outcome.record.reset();
                    placed[size_t(i)] = 1;
                }
            }
        }
    });
    // Not JSON after all: the one parse gives the error.
    if (unparsed.load()) return readWhole(utf8, texts);
    // payloadOf takes the outcomes in order (their failures and skips); the
    // records stay in place, and the places of entries that gave none go.
    BackupPayload payload = payloadOf(root, texts, [&](bool) { return std::move(outcomes); });
    qsizetype at = 0;
    for (qsizetype i = 0; i < count && picked; ++i) {
        if (!placed[size_t(i)]) continue;
        if (at != i) records[at] = std::move(records[i]);
        ++at;
    }
    records.resize(at);
    payload.records = std::move(records);
    return payload;
}

BackupPayload BackupRestoreService::parsePayloadJson(const QString &text, const AppLocalizations &texts)
{
    const QByteArray utf8 = text.toUtf8();
    return BackupPayloadReader::read(utf8, texts);
}

std::optional<BackupPayload> BackupRestoreService::openV3Payload(const QString &text, const BackupV3Keys &keys,
                                                                 const AppLocalizations &texts)
{
    const auto parts = splitV3(text);
    if (!parts) return std::nullopt;
    return payloadOfV3(*parts, keys, texts);
}

std::optional<BackupPayload> BackupRestoreService::openV3Payload(QByteArrayView bytes, const BackupV3Keys &keys,
                                                                 const AppLocalizations &texts)
{
    const std::optional<QByteArrayView> trimmed = TextUtils::trimmedAscii(bytes);
    if (!trimmed || !trimmed->startsWith("v3:")) return openV3Payload(textOf(bytes), keys, texts);
    const auto parts = splitV3Bytes(*trimmed);
    if (!parts) return std::nullopt;
    return payloadOfV3(*parts, keys, texts);
}

BackupPayload BackupRestoreService::openPayload(QByteArrayView bytes, const QString &password,
                                                const AppLocalizations &texts)
{
    // Only a v3 text is read from the bytes: ten thousand records were
    // decoded into text and encoded back for nothing.
    const std::optional<QByteArrayView> trimmed = TextUtils::trimmedAscii(bytes);
    if (trimmed && !trimmed->startsWith("v3:") && !password.isEmpty() && !trimmed->startsWith("r3:")) {
        // Only a line of two or three parts can be an older backup or a
        // rescue copy: any other file (megabytes of links) is refused
        // without being made text.
        const qsizetype colons = trimmed->count(':');
        if (colons != 1 && colons != 2) throw FormatException(texts.backupMissingSignature());
    }
    if (!trimmed || !trimmed->startsWith("v3:")) return openPayload(textOf(bytes), password, texts);
    const auto parts = splitV3Bytes(*trimmed);
    std::optional<BackupPayload> payload;
    if (parts) payload = payloadOfV3(*parts, deriveV3Keys(password, parts->salt), texts);
    if (!payload) throw FormatException(texts.backupV3Failed());
    return std::move(*payload);
}

BackupPayload BackupRestoreService::openPayload(const QString &text, const QString &password,
                                                const AppLocalizations &texts)
{
    if (!trimmedView(text).startsWith(kV3Prefix)) return parsePayloadJson(decryptData(text, password, texts), texts);
    // Split once: the ciphertext of a large vault is megabytes.
    const auto parts = splitV3(text);
    std::optional<BackupPayload> payload;
    if (parts) payload = payloadOfV3(*parts, deriveV3Keys(password, parts->salt), texts);
    if (!payload) throw FormatException(texts.backupV3Failed());
    return std::move(*payload);
}

namespace {

// The payload JSON of an export, keys in their fixed order, written into
// one string sized for it up front (growing it copied megabytes).
std::string backupPayloadText(const QList<TotpRecord> &records, qint64 exportedAtMs, bool isDeviceBound,
                              WorkProgress *progress)
{
    // Room made up front: an ordered object grows as a vector of its keys and
    // values, and each growth of the root copied every entry built so far.
    Json root = Json::object();
    root.get_ref<Json::object_t &>().reserve(5);
    root["version"] = "2.0";
    root["exportedAt"] = exportedAtMs;
    root["isDeviceBound"] = isDeviceBound;
    Json entries = Json::array();
    entries.get_ref<Json::array_t &>().reserve(size_t(records.size()));
    if (progress) progress->start(records.size());
    for (const TotpRecord &record : records) {
        entries.push_back(entryJson(record, exportedAtMs));
        if (progress) progress->advance();
    }
    root["entries"] = std::move(entries);
    root["settings"] = Json{{"theme", "system"}};
    std::string text;
    text.reserve(size_t(records.size()) * 700 + 256);
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(text), ' ',
                                              Json::error_handler_t::replace);
    writer.dump(root, false, false, 0);
    return text;
}

} // namespace

QByteArray BackupRestoreService::buildPayloadJson(const QList<TotpRecord> &records, qint64 exportedAtMs,
                                                  bool isDeviceBound, WorkProgress *progress)
{
    const std::string text = backupPayloadText(records, exportedAtMs, isDeviceBound, progress);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray BackupRestoreService::sealPayload(const QList<TotpRecord> &records, qint64 exportedAtMs, bool isDeviceBound,
                                             const BackupV3Keys &keys, QByteArrayView salt, WorkProgress *progress)
{
    // Sealed from the text as written: no copy of the whole payload.
    const std::string text = backupPayloadText(records, exportedAtMs, isDeviceBound, progress);
    return sealV3Bytes(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())), keys, salt);
}

QString BackupRestoreService::neutraliseCsvFormula(const QString &text)
{
    if (text.isEmpty()) return text;
    const QChar first = text.front();
    if (first == u'=' || first == u'+' || first == u'-' || first == u'@') return u'\'' + text;
    return text;
}

QString BackupRestoreService::escapeCsv(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')) return text;
    QString quoted = text;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

QString BackupRestoreService::buildCsv(const QList<TotpRecord> &records)
{
    const auto cell = [](const std::optional<QString> &value) {
        return escapeCsv(neutraliseCsvFormula(value.value_or(QString())));
    };
    QString csv = u"name,issuer,secret,digits,period,algorithm,notes,websiteUrl\n"_s;
    for (const TotpRecord &r : records) {
        csv += cell(r.name()) + u',' + cell(r.issuer()) + u',' + cell(r.secret()) + u',' + QString::number(r.digits()) +
               u',' + QString::number(r.period()) + u',' + r.algorithmText() + u',' + cell(r.notes()) + u',' +
               cell(r.websiteUrl()) + u'\n';
    }
    return csv;
}

QString BackupRestoreService::backupFileName(const QDateTime &localTime, bool isDeviceBound)
{
    return (isDeviceBound ? u"totp_device_secure_"_s : u"totp_"_s) + localTime.toString(u"yyyyMMddHHmmss"_s) +
           u".txt"_s;
}

QString BackupRestoreService::csvFileName(const QDateTime &localTime)
{
    return u"orvane_totp_"_s + localTime.toString(u"yyyyMMdd_HHmm"_s) + u".csv"_s;
}

bool BackupRestoreService::isFallbackDeviceId(const QString &deviceId)
{
    return deviceId == QLatin1StringView(CryptoConstants::kFallbackDeviceId.data(),
                                         static_cast<qsizetype>(CryptoConstants::kFallbackDeviceId.size()));
}
