#include "features/totp/add/clipboard_import_recognizer.h"

#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/text_utils.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

bool isBase32Letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'2' && u <= u'7');
}

} // namespace

TotpRecord ClipboardImportRecognizer::bareSecretDraft(const QString &secret)
{
    return TotpRecord().copyWith({.id = 0, .name = QString(), .secret = secret, .clearIssuer = true});
}

bool ClipboardImportRecognizer::isBareSecret(const QString &text, QString *normalized)
{
    QString compact = text;
    compact.remove(u' ');
    compact = compact.toUpper();
    if (compact.size() < 16 || compact.size() > 64) return false;
    if (!std::all_of(compact.cbegin(), compact.cend(), isBase32Letter)) return false;
    if (normalized) *normalized = compact;
    return true;
}

ClipboardImportMatch ClipboardImportRecognizer::recognize(const QString &clipboardText, const AppLocalizations &texts)
{
    ClipboardImportMatch match;
    const QString text = TextUtils::trimmed(clipboardText);
    if (text.isEmpty()) {
        match.kind = ClipboardImportMatch::Kind::empty;
        return match;
    }

    // Only a text with exactly one link is read as one account: the link
    // parser reads a whole text, and with a second link in it the first
    // link's secret would run on into the second (one record, broken secret).
    // Several links go to the batch import below.
    if (text.count(u"otpauth://"_s, Qt::CaseInsensitive) == 1) {
        try {
            const OtpAuthData data = parseOtpAuthUrl(text);
            match.kind = ClipboardImportMatch::Kind::otpauthLink;
            match.draft = data.toDraftRecord();
            return match;
        } catch (const FormatException &) {
            // Not a link the parser takes; the next recogniser may.
        }
    }

    try {
        DetectedImportResult detected = ImportFormatDetector::detectAndParse(text, QString(), texts);
        if (!detected.records.isEmpty() || !detected.skipped.isEmpty()) {
            match.kind = detected.records.isEmpty() ? ClipboardImportMatch::Kind::onlySkipped
                                                    : ClipboardImportMatch::Kind::detectedImport;
            match.records = detected.records.toList();
            match.sourceLabel = std::move(detected.sourceLabel);
            match.skipped = std::move(detected.skipped);
            return match;
        }
    } catch (const std::exception &) {
        // No format recognised (or an encrypted one): go on.
    }

    QString secret;
    if (isBareSecret(text, &secret)) {
        match.kind = ClipboardImportMatch::Kind::bareSecret;
        match.draft = bareSecretDraft(secret);
        return match;
    }
    match.kind = ClipboardImportMatch::Kind::nothing;
    return match;
}
