#include "main_window.h"

#include <gtest/gtest.h>

TEST(MainWindow, KeepsItsSizeRules)
{
    MainWindow window;
    EXPECT_EQ(window.minimumSize(), QSize(440, 560));
    EXPECT_EQ(window.size(), QSize(960, 680));
    EXPECT_NE(window.findChild<QWidget *>(QStringLiteral("app_root")), nullptr);
}
