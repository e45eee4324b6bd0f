#include "core/utils/import/import_format_detector.h"

#include "core/utils/format_exception.h"
#include "core/utils/import/aegis_parser.h"
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/import/own_backup_entry.h"
#include "core/utils/import/universal_importer.h"
#include "core/utils/json_read.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/strict_base64.h"
#include "core/utils/text_utils.h"

#include <QStringList>

using Json = nlohmann::ordered_json;
using namespace ImportRules;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kIvSize = 16;
constexpr qsizetype kMacSize = 32;
constexpr qsizetype kBlockSize = 16;

// Canonical Base64 of at least one byte; none otherwise.
std::optional<QByteArray> base64Field(QStringView field)
{
    if (field.isEmpty()) return std::nullopt;
    try {
        QByteArray bytes = StrictBase64::decode(field);
        if (bytes.isEmpty()) return std::nullopt;
        return bytes;
    } catch (const FormatException &) {
        return std::nullopt;
    }
}

bool isIv(QStringView field)
{
    const auto bytes = base64Field(field);
    return bytes && bytes->size() == kIvSize;
}

bool isCipherBlocks(QStringView field)
{
    const auto bytes = base64Field(field);
    return bytes && bytes->size() % kBlockSize == 0;
}

// True for a Proton Authenticator export: its "entries" hold each account's
// otpauth link under "content" rather than a secret of their own.
bool isProtonJson(const Json &root)
{
    const Json *entries = listAt(root, "entries");
    if (!entries) return false;
    for (const Json &entry : *entries) {
        const Json *content = objectAt(entry, "content");
        if (content && content->contains("uri") && !entry.contains("secret")) return true;
    }
    return false;
}

void readProtonEntry(const Json &entry, ImportParseResult &result, const AppLocalizations &texts)
{
    const Json *content = objectAt(entry, "content");
    const QString link = content ? textOf(*content, "uri") : textOf(entry, "uri");
    const QString type = content ? textOf(*content, "entry_type") : QString();
    if (type.compare(u"steam"_s, Qt::CaseInsensitive) == 0 || link.startsWith(u"steam://"_s, Qt::CaseInsensitive)) {
        result.skip(ImportSkipReason::steam);
        return;
    }
    if (link.isEmpty()) {
        result.skip(ImportSkipReason::noSecret);
        return;
    }
    const std::optional<OtpAuthData> data = UniversalImporter::readLink(link, result);
    if (!data) return;
    const QString note = TextUtils::trimmed(optionalText(entry, "note").value_or(QString()));
    addCandidate(result, data->name, data->issuer, data->secret, data->digits, data->period, data->supportedAlgorithm(),
                 note.isEmpty() ? texts.protonImportedNotes() : note);
}

ImportParseResult parseProton(const Json &root, const AppLocalizations &texts)
{
    ImportParseResult result;
    for (const Json &entry : *listAt(root, "entries")) {
        if (!entry.is_object()) continue;
        try {
            readProtonEntry(entry, result, texts);
        } catch (const ImportValueError &) {
            // Counted, and shown with the other skipped entries.
            result.skip(ImportSkipReason::unreadableEntry);
        }
    }
    return result;
}

DetectedImportResult detected(const QString &label, ImportParseResult parsed)
{
    return DetectedImportResult{label, std::move(parsed.records), false, std::move(parsed.skipped)};
}

// The JSON exports; none when the object matches no known shape.
std::optional<DetectedImportResult> detectJson(const Json &root, const AppLocalizations &texts)
{
    if (AegisParser::isAegisJson(root)) return detected(texts.importSourceAegis(), AegisParser::parse(root, texts));
    // An encrypted Aegis export keeps its vault in "db" as a sealed text; it
    // deserves the export advice rather than "unrecognised format".
    if (AegisParser::isEncryptedAegisJson(root) && root.contains("db") && root["db"].is_string())
        throw FormatException(texts.aegisEncryptedAdvice());
    // Bitwarden's password-protected export holds no "items" list at all.
    if (const auto encrypted = root.find("encrypted"); encrypted != root.end() && encrypted->is_boolean() &&
                                                       encrypted->get<bool>() &&
                                                       root.contains("encKeyValidation_DO_NOT_EDIT"))
        throw FormatException(texts.bitwardenEncryptedAdvice());
    if (TwoFasParser::isTwoFasJson(root)) return detected(texts.importSourceTwoFas(), TwoFasParser::parse(root, texts));
    if (listAt(root, "items")) return detected(texts.importSourceBitwarden(), BitwardenParser::parseJson(root, texts));
    if (isProtonJson(root)) return detected(texts.importSourceProton(), parseProton(root, texts));
    if (listAt(root, "entries"))
        return detected(texts.importSourceOwnBackup(), ImportFormatDetector::parsePlainPayload(root));
    return std::nullopt;
}

bool containsAsciiNoCase(QByteArrayView text, QByteArrayView lowerNeedle)
{
    const qsizetype last = text.size() - lowerNeedle.size();
    for (qsizetype i = 0; i <= last; ++i) {
        qsizetype k = 0;
        while (k < lowerNeedle.size()) {
            char c = text[i + k];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != lowerNeedle[k]) break;
            ++k;
        }
        if (k == lowerNeedle.size()) return true;
    }
    return false;
}

// The text after leading ASCII white space and a byte-order mark, when that
// is where detectAndParse() would start reading a file of links; none when
// the text must go the whole way (JSON, a backup line, a Bitwarden table, a
// text without otpauth links, or a start this quick look cannot judge).
std::optional<QByteArrayView> linksBody(QByteArrayView text)
{
    const auto skipSpace = [&text] {
        qsizetype at = 0;
        while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
            ++at;
        text = text.sliced(at);
    };
    skipSpace();
    if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
    skipSpace();
    if (text.isEmpty() || text.front() == '{' || static_cast<unsigned char>(text.front()) >= 0x80) return std::nullopt;
    // A text holding "otpauth://" is never a backup line; the header test of
    // a Bitwarden table looks for "login_totp" (a dotted capital I lowers to "i").
    if (!containsAsciiNoCase(text, "otpauth://")) return std::nullopt;
    if (containsAsciiNoCase(text, "login_totp") || text.contains("\xC4\xB0")) return std::nullopt;
    if (!UniversalImporter::containsOtpAuthLinks(text)) return std::nullopt;
    return text;
}

} // namespace

bool ImportFormatDetector::isOwnEncryptedBackup(const QString &trimmedText)
{
    if (trimmedText.contains(u'\n') || trimmedText.contains(u'\r')) return false;
    if (trimmedText.contains(u"otpauth://"_s, Qt::CaseInsensitive)) return false;
    const QStringList parts = trimmedText.split(u':');
    if (trimmedText.startsWith(u"v3:"_s)) {
        if (parts.size() != 5) return false;
        const auto mac = base64Field(parts[3]);
        return base64Field(parts[1]) && isIv(parts[2]) && mac && mac->size() == kMacSize && isCipherBlocks(parts[4]);
    }
    if (trimmedText.startsWith(u"r3:"_s)) {
        if (parts.size() != 4) return false;
        const auto mac = base64Field(parts[2]);
        return isIv(parts[1]) && mac && mac->size() == kMacSize && isCipherBlocks(parts[3]);
    }
    if (parts.size() == 3) return base64Field(parts[0]) && isIv(parts[1]) && isCipherBlocks(parts[2]);
    if (parts.size() == 2) return isIv(parts[0]) && isCipherBlocks(parts[1]);
    return false;
}

ImportParseResult ImportFormatDetector::parsePlainPayload(const Json &root)
{
    ImportParseResult result;
    const Json *entries = listAt(root, "entries");
    if (!entries) return result;
    // The app's own payload: every record read back exactly as the restore
    // of a backup reads it (passwords, notes, folders, fields, passkeys and
    // odd code values included), as a candidate of its own. One entry with
    // an odd value is left out with its reason.
    for (const Json &entry : *entries) {
        if (!entry.is_object()) continue;
        OwnBackupEntry::Outcome outcome = OwnBackupEntry::read(entry);
        if (outcome.failure) {
            if (!OwnBackupEntry::isValueFailure(outcome.failure)) std::rethrow_exception(outcome.failure);
            result.skip(ImportSkipReason::unreadableEntry);
        } else if (outcome.skip) {
            result.skip(*outcome.skip);
        } else if (outcome.record) {
            result.records.append(outcome.record->copyWith({.id = 0, .syncVersion = 0}));
        }
    }
    return result;
}

DetectedImportResult ImportFormatDetector::detectAndParse(const QString &input, const QString &fileName,
                                                          const AppLocalizations &texts)
{
    QString text = TextUtils::trimmed(input);
    if (text.startsWith(QChar(0xFEFF))) text = TextUtils::trimmed(QStringView(text).sliced(1));
    if (text.isEmpty()) throw FormatException(texts.importFileEmpty());

    if (text.startsWith(u'{')) {
        const Json root = parseJson(text, texts);
        try {
            if (auto result = detectJson(root, texts)) return std::move(*result);
        } catch (const ImportValueError &) {
            // A value of an unexpected kind: not this format after all.
        } catch (const Json::exception &) {
            // As above: the detection goes on with the other formats.
        }
    }

    if (isOwnEncryptedBackup(text)) return DetectedImportResult{texts.importSourceOwnEncryptedBackup(), {}, true, {}};

    if (BitwardenParser::looksLikeBitwardenCsv(text))
        return detected(texts.importSourceBitwardenCsv(), BitwardenParser::parseCsv(text, texts));

    if (UniversalImporter::containsOtpAuthLinks(text)) {
        ImportParseResult links = UniversalImporter::extractFromText(text, texts);
        if (!links.records.isEmpty() || !links.skipped.isEmpty())
            return detected(texts.importTextLabel(fileName), std::move(links));
    }

    if (text.contains(u',') && (text.contains(u'\n') || text.contains(u'\r'))) {
        try {
            ImportParseResult table = UniversalImporter::parseGenericCsv(text, texts);
            if (!table.records.isEmpty() || !table.skipped.isEmpty())
                return detected(texts.importCsvLabel(fileName), std::move(table));
        } catch (const FormatException &) {
            // Not a table we read: the caller reports the format as unknown.
        }
    }

    throw FormatException(texts.importUnrecognizedFormat());
}

DetectedImportResult ImportFormatDetector::detectAndParseUtf8(const QByteArray &utf8, const QString &fileName,
                                                              const AppLocalizations &texts,
                                                              const ImportProgress &progress)
{
    if (const std::optional<QByteArrayView> body = linksBody(utf8)) {
        ImportParseResult links = UniversalImporter::extractFromUtf8(*body, texts, progress);
        if (!links.records.isEmpty() || !links.skipped.isEmpty())
            return detected(texts.importTextLabel(fileName), std::move(links));
    }
    return detectAndParse(QString::fromUtf8(utf8), fileName, texts);
}
