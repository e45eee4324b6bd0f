#include "app/app_entry.h"

#include "app/orvane_totp_app.h"
#include "core/repositories/settings_repository.h"
#include "core/services/app/app_orientation_mode.h"
#include "core/services/app/macos_window_service.h"
#include "core/services/app/orientation_service.h"
#include "core/services/crash/crash_reporter.h"
#include "core/services/storage/app_storage.h"
#include "widgets/device_owner_password_dialog.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

QCoro::Task<> prepareApp()
{
    co_await AppStorage::initialize();
    (void)MacosWindowService::instance().syncToNative();
    const SettingsRepository settings(AppStorage::instance());
    const QString orientation = co_await settings.readOrientationMode();
    co_await OrientationService::applyOrientation(AppOrientationModes::fromString(orientation));
    // Off unless the build carries a crash DSN; a failed start is no reason
    // not to run.
    CrashReporterOptions crashOptions = CrashReporterOptions::fromBuild();
    if (!crashOptions.dsn.isEmpty()) CrashReporter::instance().start(std::move(crashOptions));
}

QWidget *PlaceholderSession::createScreen(Screen, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(u"home_placeholder"_s);
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(u"Orvane TOTP"_s, page);
    label->setProperty("role", u"title"_s);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}

QWidget *createAppRootView(QWidget *parent, std::unique_ptr<AppSession> session)
{
    // Linux has no system owner prompt: the app lock and every other owner
    // check ask for the login password and let PAM check it.
    DeviceOwnerPasswordDialog::installAsOwnerCheck();
    if (!session) session = std::make_unique<PlaceholderSession>();
    return new OrvaneTotpApp(std::move(session), parent);
}
