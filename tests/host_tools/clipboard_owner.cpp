// A small separate X11 program that owns the clipboard, as another
// application holding a copied text does: it puts the UTF-8 text of the file
// named on its command line on the clipboard, writes "READY" once it owns
// it, and serves it (Qt's own X11 clipboard, which hands a large text over in
// pieces) until its standard input closes (or, with --stay after the file,
// until it is terminated).
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 3;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(file.readAll()), QClipboard::Clipboard);
    QTimer::singleShot(0, &app, [] {
        std::printf(QGuiApplication::clipboard()->ownsClipboard() ? "READY\n" : "NOT OWNER\n");
        std::fflush(stdout);
    });
    if (argc > 2 && qstrcmp(argv[2], "--stay") == 0) return app.exec();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
