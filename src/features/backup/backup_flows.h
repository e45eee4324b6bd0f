#pragma once

#include "core/services/backup/backup_restore_service.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QThreadPool;
class SessionController;

// The encrypted backup round trip as the data settings run it: the export
// dialog, then the backup service writes the file the save dialog picks; and
// the import: pick a file, detect other apps' exports (preview and import),
// else open the app's own backup with this device's identifier or the typed
// password and import its records. Toasts report the outcome while `context`
// is shown; cancelled dialogs end silently.
class BackupFlows
{
public:
    BackupFlows() = delete;

    // A backup service whose file dialogs open over `context`.
    static BackupRestoreService serviceFor(QWidget *context);
    // The threads the services of serviceFor seal and open on; null (the
    // default): the process's pool. A test holds the work on a pool of its
    // own to see what the user sees while it runs.
    static void setWorkerPool(QThreadPool *pool);

    // Asks for the export's format and starts that export without waiting;
    // an empty vault only gets a warning.
    static QCoro::Task<> exportBackup(QWidget *context, SessionController &controller);
    // The path written, or none (cancelled, nothing to export, failed).
    static QCoro::Task<std::optional<QString>> exportEncryptedBackup(QWidget *context, SessionController &controller);
    // Warns that the table holds every secret in the clear, then writes every
    // record (archived ones too) to the path the save dialog picks, owner-only
    // and with formula-like cells neutralised. The path, or none.
    static QCoro::Task<std::optional<QString>> exportPlaintextCsv(QWidget *context, SessionController &controller);
    // The number of records imported; 0 when cancelled or failed. A wrong
    // password is asked for again in the password dialog.
    static QCoro::Task<int> importBackup(QWidget *context, SessionController &controller);

    // How the empty vault's restore ended: the records restored, and whether
    // the user was already told (an error, skipped entries, another app's
    // preview); a plain success is left to the caller.
    struct OfflineRestore
    {
        int imported = 0;
        bool told = false;
    };
    // The empty vault's "Restore from Offline Backup": one file picked and
    // restored as importBackup does (every backup the app writes, asking for
    // the password where one is needed), and besides a rescue copy of this
    // device, which importBackup does not read.
    static QCoro::Task<OfflineRestore> restoreOfflineBackup(QWidget *context, SessionController &controller);
    // Opens a rescue copy's text; empty: the process's rescue service. Tests
    // give a service of their own.
    static void setRescueReader(std::function<QCoro::Task<std::optional<QList<TotpRecord>>>(QString)> reader);
};
