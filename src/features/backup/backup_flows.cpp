#include "features/backup/backup_flows.h"

#include "core/localization/app_localizations.h"
#include "core/services/backup/import_file_service.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/platform_utils.h"
#include "core/utils/text_utils.h"
#include "core/utils/detached_task.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"
#include "features/backup/csv_export_warning_dialog.h"
#include "features/backup/device_bound_import_confirm_dialog.h"
#include "features/backup/export_format_sheet.h"
#include "features/backup/export_password_dialog.h"
#include "features/backup/import_password_dialog.h"
#include "features/import/file_dialogs.h"
#include "features/import/import_flow_support.h"
#include "features/import/third_party_migration_sheet.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>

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

QCoro::Task<> revealFile(QString path)
{
    co_await PlatformUtils::revealInFileManager(std::move(path));
}

// The success of an export; on the desktop with the file's name and an action
// that shows it in the file manager.
void showExported(QWidget *caller, QString message, const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    AppToast::Action action;
    if (PlatformUtils::isDesktop() && !fileName.isEmpty()) {
        message += u'\n' + fileName;
        action.label = AppLocalizations::of(caller).openFolder();
        action.onAction = [path] { startDetached(revealFile(path), "reveal export"); };
    }
    AppToast::showSuccess(caller, message, action);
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

} // namespace

BackupRestoreService BackupFlows::serviceFor(QWidget *context)
{
    QPointer<QWidget> over(context);
    BackupRestoreService::Environment environment;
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
    const AppLocalizations texts = AppLocalizations::of(caller);
    const QList<TotpRecord> records = controller.records();
    if (records.isEmpty()) {
        AppToast::showWarning(caller, texts.noRecordsToExport());
        co_return std::nullopt;
    }
    const std::optional<ExportConfig> config = co_await ExportPasswordDialog::show(caller);
    if (!config || !caller) co_return std::nullopt;
    std::optional<QString> written;
    try {
        BackupRestoreService service = serviceFor(caller);
        QCoro::Task<std::optional<QString>> exporting =
            service.exportBackup(config->password, records, config->isDeviceBound);
        const std::optional<QString> path = co_await exporting;
        written = path;
    } catch (const std::exception &error) {
        if (ImportFlowSupport::isShown(caller)) AppToast::showError(caller, texts.exportFailedWithReason(failureText(error)));
        co_return std::nullopt;
    }
    if (!written || !ImportFlowSupport::isShown(caller)) co_return written;
    // There is no rescue mirror on this desktop, so a device-bound export
    // reports what it did: the file was written.
    showExported(caller, texts.exportedRecordsSuccess(int(records.size())), *written);
    co_return written;
}

QCoro::Task<> BackupFlows::exportBackup(QWidget *context, SessionController &controller)
{
    QPointer<QWidget> caller(context);
    QPointer<SessionController> session(&controller);
    if (controller.records().isEmpty()) {
        AppToast::showWarning(caller, AppLocalizations::of(caller).noRecordsToExport());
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
    const AppLocalizations texts = AppLocalizations::of(caller);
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
        if (ImportFlowSupport::isShown(caller)) AppToast::showError(caller, texts.exportCsvFailedWithReason(failureText(error)));
        co_return std::nullopt;
    }
    if (!written || !ImportFlowSupport::isShown(caller)) co_return written;
    showExported(caller, texts.exportedCsvSuccess(int(records.size())), *written);
    co_return written;
}

QCoro::Task<int> BackupFlows::importBackup(QWidget *context, SessionController &controller)
{
    QPointer<QWidget> caller(context);
    QPointer<SessionController> session(&controller);
    const AppLocalizations texts = AppLocalizations::of(caller);
    try {
        BackupRestoreService service = serviceFor(caller);
        QCoro::Task<std::optional<InspectedBackup>> picking = service.pickAndInspectBackup();
        const std::optional<InspectedBackup> inspected = co_await picking;
        if (!inspected || !caller || !session) co_return 0;

        // Another app's export goes through the preview; only the app's own
        // backup (or what nothing else reads) asks for a password.
        bool ownBackup = false;
        try {
            QCoro::Task<DetectedImportResult> detecting =
                ImportFileService::detect(inspected->rawContent, inspected->fileName);
            const DetectedImportResult detected = co_await detecting;
            if (!detected.isEncryptedBackup) {
                if (!ImportFlowSupport::isShown(caller) || !session) co_return 0;
                QCoro::Task<int> processing = ThirdPartyMigrationSheet::processDetectedImport(
                    caller, *session, detected.records, detected.sourceLabel, detected.skipped);
                const int imported = co_await processing;
                co_return imported;
            }
            ownBackup = true;
        } catch (const FormatException &error) {
            if (isAdvice(error.message())) {
                if (ImportFlowSupport::isShown(caller)) AppToast::showInfo(caller, error.message(), 4000);
                co_return 0;
            }
            ownBackup = true;
        } catch (const std::exception &caught) {
            qWarning().noquote() << QStringLiteral("读取备份文件失败，按本应用备份处理: ") + QString::fromUtf8(caught.what());
            ownBackup = true;
        }
        Q_UNUSED(ownBackup);

        if (!ImportFlowSupport::isShown(caller) || !session) co_return 0;
        // No password opens a file without a backup's shape: say so rather
        // than ask for one and then report a decryption failure.
        if (!inspected->isDeviceBound &&
            !ImportFormatDetector::isOwnEncryptedBackup(TextUtils::trimmed(inspected->rawContent))) {
            AppToast::showError(caller, texts.restoreNotABackup());
            co_return 0;
        }
        QCoro::Task<std::optional<ImportConfig>> asking =
            inspected->isDeviceBound ? DeviceBoundImportConfirmDialog::show(caller, inspected->fileName,
                                                                            int(inspected->payload.records.size()))
                                     : ImportPasswordDialog::show(caller);
        const std::optional<ImportConfig> config = co_await asking;
        if (!config || !session) co_return 0;

        QList<TotpRecord> records = inspected->payload.records;
        if (!inspected->isDeviceBound) {
            QCoro::Task<BackupPayload> opening = service.openBackup(inspected->rawContent, config->password);
            const BackupPayload opened = co_await opening;
            records = opened.records;
        }
        if (!session) co_return 0;
        QCoro::Task<int> importing =
            ImportFlowSupport::importRecords(caller, *session, records, config->merge);
        const int imported = co_await importing;
        if (ImportFlowSupport::isShown(caller))
            AppToast::showSuccess(caller, config->merge ? texts.mergeImportedSuccess(imported)
                                                        : texts.overwriteImportedSuccess(imported));
        co_return imported;
    } catch (const std::exception &error) {
        if (ImportFlowSupport::isShown(caller))
            AppToast::showError(caller, texts.importFailedWithReason(withoutFormatPrefix(failureText(error))));
    }
    co_return 0;
}
