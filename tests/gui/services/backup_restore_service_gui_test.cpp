/*
 * Checks the share origin against a real shown window: a missing or zero-width rectangle is
 * replaced by a centred one, a usable one comes back unchanged.
 */
#include "core/services/backup/backup_restore_service.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

TEST(SafeSharePositionOriginWithAWindow, CentresInTheShownWindow)
{
    QWindow window;
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int shown = 0;
    for (const QWindow *each : QGuiApplication::topLevelWindows())
        shown += each->isVisible() ? 1 : 0;
    if (shown != 1) GTEST_SKIP() << "another test left a window open";

    // The centre of 640x480 is (320, 240), so a centred 100x100 square starts at (270, 190).
    EXPECT_EQ(BackupRestoreService::getSafeSharePositionOrigin(std::nullopt), QRectF(270, 190, 100, 100));
    EXPECT_EQ(BackupRestoreService::getSafeSharePositionOrigin(QRectF(0, 0, 0, 20)), QRectF(270, 190, 100, 100));
    EXPECT_EQ(BackupRestoreService::getSafeSharePositionOrigin(QRectF(3, 4, 5, 6)), QRectF(3, 4, 5, 6));
}
