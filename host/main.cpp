#include "main_window.h"

#include <QApplication>

#include <sys/resource.h>

int main(int argc, char *argv[])
{
    // A core dump would carry decrypted secrets to disk.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane-totp"));
    QApplication::setOrganizationName(QStringLiteral("orvane"));

    MainWindow window;
    window.show();
    return app.exec();
}
