#include "main_window.h"
#include "process_hardening.h"

#include "core/utils/totp_generator.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    // A core dump would carry decrypted secrets to disk.
    if (!ProcessHardening::disableCoreDumps()) qWarning() << "无法完全禁止核心转储";

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane-totp"));
    QApplication::setOrganizationName(QStringLiteral("orvane"));

    int status = 0;
    {
        MainWindow window;
        window.show();
        status = app.exec();
    }
    // Codes may have been made on this thread; their key states go with the process.
    clearTotpKeyCaches();
    return status;
}
