#include "core/services/app/system_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.Settings"_s;
const QString kAppearanceGroup = u"org.freedesktop.appearance"_s;
const QString kKey = u"color-scheme"_s;

// The portal wraps the value in one or two variants depending on its version.
uint unwrap(QVariant value)
{
    for (int i = 0;
         i < 3 && value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}

} // namespace

SystemColorScheme &SystemColorScheme::instance()
{
    static SystemColorScheme *scheme = new SystemColorScheme(QDBusConnection::sessionBus());
    return *scheme;
}

SystemColorScheme::SystemColorScheme(QDBusConnection bus)
{
    if (!bus.isConnected()) return;
    // QtDBus looks the slot's parameter types up by name, and Qt 6 knows a
    // type's name only once the type is registered: without this the connect
    // fails and a change of the desktop's scheme is never followed.
    qRegisterMetaType<QDBusVariant>();
    if (!bus.connect(kService, kPath, kInterface, u"SettingChanged"_s, this,
                     SLOT(onSettingChanged(QString, QString, QDBusVariant))))
        qWarning().noquote() << u"无法监听桌面门户的外观设置变化"_s;
    // Asked without waiting: start-up must not stall on a slow portal.
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Read"_s);
    read << kAppearanceGroup << kKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 1000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError()) setPortalValue(unwrap(reply.value()));
        call->deleteLater();
    });
}

void SystemColorScheme::setOverride(std::optional<bool> dark)
{
    const bool before = prefersDark();
    m_override = dark;
    apply(before);
}

void SystemColorScheme::setPortalValue(uint value)
{
    const bool before = prefersDark();
    // 1: prefer dark; 0 (no preference) and 2 (prefer light) read light.
    m_portalDark = value == 1;
    apply(before);
}

void SystemColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == kAppearanceGroup && key == kKey) setPortalValue(unwrap(value.variant()));
}

void SystemColorScheme::apply(bool before)
{
    if (prefersDark() != before) emit changed(prefersDark());
}
