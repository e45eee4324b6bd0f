#include "features/backup/backup_flows.h"

#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_settings_page.h"
#include "core/services/backup/import_file_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/utils/detached_task.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/platform_utils.h"
#include "core/utils/text_utils.h"
#include "core/utils/work_progress.h"
#include "features/backup/backup_progress_panel.h"
#include "features/backup/csv_export_warning_dialog.h"
#include "features/backup/device_bound_import_confirm_dialog.h"
#include "features/backup/export_format_sheet.h"
#include "features/backup/export_password_dialog.h"
#include "features/backup/import_password_dialog.h"
#include "features/import/file_dialogs.h"
#include "features/import/import_flow_support.h"
#include "features/import/third_party_migration_sheet.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

QString withoutFormatPrefix(QString text)
{
    return text.remove(u"FormatException: "_s);
}

// Advice about another app's encrypted export, shown as information.
bool isAdvice(const QString &message)
{
    return message.contains(u"请在"_s) || message.contains(u"Please"_s) || message.contains(u"importing"_s);
}

QString failureText(const std::exception &error)
{
    if (const auto *format = dynamic_cast<const FormatException *>(&error)) return format->message();
    return QString::fromUtf8(error.what());
}

// The result followed by what the restore left out, one line per reason.
// A row of the settings page's texts, read again in the language switched to.
BackupProgressPanel::Text settingsPageRow(QString (SettingsPageTexts::*getter)() const)
{
    return [getter](const AppLocalizations &t) -> QString { return (SettingsPageTexts(t.isZh()).*getter)(); };
}

QString withSkipped(const QString &result, const DetectedImportResult &left, const AppLocalizations &texts)
{
    const QString skipped = left.skippedSummary(texts);
    return skipped.isEmpty() ? result : result + u'\n' + skipped;
}

QCoro::Task<> revealFile(QString path)
{
    co_await PlatformUtils::revealInFileManager(std::move(path));
}

// The success of an export; on the desktop with the file's name and an action
// that shows it in the file manager. Both follow a language switch.
void showExported(QWidget *caller, AppToast::Text message, const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    AppToast::Action action;
    if (PlatformUtils::isDesktop() && !fileName.isEmpty()) {
        message = [said = std::move(message), fileName](const AppLocalizations &texts) -> QString {
            return said(texts) + u'\n' + fileName;
        };
        action.labelOf = [](const AppLocalizations &texts) { return texts.openFolder(); };
        action.onAction = [path] { startDetached(revealFile(path), "reveal export"); };
    }
    AppToast::showSuccess(caller, std::move(message), action);
}

AppToast::Text noRecordsToExportText()
{
    return [](const AppLocalizations &texts) { return texts.noRecordsToExport(); };
}

// The exports the format sheet starts, each awaited by nobody.
QCoro::Task<> exportCsvDetached(QPointer<QWidget> caller, QPointer<SessionController> session)
{
    if (!caller || !session) co_return;
    const std::optional<QString> written = co_await BackupFlows::exportPlaintextCsv(caller, *session);
    Q_UNUSED(written);
}

QCoro::Task<> exportEncryptedDetached(QPointer<QWidget> caller, QPointer<SessionController> session)
{
    if (!caller || !session) co_return;
    const std::optional<QString> written = co_await BackupFlows::exportEncryptedBackup(caller, *session);
    Q_UNUSED(written);
}

// A locked encrypted vault has no records in memory: an export then would
// report an empty vault. Offer the unlock instead; false when it stays locked.
QCoro::Task<bool> unlockedForExport(QPointer<QWidget> caller, SessionController &controller)
{
    if (!controller.isVaultLocked()) co_return true;
    QCoro::Task<bool> unlocking = ImportFlowSupport::ensureVaultUnlocked(caller, controller);
    const bool unlocked = co_await unlocking;
    if (!unlocked && ImportFlowSupport::isShown(caller))
        AppToast::showWarning(caller, [](const AppLocalizations &texts) {
            return SettingsPageTexts(texts.isZh()).exportNeedsUnlockedVault();
        });
    co_return unlocked;
}

QPointer<QThreadPool> &backupFlowsWorkerPool()
{
    static QPointer<QThreadPool> pool;
    return pool;
}

} // namespace

void BackupFlows::setWorkerPool(QThreadPool *pool)
{
    backupFlowsWorkerPool() = pool;
}

BackupRestoreService BackupFlows::serviceFor(QWidget *context)
{
    QPointer<QWidget> over(context);
    BackupRestoreService::Environment environment;
    environment.workers = backupFlowsWorkerPool();
    environment.pickSavePath = [over](QString name, QString mime) -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> path = co_await FileDialogs::pickSavePath(over, std::move(name), std::move(mime));
        co_return path;
    };
    environment.pickOpenPath = [over]() -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> path = co_await FileDialogs::pickOpenFile(over);
        co_return path;
    };
    return BackupRestoreService(std::move(environment));
}

QCoro::Task<std::optional<QString>> BackupFlows::exportEncryptedBackup(QWidget *context, SessionController &controller)
{
    QPointer<QWidget> caller(context);
    QPointer<SessionController> session(&controller);
    QCoro::Task<bool> unlocking = unlockedForExport(caller, controller);
    const bool unlocked = co_await unlocking;
    if (!unlocked || !session) co_return std::nullopt;
    const QList<TotpRecord> records = session->records();
    if (records.isEmpty()) {
        AppToast::showWarning(caller, noRecordsToExportText());
        co_return std::nullopt;
    }
    const std::optional<ExportConfig> config = co_await ExportPasswordDialog::show(caller);
    if (!config || !caller) co_return std::nullopt;
    std::optional<QString> written;
    try {
        BackupRestoreService service = serviceFor(caller);
        // Sealing a large vault takes a while: a bar follows it, and goes
        // before the save dialog opens.
        auto progress = std::make_shared<WorkProgress>();
        const BackupProgressPanel panel(caller, settingsPageRow(&SettingsPageTexts::backupExportInProgress), progress,
                                        true);
        QCoro::Task<std::optional<QString>> exporting =
            service.exportBackup(config->password, records, config->isDeviceBound, progress);
        const std::optional<QString> path = co_await exporting;
        written = path;
    } catch (const std::exception &error) {
        if (ImportFlowSupport::isShown(caller))
            AppToast::showError(caller, [reason = failureText(error)](const AppLocalizations &t) {
                return t.exportFailedWithReason(reason);
            });
        co_return std::nullopt;
    }
    if (!written || !ImportFlowSupport::isShown(caller)) co_return written;
    // There is no rescue mirror on this desktop, so a device-bound export
    // reports what it did: the file was written.
    showExported(
        caller, [count = int(records.size())](const AppLocalizations &t) { return t.exportedRecordsSuccess(count); },
        *written);
    co_return written;
}

QCoro::Task<> BackupFlows::exportBackup(QWidget *context, SessionController &controller)
{
    QPointer<QWidget> caller(context);
    QPointer<SessionController> session(&controller);
    QCoro::Task<bool> unlocking = unlockedForExport(caller, controller);
    const bool unlocked = co_await unlocking;
    if (!unlocked || !session) co_return;
    if (session->records().isEmpty()) {
        AppToast::showWarning(caller, noRecordsToExportText());
        co_return;
    }
    const std::optional<ExportFormatSheet::Format> format = co_await ExportFormatSheet::show(caller);
    if (!format || !ImportFlowSupport::isShown(caller) || !session) co_return;
    if (*format == ExportFormatSheet::Format::plaintextCsv)
        startDetached(exportCsvDetached(caller, session), "CSV export");
    else
        startDetached(exportEncryptedDetached(caller, session), "backup export");
}

QCoro::Task<std::optional<QString>> BackupFlows::exportPlaintextCsv(QWidget *context, SessionController &controller)
{
    QPointer<QWidget> caller(context);
    QPointer<SessionController> session(&controller);
    QCoro::Task<bool> unlocking = unlockedForExport(caller, controller);
    const bool unlocked = co_await unlocking;
    if (!unlocked || !session || !caller) co_return std::nullopt;
    const bool accepted = co_await CsvExportWarningDialog::show(caller);
    if (!accepted || !caller || !session) co_return std::nullopt;
    const QList<TotpRecord> records = session->records();
    std::optional<QString> written;
    try {
        BackupRestoreService service = serviceFor(caller);
        QCoro::Task<std::optional<QString>> exporting = service.exportCsv(records);
        const std::optional<QString> path = co_await exporting;
        written = path;
    } catch (const std::exception &error) {
        if (ImportFlowSupport::isShown(caller))
            AppToast::showError(caller, [reason = failureText(error)](const AppLocalizations &t) {
                return t.exportCsvFailedWithReason(reason);
            });
        co_return std::nullopt;
    }
    if (!written || !ImportFlowSupport::isShown(caller)) co_return written;
    showExported(
        caller, [count = int(records.size())](const AppLocalizations &t) { return t.exportedCsvSuccess(count); },
        *written);
    co_return written;
}

namespace {

using RescueReader = std::function<QCoro::Task<std::optional<QList<TotpRecord>>>(QString)>;

RescueReader &backupFlowsRescueReader()
{
    static RescueReader reader;
    return reader;
}

QCoro::Task<std::optional<QList<TotpRecord>>> readRescueText(QString text)
{
    const RescueReader reader = backupFlowsRescueReader();
    if (reader) {
        std::optional<QList<TotpRecord>> records = co_await reader(std::move(text));
        co_return records;
    }
    std::optional<QList<TotpRecord>> records =
        co_await RescueBackupService::instance().parseEncryptedBackup(std::move(text));
    co_return records;
}

// Which road imports a picked file: Settings' Import & Restore reports every
// outcome; the empty vault's restore leaves a plain success to the guide.
enum class PickedImportRoad { settings, emptyVault };

// How the import of a picked file ended: the records imported, and whether
// the user was already told (a toast, the preview's own report).
struct PickedImportEnd
{
    int imported = 0;
    bool told = false;
};

// Tries `password` on the backup's bytes while the password dialog waits;
// the payload goes to `opened`. None when it opened, else the reason.
QCoro::Task<std::optional<QString>> openBackupForDialog(BackupRestoreService service, QByteArray bytes,
                                                        QString password,
                                                        std::shared_ptr<std::optional<BackupPayload>> opened,
                                                        QPointer<QWidget> caller,
                                                        BackupProgressPanel::Text progressText)
{
    std::optional<QString> failure;
    try {
        // Opening a large backup takes a while: a bar follows it.
        auto progress = std::make_shared<WorkProgress>();
        const BackupProgressPanel panel(caller, progressText, progress);
        QCoro::Task<BackupPayload> opening = service.openBackup(std::move(bytes), std::move(password));
        BackupPayload payload = co_await opening;
        *opened = std::move(payload);
    } catch (const std::exception &error) {
        // The reason is the service's own user text (a wrong password, a
        // damaged file), never the parser's, which could quote the file.
        failure = withoutFormatPrefix(failureText(error));
    }
    co_return failure;
}

// True when the bytes may hold a rescue copy: one line, "r3:" and a sealed
// text or the older IV and ciphertext. Any other file (megabytes of links)
// is never made text for the attempt.
bool couldBeRescueCopy(QByteArrayView bytes)
{
    const std::optional<QByteArrayView> trimmed = TextUtils::trimmedAscii(bytes);
    if (!trimmed) return true; // marks the text's trimming may drop: let the text decide
    if (trimmed->contains('\n') || trimmed->contains('\r')) return false;
    return trimmed->startsWith("r3:") || trimmed->count(':') == 1;
}

// True when the bytes hold one of the app's backup lines (checked on their
// text), decided without making a large file text: a backup is one line.
bool couldBeOwnBackupLine(QByteArrayView bytes)
{
    const std::optional<QByteArrayView> trimmed = TextUtils::trimmedAscii(bytes);
    if (trimmed && (trimmed->contains('\n') || trimmed->contains('\r'))) return false;
    return ImportFormatDetector::isOwnEncryptedBackup(TextUtils::trimmed(BackupRestoreService::textOf(bytes)));
}

// A rescue copy of this device in the picked file, restored into the vault;
// none when the file is no such copy.
QCoro::Task<std::optional<int>> importRescueCopy(QPointer<SessionController> session, QString text)
{
    std::optional<QList<TotpRecord>> rescued;
    try {
        QCoro::Task<std::optional<QList<TotpRecord>>> reading = readRescueText(std::move(text));
        rescued = co_await reading;
    } catch (const std::exception &) {
        // Not a rescue copy either (its payload did not parse): the caller
        // says the file is no backup.
        qWarning().noquote() << QStringLiteral("读取救援副本失败，按非备份文件处理");
    }
    if (!rescued || rescued->isEmpty() || !session) co_return std::nullopt;
    QCoro::Task<int> importing = session->restoreBackupRecords(std::move(*rescued), true);
    const int imported = co_await importing;
    co_return imported;
}

void tellImportFailure(const QPointer<QWidget> &caller, const std::exception &error)
{
    if (ImportFlowSupport::isShown(caller))
        AppToast::showError(caller,
                            [reason = withoutFormatPrefix(failureText(error))](const AppLocalizations &t) -> QString {
                                return t.importFailedWithReason(reason);
                            });
}

QCoro::Task<PickedImportEnd> importPickedBackup(QPointer<QWidget> caller, QPointer<SessionController> session,
                                                BackupRestoreService service, InspectedBackup inspected,
                                                PickedImportRoad road)
{
    const AppLocalizations texts = AppLocalizations::of(caller);
    PickedImportEnd end;
    try {
        // A rescue copy of this device (its own form, under this device's
        // key) comes back on the empty vault's road only.
        if (road == PickedImportRoad::emptyVault && couldBeRescueCopy(inspected.rawContent)) {
            QCoro::Task<std::optional<int>> rescuing = importRescueCopy(session, inspected.text());
            const std::optional<int> rescued = co_await rescuing;
            if (rescued) {
                end.imported = *rescued;
                co_return end;
            }
        }
        // Another app's export goes through the preview; only the app's own
        // backup (or what nothing else reads) asks for a password. Only a
        // failure of the detection itself leads there: a failure while the
        // detected records are previewed or imported is that failure.
        std::optional<DetectedImportResult> detected;
        bool ownBackup = false;
        try {
            // From the bytes: the app's own backup is told without making
            // megabytes of text of it.
            QCoro::Task<DetectedImportResult> detecting =
                ImportFileService::detectBytes(inspected.rawContent, inspected.fileName);
            DetectedImportResult result = co_await detecting;
            ownBackup = result.isEncryptedBackup;
            if (!result.isEncryptedBackup) detected = std::move(result);
        } catch (const FormatException &error) {
            if (isAdvice(error.message())) {
                if (ImportFlowSupport::isShown(caller)) AppToast::showInfo(caller, error.message(), 4000);
                end.told = true;
                co_return end;
            }
        } catch (const std::exception &) {
            // The parser's message may quote the file, which holds secrets.
            qWarning().noquote() << QStringLiteral("读取备份文件失败，按本应用备份处理");
        }
        if (detected) {
            if (!ImportFlowSupport::isShown(caller) || !session) co_return end;
            QCoro::Task<int> processing = ThirdPartyMigrationSheet::processDetectedImport(
                caller, *session, detected->records, detected->sourceLabel, detected->skipped);
            end.imported = co_await processing;
            // The preview reports its own outcome.
            end.told = end.imported > 0;
            co_return end;
        }

        if (!ImportFlowSupport::isShown(caller) || !session) co_return end;
        // No password opens a file without a backup's shape: say so rather
        // than ask for one and then report a decryption failure.
        // The detection has already told an own backup; only what it did not
        // tell is decoded here again, on this thread.
        if (!inspected.isDeviceBound && !ownBackup && !couldBeOwnBackupLine(inspected.rawContent)) {
            if (ImportFlowSupport::isShown(caller))
                AppToast::showError(caller, [](const AppLocalizations &t) -> QString { return t.restoreNotABackup(); });
            end.told = true;
            co_return end;
        }
        // The password is tried while its dialog is open: a wrong one is
        // asked for again there, without picking the file again.
        auto opened = std::make_shared<std::optional<BackupPayload>>();
        ImportPasswordDialog::PasswordCheck check = [service, bytes = inspected.rawContent, opened,
                                                     caller](QString password) {
            return openBackupForDialog(service, bytes, std::move(password), opened, caller,
                                       settingsPageRow(&SettingsPageTexts::backupRestoreInProgress));
        };
        QCoro::Task<std::optional<ImportConfig>> asking =
            inspected.isDeviceBound ? DeviceBoundImportConfirmDialog::show(caller, inspected.fileName,
                                                                           int(inspected.payload.records.size()))
                                    : ImportPasswordDialog::show(caller, std::move(check));
        const std::optional<ImportConfig> config = co_await asking;
        if (!config || !session) co_return end;

        QList<TotpRecord> records = inspected.payload.records;
        // Entries left out because their codes could not be shown exactly.
        DetectedImportResult left;
        left.skipped = inspected.payload.skipped;
        if (!inspected.isDeviceBound) {
            if (!*opened) co_return end;
            records = (*opened)->records;
            left.skipped = (*opened)->skipped;
            opened->reset();
        }
        // Restoring a large backup takes a while: a bar follows it.
        auto progress = std::make_shared<WorkProgress>();
        std::optional<BackupProgressPanel> panel;
        panel.emplace(caller, settingsPageRow(&SettingsPageTexts::backupRestoreInProgress), progress);
        // A file without a single account must never empty the vault by
        // overwriting it; say what the file held instead.
        const bool anyValid =
            std::any_of(records.cbegin(), records.cend(), [](const TotpRecord &record) { return record.isValid(); });
        if (!anyValid) {
            panel.reset();
            if (ImportFlowSupport::isShown(caller))
                AppToast::showWarning(caller, [left](const AppLocalizations &t) -> QString {
                    return withSkipped(SettingsPageTexts(t.isZh()).backupHeldNoAccounts(), left, t);
                });
            end.told = true;
            co_return end;
        }
        // A locked encrypted vault is unlocked first (the bar steps aside for
        // that dialog); nothing is removed while it stays locked.
        if (session->isVaultLocked()) {
            panel.reset();
            QCoro::Task<bool> unlocking = ImportFlowSupport::ensureVaultUnlocked(caller, *session);
            const bool unlocked = co_await unlocking;
            if (!unlocked || !session) throw FormatException(texts.importNeedsUnlockedVault());
            panel.emplace(caller, settingsPageRow(&SettingsPageTexts::backupRestoreInProgress), progress);
        }
        // The vault the backup was made of kept each of its records apart.
        QCoro::Task<int> importing = session->restoreBackupRecords(std::move(records), config->merge, progress);
        end.imported = co_await importing;
        panel.reset();
        // The empty vault's guide reports a plain success itself.
        const bool report = road == PickedImportRoad::settings || !left.skipped.isEmpty();
        if (report && ImportFlowSupport::isShown(caller)) {
            const auto done = [merge = config->merge, count = end.imported,
                               left](const AppLocalizations &t) -> QString {
                return withSkipped(merge ? t.mergeImportedSuccess(count) : t.overwriteImportedSuccess(count), left, t);
            };
            if (left.skipped.isEmpty())
                AppToast::showSuccess(caller, done);
            else
                AppToast::showWarning(caller, done);
            end.told = true;
        }
        co_return end;
    } catch (const std::exception &error) {
        tellImportFailure(caller, error);
        end.told = true;
    }
    co_return end;
}

// Picks a backup, reads what it holds and imports it on `road`; a file that
// cannot be picked or read is told here.
QCoro::Task<PickedImportEnd> pickAndImportBackup(QPointer<QWidget> caller, QPointer<SessionController> session,
                                                 BackupRestoreService service, PickedImportRoad road)
{
    std::optional<InspectedBackup> inspected;
    try {
        QCoro::Task<std::optional<InspectedBackup>> picking = service.pickAndInspectBackup();
        inspected = co_await picking;
    } catch (const std::exception &error) {
        tellImportFailure(caller, error);
        co_return PickedImportEnd{.told = true};
    }
    if (!inspected || !caller || !session) co_return {};
    QCoro::Task<PickedImportEnd> importing =
        importPickedBackup(caller, session, std::move(service), std::move(*inspected), road);
    co_return co_await importing;
}

} // namespace

void BackupFlows::setRescueReader(std::function<QCoro::Task<std::optional<QList<TotpRecord>>>(QString)> reader)
{
    backupFlowsRescueReader() = std::move(reader);
}

QCoro::Task<int> BackupFlows::importBackup(QWidget *context, SessionController &controller)
{
    QCoro::Task<PickedImportEnd> importing =
        pickAndImportBackup(context, &controller, serviceFor(context), PickedImportRoad::settings);
    const PickedImportEnd end = co_await importing;
    co_return end.imported;
}

QCoro::Task<BackupFlows::OfflineRestore> BackupFlows::restoreOfflineBackup(QWidget *context,
                                                                           SessionController &controller)
{
    QCoro::Task<PickedImportEnd> importing =
        pickAndImportBackup(context, &controller, serviceFor(context), PickedImportRoad::emptyVault);
    const PickedImportEnd end = co_await importing;
    OfflineRestore outcome;
    outcome.imported = end.imported;
    outcome.told = end.told;
    co_return outcome;
}
