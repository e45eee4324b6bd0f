#pragma once

#include <QString>
#include <QVariantMap>

// What the host offers for desktop quick fill: a system-wide hotkey, typing
// into other applications and sensitive clipboard copies. An immutable value.
struct DesktopAutofillCapabilities
{
    bool globalHotkeySupported = false;
    bool globalHotkeyRegistered = false;
    bool autoTypeSupported = false;
    bool sensitiveClipboardSupported = false;
    QString hotkeyLabel = QStringLiteral("Ctrl+Shift+L");

    // The host's answer: each flag is true only when the map holds exactly
    // true; the label is "Ctrl+Shift+L" when absent or null.
    static DesktopAutofillCapabilities fromMap(const QVariantMap &map);
    // What counts when the host gives no answer on `operatingSystem`.
    static DesktopAutofillCapabilities fallbackForPlatform(const QString &operatingSystem);

    QVariantMap toMap() const;

    friend bool operator==(const DesktopAutofillCapabilities &, const DesktopAutofillCapabilities &) = default;
};
