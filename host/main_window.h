#pragma once

#include <QMainWindow>

class AiNotificationHost;
class DeviceChannelHandler;
class PasskeyProviderBridge;

// The host's one window: 960 x 680 centred on first show, never smaller than
// 440 x 560, holding the app library's root view.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    // The host side of the device channel, owned by this window; it also
    // answers whether closing the window hides the program.
    DeviceChannelHandler *deviceChannel() const { return m_deviceChannel; }

    AiNotificationHost *aiNotifications() const { return m_aiNotifications; }
    PasskeyProviderBridge *passkeyProvider() const { return m_passkeyProvider; }

private:
    DeviceChannelHandler *m_deviceChannel = nullptr;
    AiNotificationHost *m_aiNotifications = nullptr;
    PasskeyProviderBridge *m_passkeyProvider = nullptr;
};
