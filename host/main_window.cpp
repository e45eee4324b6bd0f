#include "main_window.h"

#include "app/app_entry.h"
#include "device_channel_handler.h"

#include <QScreen>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main_window"));
    setMinimumSize(440, 560);
    resize(960, 680);
    // Opened before the app's view exists, so that its first calls find the handler.
    m_deviceChannel = DeviceChannelHandler::createDefault(this);
    setCentralWidget(createAppRootView(this));
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
}
