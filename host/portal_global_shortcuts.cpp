/*
 * Registers one shortcut with the desktop portal over D-Bus and turns the portal's press reports
 * into a Qt signal. The steps run in order: probe asks whether the interface is there, open gets a
 * session, and bind attaches the shortcut to it. Both open and bind go through request, which
 * pairs a method call with its later Response signal. The session handle is the shared state: it
 * decides whether bind may run, which presses count, and whether an answer still applies after a
 * wait.
 */
#include "portal_global_shortcuts.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <QCoroDBusPendingCall>
#include <QCoroSignal>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace {

// The portal may show the user a dialog to confirm the shortcut.
constexpr std::chrono::minutes kPortalAnswerLimit{2};

QString requestInterface()
{
    return u"org.freedesktop.portal.Request"_s;
}
QString sessionInterface()
{
    return u"org.freedesktop.portal.Session"_s;
}

// Where the portal puts the request of `token` sent by this connection.
QString requestPathFor(const QDBusConnection &bus, const QString &token)
{
    // The connection's unique name becomes one path element: ":1.42" loses its colon and turns
    // into "1_42", so token "t" gives ".../request/1_42/t".
    QString sender = bus.baseService();
    if (sender.startsWith(u':')) sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + token;
}

// Handles arrive either as a D-Bus object path or as plain text. A value with no text form yields
// an empty string, which request ignores and open treats as failure.
QString handleText(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

// The fields must be written in the same order as the reading operator takes them, since D-Bus
// structures are matched by position.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void PortalRequestWaiter::onResponse(uint response, const QVariantMap &answer)
{
    // Only the first answer counts. The fields are filled before done is emitted because the
    // waiting coroutine reads them once it resumes.
    if (answered) return;
    answered = true;
    code = response;
    results = answer;
    emit done();
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, PortalShortcut shortcut, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_shortcut(std::move(shortcut))
{
    // Both types need their D-Bus marshalling registered before bind can send the shortcut list
    // inside a QVariant.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // QtDBus looks the slot's parameter types up by name, and Qt 6 knows a
    // type's name only once the type is registered: without this the connect
    // fails and no press would ever reach us.
    qRegisterMetaType<QDBusObjectPath>();
    if (!m_bus.connect(service(), objectPath(), interfaceName(), u"Activated"_s, this,
                       SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap))))
        qWarning().noquote() << u"无法监听桌面门户的全局快捷键信号"_s;
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    close();
}

QString PortalGlobalShortcuts::nextToken()
{
    // The process id and a growing counter keep request paths apart. On a new object, open uses
    // numbers 1 and 2 and bind uses 3.
    return u"orvane_totp_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++m_tokens);
}

QCoro::Task<std::optional<QVariantMap>> PortalGlobalShortcuts::request(QPointer<PortalGlobalShortcuts> self,
                                                                       QDBusMessage call, QString token)
{
    if (!self || !self->m_bus.isConnected()) co_return std::nullopt;
    // A copy of the connection stays usable if the owner is destroyed during a wait; from here on
    // self is only tested for null.
    QDBusConnection bus = self->m_bus;
    PortalRequestWaiter waiter;
    QString path = requestPathFor(bus, token);
    bus.connect(service(), path, requestInterface(), u"Response"_s, &waiter, SLOT(onResponse(uint, QVariantMap)));
    const QDBusMessage reply = co_await bus.asyncCall(call);
    // After an error reply there is no request to follow, so this returns at once and doesn't sit
    // out the two-minute limit.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        bus.disconnect(service(), path, requestInterface(), u"Response"_s, &waiter,
                       SLOT(onResponse(uint, QVariantMap)));
        co_return std::nullopt;
    }
    const QString handle = handleText(reply.arguments().constFirst());
    if (handle != path && !handle.isEmpty()) {
        // An older portal picks its own path: follow it.
        bus.disconnect(service(), path, requestInterface(), u"Response"_s, &waiter,
                       SLOT(onResponse(uint, QVariantMap)));
        path = handle;
        bus.connect(service(), path, requestInterface(), u"Response"_s, &waiter, SLOT(onResponse(uint, QVariantMap)));
    }
    // The Response may have come while the call's reply was awaited. Then done has already fired,
    // and waiting for it again would last until the limit.
    if (!waiter.answered) co_await qCoro(&waiter, &PortalRequestWaiter::done, kPortalAnswerLimit);
    bus.disconnect(service(), path, requestInterface(), u"Response"_s, &waiter, SLOT(onResponse(uint, QVariantMap)));
    // After a timeout answered is still false, so it ends like a refusal: no results.
    if (!self || !waiter.answered || waiter.code != 0) co_return std::nullopt;
    co_return waiter.results;
}

QCoro::Task<bool> PortalGlobalShortcuts::probe()
{
    QPointer<PortalGlobalShortcuts> self(this);
    if (!m_bus.isConnected()) co_return false;
    // The interface exists when it has a version (1 and later know sessions).
    QDBusMessage get =
        QDBusMessage::createMethodCall(service(), objectPath(), u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << interfaceName() << u"version"_s;
    const QDBusMessage version = co_await m_bus.asyncCall(get);
    if (!self) co_return false;
    if (version.type() != QDBusMessage::ReplyMessage || version.arguments().isEmpty()) co_return false;
    // Properties.Get wraps its value in a variant, hence the double unwrapping; a value that is
    // not a number converts to 0 and gives false.
    co_return version.arguments().constFirst().value<QDBusVariant>().variant().toUInt() >= 1;
}

QCoro::Task<bool> PortalGlobalShortcuts::open()
{
    QPointer<PortalGlobalShortcuts> self(this);
    if (!m_bus.isConnected()) co_return false;
    if (hasSession()) co_return true;
    const QString token = nextToken();
    QDBusMessage create = QDBusMessage::createMethodCall(service(), objectPath(), interfaceName(), u"CreateSession"_s);
    // handle_token must be the same token that request receives, because the watched path is built
    // from it.
    create << QVariantMap{{u"handle_token"_s, token}, {u"session_handle_token"_s, nextToken()}};
    const std::optional<QVariantMap> results = co_await request(self, create, token);
    if (!self || !results) co_return false;
    m_session = handleText(results->value(u"session_handle"_s));
    if (m_session.isEmpty()) co_return false;
    m_bus.connect(service(), m_session, sessionInterface(), u"Closed"_s, this, SLOT(onSessionClosed()));
    co_return true;
}

QCoro::Task<bool> PortalGlobalShortcuts::bind()
{
    QPointer<PortalGlobalShortcuts> self(this);
    if (!hasSession()) co_return false;
    if (m_bound) co_return true;
    // Kept to compare after the wait: if the session was closed, or replaced by a new one
    // meanwhile, the handles differ and the answer is dropped.
    const QString session = m_session;
    const QString token = nextToken();
    QDBusMessage call = QDBusMessage::createMethodCall(service(), objectPath(), interfaceName(), u"BindShortcuts"_s);
    call << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(QList<PortalShortcut>{m_shortcut})
         << QString() << QVariantMap{{u"handle_token"_s, token}};
    const std::optional<QVariantMap> results = co_await request(self, call, token);
    // Closed while the portal was answering: nothing is bound any more.
    if (!self || !results || m_session != session) co_return false;
    m_bound = true;
    co_return true;
}

void PortalGlobalShortcuts::close()
{
    if (m_session.isEmpty()) return;
    // Clearing the handle first makes a second close, such as the destructor's after an explicit
    // one, return early, and makes a bind still waiting fail its comparison.
    const QString session = std::exchange(m_session, QString());
    m_bound = false;
    m_bus.disconnect(service(), session, sessionInterface(), u"Closed"_s, this, SLOT(onSessionClosed()));
    // Nobody waits for the answer: the portal drops the session either way.
    m_bus.send(QDBusMessage::createMethodCall(service(), session, sessionInterface(), u"Close"_s));
}

void PortalGlobalShortcuts::onActivated(const QDBusObjectPath &session, const QString &shortcutId, qulonglong,
                                        const QVariantMap &)
{
    // The subscription covers the portal's shared object, so presses are matched against our own
    // session and shortcut id.
    if (m_session.isEmpty() || session.path() != m_session || shortcutId != m_shortcut.id) return;
    emit activated();
}

void PortalGlobalShortcuts::onSessionClosed()
{
    // The portal has already ended the session, so no Close is sent; with the handle empty, open
    // can create a new one.
    m_session.clear();
    m_bound = false;
}
