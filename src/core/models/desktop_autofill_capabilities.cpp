/*
 * Converts between the host's loosely typed map and the capability struct, and supplies a built-in
 * answer by platform. toMap writes the same keys that fromMap reads.
 */
#include "core/models/desktop_autofill_capabilities.h"

using namespace Qt::Literals::StringLiterals;

namespace {

bool exactlyTrue(const QVariantMap &map, const QString &key)
{
    // The type is tested first because QVariant::toBool also converts: the number 1 would
    // otherwise count as true. A missing key gives an invalid variant and so false.
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

DesktopAutofillCapabilities DesktopAutofillCapabilities::fromMap(const QVariantMap &map)
{
    DesktopAutofillCapabilities caps;
    caps.globalHotkeySupported = exactlyTrue(map, u"globalHotkeySupported"_s);
    caps.globalHotkeyRegistered = exactlyTrue(map, u"globalHotkeyRegistered"_s);
    caps.autoTypeSupported = exactlyTrue(map, u"autoTypeSupported"_s);
    caps.sensitiveClipboardSupported = exactlyTrue(map, u"sensitiveClipboardSupported"_s);
    const QVariant label = map.value(u"hotkeyLabel"_s);
    // An empty text is not null and stays as the label.
    caps.hotkeyLabel = label.isNull() ? u"Ctrl+Shift+L"_s : label.toString();
    return caps;
}

DesktopAutofillCapabilities DesktopAutofillCapabilities::fallbackForPlatform(const QString &operatingSystem)
{
    DesktopAutofillCapabilities caps;
    // The match is case-sensitive, and other names keep the struct's defaults.
    if (operatingSystem == u"macos") {
        caps.sensitiveClipboardSupported = true;
        caps.hotkeyLabel = u"Cmd+Shift+L"_s;
    }
    return caps;
}

QVariantMap DesktopAutofillCapabilities::toMap() const
{
    return {
        {u"globalHotkeySupported"_s, globalHotkeySupported},
        {u"globalHotkeyRegistered"_s, globalHotkeyRegistered},
        {u"autoTypeSupported"_s, autoTypeSupported},
        {u"sensitiveClipboardSupported"_s, sensitiveClipboardSupported},
        {u"hotkeyLabel"_s, hotkeyLabel},
    };
}
