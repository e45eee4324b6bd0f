/*
 * Checks the main window's fixed sizes, title and root widget, and that closing it without a tray
 * ends the program through the quit option.
 */
#include "main_window.h"

#include "device_channel_handler.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QTest>

TEST(MainWindow, KeepsItsSizeRules)
{
    MainWindow window;
    EXPECT_EQ(window.minimumSize(), QSize(440, 560));
    EXPECT_EQ(window.size(), QSize(960, 680));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvane"));
    EXPECT_NE(window.findChild<QWidget *>(QStringLiteral("app_root")), nullptr);
}

TEST(MainWindow, WithoutATrayClosingQuitsWhateverTheSetting)
{
    int quits = 0;
    MainWindow::Options options;
    options.useTray = false;
    // The callback only counts, so the test process survives the close and can check for exactly
    // one quit.
    options.quit = [&quits] { ++quits; };
    MainWindow window(options);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.trayIcon(), nullptr);
    EXPECT_FALSE(window.hidesOnClose());
    window.close();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(window.isVisible());
}
