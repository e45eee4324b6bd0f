#include "core/services/backup/import_file_service.h"

#include "core/services/backup/backup_restore_service.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {

struct Detection
{
    std::optional<DetectedImportResult> result;
    QString error;
};

// The texts are taken on the caller's thread; the worker reads no shared state.
QFuture<Detection> startDetection(QString text, QString fileName, AppLocalizations texts)
{
    return QtConcurrent::run([text = std::move(text), fileName = std::move(fileName), texts]() {
        Detection detection;
        try {
            detection.result = ImportFormatDetector::detectAndParse(text, fileName, texts);
        } catch (const FormatException &error) {
            detection.error = error.message();
        } catch (const std::exception &) {
            detection.error = texts.importUnrecognizedFormat();
        }
        return detection;
    });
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
            const QByteArray bytes = file.read(BackupRestoreService::kMaxFileBytes + 1);
            file.close();
            if (bytes.size() > BackupRestoreService::kMaxFileBytes) {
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
