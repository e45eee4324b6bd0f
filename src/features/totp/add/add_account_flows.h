#pragma once

#include "core/models/totp_record.h"
#include "core/services/app/clipboard_text_reader.h"
#include "core/utils/import/import_types.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

class SessionController;
class QWidget;

// What the batch preview hands back: the records the user kept and whether
// they merge into the vault (else they replace it).
struct BatchImportChoice
{
    QList<TotpRecord> records;
    bool merge = true;
};

// The screens and operations the adding flows open but other parts of the app
// own. Each member is a hook the app wires; an empty one makes its step do
// nothing (a flow that needs it ends there), except where a default is named.
struct AddAccountHooks
{
    // The record editor for a new record: blank (no initial record) or
    // prefilled from a draft. The record to store, none when cancelled.
    std::function<QCoro::Task<std::optional<TotpRecord>>(QWidget *context, QStringList existingFolders,
                                                         std::optional<TotpRecord> initialRecord)>
        editRecord;
    // Stores a record the editor returned; throws when it could not (then no
    // review prompt follows). Default: SessionController::saveRecord, with the
    // controller's error (or the save failure's text) as an error toast.
    std::function<QCoro::Task<>(TotpRecord record)> persistRecord;
    // The folders the editor suggests. Default: the folders of the controller's records.
    std::function<QStringList()> existingFolders;
    // The vault is locked for the home screen. Default: the controller's flag.
    std::function<bool()> isVaultLocked;
    // The home screen's unlock dialog (recovery mode off).
    std::function<QCoro::Task<>(QWidget *context)> unlockVault;
    // The vault recovery dialog in password mode; true when unlocked.
    std::function<QCoro::Task<bool>(QWidget *context)> recoverVault;
    // The camera permission rationale; true to go on. Default: true.
    std::function<QCoro::Task<bool>(QWidget *context)> confirmCameraRationale;
    // The scanner page: the text of the first code read, none when left
    // without one. Throws when it cannot start. Default: QrScannerScreen.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context)> scan;
    // The batch preview of an import, which names what the reading left out
    // (`skipped`): the kept records and the strategy, none when dismissed.
    std::function<QCoro::Task<std::optional<BatchImportChoice>>(QWidget *context, QList<TotpRecord> existingRecords,
                                                                QList<TotpRecord> records, QString sourceLabel,
                                                                QList<ImportSkip> skipped)>
        batchPreview;
    // The controller's import of chosen records; the number it added.
    std::function<QCoro::Task<int>(QList<TotpRecord> records, bool merge)> importRecords;
    // The import flow for records another format gave (several links, an
    // export): preview, import and its own toasts, which name what the
    // reading left out (`skipped`). Throws when it fails.
    std::function<QCoro::Task<>(QWidget *context, ImportCandidates records, QString sourceLabel,
                                QList<ImportSkip> skipped)>
        processDetectedImport;
    // The migration sheet for other authenticators; the number imported.
    std::function<QCoro::Task<int>(QWidget *context)> showMigrationSheet;
    // The password generator sheet.
    std::function<QCoro::Task<>(QWidget *context)> showPasswordGenerator;
    // The review prompt, with the number of active records it names. Asked
    // for only when the growth rules allow it (see maybeShowHighlightReview).
    std::function<QCoro::Task<>(QWidget *context, int activeRecordCount)> showHighlightReview;
    // The clipboard's plain text, at once. Default: readClipboard.
    std::function<QString()> clipboardText;
    // The clipboard's text as an import reads it, without holding the UI
    // thread. Default: ClipboardTextReader::read.
    std::function<QCoro::Task<ClipboardText>(qint64 maxBytes)> readClipboard;
    // Sends a message to the crash service when it is configured. Default:
    // CrashReporter. The message has passed the privacy filter already.
    std::function<void(const QString &message)> reportFailure;
};

// The ways accounts enter the vault from the home screen: the quick actions,
// a new record by hand, the camera scan, the clipboard import and the
// migration sheet. Each flow starts with the lock guard, checks after every
// wait that its view is still there, and ends silently when it is not.
// Belongs to the home screen's view (its parent); UI thread only.
class AddAccountFlows : public QObject
{
    Q_OBJECT
public:
    AddAccountFlows(SessionController &controller, QWidget *view, AddAccountHooks hooks);

    AddAccountHooks &hooks() { return m_hooks; }

    QCoro::Task<> showQuickActions();
    QCoro::Task<> createRecord();
    QCoro::Task<> openScanner();
    QCoro::Task<> importFromClipboard();
    QCoro::Task<> showMigrationSheet();

    // Offers the review prompt after records were added (a save here, an
    // import anywhere on the home screen, the empty-vault guide's imports):
    // shown only while the view is there and GrowthNudgeService allows it for
    // the number of active records, and only after a success (signed in: the
    // service took the change). A failure to read the prompt's flag skips
    // the prompt; it never reaches the flow that added the records.
    QCoro::Task<> maybeShowHighlightReview();

    // What the scan flow does with a scanned text (after the scanner closed):
    // a passkey link, a Google migration link or an otpauth link / secret.
    QCoro::Task<> handleScannedText(QString text);

    // The crash message for a failure while a scanned `text` was handled:
    // the error's text through the privacy filter, with any copy of the
    // scanned text itself taken out first.
    static QString scanFailureReport(const QString &errorText, const QString &scannedText);

private:
    bool viewShown() const { return !m_view.isNull(); }
    QWidget *view() const { return m_view.data(); }
    QStringList existingFolders() const;
    bool isLocked() const;
    QCoro::Task<> unlock();
    QCoro::Task<> editAndPersist(std::optional<TotpRecord> initial);
    QCoro::Task<> persist(TotpRecord record);
    QCoro::Task<> handlePasskeyLink(QString text);
    QCoro::Task<> importGoogleMigration(QString text);
    QCoro::Task<> importScannedCodes(QString text);

    SessionController &m_controller;
    QPointer<QWidget> m_view;
    AddAccountHooks m_hooks;
};
