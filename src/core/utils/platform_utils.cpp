/*
 * Tells which operating system the app runs on and carries out a few requests to it. Each platform
 * test derives from operatingSystem(), so one override switches them together with the branches of
 * exitApp(), openAppSettings() and revealInFileManager(). Those three reach the system through
 * small wrappers that prefer an installed hook and otherwise use the real call. Hooks and override
 * are process-wide and unlocked, so they must not change while another thread uses this class.
 */
#include "core/utils/platform_utils.h"

#include "core/platform/device_channel.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Built on first use, so code running during static initialisation can reach it too.
PlatformUtils::Hooks &hooks()
{
    static PlatformUtils::Hooks value;
    return value;
}

// Holding a value is what counts: an override with an empty name still replaces the compiled one,
// and every platform test then answers false.
std::optional<QString> &operatingSystemOverride()
{
    static std::optional<QString> value;
    return value;
}

bool openUrl(const QUrl &url)
{
    if (hooks().openUrl) return hooks().openUrl(url);
    return QDesktopServices::openUrl(url);
}

// The parameters are taken by value because they must outlive the suspensions below; references
// could dangle once the caller moves on. None covers a failed start, either timeout and a crash,
// while a non-zero exit code is still returned as a result.
QCoro::Task<std::optional<int>> runProcessForReal(QString program, QStringList arguments)
{
    QProcess process;
    // With all three streams on the null device the child cannot wait for input, and its output
    // does not pile up in this process.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!co_await qCoro(process).start(program, arguments, QIODevice::ReadOnly, std::chrono::seconds(10)))
        co_return std::nullopt;
    // A handler that keeps running is left behind rather than waited for.
    if (!co_await qCoro(process).waitForFinished(std::chrono::seconds(30))) co_return std::nullopt;
    // After a crash the exit code means nothing, so it is not passed on.
    if (process.exitStatus() != QProcess::NormalExit) co_return std::nullopt;
    co_return process.exitCode();
}

QCoro::Task<std::optional<int>> runProcess(QString program, QStringList arguments)
{
    if (hooks().runProcess) return hooks().runProcess(std::move(program), std::move(arguments));
    return runProcessForReal(std::move(program), std::move(arguments));
}

// True means only that the request was made. The quit is queued and runs once control returns to
// the event loop, so the caller's remaining code still executes.
bool requestClose()
{
    if (hooks().requestClose) return hooks().requestClose();
    if (!QCoreApplication::instance()) return false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

// With an application object this returns to the caller, since QCoreApplication::exit only tells
// the event loop to stop; std::exit does not return.
void exitProcess(int code)
{
    if (hooks().exitProcess) return hooks().exitProcess(code);
    // Leaving through the event loop lets pending writes finish and the host
    // shut down in order; without one there is nothing to finish.
    if (QCoreApplication::instance())
        QCoreApplication::exit(code);
    else
        std::exit(code);
}

// A messenger set through the hooks is borrowed, so it must outlive the calls made with it.
ChannelMessenger *messenger()
{
    return hooks().messenger ? hooks().messenger : &ChannelMessenger::instance();
}

QString compiledOperatingSystem()
{
#if defined(Q_OS_ANDROID)
    // Android is tested ahead of Linux because Qt defines Q_OS_LINUX there as well; in the other
    // order an Android build would report "linux".
    return u"android"_s;
#elif defined(Q_OS_IOS)
    return u"ios"_s;
#elif defined(Q_OS_MACOS)
    return u"macos"_s;
#elif defined(Q_OS_WIN)
    return u"windows"_s;
#elif defined(Q_OS_LINUX)
    return u"linux"_s;
#else
    return u"unknown"_s;
#endif
}

} // namespace

// Replaces the whole set: a member left empty goes back to the real behaviour, not to the hook
// installed before.
void PlatformUtils::setHooks(Hooks value)
{
    hooks() = std::move(value);
}

void PlatformUtils::resetHooks()
{
    hooks() = Hooks{};
}

QString PlatformUtils::operatingSystem()
{
    if (operatingSystemOverride()) return *operatingSystemOverride();
    return compiledOperatingSystem();
}

void PlatformUtils::setOperatingSystemOverride(std::optional<QString> name)
{
    operatingSystemOverride() = std::move(name);
}

bool PlatformUtils::isMacOS()
{
    return operatingSystem() == "macos"_L1;
}
bool PlatformUtils::isWindows()
{
    return operatingSystem() == "windows"_L1;
}
bool PlatformUtils::isLinux()
{
    return operatingSystem() == "linux"_L1;
}
bool PlatformUtils::isIOS()
{
    return operatingSystem() == "ios"_L1;
}

bool PlatformUtils::isOhos()
{
    const QString os = operatingSystem();
    return os == "ohos"_L1 || os == "openharmony"_L1;
}

bool PlatformUtils::isAndroid()
{
    return operatingSystem() == "android"_L1 && !isOhos();
}
bool PlatformUtils::isDesktop()
{
    return isMacOS() || isWindows() || isLinux();
}
bool PlatformUtils::isMobile()
{
    return isAndroid() || isIOS() || isOhos();
}
bool PlatformUtils::supportsSentryNative()
{
    return isAndroid() || isIOS() || isMacOS();
}

// Differs from operatingSystem() only for "ohos" and "openharmony", which both become "harmonyos";
// Windows, Linux and unrecognised names pass through unchanged.
QString PlatformUtils::platformName()
{
    if (isOhos()) return u"harmonyos"_s;
    if (isAndroid()) return u"android"_s;
    if (isIOS()) return u"ios"_s;
    if (isMacOS()) return u"macos"_s;
    return operatingSystem();
}

void PlatformUtils::exitApp()
{
    if (isAndroid() || isOhos()) {
        // A request that was made ends here, so the system's closing is not cut short by
        // exitProcess(); a refused one falls through to it.
        if (requestClose()) return;
    } else if (isIOS()) {
        return;
    }
    exitProcess(0);
}

QCoro::Task<bool> PlatformUtils::openAppSettings()
{
    const DeviceReply<bool> reply = co_await DeviceChannel(messenger()).openAppSettings();
    if (reply.value) co_return true;
    // Only iOS and macOS go on to try the settings address; elsewhere the channel's answer is
    // final.
    if (!isIOS() && !isMacOS()) co_return false;
    co_return openUrl(QUrl(u"app-settings:"_s));
}

QCoro::Task<bool> PlatformUtils::revealInFileManager(QString path)
{
    if (!isDesktop()) co_return false;
    // An absolute path never begins with "-", so no program reads it as an option.
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();

    // The program and its arguments are prepared before awaiting: GCC 12
    // mishandles braced lists of literals inside co_await expressions.
    QString program;
    QStringList arguments;
    if (isMacOS()) {
        program = QStringLiteral("open");
        arguments << QStringLiteral("-R") << absolute;
    } else if (isWindows()) {
        program = QStringLiteral("explorer.exe");
        arguments << QStringLiteral("/select,") << QDir::toNativeSeparators(absolute);
    } else {
        // Here a file is shown by opening its folder, since xdg-open would launch the file itself:
        // /tmp/a.txt opens /tmp, while the folder /tmp/b is opened directly.
        program = QStringLiteral("xdg-open");
        arguments << (info.isFile() ? info.absolutePath() : absolute);
    }
    const std::optional<int> exitCode = co_await runProcess(program, arguments);
    // An empty optional never equals 0, so a program that did not run takes the fallback just like
    // one that reported an error.
    if (exitCode == 0) co_return true;

    // The fallback opens the containing folder without selecting anything; for a folder path that
    // is its parent.
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    co_return openUrl(folder);
}
