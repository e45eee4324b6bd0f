/*
 * Checks which rectangle getSafeSharePositionOrigin returns for a given anchor and view size. The
 * table shows three steps: a usable anchor comes back unchanged, otherwise a square of 100 by 100
 * is centred in the view, and without a usable view the square sits at the origin. A separate test
 * calls it without a view size.
 */
#include "core/services/backup/backup_restore_service.h"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <string>

namespace {

struct SafeOriginCase
{
    const char *name;
    std::optional<QRectF> anchor;
    // A default QSizeF is -1 by -1, which the table uses for no view.
    QSizeF view;
    QRectF expected;
};

class SafeSharePositionOrigin : public ::testing::TestWithParam<SafeOriginCase>
{
};

TEST_P(SafeSharePositionOrigin, FollowsTheAnchorThenTheViewThenTheCorner)
{
    const SafeOriginCase &c = GetParam();
    EXPECT_EQ(BackupRestoreService::getSafeSharePositionOrigin(c.anchor, c.view), c.expected) << c.name;
}

// Ordered comparisons with NaN are false, so a check for height <= 0 alone would let it through.
const qreal nan = std::numeric_limits<qreal>::quiet_NaN();

// Centring subtracts 50 from half of each side: 800 by 600 gives 350, 250. Nothing is clamped, so
// 60 by 40 gives -20, -30.
INSTANTIATE_TEST_SUITE_P(
    Table, SafeSharePositionOrigin,
    ::testing::Values(
        SafeOriginCase{"usable anchor kept", QRectF(10, 20, 30, 40), QSizeF(800, 600), QRectF(10, 20, 30, 40)},
        SafeOriginCase{"usable anchor kept without view", QRectF(-5, -5, 1, 1), QSizeF(), QRectF(-5, -5, 1, 1)},
        SafeOriginCase{"no anchor: centred in view", std::nullopt, QSizeF(800, 600), QRectF(350, 250, 100, 100)},
        SafeOriginCase{"zero width", QRectF(10, 20, 0, 40), QSizeF(800, 600), QRectF(350, 250, 100, 100)},
        SafeOriginCase{"zero height", QRectF(10, 20, 30, 0), QSizeF(800, 600), QRectF(350, 250, 100, 100)},
        SafeOriginCase{"negative width", QRectF(10, 20, -30, 40), QSizeF(800, 600), QRectF(350, 250, 100, 100)},
        SafeOriginCase{"NaN height", QRectF(10, 20, 30, nan), QSizeF(800, 600), QRectF(350, 250, 100, 100)},
        SafeOriginCase{"view smaller than the square", std::nullopt, QSizeF(60, 40), QRectF(-20, -30, 100, 100)},
        SafeOriginCase{"fractional view", std::nullopt, QSizeF(375.5, 667), QRectF(137.75, 283.5, 100, 100)},
        SafeOriginCase{"no view", std::nullopt, QSizeF(), QRectF(0, 0, 100, 100)},
        SafeOriginCase{"view of zero width", std::nullopt, QSizeF(0, 600), QRectF(0, 0, 100, 100)},
        SafeOriginCase{"view of negative height", QRectF(), QSizeF(800, -1), QRectF(0, 0, 100, 100)}),
    [](const ::testing::TestParamInfo<SafeOriginCase> &param) {
        // GoogleTest accepts letters, digits and underscores in these names and needs them unique,
        // so labels must still differ after the replacement.
        std::string name = param.param.name;
        for (char &c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(SafeSharePositionOriginWithoutWindows, FallsBackToTheCorner)
{
    // core_tests runs without a GUI application, so there is no window to centre in.
    EXPECT_EQ(BackupRestoreService::getSafeSharePositionOrigin(std::nullopt), QRectF(0, 0, 100, 100));
    EXPECT_EQ(BackupRestoreService::getSafeSharePositionOrigin(QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
}

} // namespace
