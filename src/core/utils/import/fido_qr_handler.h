#pragma once

#include <QString>

#include <optional>

// What happened to a scanned FIDO passkey link.
enum class FidoQrLaunchStatus {
    launched,
    noSystemHandler,
    iosSystemRestricted,
    unsupportedPlatform,
    invalidUri,
    failed
};

struct FidoQrLaunchResult
{
    FidoQrLaunchStatus status = FidoQrLaunchStatus::failed;
    std::optional<QString> reason;
};

// "fido:/..." links of the cross-device passkey sign-in. They hold no account
// to import; only the operating system could run the ceremony, and no desktop
// system takes them from an app, so the desktop answers unsupported.
class FidoQrHandler
{
public:
    FidoQrHandler() = delete;

    // True when the trimmed text is "fido:/" (any case) followed by one or
    // more characters that are not white space.
    static bool isFidoPasskeyUri(const QString &text);

    // invalidUri for anything but a FIDO link; unsupportedPlatform for every
    // FIDO link on this build (desktop). Never fails, sends nothing.
    static FidoQrLaunchResult launchPasskeyQr(const QString &text);
};
