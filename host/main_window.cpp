#include "main_window.h"

#include "app/app_entry.h"

#include <QScreen>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main_window"));
    setMinimumSize(440, 560);
    resize(960, 680);
    setCentralWidget(createAppRootView(this));
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
}
