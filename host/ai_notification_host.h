#pragma once

#include "core/platform/method_channel.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// A message in the tray icon's balloon, used when no notification server answers.
class TrayMessageSink
{
public:
    virtual ~TrayMessageSink() = default;
    virtual bool isAvailable() const = 0;
    virtual void showMessage(const QString &title, const QString &body) = 0;
    // The pending count in the tooltip (0: none).
    virtual void setPendingCount(int count) = 0;
};

// The host's end of the AI notification channel on a freedesktop desktop: one
// notification per pending request through org.freedesktop.Notifications
// (with a review action), the launcher badge through the Unity launcher-entry
// signal, the window's attention request, and a tray message when no
// notification server answers. A click on a notification (or its action)
// shows the window and hands the request id to the app, or holds it for the
// app's next "consumePendingTap" while the app has no handler on the channel.
//
// Texts from agents and the service are plain text: the body is escaped for
// servers that read markup. Use on the UI thread.
class AiNotificationHost : public QObject
{
    Q_OBJECT
public:
    struct Window
    {
        std::function<void()> show;     // unhide, restore, raise, activate
        std::function<bool()> isActive; // the application is frontmost
        std::function<void()> requestAttention;
    };

    static QString notificationsService() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString launcherUri() { return QStringLiteral("application://orvane-totp.desktop"); }

    // Installs the host handler on `messenger`; `bus` is the session bus (tests
    // pass a private one). The tray may be null.
    AiNotificationHost(QDBusConnection bus, Window window, TrayMessageSink *tray,
                       ChannelMessenger *messenger = &ChannelMessenger::instance(), QObject *parent = nullptr);
    ~AiNotificationHost() override;

    // The tray is built after the window; null removes it.
    void setTray(TrayMessageSink *tray) { m_tray = tray; }
    int badgeCount() const { return m_badge; }
    // The notification of a request, when one is shown.
    std::optional<uint> notificationIdOf(const QString &requestId) const;

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    static QCoro::Task<MethodResult> handle(QPointer<AiNotificationHost> self, MethodCall call);
    QCoro::Task<MethodResult> requestPermission();
    QCoro::Task<MethodResult> notify(QVariantMap args);
    MethodResult clear(const QVariantMap &args);
    QCoro::Task<bool> serverAnswers();
    void setBadge(qint64 count, bool bounce);
    void tapped(const QString &requestId);

    QDBusConnection m_bus;
    Window m_window;
    TrayMessageSink *m_tray;
    QPointer<ChannelMessenger> m_messenger;
    std::optional<QString> m_pendingTappedRequestId;
    QHash<QString, uint> m_notificationOfRequest;
    std::optional<bool> m_bodyMarkup;
    int m_badge = 0;
};
