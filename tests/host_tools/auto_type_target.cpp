// A small separate X11 program for the auto-type tests: a window with a user
// name field and a password field (focused first, Tab moves on) that reports
// every change of the fields on standard output as hexadecimal UTF-8, so the
// test reads exactly what arrived.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

void report(char field, const QString &text)
{
    std::printf("%c %s\n", field, text.toUtf8().toHex().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("qz auto-type target"));
    auto *layout = new QVBoxLayout(&window);
    auto *user = new QLineEdit(&window);
    auto *password = new QLineEdit(&window);
    layout->addWidget(user);
    layout->addWidget(password);
    QObject::connect(user, &QLineEdit::textChanged, [](const QString &text) { report('U', text); });
    QObject::connect(password, &QLineEdit::textChanged, [](const QString &text) { report('P', text); });
    window.resize(300, 120);
    window.show();
    window.activateWindow();
    user->setFocus();
    // Ready once the window is mapped and asked for the focus.
    QTimer::singleShot(0, &window, [&window] {
        window.activateWindow();
        std::printf("READY %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
