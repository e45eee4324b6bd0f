/*
 * Turns TOTP records into sealed backups or CSV files and brings backup files back into records,
 * with the heavy steps on worker threads and their results awaited by coroutines. Export goes from
 * the records through sealing or CSV building to a save picker, then to the file write. Import
 * goes from an open picker through a size-limited read to a trial opening with the device
 * identifier, which decides whether the caller has to ask for a password. The state shared by
 * these steps is one Environment of optional hooks: an unset picker ends the operation without a
 * result, the other unset hooks have fallbacks.
 */
#include "core/services/backup/backup_restore_service.h"

#include "core/services/crypto/envelope_cipher.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/utils/atomic_file.h"
#include "core/utils/bounded_file_read.h"
#include "core/utils/format_exception.h"
#include "core/utils/work_progress.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kRestoreSaltSize = 16;

// Worker results carry either a value or the user text of a FormatException,
// so that no exception has to cross the thread boundary.
template <typename T> struct BackupWorkerResult
{
    // Empty means failure, even when `error` is empty too: takeOrThrow looks at this field alone.
    std::optional<T> value;
    QString error;
};

// Call this after the await, on the side that is to see the exception. The result is taken by
// value so that its content can be moved out instead of copied.
template <typename T> T takeOrThrow(BackupWorkerResult<T> result)
{
    if (!result.value) throw FormatException(result.error);
    return std::move(*result.value);
}

// Derives the keys and seals the payload on a worker. The payload is built
// there too: for a large vault its JSON alone took longer than a frame.
QFuture<BackupWorkerResult<QByteArray>> startSeal(QThreadPool *pool, QList<TotpRecord> records, qint64 exportedAtMs,
                                                  bool isDeviceBound, QString password,
                                                  std::shared_ptr<WorkProgress> progress)
{
    // The job owns everything it uses, since the caller's arguments may be gone by the time it
    // runs. Holding the shared pointer keeps `progress` alive behind the raw pointer given to
    // sealPayload.
    return QtConcurrent::run(pool, [records = std::move(records), exportedAtMs, isDeviceBound,
                                    password = std::move(password), progress = std::move(progress)]() {
        BackupWorkerResult<QByteArray> result;
        try {
            // The salt is drawn anew for each export and goes to both calls below: the keys are
            // derived from it, so sealPayload must get the same one.
            const QByteArray salt = EnvelopeCipher::randomBytes(kRestoreSaltSize);
            const BackupV3Keys keys = BackupRestoreService::deriveV3Keys(password, salt);
            result.value =
                BackupRestoreService::sealPayload(records, exportedAtMs, isDeviceBound, keys, salt, progress.get());
        } catch (const FormatException &error) {
            result.error = error.message();
        }
        return result;
    });
}

QFuture<BackupWorkerResult<BackupPayload>> startOpen(QThreadPool *pool, QByteArray bytes, QString password,
                                                     AppLocalizations texts)
{
    // `bytes` is owned by the job because openPayload gets a mere view of it.
    return QtConcurrent::run(pool, [bytes = std::move(bytes), password = std::move(password), texts]() {
        BackupWorkerResult<BackupPayload> result;
        try {
            result.value = BackupRestoreService::openPayload(QByteArrayView(bytes), password, texts);
        } catch (const FormatException &error) {
            result.error = error.message();
        }
        return result;
    });
}

// Reads a whole file's bytes without a UTF-8 byte-order mark.
QFuture<BackupWorkerResult<QByteArray>> startRead(QString path, AppLocalizations texts)
{
    // Runs on the global thread pool, not on the one workers() may supply.
    return QtConcurrent::run([path = std::move(path), texts]() {
        BackupWorkerResult<QByteArray> result;
        QFile file(path);
        // The size is checked again on the open file: it may have grown since.
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = texts.importFileUnreadable();
            return result;
        }
        if (file.size() > BackupRestoreService::kMaxFileBytes) {
            result.error = texts.importFileTooLarge();
            return result;
        }
        // The limit applies to the read as well, and a refusal gives the same text as the size
        // check above.
        std::optional<QByteArray> read = readWholeFile(file, BackupRestoreService::kMaxFileBytes);
        if (!read) {
            result.error = texts.importFileTooLarge();
            return result;
        }
        // At most two marks go: EF BB BF EF BB BF 7B becomes 7B, while a third mark would stay in
        // the bytes. A file holding nothing but one or two marks ends up empty, which is still a
        // success here; inspectBackupFile refuses it.
        QByteArray bytes = std::move(*read);
        // The text read of old dropped one mark in the decoding and one after.
        for (int i = 0; i < 2 && bytes.startsWith("\xEF\xBB\xBF"); ++i)
            bytes.remove(0, 3);
        result.value = std::move(bytes);
        return result;
    });
}

} // namespace

// Built on the first call, which therefore belongs on the UI thread, as the constructor creates
// the rescue service.
BackupRestoreService &BackupRestoreService::instance()
{
    static BackupRestoreService service;
    return service;
}

// Delegates so that this path creates the rescue service too.
BackupRestoreService::BackupRestoreService() : BackupRestoreService(Environment{}) {}

BackupRestoreService::BackupRestoreService(Environment environment) : m_environment(std::move(environment))
{
    // The rescue forms are opened on workers through the rescue service's
    // stateless decryptPayload; create the service here, on the UI thread.
    (void)RescueBackupService::instance();
}

QCoro::Task<QString> BackupRestoreService::deviceId() const
{
    if (m_environment.deviceUniqueId) co_return co_await m_environment.deviceUniqueId();
    co_return co_await RescueBackupService::instance().getDeviceUniqueId();
}

// Serves the password-based sealing and opening. CSV building, sealBackup and file access use the
// global pool directly.
QThreadPool *BackupRestoreService::workers() const
{
    return m_environment.workers ? m_environment.workers : QThreadPool::globalInstance();
}

QDateTime BackupRestoreService::now() const
{
    return m_environment.now ? m_environment.now() : QDateTime::currentDateTime();
}

// Gives the chosen path once the file is written, and nullopt when there is no picker or the user
// cancels. A failed write throws instead, so nullopt never stands for an error.
QCoro::Task<std::optional<QString>> BackupRestoreService::saveThroughDialog(QString suggestedName, QString mimeType,
                                                                            QByteArray bytes)
{
    if (!m_environment.pickSavePath) co_return std::nullopt;
    const std::optional<QString> path = co_await m_environment.pickSavePath(suggestedName, mimeType);
    if (!path || path->isEmpty()) co_return std::nullopt;

    // The app writes the file itself, whole or not at all, readable by the owner only.
    co_await writeExportFile(*path, std::move(bytes), mimeType == u"text/csv"_s);
    co_return path;
}

// `csv` does not affect what is written; it selects the error text shown to the user.
QCoro::Task<> BackupRestoreService::writeExportFile(QString path, QByteArray bytes, bool csv)
{
    // The job answers with an error string in which empty means success. That is why a failed
    // write without a message is replaced by "write": passed on as it is, it would count as
    // written.
    QFuture<QString> writing = QtConcurrent::run([path = std::move(path), bytes = std::move(bytes)]() -> QString {
        QString error;
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return u"mkpath"_s;
        if (!AtomicFile::write(path, bytes, &error)) return error.isEmpty() ? u"write"_s : error;
        return QString();
    });
    const QString error = co_await writing;
    if (error.isEmpty()) co_return;
    // The technical reason goes to the log alone; the user gets a general, localized text.
    qDebug().noquote() << u"写入导出文件失败: "_s + error;
    throw FormatException(csv ? ImportBackupTexts::current().csvWriteFailed()
                              : ImportBackupTexts::current().backupWriteFailed());
}

// Seals with keys that are already derived, sparing the derivation startSeal does. `salt` must be
// the one `keys` came from. No BackupWorkerResult is used here, so an exception from sealPayload
// reaches the caller through the future.
QCoro::Task<QByteArray> BackupRestoreService::sealBackup(QList<TotpRecord> records, qint64 exportedAtMs,
                                                         bool isDeviceBound, BackupV3Keys keys, QByteArray salt,
                                                         std::shared_ptr<WorkProgress> progress)
{
    QFuture<QByteArray> sealing =
        QtConcurrent::run([records = std::move(records), exportedAtMs, isDeviceBound, keys = std::move(keys),
                           salt = std::move(salt), progress = std::move(progress)]() {
            return BackupRestoreService::sealPayload(records, exportedAtMs, isDeviceBound, keys, salt, progress.get());
        });
    QByteArray sealed = co_await sealing;
    co_return sealed;
}

QCoro::Task<std::optional<QString>> BackupRestoreService::exportBackup(std::optional<QString> password,
                                                                       QList<TotpRecord> records, bool isDeviceBound,
                                                                       std::shared_ptr<WorkProgress> progress)
{
    // Read once, so that the file name and the export time in the payload agree even if the awaits
    // below run past midnight.
    const QDateTime time = now();
    const QString fileName = backupFileName(time, isDeviceBound);
    QString key = password.value_or(QString());
    // A device-bound backup ignores a given password. A missing or empty password also leads to
    // the device identifier, while `isDeviceBound` is passed on unchanged.
    if (isDeviceBound || key.isEmpty()) {
        key = co_await deviceId();
        // Every installation without a host identifier shares this one, so a
        // backup under it would open anywhere: refuse rather than pretend.
        if (isFallbackDeviceId(key)) throw FormatException(ImportBackupTexts::current().backupDeviceIdUnavailable());
    }
    // Sealing finishes before the picker opens, so a failure shows no dialog, and cancelling just
    // discards the sealed bytes.
    QFuture<BackupWorkerResult<QByteArray>> sealing = startSeal(workers(), std::move(records), time.toMSecsSinceEpoch(),
                                                                isDeviceBound, std::move(key), std::move(progress));
    BackupWorkerResult<QByteArray> sealed = co_await sealing;
    QByteArray backup = takeOrThrow(std::move(sealed));
    co_return co_await saveThroughDialog(fileName, u"text/plain"_s, std::move(backup));
}

// No key takes part: the file is the UTF-8 text of buildCsv as it stands.
QCoro::Task<std::optional<QString>> BackupRestoreService::exportCsv(QList<TotpRecord> records)
{
    const QString fileName = csvFileName(now());
    QFuture<QByteArray> building =
        QtConcurrent::run([records = std::move(records)]() { return buildCsv(records).toUtf8(); });
    QByteArray csv = co_await building;
    co_return co_await saveThroughDialog(fileName, u"text/csv"_s, std::move(csv));
}

// The texts are fetched here, before the job starts, and travel with it as a copy. A payload that
// does not open throws FormatException with the text chosen on the worker.
QCoro::Task<BackupPayload> BackupRestoreService::openBackup(QByteArray bytes, QString password) const
{
    QFuture<BackupWorkerResult<BackupPayload>> opening =
        startOpen(workers(), std::move(bytes), std::move(password), ImportBackupTexts::current());
    BackupWorkerResult<BackupPayload> opened = co_await opening;
    co_return takeOrThrow(std::move(opened));
}

// Throws when the file is unreadable, too large or empty. A failed trial with the device
// identifier is no error: the result then carries the raw content without a payload.
QCoro::Task<InspectedBackup> BackupRestoreService::inspectBackupFile(QString path)
{
    const AppLocalizations texts = ImportBackupTexts::current();
    const QFileInfo info(path);
    InspectedBackup inspected;
    inspected.rawContent = co_await readBackupFile(path);
    if (inspected.rawContent.isEmpty()) throw FormatException(texts.backupFileEmpty());
    inspected.fileName = info.fileName().isEmpty() ? u"backup.txt"_s : info.fileName();

    const QString id = co_await deviceId();
    // The fallback identifier is shared between installations, and exportBackup refuses to seal
    // with it, so no trial is made.
    if (isFallbackDeviceId(id)) co_return inspected;
    try {
        // `rawContent` is passed as a copy, not moved: the caller needs it for a later attempt
        // with a password.
        BackupPayload payload = co_await openBackup(inspected.rawContent, id);
        // A payload that opens but holds no records is not reported as device-bound.
        if (!payload.records.isEmpty()) {
            inspected.isDeviceBound = true;
            inspected.payload = std::move(payload);
        }
    } catch (const FormatException &) {
        // Not bound to this device: the caller asks for the password.
    }
    co_return inspected;
}

QString InspectedBackup::text() const
{
    return BackupRestoreService::textOf(rawContent);
}

// A mark still in the bytes comes out as U+FEFF at the start of the text. With three marks in the
// file, readBackupFile drops two and this keeps the third.
QString BackupRestoreService::textOf(QByteArrayView bytes)
{
    // QString::fromUtf8 would drop a mark readBackupFile left.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// A file of exactly kMaxFileBytes is accepted. A missing file has size 0 here, passes this check
// and is reported as unreadable when startRead fails to open it.
QCoro::Task<QByteArray> BackupRestoreService::readBackupFile(QString path)
{
    const AppLocalizations texts = ImportBackupTexts::current();
    // Refused before a byte is read: a huge file would stall the import and
    // hold its whole text in memory.
    if (QFileInfo(path).size() > kMaxFileBytes) throw FormatException(texts.importFileTooLarge());
    QFuture<BackupWorkerResult<QByteArray>> reading = startRead(std::move(path), texts);
    BackupWorkerResult<QByteArray> read = co_await reading;
    co_return takeOrThrow(std::move(read));
}

// nullopt means no picker or no choice; a chosen file that cannot be read throws from
// inspectBackupFile.
QCoro::Task<std::optional<InspectedBackup>> BackupRestoreService::pickAndInspectBackup()
{
    if (!m_environment.pickOpenPath) co_return std::nullopt;
    const std::optional<QString> path = co_await m_environment.pickOpenPath();
    if (!path || path->isEmpty()) co_return std::nullopt;
    co_return co_await inspectBackupFile(*path);
}
