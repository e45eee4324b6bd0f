#include "features/totp/add/clipboard_import_recognizer.h"

#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/universal_importer.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/text_utils.h"
#include "core/utils/worker_call.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Texts up to this size are also decoded whole (the one-link and bare-secret
// tests read text); a larger paste stays bytes.
constexpr qsizetype kWholeTextBytes = 64 * 1024;

// TextUtils::isBlank of the bytes' text, decoding only when nothing but
// blanks and non-ASCII bytes are there.
bool isBlankUtf8(QByteArrayView utf8)
{
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && !(u == ' ' || (u >= '\t' && u <= '\r'))) return false;
    }
    return TextUtils::isBlank(QString::fromUtf8(utf8));
}

// The refusals worth showing for a paste: advice about another app's
// encrypted export, and text nested too deeply to be read.
bool isWorthSaying(const QString &message, const AppLocalizations &texts)
{
    return message == texts.aegisEncryptedAdvice() || message == texts.twoFasEncryptedAdvice() ||
           message == texts.bitwardenEncryptedAdvice() || message.endsWith(texts.jsonNestedTooDeep());
}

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
    return recognizeUtf8(clipboardText.toUtf8(), texts);
}

ClipboardImportMatch ClipboardImportRecognizer::recognizeUtf8(const QByteArray &utf8, const AppLocalizations &texts,
                                                              const ImportProgress &progress)
{
    ClipboardImportMatch match;
    // Only short texts are decoded whole here; a paste of megabytes is read
    // by the detector from its bytes.
    const bool small = utf8.size() <= kWholeTextBytes;
    const QString text = small ? TextUtils::trimmed(QString::fromUtf8(utf8)) : QString();
    if (small ? text.isEmpty() : isBlankUtf8(utf8)) {
        match.kind = ClipboardImportMatch::Kind::empty;
        return match;
    }

    // Only a text with exactly one link is read as one account: the link
    // parser reads a whole text, and with a second link in it (a transfer
    // link too) the first link's last value would run on into the second.
    // Several links go to the batch import below, and so does a text longer
    // than any link: the reader there leaves such a link out unread.
    if (utf8.size() <= ImportRules::kMaxLinkBytes && UniversalImporter::countLinks(utf8) == 1) {
        try {
            const OtpAuthData data = parseOtpAuthUrl(small ? text : TextUtils::trimmed(QString::fromUtf8(utf8)));
            match.kind = ClipboardImportMatch::Kind::otpauthLink;
            match.draft = data.toDraftRecord();
            return match;
        } catch (const FormatException &) {
            // Not a link the parser takes; the next recogniser may.
        }
    }

    try {
        DetectedImportResult detected = ImportFormatDetector::detectAndParseUtf8(utf8, QString(), texts, progress);
        if (!detected.records.isEmpty() || !detected.skipped.isEmpty()) {
            match.kind = detected.records.isEmpty() ? ClipboardImportMatch::Kind::onlySkipped
                                                    : ClipboardImportMatch::Kind::detectedImport;
            match.records = std::move(detected.records);
            match.sourceLabel = std::move(detected.sourceLabel);
            match.skipped = std::move(detected.skipped);
            return match;
        }
    } catch (const FormatException &error) {
        // An export the app recognised but cannot read says why; any other
        // refusal only means the text is not an export.
        if (isWorthSaying(error.message(), texts)) {
            match.kind = ClipboardImportMatch::Kind::refused;
            match.message = error.message();
            return match;
        }
    } catch (const std::exception &) {
        // No format recognised: go on.
    }

    QString secret;
    if (small && isBareSecret(text, &secret)) {
        match.kind = ClipboardImportMatch::Kind::bareSecret;
        match.draft = bareSecretDraft(secret);
        return match;
    }
    match.kind = ClipboardImportMatch::Kind::nothing;
    return match;
}

QCoro::Task<ClipboardImportMatch> ClipboardImportRecognizer::recognizeOnWorker(QByteArray utf8, AppLocalizations texts,
                                                                               std::function<void(int)> onProgress)
{
    QFuture<WorkerResult<ClipboardImportMatch>> running = QtConcurrent::run(
        [utf8 = std::move(utf8), texts](QPromise<WorkerResult<ClipboardImportMatch>> &promise) mutable {
            promise.setProgressRange(0, 100);
            WorkerResult<ClipboardImportMatch> result;
            try {
                result.value = std::make_shared<ClipboardImportMatch>(
                    recognizeUtf8(utf8, texts, [&promise](int percent) { promise.setProgressValue(percent); }));
            } catch (...) {
                result.failure = std::current_exception();
            }
            // The text is let go here, on the worker, before the result is handed over.
            utf8 = QByteArray();
            promise.addResult(std::move(result));
        });
    QFutureWatcher<WorkerResult<ClipboardImportMatch>> watcher;
    if (onProgress) {
        QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, &watcher,
                         [onProgress = std::move(onProgress)](int percent) { onProgress(percent); });
        watcher.setFuture(running);
    }
    WorkerResult<ClipboardImportMatch> done = co_await running;
    co_return std::move(done).take();
}
