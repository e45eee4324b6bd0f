#include "main_window.h"
#include "process_hardening.h"
#include "single_instance_guard.h"

#include "app/app_entry.h"
#include "app/startup_trace.h"
#include "core/services/launch/process_start_clock.h"
#include "core/services/launch/stall_trace.h"
#include "core/services/security/privacy_service.h"
#include "core/utils/totp_generator.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QFuture>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroTask>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcHostStartup, "qz.startup")

namespace {

// Where the start-up time goes, step by step (the root view logs the first frame).
void logStep(const char *step)
{
    qCDebug(lcHostStartup).nospace() << step << " at " << ProcessStartClock::millisecondsSinceStart().value_or(-1)
                                     << " ms";
    // The benchmark's marks are single words.
    StartupTrace::mark(QByteArray(step).replace(' ', '-').constData());
}

// Process-wide protections, before anything reads a secret.
void hardenProcess()
{
    // A core dump would carry decrypted secrets to disk.
    if (!ProcessHardening::disableCoreDumps()) qWarning() << "无法完全禁止核心转储";
}

// Two process-wide caches take tens of milliseconds to fill on first use:
// fontconfig's configuration and font list (before the first text can be
// measured) and the TLS backend with the system's certificates (before the
// service client exists). Both are shared between threads behind Qt's own
// locks, so workers fill them while the store opens and the window is built;
// whoever needs one first waits for its worker instead of starting over.
QFuture<void> warmUpFontDatabase()
{
    return QtConcurrent::run([] { (void)QFontDatabase::families(); });
}

// Only when the session starts right away: behind the privacy gate the TLS
// backend would only compete with the gate's first frame.
QFuture<void> warmUpTls()
{
    return QtConcurrent::run([] { (void)QSslConfiguration::defaultConfiguration(); });
}

} // namespace

int main(int argc, char *argv[])
{
    logStep("main");
    hardenProcess();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane-totp"));
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane-totp"));
    logStep("application ready");

    // Two programs over one store would overwrite each other's data: a later
    // start hands over to the running one and leaves.
    std::unique_ptr<SingleInstanceGuard> instance = SingleInstanceGuard::createDefault();
    const bool primary = instance->tryBecomePrimary();
    const bool heldByAnother = !primary && instance->lockFailure() == SingleInstanceGuard::LockFailure::HeldByAnother;
    if (heldByAnother && instance->handOver()) return 0;
    QList<QFuture<void>> warmUps{warmUpFontDatabase()};

    if (primary) {
        QCoro::waitFor(prepareApp());
    } else if (heldByAnother) {
        // A running start holds the store and did not raise its window: the
        // store stays shut, and the window says why instead of none opening.
        qWarning() << "另一个正在运行的实例占用数据且未响应";
        failStartHeldByAnother();
    } else {
        // Without the lock the store stays shut; the window says why.
        failStartWithoutStorage(instance->lockFailureCode());
    }
    logStep("storage ready");
    if (preparedStorageOpening().ok && PrivacyService::hasAcceptedPrivacyAgreementSync()) warmUps.append(warmUpTls());

    int status = 0;
    {
        MainWindow window;
        logStep("window built");
        QObject::connect(instance.get(), &SingleInstanceGuard::raiseRequested, &window, &MainWindow::showMainWindow);
        window.show();
        StallTrace::start();
        status = app.exec();
    }
    for (QFuture<void> warmUp : warmUps)
        warmUp.waitForFinished();
    // A row commit or a seal may still run on a worker: it ends before the
    // store and the other singletons it uses are torn down.
    QThreadPool::globalInstance()->waitForDone();
    // Codes may have been made on this thread; their key states go with the process.
    clearTotpKeyCaches();
    if (status == kRestartAfterRestoreExitCode) {
        // The last good copy of the store is back in place: start over on it,
        // as the same program with the same arguments, once the lock is free.
        instance.reset();
        ::execv("/proc/self/exe", argv);
        qWarning() << "重新启动失败，请手动启动应用";
        return 0;
    }
    return status;
}
