// The app's light or dark follows the desktop portal's appearance setting,
// read at start and followed while the app runs, against a fake portal on a
// private session bus.

#include "core/services/app/system_color_scheme.h"

#include "support/private_bus.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSettings = u"org.freedesktop.portal.Settings"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;

// Answers Read of the colour scheme as a newer portal does (one variant).
class FakeSettingsPortal : public QDBusVirtualObject
{
public:
    explicit FakeSettingsPortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    uint scheme = 0;
    int reads = 0;

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.interface() != kSettings || message.member() != u"Read"_s) return false;
        ++reads;
        return m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant(scheme)))));
    }

    // What the portal sends when the user switches the desktop's scheme.
    void change(uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kSettings, u"SettingChanged"_s);
        signal << u"org.freedesktop.appearance"_s << u"color-scheme"_s
               << QVariant::fromValue(QDBusVariant(QVariant(value)));
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

TEST(SystemColorSchemeTest, FollowsTheDesktopsSchemeWhileRunning)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QDBusConnection portalBus = bus.connect(u"fake-settings-portal"_s);
    FakeSettingsPortal portal(portalBus);
    ASSERT_TRUE(portalBus.registerVirtualObject(kPortalPath, &portal, QDBusConnection::SubPath));
    // Off the bus before the fake goes, however the test ends.
    struct Served
    {
        QDBusConnection bus;
        ~Served() { bus.unregisterObject(kPortalPath, QDBusConnection::UnregisterTree); }
    } served{portalBus};
    ASSERT_TRUE(portalBus.registerService(u"org.freedesktop.portal.Desktop"_s));
    portal.scheme = 1;

    QList<bool> changes;
    auto scheme = std::make_unique<SystemColorScheme>(bus.connect(u"app"_s));
    QObject::connect(scheme.get(), &SystemColorScheme::changed, [&changes](bool dark) { changes.append(dark); });
    ASSERT_EVENTUALLY(scheme->prefersDark());
    EXPECT_EQ(portal.reads, 1);

    portal.change(2); // prefer light
    ASSERT_EVENTUALLY(!scheme->prefersDark());
    portal.change(1);
    ASSERT_EVENTUALLY(scheme->prefersDark());
    EXPECT_EQ(changes, (QList<bool>{true, false, true}));
}

} // namespace
