#include "main_window.h"

#include "app/app_entry.h"
#include "ai_notification_host.h"
#include "device_channel_handler.h"
#include "passkey_provider_bridge.h"

#include <QApplication>
#include <QDBusConnection>

#include <QScreen>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main_window"));
    setMinimumSize(440, 560);
    resize(960, 680);
    // Opened before the app's view exists, so that its first calls find the handler.
    m_deviceChannel = DeviceChannelHandler::createDefault(this);
    m_passkeyProvider = PasskeyProviderBridge::createDefault(this);
    AiNotificationHost::Window window;
    window.show = [this] {
        showNormal();
        raise();
        activateWindow();
    };
    window.isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    window.requestAttention = [this] { QApplication::alert(this); };
    m_aiNotifications = new AiNotificationHost(QDBusConnection::sessionBus(), window, nullptr,
                                               &ChannelMessenger::instance(), this);
    setCentralWidget(createAppRootView(this));
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
}
