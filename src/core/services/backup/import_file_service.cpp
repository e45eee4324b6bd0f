#include "core/services/backup/import_file_service.h"

#include "core/services/backup/backup_restore_service.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"

#include <QFileInfo>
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

} // namespace

QCoro::Task<DetectedImportResult> ImportFileService::detect(QString text, QString fileName)
{
    QFuture<Detection> running = startDetection(std::move(text), std::move(fileName), ImportBackupTexts::current());
    Detection detection = co_await running;
    if (!detection.result) throw FormatException(detection.error);
    co_return std::move(*detection.result);
}

QCoro::Task<DetectedImportResult> ImportFileService::readAndDetect(QString path)
{
    const QString fileName = QFileInfo(path).fileName();
    QString text = co_await BackupRestoreService::readTextFile(std::move(path));
    co_return co_await detect(std::move(text), fileName);
}
