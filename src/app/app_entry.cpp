#include "app/app_entry.h"

#include "app/app_screens.h"
#include "app/controller_app_session.h"
#include "app/orvane_totp_app.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/settings_repository.h"
#include "core/services/app/app_orientation_mode.h"
#include "core/services/app/macos_window_service.h"
#include "core/services/app/orientation_service.h"
#include "core/services/crash/crash_reporter.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/atomic_file.h"
#include "core/utils/detached_task.h"
#include "widgets/device_owner_password_dialog.h"

#include <QCoreApplication>
#include <QWidget>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

AppStorage::Opening &preparedOpening()
{
    static AppStorage::Opening opening;
    return opening;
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

void failStartWithoutStorage(int code)
{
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
        opening.cause = Cause::NoSpace;
        break;
    default:
        opening.cause = Cause::Other;
        break;
    }
    opening.detail =
        QStringLiteral("the instance lock cannot be taken: ") + QString::fromLocal8Bit(std::strerror(code));
    preparedOpening() = opening;
}

AppStorage::Opening preparedStorageOpening()
{
    return preparedOpening();
}

QString storageOpeningFailureText(const AppStorage::Opening &opening)
{
    using Cause = AppStorage::Opening::Cause;
    switch (opening.cause) {
    case Cause::PermissionDenied:
        return AppLocaleState::pick(u"数据文件夹的权限不允许本应用读写。"_s,
                                    u"The data folder's permissions do not let the app read and write it."_s);
    case Cause::ReadOnly:
        return AppLocaleState::pick(u"数据所在的磁盘是只读的。"_s, u"The disk that holds the data is read-only."_s);
    case Cause::Damaged:
        return AppLocaleState::pick(u"数据文件已损坏。"_s, u"The data file is damaged."_s);
    case Cause::NoSpace:
        return AppLocaleState::pick(u"磁盘空间不足。"_s, u"The disk is full."_s);
    case Cause::None:
    case Cause::Other:
        break;
    }
    return AppLocaleState::pick(u"无法打开数据文件。"_s, u"The data file cannot be opened."_s);
}

void throwIfPreparedStorageFailed()
{
    const AppStorage::Opening opening = preparedStorageOpening();
    if (opening.ok) return;
    std::function<void()> restore;
    if (opening.copiesAvailable) {
        restore = [] {
            // The newest copy that passes the whole check; the app then starts
            // over on it.
            if (AppStorage::restoreLastGoodCopy().ok()) QCoreApplication::exit(kRestartAfterRestoreExitCode);
        };
    }
    throw BootstrapFailure(storageOpeningFailureText(opening), std::move(restore));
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
    const QString support =
        environment.applicationSupportDirectory ? environment.applicationSupportDirectory() : QString();
    AtomicFile::removeStaleTemporaries(support);
    co_await AppStorage::initialize(std::move(environment));
    co_return AppStorage::opening();
}
