#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_types.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class SessionController;

// What the source sheet closes with, in row order.
enum class ThirdPartyMigrationAction { importFile, googleAuthQr, migrationGuide };

// The user's door for bringing accounts over from other apps: a small sheet
// of three sources (smart file import, Google Authenticator transfer QR, the
// guide), then the chosen flow to its end: pick or scan, detect and parse off
// the UI thread, preview, store through SessionController::importBackupRecords
// and report in a toast. Every flow completes with the number of records
// imported, 0 when cancelled or failed; toasts and further steps are skipped
// once the starting view is gone.
class ThirdPartyMigrationSheet
{
public:
    ThirdPartyMigrationSheet() = delete;

    static constexpr double kMaxWidth = 520;
    // Files at least this large are read and parsed behind a progress overlay.
    static constexpr qint64 kProgressThresholdBytes = 256 * 1024;

    static QCoro::Task<int> show(QWidget *context, SessionController &controller);
    static QCoro::Task<int> importWithAutoDetector(QWidget *context, SessionController &controller);
    static QCoro::Task<int> importFromGoogleAuthenticatorQr(QWidget *context, SessionController &controller);
    // Preview, import and toast for candidates found elsewhere (the settings
    // page's file import, the home screen's clipboard import). Failures of the
    // preview or the import propagate.
    static QCoro::Task<int> processDetectedImport(QWidget *context, SessionController &controller,
                                                  ImportCandidates records, QString sourceLabel,
                                                  QList<ImportSkip> skipped = {});

    // The QR scanner page (the scanner's screen installs itself here): the
    // scanned text, none when cancelled; throws when the scanner cannot start.
    // Without one, a picked image (a screenshot of the transfer code) is read.
    using QrScanner = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;
    static void setQrScanner(QrScanner scanner);

    // The source sheet's content (three rows), for the sheet and the pictures.
    static QWidget *createSourceView(QWidget *parent);
};

// Entry point for the home screen's import action and the settings page.
QCoro::Task<int> openImportSheet(SessionController &controller, QWidget *host);
