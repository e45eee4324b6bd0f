#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class AiNotificationHost;
class DeviceChannelHandler;
class PasskeyProviderBridge;
class QuickFillHost;

// The host's one window, holding the app library's root view. 960 x 680
// centred in the screen's free area, never smaller than 440 x 560. Closing it hides the program to the tray while the
// hide-to-background setting is on and a tray exists; otherwise it quits.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    struct Options
    {
        // Offer a tray icon when the desktop has a tray.
        bool useTray = true;
        // Ends the program (QCoreApplication::quit when empty).
        std::function<void()> quit;
    };

    explicit MainWindow(QWidget *parent = nullptr) : MainWindow(Options{}, parent) {}
    explicit MainWindow(Options options, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The host side of the device channel, owned by this window; it also
    // answers whether closing the window hides the program.
    DeviceChannelHandler *deviceChannel() const { return m_deviceChannel; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }

    // Whether closing the window now hides it instead of quitting.
    bool hidesOnClose() const;

    // Brings the window back: unhidden, restored from minimised, in front.
    void showMainWindow();
    // Leaves the program, whatever the setting says.
    void quitApp();

    AiNotificationHost *aiNotifications() const { return m_aiNotifications; }
    PasskeyProviderBridge *passkeyProvider() const { return m_passkeyProvider; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Every method channel of the host is opened here, before the app's view
    // exists, so that its first calls find their handlers.
    void setUpChannels();
    void setUpTray();
    void placeOnScreen();

    class TraySink;
    std::unique_ptr<TraySink> m_traySink;

    DeviceChannelHandler *m_deviceChannel = nullptr;
    QuickFillHost *m_quickFill = nullptr;
    QPointer<QSystemTrayIcon> m_tray;
    std::function<void()> m_quit;
    bool m_quitting = false;
    AiNotificationHost *m_aiNotifications = nullptr;
    PasskeyProviderBridge *m_passkeyProvider = nullptr;
};
