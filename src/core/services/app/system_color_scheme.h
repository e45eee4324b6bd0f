#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

// Whether the desktop asks for dark colours, read from the desktop portal's
// appearance setting and followed while the app runs. Until the portal answers
// (and where there is none) the answer is light. UI thread only.
class SystemColorScheme : public QObject
{
    Q_OBJECT
public:
    // Created on first use, on the session bus; lives until exit.
    static SystemColorScheme &instance();
    // Follows the portal on `bus` (tests pass a private one).
    explicit SystemColorScheme(QDBusConnection bus);

    bool prefersDark() const { return m_override.value_or(m_portalDark); }

    // Makes prefersDark() answer `dark` regardless of the desktop (tests and
    // screenshots); none follows the desktop again.
    void setOverride(std::optional<bool> dark);

signals:
    // Emitted when prefersDark() changes.
    void changed(bool dark);

private:
    void setPortalValue(uint value);
private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void apply(bool before);

    bool m_portalDark = false;
    std::optional<bool> m_override;
};
