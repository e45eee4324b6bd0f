/*
 * Turns account-transfer links into import candidates in three stages: the link gives up its
 * "data" value, Base64 decoding yields the payload, and a cursor walks the payload's fields. Each
 * account is a nested message read through a second cursor over its own slice, then either added
 * as a candidate or counted under a skip reason. The result object is passed along and filled in
 * place. An unsupported account costs only itself, while malformed bytes throw and end the whole
 * parse.
 */
#include "core/utils/import/google_migration_parser.h"

#include "core/utils/base32_codec.h"
#include "core/utils/format_exception.h"
#include "core/utils/text_utils.h"

#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QLatin1StringView kMigrationScheme("otpauth-migration://");

// The low three bits of a field's tag, with the field number in the bits above. Tag 10 is binary
// 1010: field 1, wire type 2, so a length-prefixed value follows.
enum WireType { varint = 0, fixed64 = 1, lengthDelimited = 2, fixed32 = 5 };

// Values of the account message's enumerations (0 is "unspecified" in each).
constexpr quint64 kAlgorithmSha1 = 1;
constexpr quint64 kAlgorithmSha256 = 2;
constexpr quint64 kAlgorithmSha512 = 3;
constexpr quint64 kDigitsSix = 1;
constexpr quint64 kDigitsEight = 2;
constexpr quint64 kTypeHotp = 1;
constexpr quint64 kTypeTotp = 2;

// The "data" query value, form-decoded ("+" is a space, percent escapes
// resolved); none when the query has no such parameter.
std::optional<QString> dataParameter(const QString &link)
{
    const qsizetype question = link.indexOf(u'?');
    if (question < 0) return std::nullopt;
    QString query = link.mid(question + 1);
    // The fragment has to go before the split, or "data=abc#x" would carry "#x" into the Base64
    // text.
    const qsizetype hash = query.indexOf(u'#');
    if (hash >= 0) query.truncate(hash);
    const QStringList pairs = query.split(u'&');
    for (const QString &pair : pairs) {
        const qsizetype equals = pair.indexOf(u'=');
        QString key = equals < 0 ? pair : pair.left(equals);
        // Plus signs are replaced before the percent escapes are resolved, so an escaped "%2B"
        // stays a plus while a bare one becomes a space.
        key.replace(u'+', u' ');
        if (QUrl::fromPercentEncoding(key.toUtf8()) != u"data"_s) continue;
        // A bare "data" without an equals sign gives an empty value rather than none; parse
        // refuses both alike. The first matching parameter wins.
        QString value = equals < 0 ? QString() : pair.mid(equals + 1);
        value.replace(u'+', u' ');
        return QUrl::fromPercentEncoding(value.toUtf8());
    }
    return std::nullopt;
}

// The hash of an account's algorithm value; none for MD5 and for values this
// reader does not know. Unspecified (0) is SHA-1, as every exporter means it.
std::optional<TotpAlgorithm> migrationHash(quint64 value)
{
    switch (value) {
    case 0:
    case kAlgorithmSha1:
        return TotpAlgorithm::sha1;
    case kAlgorithmSha256:
        return TotpAlgorithm::sha256;
    case kAlgorithmSha512:
        return TotpAlgorithm::sha512;
    default:
        return std::nullopt;
    }
}

void parseAccount(QByteArrayView bytes, ImportParseResult &result, const AppLocalizations &texts)
{
    ProtoReader reader(bytes, texts);
    // A view into the payload, not a copy, so the payload must outlive this call; the secret is
    // encoded to text before the function returns.
    QByteArrayView secret;
    QString name;
    QString issuer;
    // These starting values stand when a field is absent from the message: SHA-1, six digits,
    // time-based. A field that occurs twice keeps its last value.
    quint64 algorithm = 1;
    quint64 digits = 1;
    quint64 type = 2;
    while (!reader.atEnd()) {
        const quint64 tag = reader.readVarint();
        const int field = static_cast<int>(tag >> 3);
        const int wire = static_cast<int>(tag & 7);
        if (field == 1 && wire == lengthDelimited) {
            secret = reader.readLengthDelimited();
        } else if (field == 2 && wire == lengthDelimited) {
            name = QString::fromUtf8(reader.readLengthDelimited());
        } else if (field == 3 && wire == lengthDelimited) {
            issuer = QString::fromUtf8(reader.readLengthDelimited());
        } else if (field == 4 && wire == varint) {
            algorithm = reader.readVarint();
        } else if (field == 5 && wire == varint) {
            digits = reader.readVarint();
        } else if (field == 6 && wire == varint) {
            type = reader.readVarint();
        } else {
            // Also reached by a known field number with an unexpected wire type, which is stepped
            // over instead of being misread.
            reader.skipField(wire);
        }
    }
    // A counter-based account would show wrong codes as a time-based record,
    // and so would a kind, hash (MD5, or a value newer than this reader) or
    // code length the generator does not know: each is reported instead of
    // imported, and so is an account without a secret.
    if (type == kTypeHotp) {
        result.skip(ImportSkipReason::hotp);
        return;
    }
    // An unspecified type (0) passes as time-based.
    if (type != kTypeTotp && type != 0) {
        result.skip(ImportSkipReason::unsupportedKind);
        return;
    }
    const std::optional<TotpAlgorithm> hash = migrationHash(algorithm);
    if (!hash) {
        result.skip(ImportSkipReason::unsupportedAlgorithm);
        return;
    }
    if (secret.isEmpty()) {
        result.skip(ImportSkipReason::noSecret);
        return;
    }

    name = TextUtils::trimmed(name);
    issuer = TextUtils::trimmed(issuer);
    // A label may carry its issuer as a prefix. "Shop: ann" without an issuer becomes issuer
    // "Shop" and name "ann"; when the issuer field is filled, that field wins and the prefix is
    // only cut off.
    const qsizetype colon = name.indexOf(u':');
    if (colon >= 0) {
        if (issuer.isEmpty()) issuer = TextUtils::trimmed(name.left(colon));
        name = TextUtils::trimmed(name.mid(colon + 1));
    }
    if (name.isEmpty()) name = !issuer.isEmpty() ? issuer : texts.unnamedAccount();
    // Unknown digit counts (newer values of the enumeration) are not guessed.
    const qint64 digitCount = digits == kDigitsEight ? 8 : digits <= kDigitsSix ? 6 : 0;
    // Digit values 0 and 1 give six digits, 2 gives eight, and anything else is handed on as 0.
    // The period is always 30, since none is read from the message.
    ImportRules::addCandidate(result, name, issuer, Base32Codec::encode(secret), digitCount, 30, *hash,
                              texts.googleImportedNotes());
}

} // namespace

quint64 ProtoReader::readVarint()
{
    quint64 value = 0;
    for (int i = 0; i < 10; ++i) {
        if (m_position >= m_bytes.size()) return value;
        const auto byte = static_cast<unsigned char>(m_bytes[m_position++]);
        // Seven bits per byte, lowest group first: bytes AC 02 give 44 + (2 << 7) = 300. The tenth
        // byte is shifted by 63, so only its lowest bit still fits.
        value |= static_cast<quint64>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return value;
    }
    throw FormatException(m_texts.protoVarintOverflow());
}

QByteArrayView ProtoReader::readLengthDelimited()
{
    const quint64 length = readVarint();
    const auto left = static_cast<quint64>(m_bytes.size() - m_position);
    // Compared as unsigned before the cast to qsizetype, so a huge length cannot turn negative and
    // slip past the check.
    if (length > left) throw FormatException(m_texts.protoLengthOutOfBounds());
    const QByteArrayView view = m_bytes.sliced(m_position, static_cast<qsizetype>(length));
    m_position += static_cast<qsizetype>(length);
    return view;
}

void ProtoReader::skipField(int wireType)
{
    // Checks the remaining bytes before moving, which keeps the position from ever passing the end
    // of the buffer.
    const auto advance = [this](qsizetype count, const QString &error) {
        if (m_bytes.size() - m_position < count) throw FormatException(error);
        m_position += count;
    };
    switch (wireType) {
    case varint:
        // The value is dropped; reading it is what moves the cursor, as a varint's size is known
        // only from its bytes.
        readVarint();
        return;
    case fixed64:
        advance(8, m_texts.protoInvalidFixed64());
        return;
    case lengthDelimited: {
        const quint64 length = readVarint();
        if (length > static_cast<quint64>(m_bytes.size() - m_position))
            throw FormatException(m_texts.protoInvalidLengthDelimited());
        m_position += static_cast<qsizetype>(length);
        return;
    }
    case fixed32:
        advance(4, m_texts.protoInvalidFixed32());
        return;
    // The size of such a value is unknown, so the next tag cannot be found and reading has to
    // stop.
    default:
        throw FormatException(m_texts.protoUnsupportedWireType(wireType));
    }
}

bool GoogleMigrationParser::isGoogleMigrationUrl(const QString &text)
{
    return TextUtils::trimmed(text).startsWith(kMigrationScheme);
}

ImportParseResult GoogleMigrationParser::parse(const QString &text, const AppLocalizations &texts)
{
    const QString link = TextUtils::trimmed(text);
    if (!link.startsWith(kMigrationScheme)) throw FormatException(texts.googleBadScheme());
    if (!QUrl(link, QUrl::StrictMode).isValid()) throw FormatException(texts.googleInvalidLink());
    const std::optional<QString> data = dataParameter(link);
    if (!data || data->isEmpty()) throw FormatException(texts.googleMissingData());

    // Scanners hand over "+" as a space, and some links use URL-safe Base64.
    QString normalised = *data;
    // Both alphabets are mapped to the standard one, then padding is restored: 10 characters get
    // two "=" to reach 12.
    normalised.replace(u' ', u'+').replace(u'-', u'+').replace(u'_', u'/');
    while (normalised.size() % 4 != 0)
        normalised += u'=';
    // Aborting on errors matters because the lenient default skips invalid characters and would
    // yield shifted, wrong bytes.
    const auto decoded = QByteArray::fromBase64Encoding(normalised.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw FormatException(texts.googleBase64FailedPrefix() + texts.googleBase64Invalid());
    return parsePayload(*decoded, texts);
}

ImportParseResult GoogleMigrationParser::parseBatch(const QStringList &links, const AppLocalizations &texts)
{
    ImportParseResult all;
    for (const QString &link : links) {
        // A link that throws here discards the accounts already gathered from earlier links.
        const ImportParseResult one = parse(link, texts);
        all.records.append(one.records);
        all.mergeSkipped(one.skipped);
        // Batch position and size describe a single QR code, so they are kept only when there is
        // just one link.
        if (links.size() == 1) {
            all.batchIndex = one.batchIndex;
            all.batchSize = one.batchSize;
        }
    }
    return all;
}

ImportParseResult GoogleMigrationParser::parsePayload(QByteArrayView payload, const AppLocalizations &texts)
{
    ImportParseResult result;
    ProtoReader reader(payload, texts);
    while (!reader.atEnd()) {
        const quint64 tag = reader.readVarint();
        const quint64 field = tag >> 3;
        if (field == 1 && (tag & 7) == lengthDelimited) {
            // The nested reader sees only this account's bytes, so a damaged account cannot read
            // on into the next one.
            parseAccount(reader.readLengthDelimited(), result, texts);
        } else if ((field == 3 || field == 4) && (tag & 7) == varint) {
            // Batch size and index: which QR code of a transfer this is.
            const quint64 value = reader.readVarint();
            (field == 3 ? result.batchSize : result.batchIndex) = static_cast<int>(qMin<quint64>(value, 1000));
        } else {
            // Unknown fields are skipped by wire type, so a payload with additional fields still
            // parses.
            reader.skipField(static_cast<int>(tag & 7));
        }
    }
    return result;
}
