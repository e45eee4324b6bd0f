#pragma once

#include "core/localization/app_localizations.h"
#include "core/models/totp_record.h"
#include "core/utils/import/import_candidates.h"
#include "core/utils/import/import_skip.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>

// Hears how far a long import has read, in percent (0..100). Called on the
// thread that reads; it must not touch widgets.
using ImportProgress = std::function<void(int percent)>;

// What one parser gives: the import candidates (id 0, never stored) in source
// order and the entries it skipped for a reason the user should hear about.
struct ImportParseResult
{
    ImportCandidates records;
    QList<ImportSkip> skipped;
    // One QR code of a Google transfer split over several: its place (from 0)
    // and the number of codes; batchSize 0 or 1 when it stands alone.
    int batchIndex = 0;
    int batchSize = 0;

    void skip(ImportSkipReason reason);
    void mergeSkipped(const QList<ImportSkip> &other);
};

// The outcome of ImportFormatDetector::detectAndParse.
struct DetectedImportResult
{
    QString sourceLabel;
    ImportCandidates records;
    bool isEncryptedBackup = false;
    // Entries left out, by reason; empty when nothing was skipped.
    QList<ImportSkip> skipped;

    int skippedCount() const;
    // One line per reason ("2 entries skipped: counter-based (HOTP) entry; ..."),
    // joined by line breaks; empty when nothing was skipped.
    QString skippedSummary(const AppLocalizations &texts) const;
};

// A value of an unexpected kind inside a recognised file (a number where a
// text belongs). Not a FormatException: the detector swallows it and goes on
// with the next format, as for any file it cannot read.
class ImportValueError : public std::runtime_error
{
public:
    explicit ImportValueError(const char *key) : std::runtime_error(key) {}
};

// Value rules every importer shares, so that no import can hand the code
// generator an unusable record.
namespace ImportRules {

using Json = nlohmann::ordered_json;

// The longest link an import reads. A QR code holds at most about 3 KB, and a
// transfer link of a thousand accounts is a few hundred; a longer one is left
// out unread (each link read costs many times its length in memory).
inline constexpr qsizetype kMaxLinkBytes = 1024 * 1024;

// The id of the hidden custom field that keeps an item's 2FA text when the
// app cannot show its codes (a Steam token, 7 digits): the item is imported
// without a code, but what the user had is not lost.
inline constexpr QLatin1StringView kKeptTotpFieldId("import_kept_totp");
// That field for `totpText`, named in the language of `texts`.
VaultCustomField keptTotpField(const QString &totpText, const AppLocalizations &texts);
// True when `record` carries such a field.
bool hasKeptTotp(const TotpRecord &record);

// 8 stays 8; every other count is 6. Only for the app's own backups, whose
// values were checked when they were stored.
int digits(qint64 value);
// Clamped to 10..120 seconds (0 and negatives give 10); as digits().
int period(qint64 value);

// Why the app could not show this entry's codes exactly, or none when it can:
// the secret must decode as Base32 to at least one byte, the code length be 6
// or 8 and the time step 10..120 s. Nothing is ever brought into range: a
// clamped value shows a wrong code every time.
std::optional<ImportSkipReason> unusableReason(const QString &secret, qint64 digits, qint64 period);

// unusableReason() for an account as a whole: also a Steam issuer (Steam's
// codes use their own alphabet) and a hash the app cannot compute (none).
std::optional<ImportSkipReason> skipReasonOf(const QString &issuer, const QString &secret, qint64 digits, qint64 period,
                                             std::optional<TotpAlgorithm> algorithm);

// The hash an importer's algorithm value names: absent or blank is SHA-1 (the
// default every format documents), a known name its hash, anything else none.
std::optional<TotpAlgorithm> algorithmOf(const std::optional<QString> &name);

// True for an issuer of "Steam" (trimmed, any letter case).
bool isSteamIssuer(QStringView issuer);

// True for a link of Steam Guard ("otpauth://steam/...", or an "encoder=steam"
// parameter), whose codes use Steam's own alphabet.
bool isSteamLink(const QString &link);

// Every white-space character removed, upper-cased.
QString compactSecret(const QString &secret);
// Only A-Z, 2-7 and "=", and not empty.
bool isBase32Text(const QString &compact);

// The value's text form (JsonRead::textForm), trimmed; absent or null gives "".
QString textOf(const Json &object, const char *key);
// Text or null: absent and null give none; any other kind throws ImportValueError.
std::optional<QString> optionalText(const Json &object, const char *key);
// The integer part of a number, or of a text that is a whole decimal number
// ("6"); absent or null gives `fallback`; any other value throws
// ImportValueError.
qint64 integerOr(const Json &object, const char *key, qint64 fallback);
// The member when it is an object, else nullptr.
const Json *objectAt(const Json &object, const char *key);
// The member when it is a list, else nullptr.
const Json *listAt(const Json &object, const char *key);

// Parses JSON text; throws FormatException("Invalid JSON format: " and the
// decoder's message, or why the text was refused). Text nested deeper than
// JsonDepth::kMaxDepth is refused before the decoder sees it.
Json parseJson(const QString &text, const AppLocalizations &texts);

// Appends the import candidate of these values, or counts the entry as
// skipped with the reason of skipReasonOf(); `algorithm` none is a hash the
// app cannot compute.
void addCandidate(ImportParseResult &result, const QString &name, const QString &issuer, const QString &secret,
                  qint64 digits, qint64 period, std::optional<TotpAlgorithm> algorithm, const QString &notes);

// An import candidate with these values; an empty issuer or notes become none.
// The values must have passed unusableReason().
TotpRecord candidate(const QString &name, const QString &issuer, const QString &secret, int digits, int period,
                     TotpAlgorithm algorithm, const QString &notes);

// Reads each object of `entries` with `readEntry(entry)`; members that are
// not objects are passed over. An entry holding a value of a kind no reader
// understands (ImportValueError, or a JSON value of the wrong kind) is
// counted as unreadable in `result`, and the rest of the list is still read.
template <typename ReadEntry> void readEachEntry(const Json &entries, ImportParseResult &result, ReadEntry &&readEntry)
{
    for (const Json &entry : entries) {
        if (!entry.is_object()) continue;
        try {
            readEntry(entry);
        } catch (const ImportValueError &) {
            // Counted, and shown with the other skipped entries.
            result.skip(ImportSkipReason::unreadableEntry);
        } catch (const Json::exception &) {
            // Counted, and shown with the other skipped entries.
            result.skip(ImportSkipReason::unreadableEntry);
        }
    }
}

} // namespace ImportRules
