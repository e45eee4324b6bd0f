#include "quick_fill_host.h"

#include "portal_global_shortcuts.h"
#include "x11_desktop.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/platform/shortcut_keys.h"
#include "core/utils/detached_task.h"

#include <QCoroTimer>

#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcessEnvironment>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr std::chrono::milliseconds kQuickFillPoll{20};
// The host whose keymap the palette's shortcuts read.
const QuickFillHost *g_lookupOwner = nullptr;

// How long after the hotkey our window's activation still counts as raised by it.
constexpr std::chrono::milliseconds kHotkeyRaiseWindow{3000};

QCoro::Task<> notifyAppOfHotkey(QPointer<ChannelMessenger> messenger)
{
    if (!messenger) co_return;
    const QVariant noArguments;
    const MethodResult result = co_await messenger->send(ChannelMessenger::Side::Host, ChannelNames::device(),
                                                         u"onGlobalQuickFillHotkey"_s, noArguments);
    Q_UNUSED(result);
}

} // namespace

QuickFillHost::Session QuickFillHost::Session::fromEnvironment()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Session session;
    session.display = env.value(u"DISPLAY"_s);
    session.wayland = !env.value(u"WAYLAND_DISPLAY"_s).isEmpty() ||
                      env.value(u"XDG_SESSION_TYPE"_s).compare(u"wayland"_s, Qt::CaseInsensitive) == 0;
    return session;
}

QuickFillHost::QuickFillHost(Session session, std::unique_ptr<QSettings> settings, Hooks hooks,
                             ChannelMessenger *messenger, QObject *parent)
    : QObject(parent), m_session(std::move(session)), m_settings(std::move(settings)), m_hooks(std::move(hooks)),
      m_messenger(messenger)
{
    // Under Wayland an X display is XWayland: a grab there sees only keys
    // meant for X clients, and typing reaches only them.
    if (!m_session.wayland && !m_session.display.isEmpty()) {
        auto *x11 = new X11Desktop(m_session.display, this);
        if (x11->isConnected()) {
            m_x11 = x11;
            connect(m_x11, &X11Desktop::hotkeyPressed, this, &QuickFillHost::onHotkey);
            // The palette's Ctrl shortcuts by the key's letter, whatever lock is on.
            ShortcutKeys::setBaseKeyLookup(
                [x11 = QPointer<X11Desktop>(m_x11)](quint32 keycode) { return x11 ? x11->shortcutKeyOf(keycode) : 0; });
            g_lookupOwner = this;
        } else {
            delete x11;
        }
    }
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) onApplicationActivated();
        });
    }
    const bool enabled = !m_settings || m_settings->value(hotkeySettingsKey(), true).toBool();
    if (m_x11 && enabled && !m_x11->grabHotkey()) qDebug().noquote() << u"全局快捷填充热键已被其他程序占用"_s;
    if (m_session.wayland && m_hooks.portalBus) {
        const AppLocalizations texts(AppLocaleState::effectiveLocale());
        PortalShortcut shortcut{
            u"quick_fill"_s, {{u"description"_s, texts.quickFillOpen()}, {u"preferred_trigger"_s, u"CTRL+SHIFT+l"_s}}};
        m_portal = new PortalGlobalShortcuts(m_hooks.portalBus(), std::move(shortcut), this);
        connect(m_portal, &PortalGlobalShortcuts::activated, this, &QuickFillHost::onHotkey);
        startDetached(startPortal(QPointer<QuickFillHost>(this)), "global shortcuts portal");
    } else {
        m_portalSettled = true;
    }
}

QCoro::Task<> QuickFillHost::startPortal(QPointer<QuickFillHost> self)
{
    const bool offered = co_await self->m_portal->probe();
    if (!self) co_return;
    self->m_portalOffered = offered;
    // The switch may have changed while the portal was being asked.
    if (offered) co_await bindPortal(self);
    if (self) self->m_portalSettled = true;
}

QCoro::Task<> QuickFillHost::bindPortal(QPointer<QuickFillHost> self)
{
    if (!self || !self->m_portal || self->m_portalBinding) co_return;
    const auto switchedOn = [](QuickFillHost *host) {
        return !host->m_settings || host->m_settings->value(hotkeySettingsKey(), true).toBool();
    };
    if (!switchedOn(self)) co_return;
    self->m_portalBinding = true;
    const bool opened = co_await self->m_portal->open();
    const bool bound = self && opened && co_await self->m_portal->bind();
    if (!self) co_return;
    self->m_portalBinding = false;
    // Switched off while the portal was answering.
    if (!switchedOn(self))
        self->m_portal->close();
    else if (!bound)
        qDebug().noquote() << u"桌面门户未绑定全局快捷填充热键"_s;
}

QuickFillHost::~QuickFillHost()
{
    if (g_lookupOwner != this) return;
    ShortcutKeys::setBaseKeyLookup({});
    g_lookupOwner = nullptr;
}

QString QuickFillHost::errorCode(AutoType outcome)
{
    switch (outcome) {
    case AutoType::noTarget:
        return u"noTarget"_s;
    case AutoType::ownWindow:
        return u"ownWindow"_s;
    case AutoType::focusMoved:
        return u"focusMoved"_s;
    case AutoType::modifiersHeld:
        return u"modifiersHeld"_s;
    case AutoType::interrupted:
        return u"interrupted"_s;
    case AutoType::typed:
    case AutoType::unavailable:
        break;
    }
    return {};
}

QVariantMap QuickFillHost::capabilities() const
{
    const bool x11 = m_x11 != nullptr;
    return {
        {u"globalHotkeySupported"_s, x11 || m_portalOffered},
        {u"globalHotkeyRegistered"_s, hotkeyRegistered()},
        {u"autoTypeSupported"_s, x11 && m_x11->canType()},
        {u"sensitiveClipboardSupported"_s, true},
        {u"hotkeyLabel"_s, hotkeyLabel()},
    };
}

bool QuickFillHost::hotkeyRegistered() const
{
    if (m_portal) return m_portal->isBound();
    return m_x11 && m_x11->hotkeyGrabbed();
}

bool QuickFillHost::setHotkeyEnabled(bool enabled)
{
    if (m_settings) {
        m_settings->setValue(hotkeySettingsKey(), enabled);
        m_settings->sync();
    }
    if (m_portal) {
        if (!m_portalOffered) return false;
        // Closing the session is what makes the portal drop the shortcut.
        if (!enabled)
            m_portal->close();
        else
            startDetached(bindPortal(QPointer<QuickFillHost>(this)), "global shortcuts portal");
        return true;
    }
    if (!m_x11) return false;
    if (!enabled) {
        m_x11->releaseHotkey();
        return true;
    }
    return m_x11->grabHotkey();
}

void QuickFillHost::onApplicationActivated()
{
    if (m_sinceHotkey.isValid() && m_sinceHotkey.elapsed() < kHotkeyRaiseWindow.count()) return;
    m_target = 0;
}

void QuickFillHost::onHotkey()
{
    m_sinceHotkey.start();
    if (m_x11) m_target = m_x11->focusedTopLevel();
    if (m_hooks.raiseWindow) m_hooks.raiseWindow();
    startDetached(notifyAppOfHotkey(m_messenger), "quick fill hotkey");
}

QCoro::Task<QuickFillHost::AutoType> QuickFillHost::performAutoType(QString username, QString password)
{
    if (!m_x11 || !m_x11->canType() || m_typing) co_return AutoType::unavailable;
    const quint32 target = m_target;
    // One remembered window serves one auto-type.
    m_target = 0;
    if (!target) co_return AutoType::noTarget;
    const AutoType result =
        co_await typeInto(QPointer<QuickFillHost>(this), target, std::move(username), std::move(password));
    co_return result;
}

QCoro::Task<QuickFillHost::AutoType> QuickFillHost::typeInto(QPointer<QuickFillHost> self, quint32 target,
                                                             QString username, QString password)
{
    self->m_typing = true;
    struct Done
    {
        QPointer<QuickFillHost> host;
        ~Done()
        {
            if (host) host->m_typing = false;
        }
    } done{self};

    QList<quint32> own;
    if (self->m_hooks.ownWindows) {
        for (quint32 window : self->m_hooks.ownWindows())
            own.append(self->m_x11->topLevelOf(window));
    }
    // The hotkey was pressed in our own window (the grab catches it there
    // too): the text would land in the app's own fields.
    if (own.contains(target)) co_return AutoType::ownWindow;

    const qint64 limit = self->m_hooks.waitLimit.count();
    QElapsedTimer waited;
    waited.start();
    // Keys typed while the user still holds Ctrl would become shortcuts in
    // the target (Ctrl+W closes a browser's tab): wait for the release, and
    // type nothing when it does not come.
    while (self && self->m_x11->modifiersHeld() && waited.elapsed() < limit)
        co_await QCoro::sleepFor(kQuickFillPoll);
    if (!self) co_return AutoType::unavailable;
    if (self->m_x11->modifiersHeld()) co_return AutoType::modifiersHeld;

    quint32 focused = self->m_x11->focusedTopLevel();
    if (focused != target) {
        // The focus is still with us (the palette just closed) or nowhere:
        // hand it back to the window the hotkey came from. Focus on any
        // other window means the user moved on: type nothing.
        if (focused != 0 && !own.contains(focused)) co_return AutoType::focusMoved;
        self->m_x11->activate(target);
        while (self && self->m_x11->focusedTopLevel() != target && waited.elapsed() < limit)
            co_await QCoro::sleepFor(kQuickFillPoll);
        if (!self) co_return AutoType::unavailable;
        if (self->m_x11->focusedTopLevel() != target) co_return AutoType::focusMoved;
    }

    // One text: the user name, Tab and the password go in one sequence.
    QString text = username;
    if (!username.isEmpty() && !password.isEmpty()) text += u'\t';
    text += password;
    const X11Desktop::Typing typed = co_await self->m_x11->typeText(text);
    text.fill(u'\0');
    password.fill(u'\0');
    if (!self) co_return AutoType::unavailable;
    switch (typed) {
    case X11Desktop::Typing::typed:
        co_return AutoType::typed;
    case X11Desktop::Typing::stopped:
        co_return AutoType::interrupted;
    case X11Desktop::Typing::focusLost:
        co_return AutoType::focusMoved;
    case X11Desktop::Typing::notTyped:
        break;
    }
    co_return AutoType::unavailable;
}
