#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_types.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class AppLocalizations;
class OverlayEntry;
class QProgressBar;
class SessionController;

// Steps the import and backup flows share: whether the starting view is still
// shown, reading a picked file off the UI thread (behind a progress overlay
// when it is large), decoding a QR image, and handing records to the vault.
namespace ImportFlowSupport {

// The view that started a flow still exists and is visible.
bool isShown(const QPointer<QWidget> &view);

// Reads `path` and detects its format on a worker, from the file's bytes
// (refused before reading when over 20 MB), and refuses an empty file. Large
// files show a progress overlay over `context` while this runs; its bar shows
// how far a file of links has been read. Throws FormatException.
QCoro::Task<DetectedImportResult> readAndDetectWithProgress(QWidget *context, QString path, QString fileName);

// The progress overlay of a long import step over `context`: a busy bar
// that turns into a share once setPercent() is called; closed when this
// goes. UI thread only.
// What a progress overlay says, in the language of the window (again after
// a switch).
using ProgressText = std::function<QString(const AppLocalizations &)>;

class ImportProgressOverlay
{
public:
    ImportProgressOverlay(QWidget *context, ProgressText message);
    ~ImportProgressOverlay();
    ImportProgressOverlay(const ImportProgressOverlay &) = delete;
    ImportProgressOverlay &operator=(const ImportProgressOverlay &) = delete;

    // A callback for the worker's progress (0..100), safe after this is gone.
    std::function<void(int)> progressCallback() const;

private:
    QPointer<OverlayEntry> m_entry;
    QPointer<QProgressBar> m_bar;
};

// The text of the first QR code in the image at `path`, decoded on a worker.
// Throws FormatException when the file is too large, not an image or holds no code.
QCoro::Task<QString> decodeQrImage(QString path);

// Asks the user to unlock the end-to-end encrypted vault; true when it is
// unlocked afterwards. The vault's unlock dialog installs itself here.
using VaultUnlocker = std::function<QCoro::Task<bool>(QWidget *context, SessionController &controller)>;
void setVaultUnlocker(VaultUnlocker unlocker);

// True when the vault is not locked, or the user unlocked it through the
// installed unlocker; false when it stays locked.
QCoro::Task<bool> ensureVaultUnlocked(QWidget *context, SessionController &controller);

// Stores `records` through SessionController::importBackupRecords and gives
// the number added. While an end-to-end encrypted vault is locked it first
// asks to unlock (through the installed unlocker) and throws FormatException
// (user text) when the vault stays locked; nothing is imported then.
QCoro::Task<int> importRecords(QWidget *context, SessionController &controller, ImportCandidates records, bool merge);

} // namespace ImportFlowSupport
