#include "core/services/backup/import_file_service.h"

#include "core/services/backup/backup_restore_service.h"
#include "core/utils/bounded_file_read.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/strict_base64.h"
#include "core/utils/text_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QList>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>

namespace {

struct Detection
{
    std::optional<DetectedImportResult> result;
    QString error;
};

Detection detectText(const QString &text, const QString &fileName, const AppLocalizations &texts)
{
    Detection detection;
    try {
        detection.result = ImportFormatDetector::detectAndParse(text, fileName, texts);
    } catch (const FormatException &error) {
        detection.error = error.message();
    } catch (const std::exception &) {
        detection.error = texts.importUnrecognizedFormat();
    }
    return detection;
}

// The texts are taken on the caller's thread; the worker reads no shared state.
QFuture<Detection> startDetection(QString text, QString fileName, AppLocalizations texts)
{
    return QtConcurrent::run([text = std::move(text), fileName = std::move(fileName), texts]() {
        return detectText(text, fileName, texts);
    });
}

// Whether `field` is canonical Base64 (StrictBase64) of a size `fits` accepts.
// Read in pieces of a few kilobytes: the ciphertext of a large vault is
// megabytes, and decoding it whole made megabytes of fresh memory.
template <typename Fits> bool base64FieldFits(QByteArrayView field, Fits fits)
{
    constexpr qsizetype kPiece = 48 * 1024; // a multiple of four
    if (field.isEmpty() || field.size() % 4 != 0) return false;
    qsizetype decoded = 0;
    try {
        for (qsizetype at = 0; at < field.size(); at += kPiece) {
            const QByteArrayView piece = field.sliced(at, std::min(kPiece, field.size() - at));
            const qsizetype size = StrictBase64::decodeBytes(piece).size();
            const bool last = at + piece.size() == field.size();
            // Padding only at the very end.
            if (!last && size != piece.size() / 4 * 3) return false;
            decoded += size;
        }
    } catch (const FormatException &) {
        return false;
    }
    return decoded > 0 && fits(decoded);
}

// Reads the file and detects its format on one worker; progress goes through
// the future (0..100).
QFuture<Detection> startFileDetection(QString path, QString fileName, QString emptyFileText, AppLocalizations texts)
{
    return QtConcurrent::run([path = std::move(path), fileName = std::move(fileName),
                              emptyFileText = std::move(emptyFileText), texts](QPromise<Detection> &promise) {
        promise.setProgressRange(0, 100);
        Detection detection;
        QFile file(path);
        // The size is checked again on the open file: it may have grown since.
        if (!file.open(QIODevice::ReadOnly)) {
            detection.error = texts.importFileUnreadable();
        } else if (file.size() > BackupRestoreService::kMaxFileBytes) {
            detection.error = texts.importFileTooLarge();
        } else {
            const std::optional<QByteArray> read = readWholeFile(file, BackupRestoreService::kMaxFileBytes);
            file.close();
            const QByteArray bytes = read.value_or(QByteArray());
            if (!read) {
                detection.error = texts.importFileTooLarge();
            } else if (!emptyFileText.isEmpty() && (bytes.isEmpty() || bytes == "\xEF\xBB\xBF")) {
                detection.error = emptyFileText;
            } else {
                try {
                    detection.result = ImportFormatDetector::detectAndParseUtf8(
                        bytes, fileName, texts, [&promise](int percent) { promise.setProgressValue(percent); });
                } catch (const FormatException &error) {
                    detection.error = error.message();
                } catch (const std::exception &) {
                    detection.error = texts.importUnrecognizedFormat();
                }
            }
        }
        promise.addResult(std::move(detection));
    });
}

} // namespace

QCoro::Task<DetectedImportResult> ImportFileService::detect(QString text, QString fileName)
{
    QFuture<Detection> running = startDetection(std::move(text), std::move(fileName), ImportBackupTexts::current());
    Detection detection = co_await running;
    if (!detection.result) throw FormatException(detection.error);
    co_return std::move(*detection.result);
}

bool ImportFileService::isOwnV3BackupBytes(QByteArrayView bytes)
{
    // Trimmed of ASCII white space only, with ASCII at both ends: the text's
    // trimming then leaves the same characters.
    const std::optional<QByteArrayView> trimmed = TextUtils::trimmedAscii(bytes);
    if (!trimmed || !trimmed->startsWith("v3:")) return false;
    const QByteArrayView text = *trimmed;
    // A line break makes it no backup line; Base64 holds none, nor ':'.
    if (text.contains('\n') || text.contains('\r')) return false;
    QList<QByteArrayView> parts;
    qsizetype from = 0;
    for (qsizetype colon = text.indexOf(':'); colon >= 0 && parts.size() < 5; colon = text.indexOf(':', from)) {
        parts.append(text.sliced(from, colon - from));
        from = colon + 1;
    }
    parts.append(text.sliced(from));
    if (parts.size() != 5) return false;
    // "otpauth://" can only stand where one field ends and the next begins
    // with "//": such a text is left to the text detection.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].size() >= 7 && parts[i].last(7).compare("otpauth", Qt::CaseInsensitive) == 0 &&
            parts[i + 1].startsWith("//"))
            return false;
    }
    constexpr qsizetype kIvBytes = 16;
    constexpr qsizetype kMacBytes = 32;
    constexpr qsizetype kBlockBytes = 16;
    // Any byte from 128 up fails the Base64, so what passes is ASCII, as
    // the text path sees it.
    return base64FieldFits(parts[1], [](qsizetype) { return true; }) &&
           base64FieldFits(parts[2], [](qsizetype n) { return n == kIvBytes; }) &&
           base64FieldFits(parts[3], [](qsizetype n) { return n == kMacBytes; }) &&
           base64FieldFits(parts[4], [](qsizetype n) { return n % kBlockBytes == 0; });
}

QCoro::Task<DetectedImportResult> ImportFileService::detectBytes(QByteArray bytes, QString fileName)
{
    const AppLocalizations texts = ImportBackupTexts::current();
    QFuture<Detection> running = QtConcurrent::run([bytes = std::move(bytes), fileName = std::move(fileName), texts]() {
        if (isOwnV3BackupBytes(bytes)) {
            Detection detection;
            detection.result = DetectedImportResult{texts.importSourceOwnEncryptedBackup(), {}, true, {}};
            return detection;
        }
        // From the bytes, as a picked file is read: a file of links is never
        // made text whole.
        Detection detection;
        try {
            detection.result = ImportFormatDetector::detectAndParseUtf8(bytes, fileName, texts);
        } catch (const FormatException &error) {
            detection.error = error.message();
        } catch (const std::exception &) {
            detection.error = texts.importUnrecognizedFormat();
        }
        return detection;
    });
    Detection detection = co_await running;
    if (!detection.result) throw FormatException(detection.error);
    co_return std::move(*detection.result);
}

QCoro::Task<DetectedImportResult> ImportFileService::readAndDetect(QString path, std::function<void(int)> onProgress,
                                                                   QString emptyFileText, QString fileName)
{
    const AppLocalizations texts = ImportBackupTexts::current();
    // Refused before a byte is read: a huge file would stall the import and
    // hold its whole text in memory.
    if (QFileInfo(path).size() > BackupRestoreService::kMaxFileBytes) throw FormatException(texts.importFileTooLarge());
    if (fileName.isEmpty()) fileName = QFileInfo(path).fileName();
    QFuture<Detection> running =
        startFileDetection(std::move(path), std::move(fileName), std::move(emptyFileText), texts);
    QFutureWatcher<Detection> watcher;
    if (onProgress) {
        QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, &watcher,
                         [onProgress = std::move(onProgress)](int percent) { onProgress(percent); });
        watcher.setFuture(running);
    }
    Detection detection = co_await running;
    if (!detection.result) throw FormatException(detection.error);
    co_return std::move(*detection.result);
}
