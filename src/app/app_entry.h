#pragma once

#include "app/app_session.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/restart_after_restore.h"

#include <QCoroTask>

#include <memory>

class StartupTexts;
class QWidget;

// The start-up steps before the root view, in order: open AppStorage
// (memory-mapped store, else JSON file, else memory), hand the stored
// hide-on-close setting to the host (not awaited), apply the stored
// orientation, and start crash reporting when the build enables it. When the
// store cannot be opened the later steps are skipped and the session's
// bootstrap fails with the cause, so the failure page shows it.
QCoro::Task<> prepareApp();
// The same over the store of `environment` (tests use a temporary folder).
QCoro::Task<> prepareApp(AppStorageEnvironment environment);

// Start-up could not even try the store (its instance lock, the file at
// `lockPath`, cannot be taken, for the system's error `code`): the prepared
// opening fails with that cause, so the bootstrap shows the failure page,
// without a restore. A lock file that is a folder or a link, or any cause
// that is not the disk's, is named on the page with its cause.
void failStartWithoutStorage(int code, const QString &lockPath = {});

// Another running start holds the instance lock but did not answer the
// hand-over: the prepared opening fails with that cause, so the window says
// so instead of the program leaving without a word.
void failStartHeldByAnother();

// The store's opening as prepareApp found it (ok before prepareApp ran).
AppStorage::Opening preparedStorageOpening();

// The failure page's text for an opening that is not ok, from `texts`.
QString storageOpeningFailureText(const AppStorage::Opening &opening, const StartupTexts &texts);

// The failure page's text for a restore that failed with the system's (or
// LMDB's) number `code` (see StoreRestore::Outcome).
BootstrapFailure::CauseText restoreFailureText(int code);

// Throws BootstrapFailure with the cause (and, when the store keeps good
// copies, the action that restores the newest that passes the store's check
// and then ends the event loop with kRestartAfterRestoreExitCode) when
// prepareApp could not open the store; nothing when it could or has not run.
void throwIfPreparedStorageFailed();

// Entry point of the app library: builds the root view inside the host's
// window, running `session` (null: ControllerAppSession, the app's session).
// The host owns the returned widget through `parent`.
QWidget *createAppRootView(QWidget *parent, std::unique_ptr<AppSession> session = nullptr);

// The first step of start-up, before anything reads a setting: removes the
// temporary files that killed writes left in the data folder and opens the
// store (AppStorage::initialize). When the result is not ok, start-up stops
// there and shows the failure page with the cause (and the kept copies of the
// store to restore); it never goes on with another store.
QCoro::Task<AppStorage::Opening> openAppStorage(AppStorageEnvironment environment = AppStorageEnvironment::system());
