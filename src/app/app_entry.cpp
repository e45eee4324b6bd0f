#include "app/app_entry.h"

#include "core/utils/atomic_file.h"
#include "widgets/device_owner_password_dialog.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QWidget *createAppRootView(QWidget *parent)
{
    // Linux has no system owner prompt: the app lock and every other owner
    // check ask for the login password and let PAM check it.
    DeviceOwnerPasswordDialog::installAsOwnerCheck();
    auto *root = new QWidget(parent);
    root->setObjectName(QStringLiteral("app_root"));
    auto *layout = new QVBoxLayout(root);
    auto *label = new QLabel(QStringLiteral("Orvane TOTP"), root);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return root;
}

QCoro::Task<AppStorage::Opening> openAppStorage(AppStorageEnvironment environment)
{
    const QString support =
        environment.applicationSupportDirectory ? environment.applicationSupportDirectory() : QString();
    AtomicFile::removeStaleTemporaries(support);
    co_await AppStorage::initialize(std::move(environment));
    co_return AppStorage::opening();
}
