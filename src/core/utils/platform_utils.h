#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class ChannelMessenger;

// Which operating system runs the app and the few things the app asks of it:
// leaving, opening its settings page, showing a file in the file manager.
// Everything reaches the system through replaceable hooks, so tests run every
// platform's branch without opening anything.
class PlatformUtils
{
public:
    PlatformUtils() = delete;

    struct Hooks
    {
        // Opens an address with the system's handler; true when it did.
        std::function<bool(const QUrl &)> openUrl;
        // Runs a program with an argument list (never through a shell) and
        // waits for it; its exit code, or none when it could not run.
        std::function<QCoro::Task<std::optional<int>>(QString program, QStringList arguments)> runProcess;
        // Asks the system to close the app as its back button would (phones);
        // false when the request could not be made.
        std::function<bool()> requestClose;
        // Ends the app's process with `code`.
        std::function<void(int code)> exitProcess;
        // The messenger that carries device-channel calls; null: the process's.
        ChannelMessenger *messenger = nullptr;
    };

    // Installs `hooks`; an empty member keeps the real behaviour.
    static void setHooks(Hooks hooks);
    static void resetHooks();

    // Lower-case operating-system name ("linux" in this build); "unknown" when
    // the platform cannot be told.
    static QString operatingSystem();
    // Makes operatingSystem() answer `name` (tests); none restores the real one.
    static void setOperatingSystemOverride(std::optional<QString> name);

    static bool isMacOS();
    static bool isWindows();
    static bool isLinux();
    static bool isIOS();
    static bool isOhos(); // "ohos" or "openharmony"
    static bool isAndroid();
    static bool isDesktop();
    static bool isMobile();
    static bool supportsSentryNative();
    // The platform name sent to the service.
    static QString platformName();

    // Leaves the app: phones ask the system to close it (falling back to the
    // process exit), iOS does nothing, every other system ends the process with
    // code 0. Failures are ignored.
    static void exitApp();

    // Opens the system settings page of the app; true when that succeeded.
    // Never fails.
    static QCoro::Task<bool> openAppSettings();

    // Shows `path` in the system file manager; true when that succeeded.
    // Never fails.
    static QCoro::Task<bool> revealInFileManager(QString path);
};
