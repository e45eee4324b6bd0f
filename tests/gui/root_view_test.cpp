#include "app/app_entry.h"

#include <gtest/gtest.h>

#include <QWidget>

TEST(RootView, BuildsUnderTheOffscreenPlatform)
{
    QWidget window;
    QWidget *root = createAppRootView(&window);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->objectName(), QStringLiteral("app_root"));
}
