#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>

class QDBusArgument;
class QDBusObjectPath;

// One shortcut as the portal's BindShortcuts takes and reports it: an id of
// ours and its properties ("description", "preferred_trigger").
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalShortcut)
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);

// Holds the Response of one portal request, which may come before the
// caller is ready to wait for it.
class PortalRequestWaiter : public QObject
{
    Q_OBJECT
public:
    bool answered = false;
    uint code = 2;
    QVariantMap results;
public slots:
    void onResponse(uint response, const QVariantMap &answer);
signals:
    void done();
};

// A global shortcut through the desktop portal (Wayland has no key grabs):
// a GlobalShortcuts session holds one shortcut of ours; the portal reports
// its presses with Activated. Every portal request answers later through a
// Response signal on its own request object, which is watched before the
// call goes out so that no answer is missed.
class PortalGlobalShortcuts : public QObject
{
    Q_OBJECT
public:
    static QString service() { return QStringLiteral("org.freedesktop.portal.Desktop"); }
    static QString objectPath() { return QStringLiteral("/org/freedesktop/portal/desktop"); }
    static QString interfaceName() { return QStringLiteral("org.freedesktop.portal.GlobalShortcuts"); }

    PortalGlobalShortcuts(QDBusConnection bus, PortalShortcut shortcut, QObject *parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // Reads the interface's version: false when the portal is missing or
    // lacks the interface.
    QCoro::Task<bool> probe();
    // Creates a session; false when the portal refuses it.
    QCoro::Task<bool> open();
    // Binds the shortcut in the session; true when the portal accepted it.
    QCoro::Task<bool> bind();
    // Closes the session: the portal drops the shortcut.
    void close();

    bool hasSession() const { return !m_session.isEmpty(); }
    bool isBound() const { return m_bound; }
    QString sessionHandle() const { return m_session; }

signals:
    void activated();

private slots:
    void onActivated(const QDBusObjectPath &session, const QString &shortcutId, qulonglong timestamp,
                     const QVariantMap &options);
    void onSessionClosed();

private:
    // Sends `call` (whose options carry `token`) and waits for its Response;
    // the results when the response code is 0 (success).
    static QCoro::Task<std::optional<QVariantMap>> request(QPointer<PortalGlobalShortcuts> self, QDBusMessage call,
                                                           QString token);
    QString nextToken();

    QDBusConnection m_bus;
    PortalShortcut m_shortcut;
    QString m_session;
    bool m_bound = false;
    int m_tokens = 0;
};
