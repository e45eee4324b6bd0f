// The global hotkey of a Wayland session through the desktop portal's
// GlobalShortcuts, against a fake portal on a private session bus: the
// shortcut bound in a session, Activated reaching the app, the session
// closed when switched off, and no hotkey without the portal's interface.

#include "portal_global_shortcuts.h"
#include "quick_fill_host.h"

#include "support/private_bus.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers as xdg-desktop-portal does: a request object path per call (from
// the sender and its handle_token), the answer as that object's Response.
class FakeShortcutsPortal : public QDBusVirtualObject
{
public:
    explicit FakeShortcutsPortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // When false, the portal stays on the bus but behaves as one lacking the interface: the
    // property read gets UnknownInterface and its methods are declined.
    bool offersShortcuts = true;
    // Goes out in the Response of both CreateSession and BindShortcuts; 0 means success, and 1
    // that the user cancelled.
    uint responseCode = 0;
    // Closing a session does not remove its path here, so the list can be compared whole with
    // closedSessions.
    QStringList sessions;       // created, in order
    QStringList closedSessions; // closed by the client
    QList<PortalShortcut> bound;
    QString boundSession;

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        // This is how a client finds out whether the interface exists. Only the interface name is
        // checked, so whichever property is asked for, the answer is 1.
        if (message.interface() == u"org.freedesktop.DBus.Properties"_s && member == u"Get"_s) {
            if (!offersShortcuts || args.value(0).toString() != PortalGlobalShortcuts::interfaceName())
                return reply(message.createErrorReply(QDBusError::UnknownInterface, u"no such interface"_s));
            // Get returns a D-Bus variant, so the number needs the QDBusVariant wrapper; without
            // it the reply would carry a bare uint and have another signature.
            return reply(message.createReply(QVariant::fromValue(QDBusVariant(QVariant(uint(1))))));
        }
        // Close is called on the session's own path, so the message path itself says which session
        // ended.
        if (message.interface() == u"org.freedesktop.portal.Session"_s && member == u"Close"_s) {
            closedSessions.append(message.path());
            return reply(message.createReply());
        }
        if (message.interface() != PortalGlobalShortcuts::interfaceName() || !offersShortcuts) return false;
        if (member == u"CreateSession"_s) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            // Sender :1.42 with the token abc gives
            // /org/freedesktop/portal/desktop/session/1_42/abc.
            const QString session = u"/org/freedesktop/portal/desktop/session/"_s + senderPart(message) + u'/' +
                                    options.value(u"session_handle_token"_s).toString();
            // Recorded before the response code is looked at, so a refused session is listed too.
            sessions.append(session);
            return answer(message, options.value(u"handle_token"_s).toString(), {{u"session_handle"_s, session}});
        }
        if (member == u"BindShortcuts"_s) {
            // The arguments are the session, the shortcuts, the parent window and the options,
            // hence the indexes 0, 1 and 3.
            boundSession = args.value(0).value<QDBusObjectPath>().path();
            bound = qdbus_cast<QList<PortalShortcut>>(args.value(1));
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(3));
            return answer(message, options.value(u"handle_token"_s).toString(), {});
        }
        return false;
    }

    // What the portal sends when the user presses the shortcut.
    void activate(const QString &session, const QString &id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(PortalGlobalShortcuts::objectPath(),
                                                         PortalGlobalShortcuts::interfaceName(), u"Activated"_s);
        // The signal's arguments in order: session handle, shortcut id, a 64-bit timestamp and an
        // empty options map. The types must match the interface's signature.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
        m_bus.send(signal);
    }

private:
    // Drops the leading colon of the unique bus name and turns dots into underscores: :1.42
    // becomes 1_42. A client can do the same with its own name and so knows the request path
    // before it calls.
    static QString senderPart(const QDBusMessage &message) { return message.service().mid(1).replace(u'.', u'_'); }
    bool reply(const QDBusMessage &answerMessage) { return m_bus.send(answerMessage); }
    bool answer(const QDBusMessage &message, const QString &token, const QVariantMap &results)
    {
        const QString request = u"/org/freedesktop/portal/desktop/request/"_s + senderPart(message) + u'/' + token;
        // The method reply only names the request; the outcome follows as a signal right behind
        // it. A client that starts listening only after reading this reply can miss the Response.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(request, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        response << responseCode << results;
        m_bus.send(response);
        return true;
    }

    QDBusConnection m_bus;
};

class PortalShortcutsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        portalBus = bus.connect(u"fake-portal"_s);
        ASSERT_TRUE(portalBus.isConnected());
        portal = std::make_unique<FakeShortcutsPortal>(portalBus);
        messenger = std::make_unique<ChannelMessenger>();
        // Stands in for the app's end of the device channel: it keeps the method names in order
        // and reports success.
        messenger->setHandler(ChannelMessenger::Side::App, ChannelNames::device(),
                              [this](MethodCall call) -> QCoro::Task<MethodResult> {
                                  appCalls.append(call.method);
                                  co_return MethodResult::success();
                              });
    }
    void TearDown() override
    {
        // The bus holds a bare pointer to the fake, and portal is destroyed before portalBus, so
        // the registration has to go first.
        portalBus.unregisterObject(PortalGlobalShortcuts::objectPath(), QDBusConnection::UnregisterTree);
    }

    // Kept out of SetUp so that a test can also run with no portal on the bus.
    void servePortal()
    {
        // SubPath also routes calls on paths below the portal's object to the fake; Close on a
        // session path would not arrive without it.
        ASSERT_TRUE(portalBus.registerVirtualObject(PortalGlobalShortcuts::objectPath(), portal.get(),
                                                    QDBusConnection::SubPath));
        // The name is claimed last, so whoever sees the service finds its object already there.
        ASSERT_TRUE(portalBus.registerService(PortalGlobalShortcuts::service()));
    }

    // A Wayland session (no X display) whose portal is on the private bus.
    std::unique_ptr<QuickFillHost> makeHost()
    {
        QuickFillHost::Hooks hooks;
        hooks.raiseWindow = [this] { ++raised; };
        const QString name = u"host-%1"_s.arg(++hosts);
        hooks.portalBus = [this, name] { return bus.connect(name); };
        // Each host of one test opens the same file, which is how a later host sees what an
        // earlier one saved.
        auto settings = std::make_unique<QSettings>(dir.filePath(u"host.ini"_s), QSettings::IniFormat);
        auto host = std::make_unique<QuickFillHost>(QuickFillHost::Session{QString(), true}, std::move(settings), hooks,
                                                    messenger.get());
        QuickFillHost *raw = host.get();
        // The exchange with the portal is asynchronous, so the event loop runs until it has
        // settled, which includes a refusal or a missing portal. EXPECT is used because ASSERT
        // cannot return from a function with a result.
        EXPECT_TRUE(QTest::qWaitFor([raw] { return raw->portalSettled(); }, 20000)) << "the portal never answered";
        return host;
    }

    QTemporaryDir dir;
    PrivateBus bus;
    // QDBusConnection has no default constructor; SetUp replaces this placeholder with the real
    // connection.
    QDBusConnection portalBus{QString()};
    std::unique_ptr<FakeShortcutsPortal> portal;
    std::unique_ptr<ChannelMessenger> messenger;
    QStringList appCalls;
    int raised = 0;
    int hosts = 0;
};

} // namespace

TEST_F(PortalShortcutsTest, BindsTheShortcutAndActivatedReachesTheApp)
{
    servePortal();
    auto host = makeHost();
    ASSERT_TRUE(host->hotkeyRegistered());
    const QVariantMap caps = host->capabilities();
    EXPECT_EQ(caps.value(u"globalHotkeySupported"_s), QVariant(true));
    EXPECT_EQ(caps.value(u"globalHotkeyRegistered"_s), QVariant(true));
    EXPECT_EQ(caps.value(u"autoTypeSupported"_s), QVariant(false)) << "nothing types under Wayland";

    ASSERT_EQ(portal->sessions.size(), 1);
    EXPECT_EQ(portal->boundSession, portal->sessions.constFirst());
    ASSERT_EQ(portal->bound.size(), 1);
    const PortalShortcut shortcut = portal->bound.constFirst();
    EXPECT_EQ(shortcut.properties.value(u"preferred_trigger"_s).toString(), u"CTRL+SHIFT+l"_s);
    EXPECT_FALSE(shortcut.properties.value(u"description"_s).toString().isEmpty());

    // Another session's or another id's activation is not ours.
    portal->activate(u"/org/freedesktop/portal/desktop/session/other/s"_s, shortcut.id);
    portal->activate(portal->sessions.constFirst(), u"other"_s);
    // Signals from one connection arrive in the order sent, so the two foreign activations reach
    // the host before this one, and a call caused by either would show up in appCalls or raised.
    portal->activate(portal->sessions.constFirst(), shortcut.id);
    ASSERT_EVENTUALLY_EQ_WITHIN(appCalls, QStringList{u"onGlobalQuickFillHotkey"_s}, 10000);
    EXPECT_EQ(raised, 1);
}

TEST_F(PortalShortcutsTest, SwitchingOffClosesTheSessionAndItStaysOffAfterARestart)
{
    servePortal();
    {
        auto host = makeHost();
        ASSERT_TRUE(host->hotkeyRegistered());
        EXPECT_TRUE(host->setHotkeyEnabled(false));
        EXPECT_FALSE(host->hotkeyRegistered());
        // The host counts as unregistered at once, but its Close still has to travel over the bus,
        // so this check waits.
        ASSERT_EVENTUALLY_EQ_WITHIN(portal->closedSessions, portal->sessions, 10000);
        EXPECT_EQ(host->capabilities().value(u"globalHotkeySupported"_s), QVariant(true));

        // Pressed after the session was closed: nothing reaches the app.
        portal->activate(portal->sessions.constFirst(), portal->bound.constFirst().id);
        // Returns true before the new binding exists; registration follows only when the portal
        // has answered.
        EXPECT_TRUE(host->setHotkeyEnabled(true));
        ASSERT_EVENTUALLY_WITHIN(host->hotkeyRegistered(), 10000);
        ASSERT_EQ(portal->sessions.size(), 2) << "a new session for the new binding";
        EXPECT_EQ(portal->boundSession, portal->sessions.last());
        // The stale activation was sent before the responses that completed the new binding, on
        // the same connection, so it has been delivered by now and this is not checked too early.
        EXPECT_TRUE(appCalls.isEmpty());
        // Leaves the saved setting off, which the restarted host below depends on.
        EXPECT_TRUE(host->setHotkeyEnabled(false));
        ASSERT_EVENTUALLY_EQ_WITHIN(portal->closedSessions, portal->sessions, 10000);
    }
    auto restarted = makeHost();
    EXPECT_FALSE(restarted->hotkeyRegistered());
    // makeHost has waited for the portal to settle, so a session opened at the start would already
    // be counted.
    EXPECT_EQ(portal->sessions.size(), 2) << "no session while switched off";
    EXPECT_EQ(restarted->capabilities().value(u"globalHotkeySupported"_s), QVariant(true));
}

TEST_F(PortalShortcutsTest, WithoutThePortalsInterfaceThereIsNoHotkey)
{
    struct Case
    {
        const char *name;
        bool serve;
        bool offers;
        uint responseCode;
        // Expected both as the capability and as the result of setHotkeyEnabled(true). A refusal
        // leaves it true, because the interface is there even though nothing is bound.
        bool supported;
    };
    const Case cases[] = {
        {"no portal on the bus", false, false, 0, false},
        {"portal without GlobalShortcuts", true, false, 0, false},
        {"user refused the session", true, true, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches are set before makeHost, since the host questions the portal while it
        // starts.
        portal->offersShortcuts = c.offers;
        portal->responseCode = c.responseCode;
        if (c.serve) servePortal();
        auto host = makeHost();
        EXPECT_EQ(host->capabilities().value(u"globalHotkeySupported"_s), QVariant(c.supported));
        EXPECT_EQ(host->capabilities().value(u"globalHotkeyRegistered"_s), QVariant(false));
        EXPECT_FALSE(host->hotkeyRegistered());
        EXPECT_EQ(host->setHotkeyEnabled(true), c.supported);
        host.reset();
        if (c.serve) {
            // Path and name are both given up so that servePortal can register them afresh in the
            // next case; registering on an occupied path fails.
            portalBus.unregisterObject(PortalGlobalShortcuts::objectPath(), QDBusConnection::UnregisterTree);
            portalBus.unregisterService(PortalGlobalShortcuts::service());
        }
    }
}
