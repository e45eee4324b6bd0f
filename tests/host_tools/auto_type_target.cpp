// A small separate X11 program for the auto-type tests: a window with a user
// name field and a password field (focused first, Tab moves on) that reports
// every change of the fields on standard output as hexadecimal UTF-8, so the
// test reads exactly what arrived.
//
// With `--busy-ms N` it stands for a program under load: it spends N ms on
// every key press before it reads the key, so the keys queue up behind it.
// With `--no-ping` it stands for a program that does not answer the window
// manager's ping (it leaves _NET_WM_PING out of its WM_PROTOCOLS).
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void report(char field, const QString &text)
{
    std::printf("%c %s\n", field, text.toUtf8().toHex().constData());
    std::fflush(stdout);
}

class BusyOnKeys : public QAbstractNativeEventFilter
{
public:
    explicit BusyOnKeys(int milliseconds) : m_milliseconds(milliseconds) {}
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) QThread::msleep(m_milliseconds);
        return false;
    }

private:
    int m_milliseconds;
};

// Rewrites the window's WM_PROTOCOLS without _NET_WM_PING.
void withoutPing(QWidget &window)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const xcb_atom_t protocols[] = {atom("WM_DELETE_WINDOW"), atom("WM_TAKE_FOCUS")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 2, protocols);
    xcb_flush(connection);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::unique_ptr<BusyOnKeys> busy;
    const QStringList arguments = QApplication::arguments();
    const qsizetype busyAt = arguments.indexOf(QStringLiteral("--busy-ms"));
    if (busyAt >= 0 && busyAt + 1 < arguments.size()) {
        busy = std::make_unique<BusyOnKeys>(arguments.at(busyAt + 1).toInt());
        app.installNativeEventFilter(busy.get());
    }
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
    if (arguments.contains(QStringLiteral("--no-ping"))) withoutPing(window);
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
