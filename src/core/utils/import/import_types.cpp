/*
 * Holds the rules that decide whether an account found in an export can be imported, and the
 * helpers that read loosely typed JSON for the parsers. An account goes through addCandidate(),
 * which asks skipReasonOf() for an objection and then either counts the reason in the result or
 * appends the candidate packed. The JSON helpers treat a missing key as normal and return an empty
 * value, a null pointer or the fallback. optionalText() and integerOr() throw ImportValueError for
 * a value of the wrong kind, so a caller can give up one entry and go on.
 */
#include "core/utils/import/import_types.h"

#include "core/utils/base32_codec.h"
#include "core/utils/format_exception.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/text_utils.h"

#include <QStringList>

#include <algorithm>

// Keeps one entry per reason, in the order first met: hotp, steam, hotp gives hotp 2 and steam 1.
void ImportParseResult::skip(ImportSkipReason reason)
{
    for (ImportSkip &entry : skipped) {
        if (entry.reason == reason) {
            ++entry.count;
            return;
        }
    }
    skipped.append(ImportSkip{reason, 1});
}

// Goes through skip() once per counted entry, so reasons present on both sides end up in one
// entry. A count of zero adds nothing.
void ImportParseResult::mergeSkipped(const QList<ImportSkip> &other)
{
    for (const ImportSkip &entry : other) {
        for (int i = 0; i < entry.count; ++i)
            skip(entry.reason);
    }
}

int DetectedImportResult::skippedCount() const
{
    int total = 0;
    for (const ImportSkip &entry : skipped)
        total += entry.count;
    return total;
}

QString importSkipReasonText(ImportSkipReason reason, const AppLocalizations &texts)
{
    switch (reason) {
    case ImportSkipReason::hotp:
        return texts.skipReasonHotp();
    case ImportSkipReason::unsupportedAlgorithm:
        return texts.skipReasonAlgorithm();
    case ImportSkipReason::unsupportedDigits:
        return texts.skipReasonDigits();
    case ImportSkipReason::unsupportedPeriod:
        return texts.skipReasonPeriod();
    case ImportSkipReason::steam:
        return texts.skipReasonSteam();
    case ImportSkipReason::invalidSecret:
        return texts.skipReasonSecret();
    case ImportSkipReason::unreadableLink:
        return texts.skipReasonLink();
    case ImportSkipReason::unreadableEntry:
        return texts.skipReasonEntry();
    case ImportSkipReason::noSecret:
        return texts.skipReasonNoSecret();
    case ImportSkipReason::linkTooLong:
        return texts.skipReasonLinkTooLong();
    // Shares the return after the switch. With no default label, a compiler can warn when a new
    // reason is not handled here.
    case ImportSkipReason::unsupportedKind:
        break;
    }
    return texts.skipReasonKind();
}

QString DetectedImportResult::skippedSummary(const AppLocalizations &texts) const
{
    QStringList lines;
    for (const ImportSkip &entry : skipped) {
        // A reason without entries gets no line; when nothing was skipped the summary is an empty
        // string.
        if (entry.count <= 0) continue;
        lines << texts.importSkippedSummary(entry.count, importSkipReasonText(entry.reason, texts));
    }
    return lines.join(u'\n');
}

namespace ImportRules {

// Turns every length but 8 into the default, 7 included. unusableReason() therefore has to judge
// the original value first, or a wrong length would pass unnoticed.
int digits(qint64 value)
{
    return value == 8 ? 8 : TotpRecord::kDefaultDigits;
}

int period(qint64 value)
{
    // Clamped while still 64 bits wide, so the narrowing to int cannot wrap a huge value into
    // range.
    return static_cast<int>(qBound(qint64(TotpRecord::kMinPeriod), value, qint64(TotpRecord::kMaxPeriod)));
}

// Only the first objection is reported: an entry with a bad secret and a bad period counts as
// invalidSecret alone.
std::optional<ImportSkipReason> unusableReason(const QString &secret, qint64 digits, qint64 period)
{
    std::optional<QByteArray> key = Base32Codec::decode(secret);
    const bool usable = key && !key->isEmpty();
    // The key was decoded only to prove that the secret can be read, so it is overwritten before
    // any of the returns.
    if (key) key->fill('\0');
    if (!usable) return ImportSkipReason::invalidSecret;
    if (!isSupportedTotpDigits(digits)) return ImportSkipReason::unsupportedDigits;
    if (!isSupportedTotpPeriod(period)) return ImportSkipReason::unsupportedPeriod;
    return std::nullopt;
}

std::optional<ImportSkipReason> skipReasonOf(const QString &issuer, const QString &secret, qint64 digits, qint64 period,
                                             std::optional<TotpAlgorithm> algorithm)
{
    // Comes first so that a Steam entry is reported as Steam, not by its digits or algorithm.
    if (isSteamIssuer(issuer)) return ImportSkipReason::steam;
    if (!algorithm) return ImportSkipReason::unsupportedAlgorithm;
    return unusableReason(secret, digits, period);
}

VaultCustomField keptTotpField(const QString &totpText, const AppLocalizations &texts)
{
    // The fixed id is what hasKeptTotp() looks for; the field's name changes with the language and
    // cannot identify it.
    return VaultCustomField(QString(kKeptTotpFieldId), texts.keptTotpFieldName(), totpText,
                            VaultCustomFieldType::hidden);
}

bool hasKeptTotp(const TotpRecord &record)
{
    for (const VaultCustomField &field : record.customFields()) {
        if (field.id() == kKeptTotpFieldId) return true;
    }
    return false;
}

// No name means SHA-1, the default of otpauth links. An empty result means an algorithm that
// cannot be used, which skipReasonOf() turns into unsupportedAlgorithm.
std::optional<TotpAlgorithm> algorithmOf(const std::optional<QString> &name)
{
    if (!name || TextUtils::isBlank(*name)) return TotpAlgorithm::sha1;
    return readTotpAlgorithmName(*name);
}

bool isSteamIssuer(QStringView issuer)
{
    // The whole trimmed text must match: " STEAM " does, "Steam Guard" does not.
    return issuer.trimmed().compare(QLatin1StringView("steam"), Qt::CaseInsensitive) == 0;
}

bool isSteamLink(const QString &link)
{
    const QString trimmed = TextUtils::trimmed(link);
    if (trimmed.startsWith(QLatin1StringView("otpauth://steam/"), Qt::CaseInsensitive)) return true;
    const qsizetype query = trimmed.indexOf(u'?');
    if (query < 0) return false;
    // Whole pairs are compared, so "secret=X&encoder=steam" matches by its second pair, while
    // "encoder=steamy" does not.
    const QStringList pairs = trimmed.sliced(query + 1).split(u'&');
    return pairs.contains(QLatin1StringView("encoder=steam"), Qt::CaseInsensitive);
}

void addCandidate(ImportParseResult &result, const QString &name, const QString &issuer, const QString &secret,
                  qint64 digits, qint64 period, std::optional<TotpAlgorithm> algorithm, const QString &notes)
{
    // Has to run before the append below: `*algorithm` relies on skipReasonOf() having refused an
    // empty one.
    if (const auto reason = skipReasonOf(issuer, secret, digits, period, algorithm)) {
        result.skip(*reason);
        return;
    }
    // Packed: a large file's candidates would not fit in memory as records.
    result.records.appendTotp(name, issuer, secret, static_cast<int>(digits), static_cast<int>(period), *algorithm,
                              notes);
}

QString compactSecret(const QString &secret)
{
    return TextUtils::removeAllWhitespace(secret).toUpper();
}

// Expects the form compactSecret() gives, since lower case and spaces are refused. It looks at
// characters only, not at length or at where "=" stands.
bool isBase32Text(const QString &compact)
{
    if (compact.isEmpty()) return false;
    for (const QChar c : compact) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'7') || c == u'=';
        if (!ok) return false;
    }
    return true;
}

// Accepts a value of any kind as text, where optionalText() insists on a string. A missing key and
// an empty text look the same to the caller.
QString textOf(const Json &object, const char *key)
{
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end()) return {};
    return TextUtils::trimmed(JsonRead::textForm(*it));
}

std::optional<QString> optionalText(const Json &object, const char *key)
{
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    // Null counts as missing, but an empty string is a value and is returned as it is, untrimmed.
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ImportValueError(key);
    return JsonRead::toQString(it->get_ref<const std::string &>());
}

qint64 integerOr(const Json &object, const char *key, qint64 fallback)
{
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (it->is_string()) {
        // A count written as text by a hand-edited or generated file.
        bool ok = false;
        const qint64 value =
            TextUtils::trimmed(JsonRead::toQString(it->get_ref<const std::string &>())).toLongLong(&ok);
        // Text that is no whole number throws, and so does one too long for 64 bits. "30" gives
        // 30, and "5000000000" is clamped to 1,000,000,000 below.
        if (!ok) throw ImportValueError(key);
        return std::clamp<qint64>(value, -1'000'000'000, 1'000'000'000);
    }
    if (!it->is_number()) throw ImportValueError(key);
    // Out-of-range numbers clamp instead of overflowing; the callers clamp again.
    return JsonRead::clampedIntegerPart(*it, -1'000'000'000, 1'000'000'000).value_or(fallback);
}

const Json *objectAt(const Json &object, const char *key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    // The pointer leads into the caller's own JSON tree: it holds only while that tree lives
    // unchanged, so never pass a temporary. The same goes for listAt().
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

const Json *listAt(const Json &object, const char *key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

Json parseJson(const QString &text, const AppLocalizations &texts)
{
    const QByteArray utf8 = text.toUtf8();
    // Depth is checked on the raw bytes, so text nested too deeply is refused before any tree is
    // built.
    if (JsonDepth::exceeds(utf8)) throw FormatException(texts.invalidJsonPrefix() + texts.jsonNestedTooDeep());
    try {
        return Json::parse(utf8.cbegin(), utf8.cend());
    } catch (const Json::exception &error) {
        // Callers see a single exception type for bad JSON, with the library's own message after
        // the translated prefix.
        throw FormatException(texts.invalidJsonPrefix() + QString::fromUtf8(error.what()));
    }
}

// Both the packed and the whole path build their records here, so a candidate reads the same
// whichever way it was kept.
TotpRecord candidate(const QString &name, const QString &issuer, const QString &secret, int digits, int period,
                     TotpAlgorithm algorithm, const QString &notes)
{
    TotpRecordChanges changes{.name = name,
                              .secret = secret,
                              .digits = ImportRules::digits(digits),
                              .period = ImportRules::period(period),
                              .algorithm = algorithm};
    // Empty issuer and notes are left unset, so the new record keeps its own defaults for them.
    if (!issuer.isEmpty()) changes.issuer = issuer;
    if (!notes.isEmpty()) changes.notes = notes;
    return TotpRecord().copyWith(changes);
}

} // namespace ImportRules
