#include "app/app_entry.h"

#include "app/app_screens.h"
#include "app/controller_app_session.h"
#include "app/orvane_totp_app.h"
#include "core/localization/startup_texts.h"
#include "core/localization/store_restore_texts.h"
#include "core/repositories/settings_repository.h"
#include "core/repositories/store_restore.h"
#include "core/services/app/app_orientation_mode.h"
#include "core/services/app/macos_window_service.h"
#include "core/services/app/orientation_service.h"
#include "core/services/crash/crash_reporter.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/atomic_file.h"
#include "core/utils/detached_task.h"
#include "widgets/device_owner_password_dialog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

#include <lmdb.h>

#include <cerrno>
#include <csignal>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

AppStorage::Opening &preparedOpening()
{
    static AppStorage::Opening opening;
    return opening;
}

// The detail of an opening that failed because another running start holds
// the store: no cause of the store itself, so the detail tells it apart.
const QString kHeldByAnotherDetail = QStringLiteral("another start holds the instance lock and did not answer");

// The instance lock that could not be taken, for the page to name it: its
// path and the system's error number (0: none failed).
struct LockFailure
{
    QString path;
    int code = 0;
};

const QString kLockDetail = QStringLiteral("the instance lock cannot be taken: ");

LockFailure &preparedLockFailure()
{
    static LockFailure failure;
    return failure;
}

} // namespace

QCoro::Task<> prepareApp()
{
    return prepareApp(AppStorageEnvironment::system());
}

QCoro::Task<> prepareApp(AppStorageEnvironment environment)
{
    preparedOpening() = co_await openAppStorage(std::move(environment));
    // Another store would hide what this one holds: nothing reads or writes
    // settings until the user has seen the cause.
    if (!preparedOpening().ok) co_return;
    startDetached(MacosWindowService::instance().syncToNative(), "native window sync");
    const SettingsRepository settings(AppStorage::instance());
    const QString orientation = co_await settings.readOrientationMode();
    co_await OrientationService::applyOrientation(AppOrientationModes::fromString(orientation));
    // Off unless the build carries a crash DSN; a failed start is no reason
    // not to run.
    CrashReporterOptions crashOptions = CrashReporterOptions::fromBuild();
    if (!crashOptions.dsn.isEmpty()) CrashReporter::instance().start(std::move(crashOptions));
}

void failStartWithoutStorage(int code, const QString &lockPath)
{
    preparedLockFailure() = LockFailure{lockPath, code};
    using Cause = AppStorage::Opening::Cause;
    AppStorage::Opening opening;
    opening.ok = false;
    opening.kind = AppStorage::BackendKind::Unavailable;
    switch (code) {
    case EACCES:
    case EPERM:
        opening.cause = Cause::PermissionDenied;
        break;
    case EROFS:
        opening.cause = Cause::ReadOnly;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        opening.cause = Cause::NoSpace;
        break;
    default:
        opening.cause = Cause::Other;
        break;
    }
    opening.detail = kLockDetail + QString::fromLocal8Bit(std::strerror(code));
    preparedOpening() = opening;
}

void failStartHeldByAnother()
{
    AppStorage::Opening opening;
    opening.ok = false;
    opening.kind = AppStorage::BackendKind::Unavailable;
    opening.cause = AppStorage::Opening::Cause::Other;
    opening.detail = kHeldByAnotherDetail;
    preparedOpening() = opening;
}

AppStorage::Opening preparedStorageOpening()
{
    return preparedOpening();
}

QString storageOpeningFailureText(const AppStorage::Opening &opening, const StartupTexts &texts)
{
    using Cause = AppStorage::Opening::Cause;
    switch (opening.cause) {
    case Cause::PermissionDenied:
        return texts.storePermissionDenied();
    case Cause::ReadOnly:
        return texts.storeReadOnly();
    case Cause::Damaged:
        return texts.storeDamaged();
    case Cause::NoSpace:
        return texts.storeDiskFull();
    case Cause::None:
    case Cause::Other:
        break;
    }
    if (opening.detail == kHeldByAnotherDetail) return texts.storeInUse();
    // Not the data file: the lock beside it, by name and cause.
    const LockFailure &lock = preparedLockFailure();
    if (lock.code != 0 && !lock.path.isEmpty() && opening.detail.startsWith(kLockDetail)) {
        switch (lock.code) {
        case EISDIR:
            return texts.lockFileIsFolder(lock.path);
        case ELOOP:
            return texts.lockFileIsLink(lock.path);
        default:
            return texts.lockFileUnusable(lock.path, lock.code);
        }
    }
    // LMDB's own lock file beside the data file: a folder there is no damage
    // of the data file, and the data file is not what to move aside.
    if (!opening.storePath.isEmpty()) {
        const QString lmdbLock = opening.storePath + QStringLiteral("/lock.mdb");
        const QFileInfo info(lmdbLock);
        if (info.isDir() && !info.isSymLink()) return texts.lockFileIsFolder(lmdbLock);
    }
    return texts.storeCannotOpen();
}

BootstrapFailure::CauseText restoreFailureText(int code)
{
    return [code](const StartupTexts &texts) { return StoreRestoreTexts::restoreFailed(texts.isZh(), code); };
}

void throwIfPreparedStorageFailed()
{
    const AppStorage::Opening opening = preparedStorageOpening();
    if (opening.ok) return;
    BootstrapFailure::Restore restore;
    if (opening.copiesAvailable) {
        restore = [storePath = opening.storePath]() -> BootstrapFailure::CauseText {
            // The newest copy that passes the whole check, and what still
            // reads in the data file it replaces; the app then starts over on
            // it and says what came back.
            const StoreRestore::Outcome outcome =
                StoreRestore::restoreNewestGoodKeepingNewer(storePath, AppStorage::copiesClock());
            if (!outcome.ok) return restoreFailureText(outcome.code);
            QCoreApplication::exit(kRestartAfterRestoreExitCode);
            return {};
        };
    }
    BootstrapFailure::CauseText causeText = [opening](const StartupTexts &texts) {
        return storageOpeningFailureText(opening, texts);
    };
    throw BootstrapFailure(std::move(causeText), std::move(restore));
}

QWidget *createAppRootView(QWidget *parent, std::unique_ptr<AppSession> session)
{
    // Linux has no system owner prompt: the app lock and every other owner
    // check ask for the login password and let PAM check it.
    DeviceOwnerPasswordDialog::installAsOwnerCheck();
    if (!session) {
        AppScreens::install();
        session = std::make_unique<ControllerAppSession>();
    }
    return new OrvaneTotpApp(std::move(session), parent);
}

QCoro::Task<AppStorage::Opening> openAppStorage(AppStorageEnvironment environment)
{
    // A file-size limit (ulimit -f) ends a process that writes past it with
    // SIGXFSZ, and the program vanished without a word after its first frame.
    // Ignored, the write fails with EFBIG instead, which the store treats as
    // a full disk: the write fails, the window says so, nothing is lost. The
    // store's check program inherits it.
    ::signal(SIGXFSZ, SIG_IGN);
    const QString support =
        environment.applicationSupportDirectory ? environment.applicationSupportDirectory() : QString();
    AtomicFile::removeStaleTemporaries(support);
    co_await AppStorage::initialize(std::move(environment));
    co_return AppStorage::opening();
}
