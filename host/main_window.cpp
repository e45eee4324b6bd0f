/*
 * Builds the program's window around the app's root view, connects the host's channel handlers and
 * decides what closing means. Construction runs in a fixed order: handlers, view, position, then
 * the tray, which needs the other parts. Notices reach the tray through a sink that is handed to
 * the notification host once the icon exists. Each close passes through closeEvent, which either
 * hides the window or ends the program.
 */
#include "main_window.h"

#include "ai_notification_host.h"
#include "app/app_entry.h"
#include "app/orvane_totp_app.h"
#include "core/localization/app_localizations.h"
#include "device_channel_handler.h"
#include "passkey_provider_bridge.h"
#include "quick_fill_host.h"
#include "widgets/app_icons.h"

#include <QDBusConnection>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QSize kDefaultSize(960, 680);
constexpr QSize kMinimumSize(440, 560);

} // namespace

// Where AI request notices go when no notification server answers.
class MainWindow::TraySink : public TrayMessageSink
{
public:
    explicit TraySink(QSystemTrayIcon *tray) : m_tray(tray) {}
    bool isAvailable() const override { return m_tray && m_tray->isVisible() && QSystemTrayIcon::supportsMessages(); }
    void showMessage(const QString &title, const QString &body) override
    {
        if (m_tray) m_tray->showMessage(title, body);
    }
    void setPendingCount(int count) override
    {
        if (!m_tray) return;
        const QString title = OrvaneTotpApp::title();
        // With 3 pending requests the tip reads as the title followed by " (3)"; at zero it
        // returns to the bare title.
        m_tray->setToolTip(count > 0 ? title + u" (" + QString::number(count) + u')' : title);
    }

private:
    // Turns null when the icon is destroyed, which the methods above check, so the sink may
    // outlive it.
    QPointer<QSystemTrayIcon> m_tray;
};

MainWindow::MainWindow(Options options, QWidget *parent) : QMainWindow(parent), m_quit(std::move(options.quit))
{
    // From here on m_quit is callable, and closeEvent calls it without a check.
    if (!m_quit) m_quit = [] { QCoreApplication::quit(); };
    // The host's resources sit in a static library: register them by hand.
    Q_INIT_RESOURCE(host);
    setObjectName(u"main_window"_s);
    setWindowTitle(OrvaneTotpApp::title());
    setWindowIcon(QIcon(u":/host/orvane-totp.svg"_s));
    setMinimumSize(kMinimumSize);
    setUpChannels();
    setCentralWidget(createAppRootView(this));
    placeOnScreen();
    // Comes after the central widget is set, because the menu takes its texts from there.
    if (options.useTray && QSystemTrayIcon::isSystemTrayAvailable()) setUpTray();
}

MainWindow::~MainWindow()
{
    // The sink is a member and dies right after this body, while the notification host is a child
    // object deleted later by the base class. Without the reset it would hold a dangling pointer
    // in between.
    if (m_aiNotifications) m_aiNotifications->setTray(nullptr);
}

void MainWindow::setUpChannels()
{
    m_deviceChannel = DeviceChannelHandler::createDefault(this);
    QuickFillHost::Hooks quickFillHooks;
    quickFillHooks.raiseWindow = [this] { showMainWindow(); };
    // Every window of the program (the password prompt and file dialogs are
    // windows of their own), not only this one.
    quickFillHooks.ownWindows = [] {
        QList<quint32> windows;
        for (QWindow *window : QGuiApplication::allWindows()) {
            // A window without a platform handle has no native window yet, and asking for its id
            // would create one.
            if (window->handle()) windows.append(static_cast<quint32>(window->winId()));
        }
        return windows;
    };
    quickFillHooks.portalBus = [] { return QDBusConnection::sessionBus(); };
    m_quickFill = new QuickFillHost(QuickFillHost::Session::fromEnvironment(), DeviceChannelHandler::defaultSettings(),
                                    std::move(quickFillHooks), &ChannelMessenger::instance(), this);
    m_deviceChannel->setQuickFillHost(m_quickFill);
    m_passkeyProvider = PasskeyProviderBridge::createDefault(this);
    AiNotificationHost::Window window;
    window.show = [this] { showMainWindow(); };
    window.isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    window.requestAttention = [this] { QApplication::alert(this); };
    // Starts without a sink; setUpTray supplies it when there is a tray.
    m_aiNotifications =
        new AiNotificationHost(QDBusConnection::sessionBus(), window, nullptr, &ChannelMessenger::instance(), this);
}

void MainWindow::placeOnScreen()
{
    // 960 x 680 centred in the screen's free area, by the same formula when
    // the area is smaller than the window; without a screen, in a 1200 x 800
    // area at (100, 100).
    resize(kDefaultSize);
    const QScreen *s = screen();
    const QRect area = s ? s->availableGeometry() : QRect(100, 100, 1200, 800);
    // A free area of 1920 x 1040 at (0, 0) gives (480, 180). In an area 800 wide the offset is
    // -80, so the window overhangs equally on both sides.
    move(area.x() + (area.width() - kDefaultSize.width()) / 2, area.y() + (area.height() - kDefaultSize.height()) / 2);
}

void MainWindow::setUpTray()
{
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(u"tray_icon"_s);
    m_tray->setToolTip(OrvaneTotpApp::title());
    auto *menu = new QMenu(this);
    auto *show = menu->addAction(QString());
    show->setObjectName(u"tray_show"_s);
    auto *quit = menu->addAction(QString());
    quit->setObjectName(u"tray_quit"_s);
    // Runs once now and again each time the menu is about to open, so the entries follow a
    // language change without a signal for it.
    const auto retranslate = [this, show, quit] {
        const AppLocalizations texts = AppLocalizations::of(centralWidget());
        show->setText(buttonLabel(texts.trayShowWindow()));
        quit->setText(buttonLabel(texts.trayQuit()));
    };
    retranslate();
    connect(menu, &QMenu::aboutToShow, this, retranslate);
    connect(show, &QAction::triggered, this, &MainWindow::showMainWindow);
    connect(quit, &QAction::triggered, this, &MainWindow::quitApp);
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the context click that opens the menu, do not bring up the
        // window.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) showMainWindow();
    });
    m_tray->show();
    // The notification host already exists at this point, since setUpChannels ran earlier in the
    // constructor.
    m_traySink = std::make_unique<TraySink>(m_tray);
    if (m_aiNotifications) m_aiNotifications->setTray(m_traySink.get());
}

// Evaluated afresh at each close, so a changed setting applies at once.
bool MainWindow::hidesOnClose() const
{
    // Without a tray a hidden window could only come back through a second
    // start: closing then quits.
    return !m_quitting && m_tray && m_deviceChannel && m_deviceChannel->hideToBackgroundOnClose();
}

void MainWindow::showMainWindow()
{
    // A plain show() would leave a minimised window minimised; showNormal() on one that is merely
    // hidden would drop its maximised state.
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void MainWindow::quitApp()
{
    // Must be set before close(), or closeEvent could hide the window instead of quitting.
    m_quitting = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (hidesOnClose()) {
        hide();
        // Ignoring the event keeps the window and its channel handlers alive in the background.
        event->ignore();
        return;
    }
    event->accept();
    QMainWindow::closeEvent(event);
    // Accepting the event closes just this window; this call ends the program even when others are
    // still open.
    m_quit();
}
