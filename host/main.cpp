#include "main_window.h"
#include "single_instance_guard.h"

#include "app/app_entry.h"
#include "core/services/launch/process_start_clock.h"

#include <QApplication>
#include <QLoggingCategory>

#include <QCoroTask>

#include <sys/resource.h>

Q_LOGGING_CATEGORY(lcHostStartup, "qz.startup")

namespace {

// Where the start-up time goes, step by step (the root view logs the first frame).
void logStep(const char *step)
{
    qCDebug(lcHostStartup).nospace() << step << " at " << ProcessStartClock::millisecondsSinceStart().value_or(-1)
                                     << " ms";
}

// Process-wide protections, before anything reads a secret.
void hardenProcess()
{
    // A core dump would carry decrypted secrets to disk.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
}

} // namespace

int main(int argc, char *argv[])
{
    hardenProcess();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane-totp"));
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane-totp"));
    logStep("application ready");

    // Two programs over one store would overwrite each other's data: a later
    // start hands over to the running one and leaves.
    const std::unique_ptr<SingleInstanceGuard> instance = SingleInstanceGuard::createDefault();
    if (!instance->tryBecomePrimary()) return instance->handOver() ? 0 : 1;

    QCoro::waitFor(prepareApp());
    logStep("storage ready");

    MainWindow window;
    logStep("window built");
    QObject::connect(instance.get(), &SingleInstanceGuard::raiseRequested, &window, &MainWindow::showMainWindow);
    window.show();
    return app.exec();
}
