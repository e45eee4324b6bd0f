#include "core/utils/import/import_types.h"

#include "core/utils/format_exception.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <QStringList>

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

QString DetectedImportResult::skippedSummary(const AppLocalizations &texts) const
{
    QStringList lines;
    for (const ImportSkip &entry : skipped) {
        if (entry.count <= 0) continue;
        const QString reason =
            entry.reason == ImportSkipReason::hotp ? texts.skipReasonHotp() : texts.skipReasonAlgorithm();
        lines << texts.importSkippedSummary(entry.count, reason);
    }
    return lines.join(u'\n');
}

namespace ImportRules {

int digits(qint64 value)
{
    return value == 8 ? 8 : TotpRecord::kDefaultDigits;
}

int period(qint64 value)
{
    return static_cast<int>(qBound(qint64(TotpRecord::kMinPeriod), value, qint64(TotpRecord::kMaxPeriod)));
}

QString compactSecret(const QString &secret)
{
    return TextUtils::removeAllWhitespace(secret).toUpper();
}

bool isBase32Text(const QString &compact)
{
    if (compact.isEmpty()) return false;
    for (const QChar c : compact) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'7') || c == u'=';
        if (!ok) return false;
    }
    return true;
}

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
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ImportValueError(key);
    return JsonRead::toQString(it->get_ref<const std::string &>());
}

qint64 integerOr(const Json &object, const char *key, qint64 fallback)
{
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_number()) throw ImportValueError(key);
    // Out-of-range numbers clamp instead of overflowing; the callers clamp again.
    return JsonRead::clampedIntegerPart(*it, -1'000'000'000, 1'000'000'000).value_or(fallback);
}

const Json *objectAt(const Json &object, const char *key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

const Json *listAt(const Json &object, const char *key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

Json parseJson(const QString &text, const QString &errorPrefix)
{
    try {
        return Json::parse(text.toUtf8().toStdString());
    } catch (const Json::exception &error) {
        throw FormatException(errorPrefix + QString::fromUtf8(error.what()));
    }
}

TotpRecord candidate(const QString &name, const QString &issuer, const QString &secret, int digits, int period,
                     TotpAlgorithm algorithm, const QString &notes)
{
    TotpRecordChanges changes{.name = name,
                              .secret = secret,
                              .digits = ImportRules::digits(digits),
                              .period = ImportRules::period(period),
                              .algorithm = algorithm};
    if (!issuer.isEmpty()) changes.issuer = issuer;
    if (!notes.isEmpty()) changes.notes = notes;
    return TotpRecord().copyWith(changes);
}

} // namespace ImportRules
