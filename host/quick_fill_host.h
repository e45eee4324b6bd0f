#pragma once

#include "core/platform/method_channel.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class PortalGlobalShortcuts;
class X11Desktop;

// The host's side of desktop quick fill: the global hotkey (a passive grab of
// Ctrl+Shift+L under X11), auto-type through XTEST into the window that had
// the focus when the hotkey was pressed, and the capabilities this session
// really has. Under Wayland the hotkey goes through the desktop portal's
// global shortcuts when the portal offers them, and auto-type is
// unavailable; without either, both answer unavailable.
// The hotkey switch is kept in the host's settings too, so a hotkey the user
// switched off is not grabbed at the next start before the app says so.
class QuickFillHost : public QObject
{
    Q_OBJECT
public:
    // What the desktop session offers, read from the environment by default.
    struct Session
    {
        QString display;      // the X display; empty: none
        bool wayland = false; // a Wayland session (an X display there is XWayland)
        static Session fromEnvironment();
    };
    struct Hooks
    {
        // Shows and raises the main window (from the tray when hidden).
        std::function<void()> raiseWindow;
        // The X windows of this program, which auto-type never types into.
        std::function<QList<quint32>()> ownWindows;
        // The session bus the desktop portal is on (Wayland only); unset:
        // no portal is asked.
        std::function<QDBusConnection()> portalBus;
        // How long the user may take to let go of the modifier keys (Ctrl
        // from Ctrl+T) and the focus to come back to the target window.
        std::chrono::milliseconds waitLimit{2000};
    };

    // What became of an auto-type.
    enum class AutoType {
        typed,
        // Nothing typed: this session cannot type, or the text cannot be
        // typed exactly.
        unavailable,
        // Nothing typed: no window was remembered (the palette was opened
        // inside the app, not by the hotkey from another window).
        noTarget,
        // Nothing typed: the hotkey was pressed in this program's own window.
        ownWindow,
        // Nothing typed: the focus is on another window than the hotkey's.
        focusMoved,
        // Nothing typed: a modifier key was still held down at the limit,
        // and the keys would have become shortcuts in the target.
        modifiersHeld,
        // Part of the text typed: the focus left the window, or it stopped
        // answering, while the text was typed.
        interrupted,
    };
    // The error code of the "performAutoType" reply that says why nothing,
    // or not all, was typed; empty for `typed` and `unavailable`.
    static QString errorCode(AutoType outcome);

    static QString hotkeySettingsKey() { return QStringLiteral("com.orvane.totp.global_quick_fill_hotkey_enabled"); }
    static QString hotkeyLabel() { return QStringLiteral("Ctrl+Shift+L"); }

    QuickFillHost(Session session, std::unique_ptr<QSettings> settings, Hooks hooks,
                  ChannelMessenger *messenger = &ChannelMessenger::instance(), QObject *parent = nullptr);
    ~QuickFillHost() override;

    // The reply of "getDesktopAutofillCapabilities".
    QVariantMap capabilities() const;
    // "setGlobalQuickFillHotkeyEnabled": stores the switch and grabs or
    // releases the hotkey; true when the grab is as asked.
    bool setHotkeyEnabled(bool enabled);
    bool hotkeyRegistered() const;
    // Under Wayland: the portal has been asked whether it offers global
    // shortcuts (and, when switched on, to bind ours) and has answered.
    bool portalSettled() const { return m_portalSettled; }
    // "performAutoType": types the user name, Tab, the password into the
    // window remembered at the last hotkey, once no modifier is held and it
    // has the focus again. Nothing is typed when there is no such window,
    // it is one of ours, the focus is on another window, a modifier is still
    // held at the limit, or this session cannot type; the typing stops when
    // the focus leaves the window.
    QCoro::Task<AutoType> performAutoType(QString username, QString password);

    // What the hotkey does: remembers the focused window, raises ours and
    // tells the app. Public for the tests of sessions without X11.
    void onHotkey();
    quint32 rememberedTarget() const { return m_target; }
    // Our application became active. Unless the hotkey just raised it, the
    // user came back by other means: the remembered window is forgotten, so
    // a palette opened from inside the app never types into a window of an
    // earlier hotkey.
    void onApplicationActivated();

private:
    static QCoro::Task<> startPortal(QPointer<QuickFillHost> self);
    static QCoro::Task<> bindPortal(QPointer<QuickFillHost> self);
    static QCoro::Task<AutoType> typeInto(QPointer<QuickFillHost> self, quint32 target, QString username,
                                          QString password);

    Session m_session;
    std::unique_ptr<QSettings> m_settings;
    Hooks m_hooks;
    QPointer<ChannelMessenger> m_messenger;
    X11Desktop *m_x11 = nullptr;
    PortalGlobalShortcuts *m_portal = nullptr;
    bool m_portalOffered = false;
    bool m_portalSettled = false;
    bool m_portalBinding = false;
    quint32 m_target = 0;
    QElapsedTimer m_sinceHotkey;
    bool m_typing = false;
};
